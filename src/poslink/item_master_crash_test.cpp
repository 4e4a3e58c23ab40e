// Commits of the item master, and whole imports, killed with SIGKILL at
// random moments: the item master file and every generation must stay whole
// (one of the masters written, never a mixture or a cut file).
// MV_CRASH_ITERATIONS sets how many kills (default 20).

#include "poslink/import_dispatch.h"
#include "poslink/item_master_commit.h"

#include "poslink/pos_test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace mv::pos {
namespace {

CKRItemList Master(const QString& tag, int items) {
  CKRItemList list;
  for (int i = 0; i < items; ++i) {
    list.push_back(mvtest::MakeItem(tag + QString::number(i), QStringLiteral("パン%1").arg(i), i));
  }
  return list;
}

int Iterations() {
  return qEnvironmentVariableIsSet("MV_CRASH_ITERATIONS") ? qEnvironmentVariableIntValue("MV_CRASH_ITERATIONS") : 20;
}

void RemoveStaleTemporaryFiles(const mvtest::ImportSandbox& box) {
  for (const QString& name : QDir(box.root).entryList({QStringLiteral("*.tmp")}, QDir::Files)) {
    QFile::remove(box.Root(name));
  }
}

// Kills that keep landing before the child's first commit (a slow start of the
// child on a busy machine) say nothing; the window widens until one has landed.
useconds_t NextWindow(useconds_t window, int changed) {
  return changed > 0 ? window : std::min<useconds_t>(window * 2, 2000000);
}

void ExpectWholeGenerations(const mvtest::ImportSandbox& box, const std::function<bool(const QByteArray&)>& whole,
                            int iteration) {
  for (int n = 1; n <= 5; ++n) {
    const QString gen = box.Generation(n);
    if (QFile::exists(gen)) {
      EXPECT_TRUE(whole(mvtest::BytesOf(gen))) << "generation " << n << ", iteration " << iteration;
    }
  }
}

TEST(ItemMasterCrash, KilledCommitsLeaveWholeFiles) {
  const int iterations = Iterations();
  mvtest::ImportSandbox box;
  const ItemMasterStore& store = box.env.store;
  const CKRItemList a = Master(QStringLiteral("A"), 600);
  const CKRItemList b = Master(QStringLiteral("B"), 400);
  const QByteArray bytesA = a.CsvBytes();
  const QByteArray bytesB = b.CsvBytes();
  box.SaveMaster(a);
  auto whole = [&](const QByteArray& bytes) { return bytes == bytesA || bytes == bytesB; };

  // The kills fall within the time of about three commits on this disk.
  useconds_t window = 0;
  {
    mvtest::ImportSandbox scratch;
    CKRItemList next = b;
    QElapsedTimer timer;
    for (int k = 0; k < 6; ++k) {  // the last with five generations to shift
      timer.start();
      CommitItemMaster(scratch.env.store, next, true, nullptr);
    }
    window = static_cast<useconds_t>(std::max<qint64>(3 * timer.nsecsElapsed() / 1000, 10000));
  }
  std::mt19937 rng(1234);
  int changed = 0;
  QByteArray last = bytesA;
  for (int it = 0; it < iterations; ++it) {
    // A restart comes after a stale temporary file may be taken over.
    RemoveStaleTemporaryFiles(box);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The first commit replaces the master the parent saw last.
      const bool fromA = last == bytesA;
      for (int k = 0;; ++k) {
        const bool toB = (k % 2 == 0) == fromA;
        CKRItemList next = toB ? b : a;
        CommitItemMaster(store, next, true, nullptr);
      }
    }
    usleep(static_cast<useconds_t>(rng() % window));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    const QByteArray master = mvtest::BytesOf(store.masterFile);
    EXPECT_TRUE(whole(master)) << "iteration " << it;
    if (master != last) ++changed;
    last = master;
    window = NextWindow(window, changed);
    ExpectWholeGenerations(box, whole, it);
  }
  // Commits did complete between the kills.
  EXPECT_GT(changed, 0);
}

// A POS that keeps leaving a full update and a change list, imported over and
// over: whatever the moment of the kill, the master and every generation are
// the master before, after the full update or after the change list.
TEST(ItemMasterCrash, KilledImportsLeaveWholeFiles) {
  QString full = QStringLiteral("00800 0000\r\n");
  for (int i = 0; i < 800; ++i) full += QStringLiteral("1,%1,パン%1,,%2\r\n").arg(1000 + i).arg(100 + i % 50);
  QString delta = QStringLiteral("00300 0000\r\n");
  for (int i = 0; i < 300; ++i) {
    delta += i % 3 == 0 ? QStringLiteral("0,%1,パン,,1\r\n").arg(1000 + i)
                        : QStringLiteral("1,%1,新パン%1,,%2\r\n").arg(1000 + i * 3).arg(200 + i);
  }
  const QByteArray fullBytes = mvtest::Cp932(full);
  const QByteArray deltaBytes = mvtest::Cp932(delta);
  ImportRequest request;
  request.linkType = QStringLiteral("STANDARD");
  auto importOnce = [&](const mvtest::ImportSandbox& box, ListMasterSlot& slot) {
    mvtest::PutBytes(box.Link(QStringLiteral("PLUFUPDT20240102090000.csv")), fullBytes);
    mvtest::PutBytes(box.Link(QStringLiteral("PLUDELTA20240103090000.csv")), deltaBytes);
    request.linkFolder = box.link;
    return ImportItemMaster(box.env, slot, request, nullptr, nullptr, nullptr, nullptr);
  };

  // The three masters there can be, and the time of one import.
  mvtest::ImportSandbox box;
  const CKRItemList start = Master(QStringLiteral("S"), 500);
  box.SaveMaster(start);
  QByteArray afterFull, afterDelta;
  useconds_t window = 0;
  {
    mvtest::ImportSandbox scratch;
    ListMasterSlot slot;
    mvtest::PutBytes(scratch.Link(QStringLiteral("PLUFUPDT20240102090000.csv")), fullBytes);
    request.linkFolder = scratch.link;
    ASSERT_TRUE(ImportItemMaster(scratch.env, slot, request, nullptr, nullptr, nullptr, nullptr));
    afterFull = mvtest::BytesOf(scratch.env.store.masterFile);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(importOnce(scratch, slot));
    window = static_cast<useconds_t>(std::max<qint64>(3 * timer.nsecsElapsed() / 1000, 10000));
    afterDelta = mvtest::BytesOf(scratch.env.store.masterFile);
  }
  const QByteArray before = start.CsvBytes();
  ASSERT_NE(afterFull, afterDelta);
  auto whole = [&](const QByteArray& bytes) { return bytes == before || bytes == afterFull || bytes == afterDelta; };

  std::mt19937 rng(4321);
  int changed = 0;
  QByteArray last = before;
  for (int it = 0; it < Iterations(); ++it) {
    RemoveStaleTemporaryFiles(box);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CKRItemList current;
      current.LoadCsv(box.env.store.masterFile);
      ListMasterSlot slot(current);
      for (;;) importOnce(box, slot);
    }
    usleep(static_cast<useconds_t>(rng() % window));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    const QByteArray master = mvtest::BytesOf(box.env.store.masterFile);
    EXPECT_TRUE(whole(master)) << "iteration " << it;
    if (master != last) ++changed;
    last = master;
    window = NextWindow(window, changed);
    ExpectWholeGenerations(box, whole, it);
  }
  EXPECT_GT(changed, 0);
}

}  // namespace
}  // namespace mv::pos

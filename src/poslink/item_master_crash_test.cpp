// Commits of the item master killed with SIGKILL at random moments: the item
// master file and every generation must stay whole (one of the masters
// written, never a mixture or a cut file). MV_CRASH_ITERATIONS sets how many
// kills (default 20).

#include "poslink/item_master_commit.h"

#include "poslink/pos_test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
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

TEST(ItemMasterCrash, KilledCommitsLeaveWholeFiles) {
  const int iterations = qEnvironmentVariableIsSet("MV_CRASH_ITERATIONS")
                             ? qEnvironmentVariableIntValue("MV_CRASH_ITERATIONS")
                             : 20;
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
      CommitItemMaster(scratch.env.store, next, a, true, nullptr);
    }
    window = static_cast<useconds_t>(std::max<qint64>(3 * timer.nsecsElapsed() / 1000, 10000));
  }
  std::mt19937 rng(1234);
  int changed = 0;
  QByteArray last = bytesA;
  for (int it = 0; it < iterations; ++it) {
    // A restart comes after a stale temporary file may be taken over.
    for (const QString& name : QDir(box.root).entryList({QStringLiteral("*.tmp")}, QDir::Files)) {
      QFile::remove(box.Root(name));
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The first commit replaces the master the parent saw last.
      const bool fromA = last == bytesA;
      for (int k = 0;; ++k) {
        const bool toB = (k % 2 == 0) == fromA;
        CKRItemList next = toB ? b : a;
        CommitItemMaster(store, next, toB ? a : b, true, nullptr);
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
    for (int n = 1; n <= 5; ++n) {
      const QString gen = box.Generation(n);
      if (QFile::exists(gen)) EXPECT_TRUE(whole(mvtest::BytesOf(gen))) << "generation " << n << ", iteration " << it;
    }
  }
  // Commits did complete between the kills.
  EXPECT_GT(changed, 0);
}

}  // namespace
}  // namespace mv::pos

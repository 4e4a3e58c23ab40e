// Item-master imports of 10,000 items in every POS format, against their
// floor: reading the same file and decoding it with the same decoder (for the
// XML master also unpacking the lh0 archive it comes in), measured in the
// same run. "x_floor" is the parse-and-apply time over the floor (aim: at
// most 4).
//
//   build/bench/pos_import_bench --benchmark_counters_tabular=true
//
// BM_Commit saves the 10,000-item master with its generation backup (five
// generations present) beside BM_DurableWrite, one durable write of the same
// "ItemMaster.csv" bytes: the commit does that write and the generation
// copies, nothing more.

#include "platform/durable_file.h"
#include "platform/text_file.h"
#include "poslink/item_master_apply.h"
#include "poslink/item_master_commit.h"
#include "poslink/plu_fumenu.h"
#include "poslink/plu_standard.h"
#include "poslink/plu_tec_fsc_xml.h"
#include "poslink/plu_tec_sw.h"
#include "poslink/plu_teraoka.h"
#include "poslink/pos_file.h"
#include "poslink/un_lha.h"
#include "testsupport/lha_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

using namespace mv::pos;
using Clock = std::chrono::steady_clock;

// Sizes every fixture. It has exactly the five digits the header lines pad to, and a change list
// adds codes up to kItems + 9999.
constexpr int kItems = 10000;
const QString kKana = QStringLiteral("メロンパンクロワッサンカレーパンアンパンショクパン");

// The slice starts at 0 to 11 and is 4 to 8 characters long, so it ends inside the 25 characters
// of kKana and is never cut short. For i = 14 it starts at 2, takes 8 characters and appends "14";
// the number makes each name unique.
QString Name(int i) { return kKana.mid(i % 12, 4 + i % 5) + QString::number(i); }
// Readings repeat every 97 items, so unlike codes and names they don't identify an item.
QString HalfReading(int i) { return QStringLiteral("ﾒﾛﾝﾊﾟﾝ") + QString::number(i % 97); }
// The LL suffix is needed because a 13-digit code doesn't fit in 32 bits. Index i always gives the
// same code, which is how fixture rows meet the items of CurrentMaster().
QString Code(int i) { return QString::number(4900000000000LL + i); }

// Created on first use and shared by all fixtures and the item-master store; the folder is removed
// when the process ends.
QTemporaryDir& Dir() {
  static QTemporaryDir dir;
  return dir;
}

// A second call with the same name replaces the file. The QFile closes on return, so the bytes are
// flushed before a benchmark reads the path.
QString WriteFixture(const QString& name, const QByteArray& bytes) {
  const QString path = Dir().filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(bytes);
  return path;
}

// Puts the little-endian byte order mark FF FE in front, then two bytes for each UTF-16 unit,
// whatever the byte order of the machine.
QByteArray Utf16(const QString& text) {
  QByteArray out("\xFF\xFE", 2);
  QByteArray body(text.size() * 2, Qt::Uninitialized);
  qToLittleEndian<quint16>(text.utf16(), text.size(), body.data());
  return out + body;
}

QString StandardText(bool delta) {
  // Gives "10000 0000": the row count padded with zeros to five digits, then a fixed second field.
  QString t = QStringLiteral("%1 0000\r\n").arg(kItems, 5, 10, QLatin1Char('0'));
  for (int i = 0; i < kItems; ++i) {
    // A change list: updates of existing items, new items and deletes.
    const int n = delta ? (i % 3 == 2 ? kItems + i : i) : i;
    // In a change list every seventh row gets kind 0, whether its code is known or not: i = 7
    // keeps n = 7, which the current master has, while i = 14 becomes n = 10014, which it lacks. A
    // full list has kind 1 throughout.
    const int kind = delta && i % 7 == 0 ? 0 : 1;
    t += QStringLiteral("%1,%2,%3,%4,%5\r\n").arg(kind).arg(Code(n), Name(n), HalfReading(n)).arg(100 + n % 400);
  }
  return t;
}

QString TecSwText() {
  QString t = TecSwPluTitleLine() + QStringLiteral("\r\n") + TecSwPluColumnLine() + QStringLiteral("\r\n");
  for (int i = 0; i < kItems; ++i) {
    // The price is a quoted field with a comma inside, so the parser can't simply split at commas.
    // 100 + i % 400 always has three digits, which keeps "1,100" to "1,499" well formed.
    t += QStringLiteral("%1,1,0,0,%2,%2,%2,\"1,%3\",0,2,1,0,0,0,0,0,0,,0,0,9999,0,0,,%2,0\r\n")
             .arg(Code(i), Name(i))
             .arg(100 + i % 400);
  }
  return t;
}

QString FumenuText() {
  QString t = QStringLiteral("heading\r\n");
  for (int i = 0; i < kItems; ++i) {
    QStringList f;
    // All 24 columns get filler first; then indexes 4, 11 and 18, counted from zero, are
    // overwritten with code, name and price, so the column count stays right.
    for (int k = 1; k <= 24; ++k) f << QStringLiteral("x%1").arg(k);
    f[4] = Code(i);
    f[11] = Name(i);
    f[18] = QStringLiteral("\"1,%1\"").arg(100 + i % 400);
    t += f.join(u',') + QStringLiteral("\r\n");
  }
  return t;
}

QString TeraokaText() {
  QString t = QStringLiteral("FUPDT%1 0000\r\n").arg(kItems, 5, 10, QLatin1Char('0'));
  for (int i = 0; i < kItems; ++i) t += QStringLiteral("1,%1,%2,,%3\r\n").arg(Code(i), Name(i)).arg(100 + i % 400);
  return t;
}

QByteArray XmlMenu() {
  QString t = QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<NewDataSet>\r\n");
  for (int i = 0; i < kItems; ++i) {
    t += QStringLiteral(
             "  <Table>\r\n    <Code>%1</Code>\r\n    <Name1>%2</Name1>\r\n    <Name2>%3</Name2>\r\n"
             "    <Tanka_TaxIn>%4</Tanka_TaxIn>\r\n    <LinkDpCode>%5</LinkDpCode>\r\n  </Table>\r\n")
             .arg(Code(i), HalfReading(i), Name(i))
             .arg((100 + i % 400) * 100)
             .arg(10 + i % 20);
  }
  t += QStringLiteral("</NewDataSet>\r\n");
  return mv::toAnsi(t);
}

// Holds the codes of the full fixtures, so each of their rows has a counterpart here. The
// alternating enable flags and the group code give the merge steps attributes to carry over.
CKRItemList CurrentMaster() {
  CKRItemList list;
  list.reserve(kItems);
  for (int i = 0; i < kItems; ++i) {
    CKRItem item;
    item.m_strItemCode = Code(i);
    item.m_strItemName = Name(i);
    item.m_strSortString = Name(i);
    item.m_dUnitPrice = 100;
    item.m_strGroupCode = QStringLiteral("G");
    item.m_nEnableFlag = i % 2;
    list.push_back(std::move(item));
  }
  return list;
}

// Built once, on the first call. In the change-list and attribute cases that call falls in the
// untallied runs before RunAgainstFloor's own rounds, so it doesn't distort x_floor.
const CKRItemList& Current() {
  static const CKRItemList list = CurrentMaster();
  return list;
}

// The floor's reading: the whole file at once.
QByteArray PlainRead(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// The import's reading, bounded in size.
QByteArray ReadAll(const QString& path) {
  QByteArray bytes;
  ReadPosFile(path, bytes);
  return bytes;
}

// The XML master's archive is unpacked into a folder of its own each time.
QString Unpack(const QString& archive) {
  CUnLha lha;
  if (lha.Extract(archive) != CUnLha::LHA_OK) return {};
  // The unpacked file is looked for beside the archive, under the member name given to
  // WriteLh0Archive.
  return QFileInfo(archive).absolutePath() + QStringLiteral("/MC_FUMENU.XML");
}

struct Case {
  std::function<void()> floor;
  std::function<void()> work;
};

// Results that f builds are also destroyed before the second clock reading, so their release
// counts as part of the time.
double SecondsOf(const std::function<void()>& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The floor and the work are timed in turn, the best of each kept, so that a
// busy machine slows both alike.
void RunAgainstFloor(benchmark::State& state, const Case& c) {
  // The framework's own time column covers the work alone. These runs also warm the caches for the
  // comparison below.
  for (auto _ : state) c.work();
  double floor = 1e9;
  double work = 1e9;
  // These rounds come on top of the framework's iterations and are repeated each time it calls the
  // benchmark. The two minima may come from different rounds; 10 ms against 30 ms gives an x_floor
  // of 3.
  for (int r = 0; r < 25; ++r) {
    floor = std::min(floor, SecondsOf(c.floor));
    work = std::min(work, SecondsOf(c.work));
  }
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["work_ms"] = work * 1e3;
  state.counters["x_floor"] = work / floor;
}

Case StandardCase(int encoding, bool delta) {
  const QString text = StandardText(delta);
  const QByteArray bytes = encoding == kPosAnsi ? mv::toAnsi(text) : encoding == kPosUtf8 ? text.toUtf8() : Utf16(text);
  // Encoding and list kind are part of the name, so the four standard cases don't overwrite each
  // other's file.
  const QString path = WriteFixture(QStringLiteral("PLU%1-%2.csv").arg(encoding).arg(delta), bytes);
  // The lambdas capture by value because they outlive this function's locals. DoNotOptimize keeps
  // the decoding from being dropped as unused.
  return {[=] { benchmark::DoNotOptimize(DecodePosText(PlainRead(path), encoding)); },
          [=] {
            StandardPluFile f = ParseStandardPlu(ReadAll(path), encoding);
            if (delta) {
              ChangeCounts counts;
              benchmark::DoNotOptimize(ApplyChangeList(Current(), f.rows, counts));
            } else {
              benchmark::DoNotOptimize(ApplyFullUpdate(f.rows));
            }
          }};
}

// The three full imports carry the same text, so they differ only in the encoding.
void BM_StandardFullAnsi(benchmark::State& s) { RunAgainstFloor(s, StandardCase(kPosAnsi, false)); }
void BM_StandardFullUtf8(benchmark::State& s) { RunAgainstFloor(s, StandardCase(kPosUtf8, false)); }
void BM_StandardFullUtf16(benchmark::State& s) { RunAgainstFloor(s, StandardCase(kPosUtf16, false)); }
void BM_StandardChangeListAnsi(benchmark::State& s) { RunAgainstFloor(s, StandardCase(kPosAnsi, true)); }

void BM_TecSwKeepAttributes(benchmark::State& s) {
  const QString path = WriteFixture(QStringLiteral("Plu.txt"), mv::toAnsi(TecSwText()));
  RunAgainstFloor(s, {[=] { benchmark::DoNotOptimize(DecodePosText(PlainRead(path), kPosAnsi)); },
                      [=] {
                        TecSwPluFile f = ParseTecSwPlu(ReadAll(path));
                        KeepAttributes(f.items, Current());
                        benchmark::DoNotOptimize(f.items);
                      }});
}

void BM_TecFscKeepAttributes(benchmark::State& s) {
  const QString path = WriteFixture(QStringLiteral("Fumenu.csv"), mv::toAnsi(FumenuText()));
  RunAgainstFloor(s, {[=] { benchmark::DoNotOptimize(DecodePosText(PlainRead(path), kPosAnsi)); },
                      [=] {
                        TecFscMenuFile f = ParseTecFscMenu(ReadAll(path));
                        KeepAttributes(f.items, Current());
                        benchmark::DoNotOptimize(f.items);
                      }});
}

void BM_TeraokaFull(benchmark::State& s) {
  const QString path = WriteFixture(QStringLiteral("TMPLU20240101000000.csv"), mv::toAnsi(TeraokaText()));
  RunAgainstFloor(s, {[=] { benchmark::DoNotOptimize(DecodePosText(PlainRead(path), kPosAnsi)); },
                      [=] {
                        TeraokaPluFile f = ParseTeraokaPlu(ReadAll(path));
                        benchmark::DoNotOptimize(ApplyFullUpdate(f.rows));
                      }});
}

void BM_TecFscXmlInLh0(benchmark::State& s) {
  // WriteFixture doesn't create folders, so the subfolder must exist first.
  QDir().mkpath(Dir().filePath(QStringLiteral("xml")));
  const QString archive = WriteFixture(QStringLiteral("xml/posprog.lzh"),
                                       mvtest::WriteLh0Archive({{"MC_FUMENU.XML", XmlMenu(), {}, {}}}));
  // Both sides unpack the archive anew in each run, so the ratio compares only what follows the
  // unpacking.
  RunAgainstFloor(s, {[=] { benchmark::DoNotOptimize(mv::fromAnsi(PlainRead(Unpack(archive)))); },
                      [=] {
                        TecFscXmlItems r = ReadTecFscXmlItems(ReadAll(Unpack(archive)));
                        KeepEnableFlags(r.items, Current());
                        benchmark::DoNotOptimize(r.items);
                      }});
}

ItemMasterStore Store() {
  ItemMasterStore store;
  store.root = Dir().filePath(QStringLiteral("root"));
  store.masterFile = store.root + QStringLiteral("/ItemMaster.csv");
  QDir().mkpath(store.root);
  return store;
}

void BM_DurableWrite(benchmark::State& state) {
  const ItemMasterStore store = Store();
  // The CSV bytes are made before the loop, so only the write is timed.
  const QByteArray bytes = Current().CsvBytes();
  for (auto _ : state) mv::writeFileDurably(store.masterFile, bytes);
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_Commit(benchmark::State& state) {
  const ItemMasterStore store = Store();
  // A copy, since Current() is constant and shared with the other benchmarks.
  CKRItemList master = Current();
  // Five generations present: every commit shifts all of them.
  for (int i = 0; i < 6; ++i) CommitItemMaster(store, master, true, nullptr);
  for (auto _ : state) CommitItemMaster(store, master, true, nullptr);
}

}  // namespace

BENCHMARK(BM_StandardFullAnsi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardFullUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardFullUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardChangeListAnsi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TecSwKeepAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TecFscKeepAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeraokaFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TecFscXmlInLh0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Commit)->Unit(benchmark::kMillisecond);

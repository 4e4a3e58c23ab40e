// Database speed on the embedded engine: CKRResultListMap::SaveToDB of 20,000
// samples with 111 features in one transaction into an empty table (each row
// asked for and inserted), then LoadFromDB of all of them.
//
//   build/bench/database_bench --benchmark_counters_tabular=true
//
// rows/s is the figure to watch (aims: SaveToDB 3,000, LoadFromDB 20,000).
// The database is made from db/schema.sql with isql-fb in a temporary folder;
// the engine's lock files go to a private folder too.
//
// A database as made by mvtool create-db writes its pages synchronously
// (Firebird's "forced writes", the safe default): SaveToDB then waits for
// about one synchronous 16 KiB write per 12 rows, and its speed follows the
// disk's synchronous write time. BM_SaveToDB/async runs the same on a copy
// with forced writes off (gfix -write async) to show the engine's own speed.

#include "model/kr_database.h"
#include "model/result_list_map.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

namespace {

const int kSamples = qEnvironmentVariableIntValue("MV_BENCH_SAMPLES") > 0 ? qEnvironmentVariableIntValue("MV_BENCH_SAMPLES") : 20000;
constexpr int kItems = 100;
constexpr int kFeatures = 111;

CKRResultListMap makeArchive() {
  CKRResultListMap map;
  std::mt19937_64 rng(7);
  std::normal_distribution<double> value(0.0, 50.0);
  for (int i = 0; i < kSamples; ++i) {
    CKRResult r;
    const int tray = i / 4;
    r.m_strTerminalCode = QStringLiteral("T%1").arg(i % 2 + 1);
    r.m_strRecogDateTime = QStringLiteral("202403%1-%2%3%4")
                               .arg(tray % 28 + 1, 2, 10, QLatin1Char('0'))
                               .arg(8 + tray % 12, 2, 10, QLatin1Char('0'))
                               .arg(tray % 60, 2, 10, QLatin1Char('0'))
                               .arg((tray / 60) % 60, 2, 10, QLatin1Char('0'));
    r.m_nRecogNumber = tray;
    r.m_nItemNumber = i % 4 + 1;
    r.m_nDataType = 0x101;
    r.m_nRank = 1;
    r.m_nSynced = 0;
    const QString code = QString::number(1000 + i % kItems);
    r.m_resultData = CKRResultData(code, std::abs(value(rng)));
    r.m_arrFeature.resize(kFeatures);
    for (double& v : r.m_arrFeature) v = value(rng);
    map[code].push_back(std::move(r));
  }
  return map;
}

// A temporary folder with the lock folder and an empty database made from
// the schema, copied for each run of SaveToDB.
struct Workspace {
  QTemporaryDir dir;
  QString templ;
  bool ok = false;

  Workspace() {
    if (!dir.isValid()) return;
    QDir().mkpath(dir.path() + QStringLiteral("/lock"));
    qputenv("FIREBIRD_LOCK", QFile::encodeName(dir.path() + QStringLiteral("/lock")));
    const QString schema =
        QDir::cleanPath(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../db/schema.sql"));
    templ = dir.path() + QStringLiteral("/template.fdb");
    QString error;
    ok = KRCreateDatabase(KRDatabase(QString(), templ, QStringLiteral("SYSDBA"), QStringLiteral("x")), schema, &error);
    if (!ok) {
      std::fprintf(stderr, "cannot make the database: %s\n", qPrintable(error));
      return;
    }
    // The engine starts once per process (about a second): not part of the
    // figures.
    KRDbSession warm(fresh(QStringLiteral("warm.fdb")));
    ok = warm.Open();
  }
  KRDatabase fresh(const QString& name, bool asyncWrites = false) const {
    const QString path = dir.path() + u'/' + name;
    QFile::remove(path);
    QFile::copy(templ, path);
    if (asyncWrites) {
      QProcess gfix;
      gfix.start(QStringLiteral("gfix"), {QStringLiteral("-write"), QStringLiteral("async"), path,
                                           QStringLiteral("-user"), QStringLiteral("SYSDBA")});
      if (!gfix.waitForFinished(60000) || gfix.exitCode() != 0) std::fprintf(stderr, "gfix failed\n");
    }
    return KRDatabase(QString(), path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
  }
  static Workspace& get() {
    static Workspace w;
    return w;
  }
};

const CKRResultListMap& archive() {
  static const CKRResultListMap map = makeArchive();
  return map;
}

void BM_SaveToDB(benchmark::State& state, bool asyncWrites) {
  Workspace& w = Workspace::get();
  if (!w.ok) {
    state.SkipWithError("no database");
    return;
  }
  CKRResultListMap map = archive();
  for (auto _ : state) {
    state.PauseTiming();
    const KRDatabase db = w.fresh(QStringLiteral("save.fdb"), asyncWrites);
    state.ResumeTiming();
    int inserted = 0, updated = 0;
    if (!map.SaveToDB(&inserted, db, &updated, false) || inserted != kSamples) {
      state.SkipWithError(qPrintable(QStringLiteral("SaveToDB failed: ") + map.m_strError));
      return;
    }
  }
  state.counters["rows/s"] = benchmark::Counter(double(kSamples), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_SaveToDB, forced_writes, false)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveToDB, async, true)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_LoadFromDB(benchmark::State& state) {
  Workspace& w = Workspace::get();
  if (!w.ok) {
    state.SkipWithError("no database");
    return;
  }
  const KRDatabase db = w.fresh(QStringLiteral("load.fdb"));
  {
    CKRResultListMap map = archive();
    if (!map.SaveToDB(nullptr, db, nullptr, false)) {
      state.SkipWithError("cannot fill the database");
      return;
    }
  }
  for (auto _ : state) {
    CKRResultListMap loaded;
    if (!loaded.LoadFromDB(nullptr, nullptr, db, kFeatures, QString(), 0, false, nullptr, nullptr, QString()) ||
        loaded.GetResultCount() != kSamples) {
      state.SkipWithError(qPrintable(QStringLiteral("LoadFromDB failed: ") + loaded.m_strError));
      return;
    }
  }
  state.counters["rows/s"] = benchmark::Counter(double(kSamples), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadFromDB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

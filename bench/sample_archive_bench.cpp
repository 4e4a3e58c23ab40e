// Sample archive speed: LoadCsv and SaveCsv on generated sample files of
// 200 items x 500 samples x 111 features (2 terminals x 50 days, 100 files).
//
//   build/bench/sample_archive_bench --benchmark_counters_tabular=true
//
// LoadCsv reports bytes/s of file read and peak_ratio: the peak growth of
// the heap during the load over the archive's in-memory size.

#include "model/result_list_map.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <random>
#include <string>

namespace {

constexpr int kItems = 200;
constexpr int kSamplesPerItem = 500;
constexpr int kFeatures = 111;
constexpr int kTerminals = 2;
constexpr int kDays = 50;

CKRResultListMap makeArchive() {
  CKRResultListMap map;
  std::mt19937_64 rng(42);
  std::normal_distribution<double> value(0.0, 50.0);
  int tray = 0;
  for (int item = 0; item < kItems; ++item) {
    const QString code = QString::number(1000 + item);
    CKRResultList& list = map[code];
    list.reserve(kSamplesPerItem);
    for (int s = 0; s < kSamplesPerItem; ++s, ++tray) {
      CKRResult r;
      const int day = tray % kDays;
      r.m_strTerminalCode = QStringLiteral("T%1").arg(tray % kTerminals + 1);
      r.m_strRecogDateTime = QStringLiteral("202403%1-%2%3%4")
                                 .arg(day / 2 + 1, 2, 10, QLatin1Char('0'))
                                 .arg(10 + (tray % 10), 2, 10, QLatin1Char('0'))
                                 .arg(tray % 60, 2, 10, QLatin1Char('0'))
                                 .arg((tray / 60) % 60, 2, 10, QLatin1Char('0'));
      if (day % 2) r.m_strRecogDateTime.replace(0, 6, QStringLiteral("202404"));
      r.m_nRecogNumber = tray / 3;
      r.m_nItemNumber = tray % 3 + 1;
      r.m_nDataType = 0x100;
      r.m_nRank = 1;
      r.m_resultData = CKRResultData(code, std::abs(value(rng)));
      r.m_arrFeature.resize(kFeatures);
      for (double& v : r.m_arrFeature) v = value(rng);
      list.push_back(std::move(r));
    }
  }
  return map;
}

struct Fixture {
  QTemporaryDir dir;
  QStringList files;
  long long bytes = 0;
  Fixture() {
    CKRResultListMap map = makeArchive();
    map.SaveCsv(dir.path());
    QDir d(dir.path());
    for (const QFileInfo& fi : d.entryInfoList({QStringLiteral("RecogItem_*.csv")}, QDir::Files)) {
      files << fi.filePath();
      bytes += fi.size();
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Samples the heap in use every millisecond while it lives; peak() is the
// highest seen.
class RssSampler {
 public:
  RssSampler() : thread_([this] {
      while (!stop_.load()) {
        peak_.store(std::max(peak_.load(), rssBytes()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }) {}
  ~RssSampler() { finish(); }
  long long finish() {
    if (thread_.joinable()) {
      stop_.store(true);
      thread_.join();
      peak_.store(std::max(peak_.load(), rssBytes()));
    }
    return peak_.load();
  }
  // Heap bytes in use (small blocks and mmapped ones): unlike the resident
  // size it does not hide growth in memory the allocator kept from earlier.
  static long long rssBytes() {
    const struct mallinfo2 mi = mallinfo2();
    return static_cast<long long>(mi.uordblks + mi.hblkhd);
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long long> peak_{0};
  std::thread thread_;
};

long long stringBytes(const QString& s) { return s.isEmpty() ? 0 : static_cast<long long>(s.capacity()) * 2 + 16; }

// What the archive holds: result records, feature vectors and texts (shared
// texts counted once per result all the same, which overstates the size).
long long inMemoryBytes(const CKRResultListMap& map) {
  long long total = 0;
  for (const auto& [code, list] : map) {
    total += static_cast<long long>(sizeof(CKRResultList)) + stringBytes(code);
    for (const CKRResult& r : list) {
      total += static_cast<long long>(sizeof(CKRResult)) + static_cast<long long>(r.m_arrFeature.capacity()) * 8;
    }
  }
  return total;
}

void BM_LoadCsv(benchmark::State& state) {
  Fixture& f = fixture();
  double ratio = 0;
  double memoryMB = 0;
  for (auto _ : state) {
    const long long before = RssSampler::rssBytes();
    RssSampler sampler;
    CKRResultListMap map;
    map.LoadCsv(f.files, kFeatures, 0);
    const long long peak = sampler.finish();
    state.PauseTiming();
    if (map.GetResultCount() != kItems * kSamplesPerItem) state.SkipWithError("wrong sample count");
    memoryMB = static_cast<double>(inMemoryBytes(map)) / 1e6;
    ratio = static_cast<double>(peak - before) / static_cast<double>(inMemoryBytes(map));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * f.bytes);
  state.counters["peak_ratio"] = ratio;
  state.counters["file_MB"] = static_cast<double>(f.bytes) / 1e6;
  state.counters["archive_MB"] = memoryMB;
}
BENCHMARK(BM_LoadCsv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SaveCsv(benchmark::State& state) {
  Fixture& f = fixture();
  CKRResultListMap map;
  map.LoadCsv(f.files, kFeatures, 0);
  for (auto _ : state) {
    QTemporaryDir out;
    map.SaveCsv(out.path());
    state.PauseTiming();
    out.remove();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * f.bytes);
}
BENCHMARK(BM_SaveCsv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

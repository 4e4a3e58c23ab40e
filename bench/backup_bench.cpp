// Backup speed against the plain recursive copy of the same tree.
//
// The data root holds 200 items x 500 samples: the samples in 100 day files
// (rows of 111 features, about 4 KB each, so about 400 MB), one region image
// per sample (100 000 small files in 100 day folders) and 200 item pictures.
// The floor, measured in the same run, is std::filesystem::copy (recursive)
// of the tree into a fresh folder. Targets: a first backup within 1.5x the
// floor, a second backup of the unchanged root within 0.1x.
//
//   build/bench/backup_bench --benchmark_counters_tabular=true
//
// MV_BACKUP_BENCH_SCALE=10 builds a tenth of the tree (quick runs).

#include "housekeeping/backup.h"

#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "platform/clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

constexpr int kItems = 200;
constexpr int kSamplesPerItem = 500;
constexpr int kDays = 100;
constexpr int kRowBytes = 4200;
constexpr int kRegionImageBytes = 3000;
constexpr int kItemPictureBytes = 20000;

int scaleDivisor() {
  const int scale = qEnvironmentVariableIntValue("MV_BACKUP_BENCH_SCALE");
  return scale > 1 ? scale : 1;
}

void writeBytes(const std::string& path, size_t size, std::mt19937& rng) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The data root, made once: $HOME and the program folder point into it.
struct Fixture {
  QTemporaryDir dir{QDir::tempPath() + "/mv-backup-bench-XXXXXX"};
  QString root;
  CKRSettings settings{0};
  double floorSeconds = 0;

  Fixture() {
    qputenv("HOME", QFile::encodeName(dir.path()));
    QDir().mkpath(dir.path() + "/bin");
    CKRUtility::SetModuleDir(dir.path() + "/bin");
    CKRUtility::ResetBootstrapCacheForTest();
    root = dir.path() + "/KRClientData";
    const std::string r = QFile::encodeName(root).toStdString();
    std::mt19937 rng(7);
    const int samples = kItems * kSamplesPerItem / scaleDivisor();
    namespace fs = std::filesystem;
    fs::create_directories(r + "/ItemImages");
    fs::create_directories(r + "/RecogData/RecogItemImages");
    for (int item = 0; item < kItems; ++item) {
      writeBytes(r + "/ItemImages/Item_" + std::to_string(1000 + item) + ".jpg", kItemPictureBytes, rng);
    }
    const int perDay = samples / kDays;
    for (int day = 0; day < kDays; ++day) {
      char name[16];
      std::snprintf(name, sizeof name, "2024%04d", 101 + day);
      writeBytes(r + "/RecogData/RecogItem_T1_" + name + ".csv", static_cast<size_t>(perDay) * kRowBytes, rng);
      const std::string images = r + "/RecogData/RecogItemImages/" + name;
      fs::create_directories(images);
      for (int i = 0; i < perDay; ++i) {
        writeBytes(images + "/RecogItem_T1_" + name + "_" + std::to_string(i) + ".jpg", kRegionImageBytes, rng);
      }
    }
    writeBytes(r + "/Miravel.ini", 4000, rng);
    settings.BACKUP_TYPE = 1 | 4 | 16 | 64;
    settings.BACKUP_DAYS = 7;
    settings.DB_USED = 0;
    settings.RECOG_CANDIDATE_TYPE = 0;
  }
  QString location() const { return dir.path() + "/backup"; }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_FilesystemCopyFloor(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string from = QFile::encodeName(f.root).toStdString();
  const std::string to = QFile::encodeName(f.dir.path() + "/floor").toStdString();
  double total = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(to);
    const auto start = std::chrono::steady_clock::now();
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
    const double s = seconds(start);
    state.SetIterationTime(s);
    total += s;
  }
  std::filesystem::remove_all(to);
  f.floorSeconds = total / static_cast<double>(state.iterations());
  state.counters["seconds"] = f.floorSeconds;
}

void runBackup(benchmark::State& state, bool fresh) {
  Fixture& f = fixture();
  f.settings.BACKUP_PATH = f.location();
  double total = 0;
  for (auto _ : state) {
    if (fresh) QDir(f.location()).removeRecursively();
    if (!fresh && !QFileInfo::exists(f.location())) mv::RunBackup(f.settings);
    const auto start = std::chrono::steady_clock::now();
    const mv::BackupResult r = mv::RunBackup(f.settings);
    const double s = seconds(start);
    state.SetIterationTime(s);
    total += s;
    if (!r.ok) state.SkipWithError(r.errorText.toStdString().c_str());
  }
  const double mean = total / static_cast<double>(state.iterations());
  state.counters["seconds"] = mean;
  if (f.floorSeconds > 0) state.counters["x_floor"] = mean / f.floorSeconds;
}

void BM_FirstBackup(benchmark::State& state) { runBackup(state, true); }
void BM_UnchangedBackup(benchmark::State& state) { runBackup(state, false); }

// Warm the page cache the same way for every measurement.
void BM_WarmUp(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(QFile::encodeName(f.root).toStdString())) {
      if (e.is_regular_file()) std::ifstream(e.path(), std::ios::binary).ignore(1 << 30);
    }
  }
}

BENCHMARK(BM_WarmUp)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesystemCopyFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstBackup)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedBackup)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

// Link-file commands, headless: the real document, dispatcher, link folder
// and files, with doubles for the frame and the main screen. A driver thread
// writes each command file as a POS does (mvtool link-send: UTF-16LE, CR LF,
// renamed into place) and posts the watcher's message once the file is in
// place; the benchmark thread is the UI thread.
//
//   build/bench/link_commands_bench --benchmark_counters_tabular=true
//
// BM_ErrorPath/<kind>: post to done of master.txt naming an unknown item and
//   of capture.txt without a path (p50_ms, p99_ms), alternating with the
//   floor: the file work a failing handler cannot avoid on this disk (read
//   the command file, write "error.txt" durably: temporary file, fsync,
//   rename; unlink the command file) (floor_p50_ms, floor_p99_ms). Target:
//   p99_over_floor_ms <= 5.
// BM_WatcherToHandler/<mode>: with the POS link's folder watcher (0 inotify,
//   1 polling every 500 ms), from the command file in place to the start of
//   its handler: p50_ms, p99_ms. Targets: p99 <= 100 ms (inotify), <= the
//   poll interval + 100 ms (polling).
// BM_Burst: 1000 command files of five names, each name rewritten as soon as
//   its last file was consumed; every file is handled once, in order, none
//   lost (the run fails otherwise); counter files_per_s.

#include "foundation/app_context.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "foundation/system_services.h"
#include "platform/clock.h"
#include "platform/durable_file.h"
#include "poslink/link_folder_watcher_adapter.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/link_command_file.h"
#include "shell/link_commands.h"
#include "shell/seam_doubles.h"
#include "shell/string_table.h"
#include "shell/ui_dispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class NullSleeper : public mv::Sleeper {
 public:
  void sleepMs(int) override {}
};

// Reads for real and remembers line 1 of every master.txt and capture.txt
// read, to check the order in which files were handled.
class RecordingOpener : public mv::LinkFileOpener {
 public:
  bool Read(const QString& path, qsizetype maxBytes, QByteArray* bytes, QString* error) override {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
      if (error != nullptr) *error = f.errorString();
      return false;
    }
    *bytes = f.read(maxBytes);
    std::lock_guard<std::mutex> lock(mutex);
    read.push_back(mv::DecodeLinkCommandFile(*bytes).lines.value(0));
    return true;
  }
  std::mutex mutex;
  QStringList read;
};

// The main screen double; the camera is "unavailable" for start.txt only, so
// that start.txt too takes an error path that removes its file.
class BenchMainScreen : public mv::RecordingMainScreenPort {
 public:
  bool IsCameraAvailable() override { return !startInProgress; }
  bool startInProgress = false;
};

QByteArray PosFile(const QStringList& lines) {
  QByteArray bytes("\xFF\xFE", 2);
  for (const QString& line : lines) {
    for (const QChar c : line + QStringLiteral("\r\n")) {
      bytes.append(static_cast<char>(c.unicode() & 0xFF));
      bytes.append(static_cast<char>(c.unicode() >> 8));
    }
  }
  return bytes;
}

void WriteAsPos(const QString& path, const QStringList& lines) {
  mv::DurableWriteOptions options;
  options.tempSuffix = QStringLiteral(".sending");
  mv::writeFileDurably(path, PosFile(lines), options);
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// One terminal in link mode, shared by all benchmarks of the run.
struct Rig {
  Rig() {
    static int argc = 1;
    static char name[] = "link_commands_bench";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QCoreApplication>(argc, argv);
    mv::UiDispatcher::Install();
    // On the build disk, where the benchmark runs.
    dir = std::make_unique<QTemporaryDir>(QDir::currentPath() + QStringLiteral("/link_bench_XXXXXX"));
    const QString program = dir->path() + "/bin";
    root = dir->path() + "/root";
    link = dir->path() + "/link";
    QDir().mkpath(program);
    QDir().mkpath(link);
    QFile ini(program + "/KRData.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write("[DIRECTORY]\r\nROOT_DIR=" + root.toUtf8() + "\r\n");
    ini.close();
    CKRUtility::SetModuleDir(program);
    mv::setSleeper(&sleeper);
    settings = std::make_unique<CKRSettings>(1);
    SetKRSettings(settings.get());
    CKRLogManager::Init(KR_LOG_INFO, root + "/Log", 0);
    settings->m_nCmdLinkFlags = 0x31;
    settings->SetCmdLinkType(QStringLiteral("VINX"));  // maintenance.txt on a child fails with 4
    settings->SetCmdLinkPath(link);
    settings->IS_PARENT = 0;
    mv::setMessageBox(&messages);
    mv::setPowerControl(&power);
    mv::setLinkFileOpener(&opener);

    appData.m_pSettings = settings.get();
    appData.SetFrame(&frame, 0);
    doc = std::make_unique<CKRClientDoc>(settings.get());
    doc->m_pApp = &appData;
    doc->m_pFrame = &frame;
    doc->m_pMainScreen = &mainScreen;
    doc->m_steps.ImportItemMaster = [](CKRClientDoc&, QString& error) {
      error = LoadKRString(40262);  // no POS export: nothing to import
      return false;
    };
    handlers = std::make_unique<mv::LinkCommandHandlers>(appData, *doc, frame, mainScreen);
    // The watcher's owner: the handlers, with the time each message is done.
    target = mv::UiDispatcher::Register([this](int msg, qintptr, qintptr) {
      startedAt = Clock::now();
      mainScreen.startInProgress = msg == WM_KR_LINK_START;
      handlers->OnMessage(msg);
      handled.push_back(msg);
      doneAt = Clock::now();
      done.fetch_add(1);
    });
    appData.SetLinkCommandTarget(target);
  }

  ~Rig() {
    mv::UiDispatcher::Unregister(target);
    handlers.reset();
    doc.reset();
    mv::setLinkFileOpener(nullptr);
    mv::setPowerControl(nullptr);
    mv::setMessageBox(nullptr);
    CKRLogManager::ResetForTest();
    SetKRSettings(nullptr);
    settings.reset();
    mv::setSleeper(nullptr);
    CKRUtility::SetModuleDir(QString());
    dir.reset();  // the scratch folder goes with the run
  }

  // Posts from a driver thread once the file is in place; returns the post time.
  Clock::time_point Send(const QString& name, int msg, const QStringList& lines) {
    Clock::time_point posted;
    std::thread driver([&] {
      WriteAsPos(link + "/" + name, lines);
      posted = Clock::now();
      mv::UiDispatcher::Post(target, msg);
    });
    driver.join();
    return posted;
  }

  void PumpUntilDone(long long count) {
    while (done.load() < count) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  std::unique_ptr<QCoreApplication> app;
  std::unique_ptr<QTemporaryDir> dir;
  QString root;
  QString link;
  NullSleeper sleeper;
  std::unique_ptr<CKRSettings> settings;
  mv::RecordingMessageBox messages;
  mv::FakePowerControl power;
  RecordingOpener opener;
  CKRClientAppData appData;
  mv::RecordingFramePort frame;
  BenchMainScreen mainScreen;
  std::unique_ptr<CKRClientDoc> doc;
  std::unique_ptr<mv::LinkCommandHandlers> handlers;
  int target = 0;
  std::vector<int> handled;
  Clock::time_point startedAt;
  Clock::time_point doneAt;
  std::atomic<long long> done{0};
};

Rig& TheRig() {
  static Rig rig;  // for the whole run
  return rig;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The floor: what a failing handler cannot avoid doing to the disk.
double FloorSample(Rig& rig) {
  const QString command = rig.link + "/floor.txt";
  const QString error = rig.link + "/floor_error.txt";
  WriteAsPos(command, {QStringLiteral("999")});
  const auto start = Clock::now();
  QFile f(command);
  f.open(QIODevice::ReadOnly);
  benchmark::DoNotOptimize(mv::DecodeLinkCommandFile(f.read(mv::kLinkCommandFileCap + 1)));
  f.close();
  mv::writeFileDurably(error, QByteArray("3"));
  QFile::remove(command);
  return Ms(Clock::now() - start);
}

double HandlerSample(Rig& rig, bool master) {
  const long long before = rig.done.load();
  const auto posted = master ? rig.Send(QStringLiteral("master.txt"), WM_KR_LINK_MASTER, {QStringLiteral("999")})
                             : rig.Send(QStringLiteral("capture.txt"), WM_KR_LINK_CAPTURE, {QString()});
  rig.PumpUntilDone(before + 1);
  return Ms(rig.doneAt - posted);
}

// Handler and floor samples alternate, so both see the same disk.
void BM_ErrorPath(benchmark::State& state) {
  Rig& rig = TheRig();
  const bool master = state.range(0) == 0;
  state.SetLabel(master ? "master.txt, unknown item" : "capture.txt, no path");
  std::vector<double> samples;
  std::vector<double> floor;
  bool floorFirst = true;
  for (auto _ : state) {
    double ms = 0;
    if (floorFirst) {
      floor.push_back(FloorSample(rig));
      ms = HandlerSample(rig, master);
    } else {
      ms = HandlerSample(rig, master);
      floor.push_back(FloorSample(rig));
    }
    floorFirst = !floorFirst;
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  if (QFile::exists(rig.link + "/master.txt") || QFile::exists(rig.link + "/capture.txt")) {
    state.SkipWithError("a command file was not removed");
  }
  state.counters["floor_p50_ms"] = Percentile(floor, 0.50);
  state.counters["floor_p99_ms"] = Percentile(floor, 0.99);
  state.counters["p50_ms"] = Percentile(samples, 0.50);
  state.counters["p99_ms"] = Percentile(samples, 0.99);
  state.counters["p99_over_floor_ms"] = Percentile(samples, 0.99) - Percentile(floor, 0.99);
}

void BM_WatcherToHandler(benchmark::State& state) {
  Rig& rig = TheRig();
  const bool poll = state.range(0) == 1;
  state.SetLabel(poll ? "polling, 500 ms" : "inotify");
  KRLinkFolderWatcher watcher(poll ? CKRFileChangeNotifyThread::WatchMode::Poll
                                   : CKRFileChangeNotifyThread::WatchMode::Notify);
  rig.appData.SetWatchers(&watcher, nullptr);
  if (!rig.appData.StartWatchFilePos(false)) {
    state.SkipWithError("the watcher did not start");
    return;
  }
  while (watcher.Thread().ArmCount() == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  std::vector<double> samples;
  for (auto _ : state) {
    const long long before = rig.done.load();
    Clock::time_point inPlace;
    std::thread pos([&] {
      WriteAsPos(rig.link + "/master.txt", {QStringLiteral("999")});
      inPlace = Clock::now();
    });
    pos.join();
    rig.PumpUntilDone(before + 1);
    const double ms = Ms(rig.startedAt - inPlace);
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
    // A polling watcher compares names between two looks: a file removed and
    // written again within one interval shows no change, so the next file
    // goes out only once the watcher has seen this one gone.
    if (poll) {
      const int looks = watcher.Thread().LookCount();
      const auto since = Clock::now();
      while (watcher.Thread().LookCount() == looks && Clock::now() - since < std::chrono::seconds(5)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      }
    }
  }
  rig.appData.StopWatchers(5000);
  rig.appData.SetWatchers(nullptr, nullptr);
  state.counters["p50_ms"] = Percentile(samples, 0.50);
  state.counters["p99_ms"] = Percentile(samples, 0.99);
}

void BM_Burst(benchmark::State& state) {
  Rig& rig = TheRig();
  struct Name {
    QString file;
    int msg;
  };
  const Name names[5] = {{QStringLiteral("start.txt"), WM_KR_LINK_START},
                         {QStringLiteral("master.txt"), WM_KR_LINK_MASTER},
                         {QStringLiteral("capture.txt"), WM_KR_LINK_CAPTURE},
                         {QStringLiteral("maintenance.txt"), WM_KR_LINK_MAINTENANCE},
                         {QStringLiteral("exit.txt"), WM_KR_LINK_EXIT}};
  constexpr int kFiles = 1000;
  for (auto _ : state) {
    rig.handled.clear();
    {
      std::lock_guard<std::mutex> lock(rig.opener.mutex);
      rig.opener.read.clear();
    }
    const long long before = rig.done.load();
    std::vector<int> posted;
    std::atomic<bool> lost{false};
    const auto start = Clock::now();
    // The POS: file i goes out once the last file of its name is consumed.
    std::thread driver([&] {
      for (int i = 0; i < kFiles; ++i) {
        const Name& n = names[i % 5];
        const QString path = rig.link + "/" + n.file;
        const auto waitFrom = Clock::now();
        while (QFile::exists(path)) {
          if (Clock::now() - waitFrom > std::chrono::seconds(10)) {
            lost = true;
            return;
          }
          std::this_thread::yield();
        }
        WriteAsPos(path, {QStringLiteral("seq%1").arg(i, 4, 10, QLatin1Char('0'))});
        posted.push_back(n.msg);
        mv::UiDispatcher::Post(rig.target, n.msg);
      }
    });
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (rig.done.load() < before + kFiles && !lost && Clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    driver.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["files_per_s"] = kFiles / seconds;

    QStringList read;
    {
      std::lock_guard<std::mutex> lock(rig.opener.mutex);
      read = rig.opener.read;
    }
    QStringList sorted = read;
    sorted.sort();
    if (lost || rig.done.load() != before + kFiles) {
      state.SkipWithError("a command file was lost");
    } else if (rig.handled != posted) {
      state.SkipWithError("messages were handled out of order");
    } else if (read != sorted || read.size() != 2 * kFiles / 5) {
      state.SkipWithError("command files were read out of order or twice");
    }
  }
}

BENCHMARK(BM_ErrorPath)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_WatcherToHandler)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_WatcherToHandler)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_Burst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

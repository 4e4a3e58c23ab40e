// The sale hand-over on the build disk (run from the build folder):
//   - floor: a 10-piece tray's TM01 bytes written to a new file and synced;
//   - the same tray through the durable record writer (temporary file, sync,
//     rename, folder sync), and with the recognition numbers taken first
//     (settings file saved durably) one after the other;
//   - the whole hand-over as the sale worker runs it (its run function with
//     an owner that records): numbers taken while the record is written
//     and synced under its temporary name, then the record put in place;
//     the statistics and the result storage left out, and then with the
//     statistics too; and with a camera's tray picture, whose own file was
//     written when the tray was taken, and whose file was not (yet);
//   - one region of a synthetic tray augmented into learning samples with the
//     default settings (8 copies, features, rows, pictures) against eight
//     feature extractions of it.

#include "engine/extract_feature.h"
#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "model/tray_picture_file.h"
#include "platform/clock.h"
#include "poslink/export_recog_item.h"
#include "poslink/recog_item_for_master.h"
#include "poslink/sale_records.h"
#include "shell/client_doc.h"
#include "testsupport/synthetic_tray.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>

namespace {

constexpr int kRecordRuns = 300;

// A data root in the build folder: "KRData.ini" of a stand-in program folder
// points there.
struct BenchRoot {
  QTemporaryDir dir{QDir::currentPath() + "/pos-bench-XXXXXX"};
  QString root = dir.path() + "/root";
  BenchRoot() {
    const QString program = dir.path() + "/program";
    QDir().mkpath(program);
    QFile ini(program + "/KRData.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write(("[DIRECTORY]\r\nROOT_DIR=" + root + "\r\n").toUtf8());
    ini.close();
    CKRUtility::SetModuleDir(program);
    CKRUtility::ResetBootstrapCacheForTest();
    QDir().mkpath(root);
  }
  ~BenchRoot() { CKRUtility::SetModuleDir(QString()); }
};

// A 10-piece tray and a master holding its items.
struct TenPieces {
  CKRItemList master;
  std::vector<CKRResultList> trays{CKRResultList()};
  TenPieces() {
    for (int i = 0; i < 10; ++i) {
      CKRItem item;
      item.m_strItemCode = QString::number(4901 + i);
      item.m_strItemName = QStringLiteral("パン%1").arg(i);
      item.m_dUnitPrice = 150 + i;
      master.push_back(item);
      CKRResult region;
      region.m_resultData.m_strItemCode = item.m_strItemCode;
      trays[0].push_back(region);
    }
  }
};

// The floor: bytes written to a new file and synced.
bool writeFloor(const QString& path, const QByteArray& bytes) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

double microseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// CPU time of the calling thread in milliseconds: on a machine shared with
// other work it varies less than the wall clock.
double threadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The floor and the writer in turns within one run, so that both meet the
// same load of the disk; the counters give each one's mean and their ratio.
// Argument 0: the durable record writer; 1: the numbers taken first.
void BM_RecordAgainstFloor(benchmark::State& state) {
  const bool withNumbers = state.range(0) == 1;
  BenchRoot root;
  TenPieces sale;
  QByteArray bytes;
  FormatTm01Records(sale.trays, sale.master, 0, KR_RECORD_ENCODING_ANSI, bytes);
  QDir().mkpath(root.root + "/floor");
  CKRSettings settings(0);
  settings.Save();
  double floorUs = 0;
  double writerUs = 0;
  int n = 0;
  for (auto _ : state) {
    ++n;
    auto t0 = std::chrono::steady_clock::now();
    if (!writeFloor(MakeTm01FilePath(root.root + "/floor", n), bytes)) state.SkipWithError("floor write failed");
    auto t1 = std::chrono::steady_clock::now();
    int number = n;
    if (withNumbers && !settings.AdvanceLastRecog(1, &number)) state.SkipWithError("numbers not taken");
    if (!ExportAccountDataStandard(sale.trays, 0, sale.master, MakeTm01FilePath(root.root, number), 0)) {
      state.SkipWithError("record not written");
    }
    auto t2 = std::chrono::steady_clock::now();
    floorUs += microseconds(t1 - t0);
    writerUs += microseconds(t2 - t1);
  }
  state.counters["floor_us"] = floorUs / n;
  state.counters["writer_us"] = writerUs / n;
  state.counters["ratio"] = writerUs / floorUs;
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// The writers of the sale worker without the result storage and, unless
// asked for, without the statistics.
struct HandOverWriters : SaleWriters {
  bool statistics = false;
  bool WriteCheckoutData(SaleTrays trays, const CKRItemList& master, const CheckoutDataParams& params,
                         PosFailure* failure, std::vector<bool>* written) override {
    return !statistics || SaleWriters::WriteCheckoutData(trays, master, params, failure, written);
  }
  bool SaveTrayResults(CKRResultList&, CKRSettings&, int, int, const QString&) override { return true; }
};

// The worker's run against the floor, in turns. First argument 0: the
// hand-over alone (numbers, record, and what the sale owes the terminal
// written beside them); 1: with the checkout statistics. Second argument 1:
// the tray carries a picture of the default camera's size (1124 x 1390), which
// the sale's record keeps until its results are stored, written to its own
// file when the tray was taken (as the capture worker does); 2: the same
// picture whose file is not written (yet), which the record then holds.
void BM_HandOverAgainstFloor(benchmark::State& state) {
  BenchRoot root;
  TenPieces sale;
  if (state.range(1) != 0) {
    sale.trays[0].m_imgTray = cv::Mat(1390, 1124, CV_8UC3);
    cv::randu(sale.trays[0].m_imgTray, 0, 255);
  }
  if (state.range(1) == 1) {
    auto file = KRTrayPictureFile::InTemporaryFolder(QDateTime::currentDateTime());
    if (!file->Write(sale.trays[0].m_imgTray)) state.SkipWithError("tray picture not written");
    sale.trays[0].m_pTrayPictureFile = std::move(file);
  }
  QByteArray bytes;
  FormatTm01Records(sale.trays, sale.master, 0, KR_RECORD_ENCODING_ANSI, bytes);
  QDir().mkpath(root.root + "/floor");
  QDir().mkpath(root.root + "/pos");
  QDir().mkpath(CKRUtility::GetRecogCheckOutDir());
  mv::RecordingSleeper noPauses;
  CKRSettings settings(0);
  settings.LINK_TYPE = "STANDARD";
  settings.ACCOUNT_PATH = root.root + "/pos";
  settings.Save();
  CKRClientDoc doc(&settings);
  doc.m_ItemMaster = sale.master;
  doc.RecalcItemListForSale();
  RecordingExportOwnerSink sink;
  SaleJournal journal;
  HandOverWriters writers;
  writers.statistics = state.range(0) == 1;
  mv::Event stop, quit;
  mv::EventStopSet stops({&stop, &quit});
  CKRSettings copy(0);
  double floorUs = 0, runUs = 0;
  int n = 0;
  bool handedOver = true;
  for (auto _ : state) {
    ++n;
    doc.m_ResultListArr[0] = sale.trays[0];
    doc.m_ResultListArr[0].m_tmRecog = QDateTime::currentDateTime().addMSecs(n);  // a sale of its own
    copy = settings;
    ExportRunServices services(&copy, &doc, &sink);
    services.journal = &journal;
    services.writers = &writers;
    services.sleeper = &noPauses;
    const auto t0 = std::chrono::steady_clock::now();
    if (!writeFloor(MakeTm01FilePath(root.root + "/floor", n), bytes)) state.SkipWithError("floor write failed");
    const auto t1 = std::chrono::steady_clock::now();
    QString error;
    ExportRecogItem(ExportRunRequest{}, services, stops, &error);
    const auto t2 = std::chrono::steady_clock::now();
    handedOver = handedOver && error.isEmpty();
    floorUs += microseconds(t1 - t0);
    runUs += microseconds(t2 - t1);
    sink.Clear();
  }
  if (!handedOver) state.SkipWithError("a sale was not handed over");
  state.counters["floor_us"] = floorUs / n;
  state.counters["run_us"] = runUs / n;
  state.counters["ratio"] = runUs / floorUs;
}

// A bread of a synthetic tray cut out as the pipeline does: bounding box
// grown by one pixel, zero border.
CKRResultList oneBreadTray() {
  mv::SynthTrayOptions options;
  options.seed = 5;
  const mv::SynthTray synth = mv::RenderSyntheticTray(options);
  CKRResultList tray;
  tray.m_imgTray = synth.image;
  const mv::SynthBread& bread = synth.breads.front();
  CKRResult region;
  region.m_resultData.m_strItemCode = bread.itemCode;
  const cv::Size size(bread.bbox.width + 2, bread.bbox.height + 2);
  region.m_imgRegion = cv::Mat::zeros(size, CV_8UC3);
  region.m_imgMask = cv::Mat::zeros(size, CV_8UC1);
  const cv::Rect inner(1, 1, bread.bbox.width, bread.bbox.height);
  synth.image(bread.bbox).copyTo(region.m_imgRegion(inner), bread.mask);
  bread.mask.copyTo(region.m_imgMask(inner));
  tray.push_back(region);
  return tray;
}

// One region augmented with the defaults (8 copies: features, sample rows,
// pictures) and eight feature extractions of the same region, in turns; the
// counters give each one's mean and their ratio.
void BM_AugmentAgainstEightExtractions(benchmark::State& state) {
  cv::setNumThreads(1);
  BenchRoot root;
  const CKRResultList tray = oneBreadTray();
  RecogSampleParams params;
  params.terminalCode = "1";
  params.dateTime = "20260314-100003";
  QDir().mkpath(CKRUtility::GetRecogItemImagesDir() + "/20260314");
  QDir().mkpath(CKRUtility::GetRecogDataDir());
  const SampleFeatureExtractor extract = MakeSampleFeatureExtractor(CLearnParam());
  CExtractFeature extractor;
  std::vector<double> feature;
  int n = 0;
  auto augment = [&] {
    params.recognitionNumber = ++n;
    RecogSampleFileSink sink(CKRUtility::GetRecogItemFile("1", "20260314"));
    RecogSamplesOutcome outcome;
    ExportRecogItemForMaster(params, nullptr, tray, sink, extract, nullptr, &outcome);
    return outcome.samples == 8;
  };
  auto eightExtractions = [&] {
    bool ok = true;
    for (int i = 0; i < 8; ++i) {
      ok = CExtractFeature::ExtractFeature(tray[0].m_imgMask, tray[0].m_imgRegion, extractor, feature) == 1 && ok;
    }
    benchmark::DoNotOptimize(feature.data());
    return ok;
  };
  // Warm-up: the first runs of a process pay for fresh memory and caches.
  for (int i = 0; i < 3; ++i) augment(), eightExtractions();
  double augmentMs = 0, eightMs = 0, augmentCpuMs = 0, eightCpuMs = 0;
  int runs = 0;
  for (auto _ : state) {
    const double c0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    if (!augment()) state.SkipWithError("not 8 samples");
    const double c1 = threadCpuMs();
    const auto t1 = std::chrono::steady_clock::now();
    if (!eightExtractions()) state.SkipWithError("extraction failed");
    const double c2 = threadCpuMs();
    const auto t2 = std::chrono::steady_clock::now();
    augmentMs += microseconds(t1 - t0) / 1000;
    eightMs += microseconds(t2 - t1) / 1000;
    augmentCpuMs += c1 - c0;
    eightCpuMs += c2 - c1;
    ++runs;
  }
  state.counters["augment_ms"] = augmentMs / runs;
  state.counters["eight_ms"] = eightMs / runs;
  state.counters["ratio"] = augmentMs / eightMs;
  state.counters["cpu_ratio"] = augmentCpuMs / eightCpuMs;
  state.counters["width"] = tray[0].m_imgRegion.cols;
  state.counters["height"] = tray[0].m_imgRegion.rows;
}

}  // namespace

BENCHMARK(BM_RecordAgainstFloor)->Arg(0)->Arg(1)->Iterations(kRecordRuns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandOverAgainstFloor)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Iterations(kRecordRuns)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AugmentAgainstEightExtractions)->Iterations(40)->Unit(benchmark::kMillisecond);

#include "poslink/recog_item_for_master.h"

#include "poslink/poslink_test_support.h"

#include "model/db_test_support.h"
#include "platform/clock.h"

#include <QDirIterator>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace poslink_test;

constexpr int kFeatures = 3;
const QString kDateTime = QStringLiteral("20260314-100003");

// An 80 x 60 region: a warm bread colour inside an ellipse, a zero border.
CKRResult breadRegion(const QString& code, bool excluded = false) {
  CKRResult r = region(excluded ? "!" + code : code);
  r.m_resultData.m_dDistance = 12.5;
  r.m_imgRegion = cv::Mat(60, 80, CV_8UC3, cv::Scalar(60, 120, 190));
  r.m_imgMask = cv::Mat::zeros(60, 80, CV_8UC1);
  cv::ellipse(r.m_imgMask, cv::Point(40, 30), cv::Size(36, 26), 0, 0, 360, cv::Scalar(255), cv::FILLED);
  return r;
}

CKRResultList breadTray(std::vector<CKRResult> regions) {
  CKRResultList t;
  t.m_imgTray = cv::Mat(240, 320, CV_8UC3, cv::Scalar(200, 200, 200));
  for (auto& r : regions) t.push_back(std::move(r));
  return t;
}

// Records what it was asked to extract; fails the calls listed.
struct StubExtractor {
  std::vector<cv::Size> sizes;
  std::vector<double> brightness;  // mean V of each copy inside its mask
  std::vector<int> failing;
  SampleFeatureExtractor function() {
    return [this](const cv::Mat& mask, const cv::Mat& image, std::vector<double>& f) {
      sizes.push_back(image.size());
      cv::Mat hsv;
      cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV);
      brightness.push_back(cv::mean(hsv, mask)[2]);
      if (std::find(failing.begin(), failing.end(), static_cast<int>(sizes.size())) != failing.end()) return false;
      f.assign(kFeatures, 0.25 * static_cast<double>(sizes.size()));
      return true;
    };
  }
};

class RecogItemForMasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params.terminalCode = "1";
    params.recognitionNumber = 43;
    params.dateTime = kDateTime;
    samplePath = CKRUtility::GetRecogItemFile("1", "20260314");
  }

  // The sample rows of the day file, parsed.
  std::vector<CKRResult> rows() const {
    std::vector<CKRResult> out;
    mv::Utf16File file;
    QString text;
    if (!file.open(samplePath, mv::Utf16File::Mode::Read) || !file.readAll(text)) return out;
    const QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      CKRResult r;
      EXPECT_TRUE(r.ParseRecogItemCsv(lines[i], kFeatures)) << lines[i].toStdString();
      out.push_back(r);
    }
    return out;
  }

  DataRoot data;
  RecogSampleParams params;
  StubExtractor stub;
  QString samplePath;
};

// Defaults: 8 samples per region in scale, turn, saturation, brightness
// order; excluded regions keep their place in the item numbers.
TEST_F(RecogItemForMasterTest, EightSamplesPerRegionInOrderAroundAnExcludedRegion) {
  const CKRResultList tray = breadTray({breadRegion("4901"), breadRegion("123", true), breadRegion("4902")});
  RecogSampleFileSink sink(samplePath);
  mv::RecordingProgress progress;
  RecogSamplesOutcome outcome;
  ASSERT_EQ(ExportRecogItemForMaster(params, &progress, tray, sink, stub.function(), nullptr, &outcome), 1);
  EXPECT_EQ(outcome.samples, 16);

  const std::vector<CKRResult> stored = rows();
  ASSERT_EQ(stored.size(), 16u);
  for (size_t i = 0; i < stored.size(); ++i) {
    const CKRResult& r = stored[i];
    EXPECT_EQ(r.m_nItemNumber, i < 8 ? 1 : 3);
    EXPECT_EQ(r.m_nSubNumber, static_cast<int>(i % 8) + 1);
    EXPECT_EQ(r.GetItemCode(), i < 8 ? "4901" : "4902");
    EXPECT_EQ(r.m_nRecogNumber, 43) << "the tray's own number";
    EXPECT_EQ(r.m_nDataType, DATA_TYPE_LEARNING);
    EXPECT_EQ(r.m_nRank, -1);
    EXPECT_EQ(r.GetRecogDateTime(), kDateTime);
    EXPECT_DOUBLE_EQ(r.GetDistance(), 12.5);
  }
  // Scale 0.98, 1.00 (without the unchanged copy), 1.02; brightness -, 0, +.
  const std::vector<cv::Size> expected{{81, 61}, {81, 61}, {81, 61}, {83, 63}, {83, 63}, {84, 64}, {84, 64}, {84, 64}};
  EXPECT_EQ(std::vector<cv::Size>(stub.sizes.begin(), stub.sizes.begin() + 8), expected);
  EXPECT_LT(stub.brightness[0], stub.brightness[1]);
  EXPECT_LT(stub.brightness[1], stub.brightness[2]);
  EXPECT_LT(stub.brightness[3], stub.brightness[4]);

  const std::vector<int> positions = progress.positions();
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.front(), 0);
  EXPECT_EQ(positions.back(), 100);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_FALSE(QDir(CKRUtility::GetRecogItemImagesDir() + "/20260314").exists()) << "no folder is made";
}

TEST_F(RecogItemForMasterTest, PicturesGoIntoAnExistingDayFolderFailedCopiesAreSkipped) {
  ASSERT_TRUE(QDir().mkpath(CKRUtility::GetRecogItemImagesDir() + "/20260314"));
  stub.failing = {3};
  const CKRResultList tray = breadTray({breadRegion("4901")});
  RecogSampleFileSink sink(samplePath);
  RecogSamplesOutcome outcome;
  ASSERT_EQ(ExportRecogItemForMaster(params, nullptr, tray, sink, stub.function(), nullptr, &outcome), 1);
  EXPECT_EQ(outcome.samples, 7);
  EXPECT_EQ(rows().back().m_nSubNumber, 7) << "sub numbers count the stored copies";
  QStringList pictures = QDir(CKRUtility::GetRecogItemImagesDir() + "/20260314").entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(pictures.size(), 7);
  EXPECT_EQ(pictures.first(), "RecogItem_1_20260314-100003_0043_01_01.jpg");
  const cv::Mat picture = cv::imread(
      QFile::encodeName(CKRUtility::GetRecogItemImagesDir() + "/20260314/" + pictures.first()).toStdString());
  ASSERT_FALSE(picture.empty());
  EXPECT_EQ(picture.size(), cv::Size(81, 61));
  EXPECT_GT(picture.at<cv::Vec3b>(0, 0)[0], 240) << "white outside the mask";
}

TEST_F(RecogItemForMasterTest, TurnsTotalZeroNoImageAndStop) {
  params.resizeSteps = params.saturationSteps = params.brightnessSteps = 0;
  const CKRResultList tray = breadTray({breadRegion("4901")});
  {
    params.turns = 4;  // 0 (the unchanged copy, skipped), 90, 180, 270 degrees
    RecogSampleFileSink sink(samplePath);
    ExportRecogItemForMaster(params, nullptr, tray, sink, stub.function());
    EXPECT_EQ(stub.sizes, (std::vector<cv::Size>{{63, 83}, {83, 63}, {63, 83}}));
  }
  {
    params.turns = 1;  // nothing to vary
    mv::RecordingProgress progress;
    RecogSampleFileSink sink(samplePath);
    RecogSamplesOutcome outcome;
    ASSERT_EQ(ExportRecogItemForMaster(params, &progress, tray, sink, stub.function(), nullptr, &outcome), 1);
    EXPECT_EQ(outcome.samples, 0);
    EXPECT_EQ(progress.positions(), (std::vector<int>{0, 100}));
  }
  {
    CKRResultList grey = breadTray({breadRegion("4901")});
    cv::cvtColor(grey.m_imgTray, grey.m_imgTray, cv::COLOR_BGR2GRAY);
    RecogSampleFileSink sink(samplePath);
    EXPECT_EQ(ExportRecogItemForMaster(params, nullptr, grey, sink, stub.function()), 0);
  }
  {
    params.resizeSteps = params.brightnessSteps = 1;
    mv::CountingStopSet stop(4);  // the region's poll, then one per copy: the third copy's reports a stop
    RecogSampleFileSink sink(samplePath);
    RecogSamplesOutcome outcome;
    const size_t before = rows().size();
    ExportRecogItemForMaster(params, nullptr, tray, sink, stub.function(), &stop, &outcome);
    EXPECT_EQ(outcome.samples, 2);
    EXPECT_EQ(outcome.stopPoll, 0);
    EXPECT_EQ(rows().size(), before + 2);
  }
}

// Whether another program could lock the day file between programs now: an
// open file description of its own asks, as another process's would.
bool LockableByAnotherProgram(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const bool granted = ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
  ::close(fd);
  return granted;
}

// While a region's samples go into the day file, the file stays locked
// between programs (a parent's learning-result save renames nothing over it
// meanwhile, so none of them goes into a file being replaced); once the
// region is written it is free.
TEST_F(RecogItemForMasterTest, ARegionBeingWrittenHoldsTheDayFileAgainstOtherPrograms) {
  const CKRResultList tray = breadTray({breadRegion("4901"), breadRegion("4902")});
  std::vector<bool> freeWhileWritten;
  const SampleFeatureExtractor extract = stub.function();
  const SampleFeatureExtractor probing = [&](const cv::Mat& mask, const cv::Mat& image, std::vector<double>& f) {
    freeWhileWritten.push_back(LockableByAnotherProgram(samplePath));
    return extract(mask, image, f);
  };
  RecogSampleFileSink sink(samplePath);
  ASSERT_EQ(ExportRecogItemForMaster(params, nullptr, tray, sink, probing), 1);
  EXPECT_EQ(freeWhileWritten, std::vector<bool>(16, false));
  EXPECT_TRUE(LockableByAnotherProgram(samplePath));
  EXPECT_EQ(rows().size(), 16u);
}

// A sink that stores nothing: it refuses the regions from the nth on (their
// file held by another program past the lock's wait), calling onRefusal
// first, and keeps the samples at the end or not.
struct RefusingSink : RecogSampleSink {
  int refuseFrom = 1;
  bool keeps = true;
  std::function<void()> onRefusal;
  int begun = 0;
  int added = 0;
  bool BeginRegion() override {
    if (++begun < refuseFrom) return true;
    if (onRefusal) onRefusal();
    return false;
  }
  void Add(CKRResult&) override { ++added; }
  void EndRegion() override {}
  bool Finish() override { return keeps; }
};

// A region whose samples cannot be stored leaves the tray incomplete, and
// the regions after it are not waited for; so are samples the sink could
// not keep at the end.
TEST_F(RecogItemForMasterTest, ARefusedRegionOrSamplesNotKeptLeaveTheTrayIncomplete) {
  const CKRResultList tray = breadTray({breadRegion("4901"), breadRegion("4902"), breadRegion("4903")});
  const struct {
    const char* name;
    int refuseFrom;
    bool keeps;
    int begun;
    int samples;
  } cases[] = {
      {"the second region refused", 2, true, 2, 8},
      {"not kept at the end", 4, false, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RefusingSink sink;
    sink.refuseFrom = c.refuseFrom;
    sink.keeps = c.keeps;
    RecogSamplesOutcome outcome;
    ASSERT_EQ(ExportRecogItemForMaster(params, nullptr, tray, sink, stub.function(), nullptr, &outcome), 1);
    EXPECT_FALSE(outcome.complete);
    EXPECT_EQ(sink.begun, c.begun);
    EXPECT_EQ(outcome.samples, c.samples);
    EXPECT_EQ(outcome.stopPoll, mv::kWaitTimeout);
  }
}

// A stop set while a region waits for its file (refused), or during the
// last copy of a region, ends the work before the next region waits for
// its file; the outcome says it was a stop.
TEST_F(RecogItemForMasterTest, AStopEndsTheWorkBeforeTheNextRegionWaitsForItsFile) {
  const CKRResultList tray = breadTray({breadRegion("4901"), breadRegion("4902"), breadRegion("4903")});
  const struct {
    const char* name;
    bool refused;
    int samples;
  } cases[] = {
      {"set while a region is refused", true, 0},
      {"set during a region's last copy", false, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mv::Event stopEvent;
    mv::EventStopSet stop(std::vector<mv::Event*>{&stopEvent});
    RefusingSink sink;
    sink.refuseFrom = c.refused ? 1 : 2;
    sink.onRefusal = [&] {
      if (c.refused) stopEvent.set();
    };
    const SampleFeatureExtractor extract = stub.function();
    int copies = 0;
    const SampleFeatureExtractor lastCopyStops = [&](const cv::Mat& mask, const cv::Mat& image, std::vector<double>& f) {
      if (!c.refused && ++copies == 8) stopEvent.set();
      return extract(mask, image, f);
    };
    RecogSamplesOutcome outcome;
    ExportRecogItemForMaster(params, nullptr, tray, sink, lastCopyStops, &stop, &outcome);
    EXPECT_EQ(sink.begun, 1) << "the next region waited for its file";
    EXPECT_EQ(outcome.stopPoll, 0);
    EXPECT_EQ(outcome.samples, c.samples);
  }
}

TEST(TurnedCopySize, Table) {
  const double d = CV_PI / 180.0;
  const struct {
    int w, h;
    double degrees;
    cv::Size size;
  } cases[] = {
      {80, 60, 0, {83, 63}},    {80, 60, 90, {63, 83}},  {80, 60, 180, {83, 63}},
      {80, 60, 270, {63, 83}},  {80, 60, 45, {101, 101}}, {1, 1, 0, {4, 4}},
      {78, 58, 51, {97, 100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TurnedCopySize(c.w, c.h, c.degrees * d), c.size) << c.w << "x" << c.h << " " << c.degrees;
  }
  RecogSampleParams p;
  EXPECT_EQ(p.CopiesPerRegion(), 8);
  p.turns = 0;
  EXPECT_EQ(p.CopiesPerRegion(), 8) << "no turns counts as one";
  p.turns = 7;
  p.saturationSteps = 1;
  EXPECT_EQ(p.CopiesPerRegion(), 3 * 3 * 3 * 7 - 1);
}

// With DB_USED the samples go to the database, where the learners read them.
TEST_F(RecogItemForMasterTest, SamplesGoToTheDatabase) {
  mvtest::FreshDatabase db;
  MV_REQUIRE_DB(db);
  const CKRResultList tray = breadTray({breadRegion("4901"), breadRegion("123", true), breadRegion("4902")});
  RecogSampleDbSink sink(db.database());
  RecogSamplesOutcome outcome;
  ASSERT_EQ(ExportRecogItemForMaster(params, nullptr, tray, sink, stub.function(), nullptr, &outcome), 1);
  EXPECT_EQ(outcome.samples, 16);
  const auto found = mvtest::Query(
      db.database(),
      "SELECT RECOG_ITEM_NUMBER, COUNT(*), MIN(RECOG_SUB_NUMBER), MAX(RECOG_SUB_NUMBER) FROM MV_RECOG_ITEM_FEATURE "
      "WHERE RECOG_NUMBER = 43 GROUP BY RECOG_ITEM_NUMBER ORDER BY RECOG_ITEM_NUMBER");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0][0].toInt(), 1);
  EXPECT_EQ(found[0][1].toInt(), 8);
  EXPECT_EQ(found[1][0].toInt(), 3);
  EXPECT_EQ(found[1][3].toInt(), 8);
  EXPECT_FALSE(QFile::exists(samplePath));
}

}  // namespace

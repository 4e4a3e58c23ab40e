#include "camera/calib_background.h"

#include "camera/calib_common.h"
#include "camera/calib_test_support.h"
#include "camera/basler_sim.h"
#include "engine/region_mask.h"
#include "testsupport/synthetic_tray.h"

#include <QDir>

namespace {

cv::Vec3b labOf(const cv::Vec3b& bgr) {
  cv::Mat lab;
  cv::cvtColor(cv::Mat(1, 1, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2])), lab, cv::COLOR_BGR2Lab);
  return lab.at<cv::Vec3b>(0, 0);
}

// Two greys whose lightness differs by one, so that their even mix has a
// mean ending in .5.
std::pair<int, int> greysOneLApart() {
  for (int g = 100; g < 200; ++g) {
    if (labOf(cv::Vec3b(g, g, g))[0] + 1 == labOf(cv::Vec3b(g + 1, g + 1, g + 1))[0]) return {g, g + 1};
  }
  return {0, 0};
}

// The centre half is measured (both corners included), each channel rounded
// half up; the rest of the picture does not count.
TEST(BackgroundCentreColour, CentreHalfRoundedHalfUp) {
  const cv::Vec3b tint(90, 140, 200);
  cv::Mat uniform(120, 160, CV_8UC3, cv::Scalar(tint[0], tint[1], tint[2]));
  cv::rectangle(uniform, cv::Rect(0, 0, 160, 29), cv::Scalar(0, 0, 0), cv::FILLED);  // above row 30: ignored
  EXPECT_EQ(KRMeasureCentreColour(uniform), std::optional<cv::Vec3b>(labOf(tint)));

  // Columns of two greys one lightness apart, the even ones lighter. The
  // centre's columns run from w/4 to w/2 + w/4: 160 wide 40..120 (41 light
  // of 81: above the half), 162 wide 40..121 (41 of 82: exactly the half,
  // rounded up), 164 wide 41..123 (41 of 83: below the half).
  const auto [low, high] = greysOneLApart();
  ASSERT_GT(low, 0);
  const int lowL = labOf(cv::Vec3b(low, low, low))[0];
  for (const auto& [width, expected] : {std::pair{160, lowL + 1}, std::pair{162, lowL + 1}, std::pair{164, lowL}}) {
    cv::Mat striped(120, width, CV_8UC3, cv::Scalar(low, low, low));
    for (int x = 0; x < width; x += 2) striped.col(x).setTo(cv::Scalar(high, high, high));
    EXPECT_EQ((*KRMeasureCentreColour(striped))[0], expected) << "width " << width;
  }
  EXPECT_FALSE(KRMeasureCentreColour(cv::Mat()).has_value());
}

// The tray is the darkest large region by its unrounded mean; the border set
// (label 0) never is one; small regions never are.
TEST(BackgroundTraySelection, DarkestLargeRegion) {
  struct Case {
    std::vector<KRRegionStat> regions;
    int expected;
  };
  const Case cases[] = {
      {{{0, 900000, 10.0}, {1, 850000, 100.7}, {2, 820000, 100.2}}, 2},  // 100.2 is darker though both cut to 100
      {{{0, 900000, 10.0}, {1, 850000, 200.0}}, 1},                      // label 0 is no candidate
      {{{0, 900000, 10.0}, {1, 800000, 20.0}, {2, 799999, 5.0}}, -1},    // not above 800000 pixels
      {{{1, 850000, 150.0}, {2, 850000, 150.0}}, 1},                     // equal means: the first
      {{}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(KRSelectTrayRegion(c.regions, 800000), c.expected);
}

// A uniform tray with dark objects on it gives the tray's own lightness; a
// picture too small for any large region gives nothing.
TEST(BackgroundWatershed, TrayLightnessAndTooSmall) {
  tagWATERSHED_PARAMS p;
  for (const int grey : {235, 180, 96}) {
    cv::Mat tray(1000, 1200, CV_8UC3, cv::Scalar(grey, grey, grey));
    for (int i = 0; i < 6; ++i) {
      cv::circle(tray, cv::Point(150 + 180 * i, 300 + 70 * (i % 3)), 60, cv::Scalar(40, 60, 90), cv::FILLED);
    }
    EXPECT_EQ(KRMeasureTrayAvgL(tray, cv::Mat(), p), std::optional<int>(labOf(cv::Vec3b(grey, grey, grey))[0]))
        << "grey " << grey;
  }
  EXPECT_FALSE(KRMeasureTrayAvgL(cv::Mat(600, 800, CV_8UC3, cv::Scalar::all(200)), cv::Mat(), p).has_value());
}

// Trays of every kind the generator makes, calibrated from a picture of the
// empty tray, then masking a tray of breads. The stored value lies just
// above the tray's mean lightness (the mean of its brighter half).
// Labelling (4) keeps what is darker than the tray, so the pale trays keep
// it (shown with browned crusts), its quality falling with the tray's
// contrast to the crusts (light blue). The dark tray, with breads brighter
// than it, gets the lightness threshold (5) with a margin above the tray that
// also holds under 30 % more and 15 % less light (pixel values scaled).
TEST(BackgroundWatershed, CalibratedTraysMaskTheirBreads) {
  const std::vector<QString> browned = {"1001", "1002", "1004", "1005", "1008", "1011", "1013", "1014", "1015"};
  struct Case {
    mv::TrayKind kind;
    int type;  // stored EXTRACT_REGION_TYPE
    std::vector<QString> kinds;
    std::vector<std::pair<double, double>> lightAndMinIoU;
  };
  const Case cases[] = {
      {mv::TrayKind::Light, 4, browned, {{1.0, 0.9}}},
      {mv::TrayKind::Bright, 4, browned, {{1.0, 0.9}}},
      {mv::TrayKind::Blue, 4, browned, {{1.0, 0.8}}},
      {mv::TrayKind::Dark, 5, {}, {{1.0, 0.8}, {1.3, 0.75}, {0.85, 0.75}}},
  };
  for (const Case& c : cases) {
    mv::SynthTrayOptions o;
    o.width = 1280;  // 1.2 million pixels: the tray alone is a large region
    o.height = 960;
    o.tray = c.kind;
    o.breadCount = 0;
    o.touchingPairs = 0;
    o.ringCount = 0;
    o.seed = 11;
    const cv::Mat empty = mv::RenderSyntheticTray(o).image;
    CExtractRegionParam param;
    const KRBackgroundValues v = KRMeasureBackground(empty, cv::Mat(), param);
    ASSERT_TRUE(v.ok) << "tray kind " << int(c.kind);
    cv::Mat lab;
    cv::cvtColor(empty, lab, cv::COLOR_BGR2Lab);
    const double trayL = cv::mean(lab)[0];
    EXPECT_GE(v.tray.avgL, trayL - 1) << "tray kind " << int(c.kind);
    EXPECT_LE(v.tray.avgL, trayL + 15) << "tray kind " << int(c.kind);
    KRStoreBackground(v, param);
    EXPECT_EQ(param.EXTRACT_REGION_TYPE, c.type) << "tray kind " << int(c.kind);

    o.breadCount = 10;
    o.touchingPairs = 3;
    o.ringCount = 1;
    o.seed = 12;
    o.kinds = c.kinds;
    const mv::SynthTray tray = mv::RenderSyntheticTray(o);
    const cv::Rect whole(0, 0, tray.image.cols, tray.image.rows);
    for (const auto& [light, minIoU] : c.lightAndMinIoU) {
      cv::Mat lit;
      tray.image.convertTo(lit, -1, light);
      const cv::Mat mask = ExtractRegionMask(param, lit, cv::Mat(), whole);
      const double iou =
          cv::countNonZero(mask & tray.foreground) / double(std::max(1, cv::countNonZero(mask | tray.foreground)));
      EXPECT_GE(iou, minIoU) << "tray kind " << int(c.kind) << " light " << light;
    }
  }
}

// A calibration never masks a tray worse than the defaults do, and masks it
// well: trays of several brightnesses (the brighter ones as the defaults
// suit them, the darker ones as a camera's lower exposure leaves them) with
// light, mid and dark breads, calibrated from a picture of the empty tray
// under the same light (its own lighting drift and gradient, as every
// generated tray has).
TEST(BackgroundWatershed, CalibrationNeverMasksWorseThanTheDefaults) {
  const std::vector<QString> breads = {"1014", "1012", "1009",   // light
                                       "1001", "1005", "1011",   // mid
                                       "1002", "1013", "1015"};  // dark
  struct Case {
    const char* name;
    mv::TrayKind kind;
    double shade;  // of the tray's own colour
    double light;  // on tray and breads
  };
  const Case cases[] = {
      {"bright", mv::TrayKind::Bright, 1.0, 1.0},       {"light", mv::TrayKind::Light, 1.0, 1.0},
      {"light at 94 %", mv::TrayKind::Light, 1.0, 0.94}, {"light at 88 %", mv::TrayKind::Light, 1.0, 0.88},
      {"bright at 80 %", mv::TrayKind::Bright, 1.0, 0.8}, {"greyish at 80 %", mv::TrayKind::Bright, 0.9, 0.8},
  };
  auto render = [](mv::SynthTrayOptions o, double light) {
    mv::SynthTray tray = mv::RenderSyntheticTray(o);
    tray.image.convertTo(tray.image, -1, light);
    return tray;
  };
  for (const Case& c : cases) {
    mv::SynthTrayOptions o;
    o.width = 1280;  // 1.2 million pixels: the tray alone is a large region
    o.height = 960;
    o.tray = c.kind;
    o.trayShade = c.shade;
    o.breadCount = 0;
    o.touchingPairs = 0;
    o.ringCount = 0;
    o.seed = 101;
    const CExtractRegionParam defaults;
    CExtractRegionParam calibrated;
    const KRBackgroundValues v = KRMeasureBackground(render(o, c.light).image, cv::Mat(), calibrated);
    ASSERT_TRUE(v.hasTray) << c.name;
    KRStoreBackground(v, calibrated);
    ASSERT_EQ(calibrated.EXTRACT_REGION_TYPE, 4) << c.name;

    o.breadCount = 10;
    o.touchingPairs = 3;
    o.ringCount = 1;
    o.kinds = breads;
    for (const uint64_t seed : {200, 201}) {
      o.seed = seed;
      const mv::SynthTray tray = render(o, c.light);
      const cv::Rect whole(0, 0, tray.image.cols, tray.image.rows);
      auto iou = [&](const CExtractRegionParam& param) {
        const cv::Mat mask = ExtractRegionMask(param, tray.image, cv::Mat(), whole);
        return cv::countNonZero(mask & tray.foreground) /
               double(std::max(1, cv::countNonZero(mask | tray.foreground)));
      };
      const double before = iou(defaults);
      const double after = iou(calibrated);
      const tagWATERSHED_PARAMS& w = calibrated.WatershedParams;
      const std::string what = std::string(c.name) + ", seed " + std::to_string(seed) + ": lightness " +
                               std::to_string(w.WATERSHED_TRAY_REGION_AVG_L) + ", tolerance " +
                               std::to_string(w.WATERSHED_TRAY_REGION_TOLERANCE_L);
      EXPECT_GE(after, before - 0.005) << what;
      EXPECT_GE(after, 0.95) << what;
    }
  }
}

// The type follows the tray with the lightness types (4, 5); the others keep
// theirs and get the centre colour alone. A dark tray's threshold is its
// median plus the default WATERSHED_TRAY_REGION_TOLERANCE_L, whatever
// tolerance an earlier calibration stored; a threshold kind chosen for type 5
// stays. A labelling tray gets the tolerance down to its darkest lightness
// less a fiftieth (a uniform tray: that fiftieth), never below the defaults'
// edge (avgL - 220 at least). Type 5 without a large region keeps its type
// and threshold.
TEST(BackgroundWatershed, TheTypeFollowsTheTray) {
  const int l60 = labOf(cv::Vec3b(60, 60, 60))[0];
  const int l200 = labOf(cv::Vec3b(200, 200, 200))[0];
  const int l250 = labOf(cv::Vec3b(250, 250, 250))[0];
  const int drift60 = (l60 + 49) / 50, drift200 = (l200 + 49) / 50;  // a fiftieth, rounded up
  struct Case {
    int type, threshType, grey;
    cv::Size size;
    int objectL;    // WATERSHED_OBJECT_REGION_L
    int tolerance;  // WATERSHED_TRAY_REGION_TOLERANCE_L before
    int type2, threshType2, threshold2, avgL2, tolerance2;
    bool colour;  // BACK_COLOR_LAB stored
  };
  const cv::Size large(1200, 1000), small(640, 480);
  const Case cases[] = {
      {4, 3, 60, large, 120, 30, 5, 0, l60 + 30, l60, 30, false},      // dark tray: the fixed threshold above it
      {4, 3, 60, large, 120, 12, 5, 0, l60 + 30, l60, 12, false},      // ... not by the stored tolerance
      {4, 3, 60, large, l60, 30, 5, 0, l60 + 30, l60, 30, false},      // at WATERSHED_OBJECT_REGION_L: dark
      {4, 3, 60, large, l60 - 1, 30, 4, 3, 80, l60, drift60, false},       // above it: labelling
      {4, 3, 200, large, 120, 30, 4, 3, 80, l200, drift200, false},    // bright tray
      {4, 3, 250, large, 120, 5, 4, 3, 80, l250, l250 - 220, false},   // brighter than the defaults' edge needs
      {5, 1, 60, large, 120, 30, 5, 1, l60 + 30, l60, 30, true},       // type 5 keeps its Otsu
      {5, 0, 200, large, 120, 30, 4, 0, 80, l200, drift200, true},     // a bright tray under type 5: labelling
      {5, 0, 60, small, 120, 30, 5, 0, 80, 250, 30, true},             // no large region: the centre colour alone
      {0, 0, 60, large, 120, 30, 0, 0, 80, 250, 30, true},             // other types: the centre colour alone
      {2, 0, 200, large, 120, 30, 2, 0, 80, 250, 30, true},
  };
  for (const Case& c : cases) {
    CExtractRegionParam param;
    param.EXTRACT_REGION_TYPE = c.type;
    param.ThresholdParams.THRESH_TYPE = c.threshType;
    param.WatershedParams.WATERSHED_OBJECT_REGION_L = c.objectL;
    param.WatershedParams.WATERSHED_TRAY_REGION_TOLERANCE_L = c.tolerance;
    const cv::Mat frame(c.size, CV_8UC3, cv::Scalar::all(c.grey));
    KRStoreBackground(KRMeasureBackground(frame, cv::Mat(), param), param);
    const std::string what = "type " + std::to_string(c.type) + " grey " + std::to_string(c.grey) + " object L " +
                             std::to_string(c.objectL) + " tolerance " + std::to_string(c.tolerance) + " " +
                             std::to_string(c.size.width);
    EXPECT_EQ(param.EXTRACT_REGION_TYPE, c.type2) << what;
    EXPECT_EQ(param.ThresholdParams.THRESH_TYPE, c.threshType2) << what;
    EXPECT_EQ(param.ThresholdParams.THRESHOLD, c.threshold2) << what;
    EXPECT_EQ(param.WatershedParams.WATERSHED_TRAY_REGION_AVG_L, c.avgL2) << what;
    EXPECT_EQ(param.WatershedParams.WATERSHED_TRAY_REGION_TOLERANCE_L, c.tolerance2) << what;
    EXPECT_EQ(param.EdgeParams.BACK_COLOR_LAB[0], c.colour ? labOf(cv::Vec3b::all(c.grey))[0] : 240) << what;
  }
}

// The done text says what was set and, when the type changed, from which to
// which; a centre colour alone gets the plain done text.
TEST(BackgroundWatershed, TheDoneTextSaysWhatWasSet) {
  const auto strings = [](int id) {
    switch (id) {
      case KR_MSG_BACKGROUND_DONE: return QStringLiteral("done");
      case KR_MSG_BACKGROUND_DONE_LIGHTNESS: return QStringLiteral("L %d tol %d");
      case KR_MSG_BACKGROUND_DONE_TO_LABELLING: return QStringLiteral("%d to %d, L %d tol %d");
      case KR_MSG_BACKGROUND_DONE_THRESHOLD: return QStringLiteral("threshold %d");
      case KR_MSG_BACKGROUND_DONE_TO_THRESHOLD: return QStringLiteral("%d to %d, threshold %d");
    }
    return QStringLiteral("?");
  };
  struct Case {
    int extractType, storedType;
    bool tray;
    QString text;
  };
  const Case cases[] = {
      {4, 4, true, "L 229 tol 13"},          {5, 4, true, "5 to 4, L 229 tol 13"},
      {5, 5, true, "threshold 69"},          {4, 5, true, "4 to 5, threshold 69"},
      {0, 0, false, "done"},                 {5, 5, false, "done"},
  };
  for (const Case& c : cases) {
    KRBackgroundValues v;
    v.ok = true;
    v.extractType = c.extractType;
    v.storedType = c.storedType;
    v.hasTray = c.tray;
    v.tray.avgL = 229;
    v.tolerance = 13;
    v.threshold = 69;
    EXPECT_EQ(KRBackgroundDoneText(v, strings), c.text) << c.extractType << " -> " << c.storedType;
  }
}

// ----- The setting over a fake camera -----

class FakeCamera : public KRBackgroundCamera {
 public:
  void Begin() override { calls << QStringLiteral("begin"); }
  void End() override { calls << QStringLiteral("end"); }
  bool SetExposureTime(double us, QString& error) override {
    calls << QStringLiteral("exposure %1").arg(us);
    if (refuseExposure.contains(us)) {
      error = QStringLiteral("refused");
      return false;
    }
    return true;
  }
  bool Grab(int shot) override {
    calls << QStringLiteral("grab %1").arg(shot);
    return !failGrabs;
  }
  cv::Mat InputImage() override { return frame.clone(); }
  cv::Mat NormalizedImage() override { return frame.clone(); }
  bool Exposures(double& normal, double& dualFirst) override {
    normal = 10000;
    dualFirst = 3000;
    return basler;
  }
  QStringList calls;
  QList<double> refuseExposure;
  bool failGrabs = false;
  bool basler = true;
  cv::Mat frame = cv::Mat(1000, 1200, CV_8UC3, cv::Scalar::all(200));
};

class BackgroundSetting : public ::testing::Test {
 protected:
  BackgroundSetting() : settings(0) {
    settings.CAMERA_TYPE = KR_CAMERA_TYPE_BASLER;
    settings.IS_DUAL_SHOT = 1;
  }
  int storedL() const { return settings.m_extractRegionParam.WatershedParams.WATERSHED_TRAY_REGION_AVG_L; }
  camtest::LogCapture log;
  camtest::TempDataRoot root;
  CKRSettings settings;
  FakeCamera camera;
};

TEST_F(BackgroundSetting, ShotOrderByMethodAndCamera) {
  const int l200 = labOf(cv::Vec3b(200, 200, 200))[0];
  struct Case {
    int extractType, cameraType, dualShot;
    bool basler;
    QStringList calls;
  };
  const QStringList dual = {"begin", "exposure 3000", "grab 1", "exposure 10000", "grab 2", "end"};
  const Case cases[] = {
      {4, KR_CAMERA_TYPE_BASLER, 1, true, dual},
      {4, KR_CAMERA_TYPE_BASLER, 1, false, {"begin", "grab 1", "grab 2", "end"}},  // no Basler set: no exposure
      {4, KR_CAMERA_TYPE_BASLER, 0, true, {"begin", "grab 2", "end"}},
      {4, KR_CAMERA_TYPE_DIRECTSHOW, 1, true, {"begin", "grab 2", "end"}},
      {0, KR_CAMERA_TYPE_BASLER, 1, true, {"begin", "grab 0", "end"}},
      {5, KR_CAMERA_TYPE_BASLER, 1, true, {"begin", "grab 0", "end"}},  // the tray measured on the one shot
  };
  for (const Case& c : cases) {
    settings.m_extractRegionParam.EXTRACT_REGION_TYPE = c.extractType;
    settings.CAMERA_TYPE = c.cameraType;
    settings.IS_DUAL_SHOT = c.dualShot;
    camera.basler = c.basler;
    camera.calls.clear();
    const KRBackgroundOutcome out = KRAutoBackgroundSetting(camera, settings);
    EXPECT_EQ(camera.calls, c.calls) << "type " << c.extractType << " camera " << c.cameraType;
    EXPECT_EQ(out.messageId, KR_MSG_BACKGROUND_DONE);
    EXPECT_TRUE(out.saved);
  }
  EXPECT_EQ(storedL(), l200);
  const cv::Vec3b lab = labOf(cv::Vec3b(200, 200, 200));
  EXPECT_EQ(settings.m_extractRegionParam.EdgeParams.BACK_COLOR_LAB[0], lab[0]);
  mv::IniFile saved(settings.GetIniPath());
  ASSERT_TRUE(saved.load());
  EXPECT_EQ(saved.readInt("REGION", "WATERSHED_TRAY_REGION_AVG_L", -1), l200);
  EXPECT_EQ(saved.readInt("REGION", "WATERSHED_TRAY_REGION_TOLERANCE_L", -1), (l200 + 49) / 50);
}

// Failures store and save nothing: a refused restore of EXPOSURE_TIME, no
// frame, no large region, a settings file that cannot be written. A refused
// first exposure is logged and the setting goes on.
TEST_F(BackgroundSetting, FailuresStoreNothing) {
  const QString ini = settings.GetIniPath();
  camera.refuseExposure = {10000};
  EXPECT_EQ(KRAutoBackgroundSetting(camera, settings).messageId, KR_MSG_BACKGROUND_FAILED);
  EXPECT_EQ(storedL(), 250);
  EXPECT_FALSE(QFileInfo::exists(ini));
  EXPECT_FALSE(log.matching(QStringLiteral("ExposureTime 10000")).isEmpty());

  camera.refuseExposure = {};
  camera.failGrabs = true;
  EXPECT_EQ(KRAutoBackgroundSetting(camera, settings).messageId, KR_MSG_BACKGROUND_FAILED);
  camera.failGrabs = false;
  camera.frame = cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(90));
  EXPECT_EQ(KRAutoBackgroundSetting(camera, settings).messageId, KR_MSG_BACKGROUND_FAILED) << "only small regions";
  EXPECT_EQ(storedL(), 250);
  EXPECT_FALSE(QFileInfo::exists(ini));

  camera.frame = cv::Mat(1000, 1200, CV_8UC3, cv::Scalar::all(200));
  ASSERT_TRUE(QDir().mkpath(ini));  // a folder where the file should go
  const KRBackgroundOutcome blocked = KRAutoBackgroundSetting(camera, settings);
  EXPECT_EQ(blocked.messageId, KR_MSG_BACKGROUND_FAILED);
  EXPECT_EQ(blocked.failedPath, ini);
  EXPECT_EQ(storedL(), 250) << "the value in memory is put back";
  ASSERT_TRUE(QDir().rmdir(ini));

  camera.refuseExposure = {3000};
  EXPECT_EQ(KRAutoBackgroundSetting(camera, settings).messageId, KR_MSG_BACKGROUND_DONE);
  EXPECT_FALSE(log.matching(QStringLiteral("ExposureTime 3000")).isEmpty());
}

// What a setting changes is logged with the old and the new values, the
// extraction type's switch above all (a dark tray to the threshold and back).
TEST_F(BackgroundSetting, ChangedValuesAreLoggedOldAndNew) {
  CExtractRegionParam& p = settings.m_extractRegionParam;
  p.EXTRACT_REGION_TYPE = 4;
  p.ThresholdParams.THRESH_TYPE = 3;
  p.ThresholdParams.THRESHOLD = 80;
  const int l60 = labOf(cv::Vec3b(60, 60, 60))[0];
  const int l200 = labOf(cv::Vec3b(200, 200, 200))[0];
  camera.frame = cv::Mat(1000, 1200, CV_8UC3, cv::Scalar::all(60));
  ASSERT_EQ(KRAutoBackgroundSetting(camera, settings).messageId, KR_MSG_BACKGROUND_DONE);
  const QStringList dark = log.matching(QStringLiteral("background set: "));
  ASSERT_EQ(dark.size(), 1);
  EXPECT_TRUE(dark[0].contains(QStringLiteral("EXTRACT_REGION_TYPE 4 -> 5, THRESH_TYPE 3 -> 0, THRESHOLD 80 -> %1, "
                                              "WATERSHED_TRAY_REGION_AVG_L 250 -> %2")
                                   .arg(l60 + 30)
                                   .arg(l60)))
      << dark[0].toStdString();

  camera.frame = cv::Mat(1000, 1200, CV_8UC3, cv::Scalar::all(200));
  ASSERT_EQ(KRAutoBackgroundSetting(camera, settings).messageId, KR_MSG_BACKGROUND_DONE);
  const QStringList bright = log.matching(QStringLiteral("background set: "));
  ASSERT_EQ(bright.size(), 2);
  // Type 5 also measures the centre colour.
  EXPECT_TRUE(bright[1].contains(QStringLiteral("EXTRACT_REGION_TYPE 5 -> 4, BACK_COLOR_LAB 240, 128, 128 -> %1, 128, "
                                                "128, WATERSHED_TRAY_REGION_AVG_L %2 -> %1, "
                                                "WATERSHED_TRAY_REGION_TOLERANCE_L 30 -> %3")
                                     .arg(l200)
                                     .arg(l60)
                                     .arg((l200 + 49) / 50)))
      << bright[1].toStdString();
  EXPECT_FALSE(bright[1].contains(QStringLiteral("THRESHOLD"))) << "the dark tray's threshold stays";

  ASSERT_EQ(KRAutoBackgroundSetting(camera, settings).messageId, KR_MSG_BACKGROUND_DONE);
  EXPECT_EQ(log.matching(QStringLiteral("background set, nothing changed.")).size(), 1);
}

// The real camera: the exposures reach the simulated Basler camera in order
// and it keeps EXPOSURE_TIME afterwards.
class BackgroundOnCapture : public calibtest::CaptureFixture {};

TEST_F(BackgroundOnCapture, DualShotExposuresReachTheCamera) {
  std::unique_ptr<CKRCapture> capture = open(1200, 800);
  show(cv::Mat(800, 1200, CV_8UC3, cv::Scalar::all(120)));
  {
    std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
    capture->BaslerParam()->m_dExposureTime = 10000;
    capture->BaslerParam()->m_dDualShotExposureTime = 4000;
  }
  settings.CAMERA_TYPE = KR_CAMERA_TYPE_BASLER;
  settings.IS_DUAL_SHOT = 1;
  settings.m_extractRegionParam.WatershedParams.WATERSHED_TRAY_MIN_REGION_AREA = 500000;
  sim.devices.Basler().ClearWriteLog();
  KRCaptureBackgroundCamera camera(*capture);
  EXPECT_EQ(KRAutoBackgroundSetting(camera, settings).messageId, KR_MSG_BACKGROUND_DONE);
  EXPECT_EQ(sim.devices.Basler().WriteLog().filter(QStringLiteral("ExposureTime")),
            (QStringList{QStringLiteral("ExposureTime=4000"), QStringLiteral("ExposureTime=10000")}));

  sim.devices.Basler().RefuseWrites(QStringLiteral("ExposureTime"));
  EXPECT_EQ(KRAutoBackgroundSetting(camera, settings).messageId, KR_MSG_BACKGROUND_FAILED);
}

// A tray registration whose EXPOSURE_TIME cannot be put back after the
// dual shot's first grab fails, and the value is owed like any other
// restore: the next grab (the next tray's regular shot) writes it first and
// is taken at EXPOSURE_TIME, not at the dual shot's darker exposure.
TEST_F(BackgroundOnCapture, AFailedRestoreIsOwedSoTheNextTrayIsNotDark) {
  class RefusingAfterTheDualShot : public KRCaptureBackgroundCamera {
   public:
    RefusingAfterTheDualShot(CKRCapture& capture, mv::BaslerSimSystem& basler)
        : KRCaptureBackgroundCamera(capture), m_basler(basler) {}
    bool Grab(int shot) override {
      const bool grabbed = KRCaptureBackgroundCamera::Grab(shot);
      if (shot == KR_SHOT_DUAL_FIRST) m_basler.RefuseWrites(QStringLiteral("ExposureTime"));
      return grabbed;
    }

   private:
    mv::BaslerSimSystem& m_basler;
  };
  std::unique_ptr<CKRCapture> capture = open(400, 300);
  show(cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(100)));
  {
    std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
    capture->BaslerParam()->m_dExposureTime = 10000;
    capture->BaslerParam()->m_dDualShotExposureTime = 6000;
  }
  settings.CAMERA_TYPE = KR_CAMERA_TYPE_BASLER;
  settings.IS_DUAL_SHOT = 1;
  const auto centre = [&capture] {
    auto lock = capture->LockCapture();
    return capture->m_pImgInput.at<cv::Vec3b>(capture->m_pImgInput.rows / 2, capture->m_pImgInput.cols / 2)[1];
  };
  const auto grab = [&capture](int shot) {
    auto lock = capture->LockCapture();
    return capture->CapCamera(shot);
  };
  ASSERT_TRUE(capture->SetExposureTime(10000));
  ASSERT_TRUE(grab(KR_SHOT_NORMAL));
  const int regular = centre();
  RefusingAfterTheDualShot camera(*capture, sim.devices.Basler());
  EXPECT_EQ(KRAutoBackgroundSetting(camera, settings).messageId, KR_MSG_BACKGROUND_FAILED);
  EXPECT_TRUE(capture->IsExposureOwed());
  log.clock().advanceMs(1000);  // the dual shot's exposure has reached the frames
  sim.devices.Basler().RefuseWrites(QStringLiteral("ExposureTime"), false);
  ASSERT_TRUE(grab(KR_SHOT_DUAL_SECOND)) << "the next tray's regular shot";
  EXPECT_NEAR(centre(), regular, 2) << "taken at EXPOSURE_TIME";
  EXPECT_FALSE(capture->IsExposureOwed());
}

}  // namespace

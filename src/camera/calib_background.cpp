/*
 * Measures an empty tray through a camera and turns the result into the parameters by which later
 * trays are cut out of their images. KRAutoBackgroundSetting runs the whole path:
 * KRMeasureBackgroundOnCamera takes the shots and hands them to KRMeasureBackground, then
 * KRStoreBackgroundMeasurement writes the values into the settings and saves them. The measuring
 * half takes its parameters as const and only the storing half changes settings, undoing the
 * change if saving fails. Extraction types 4 and 5 can turn into each other here, depending on how
 * dark the tray proves to be.
 */
#include "camera/calib_background.h"

#include "camera/calib_common.h"
#include "camera/capture.h"
#include "engine/otsu.h"
#include "foundation/cap_param_basler.h"
#include "foundation/camera_node_map.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

const QString kContext = QStringLiteral("KRAutoBackgroundSetting");
const QString kExposureTime = QStringLiteral("ExposureTime");

// For 8-bit images OpenCV scales L to 0..255 instead of 0..100, so the lightness values and
// tolerances in this code are on that scale.
cv::Mat lightnessOf(const cv::Mat& bgr) {
  cv::Mat lab;
  cv::cvtColor(bgr, lab, cv::COLOR_BGR2Lab);
  cv::Mat l;
  cv::extractChannel(lab, l, 0);
  return l;
}

// The side is 2 * radius + 1, so radius 3 gives 7 x 7 with the anchor in the middle. Radius 0
// gives a single pixel, which changes nothing in an erosion or dilation.
cv::Mat ellipse(int radius) {
  return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1),
                                   cv::Point(radius, radius));
}

// Area and mean lightness of every label in one pass.
std::vector<KRRegionStat> regionStats(const cv::Mat& labels, int count, const cv::Mat& lightness) {
  // Labels are used directly as indices, so each must lie in 0..count-1. Both images must have the
  // same size, with labels as 32-bit integers and lightness as 8-bit.
  std::vector<KRRegionStat> stats(static_cast<size_t>(count));
  std::vector<double> sums(static_cast<size_t>(count), 0.0);
  for (int y = 0; y < labels.rows; ++y) {
    const int* lab = labels.ptr<int>(y);
    const uchar* l = lightness.ptr<uchar>(y);
    for (int x = 0; x < labels.cols; ++x) {
      ++stats[lab[x]].area;
      sums[lab[x]] += l[x];
    }
  }
  for (int k = 0; k < count; ++k) {
    stats[k].label = k;
    if (stats[k].area > 0) stats[k].meanL = sums[k] / stats[k].area;
  }
  return stats;
}

// The value at a fraction (0..1) of an 8-bit image's values over a mask, in
// ascending order (0 for an empty mask).
int maskedQuantile(const cv::Mat& image, const cv::Mat& mask, double fraction) {
  cv::Mat hist;
  const int channels[] = {0};
  const int bins = 256;
  // The upper end of a histogram range is exclusive; 256 is needed for the value 255 to be
  // counted.
  const float range[] = {0.0f, 256.0f};
  const float* ranges[] = {range};
  cv::calcHist(&image, 1, channels, mask, hist, 1, &bins, ranges);
  // For four pixels 10, 20, 30 and 40 and a fraction of 0.5, wanted is 2. The running count
  // reaches 2 at value 20, so an even count yields the lower of the two middle values.
  const double wanted = cv::sum(hist)[0] * fraction;
  double seen = 0.0;
  for (int v = 0; v < bins; ++v) {
    seen += hist.at<float>(v);
    // Requiring seen > 0 makes a fraction of 0 return the smallest value present, and lets an
    // empty mask fall through to the 0 below.
    if (seen >= wanted && seen > 0.0) return v;
  }
  return 0;
}

// The tray's lightness as the extraction sees it: reduced the way it
// reduces the image before measuring its regions.
int reducedLowLightness(const cv::Mat& lightness, const cv::Mat& region, double rate) {
  constexpr double kDarkestShare = 0.005;
  // A rate outside the open range 0..1 means no reduction, so the darkest half percent is then
  // taken at full size.
  if (rate <= 0.0 || rate >= 1.0) return maskedQuantile(lightness, region, kDarkestShare);
  // At a rate of 0.25, 2592 columns become 648. The lower limit of 1 keeps the size valid for
  // cv::resize when the image is tiny.
  const cv::Size reduced(std::max(1, static_cast<int>(lightness.cols * rate)),
                         std::max(1, static_cast<int>(lightness.rows * rate)));
  cv::Mat l, r;
  cv::resize(lightness, l, reduced, 0, 0, cv::INTER_LINEAR);
  // Nearest neighbour keeps the mask at its two values. Interpolation would create in-between
  // values along the border, and every non-zero mask pixel counts in the histogram.
  cv::resize(region, r, reduced, 0, 0, cv::INTER_NEAREST);
  return maskedQuantile(l, r, kDarkestShare);
}

}  // namespace

// Averages the middle part of the image in Lab, which leaves the outer quarter on each side out.
// At 640 x 480 it covers columns 160..480 and rows 120..360. An empty image or one that is not
// 8-bit BGR gives nullopt.
std::optional<cv::Vec3b> KRMeasureCentreColour(const cv::Mat& bgr) {
  if (bgr.empty() || bgr.type() != CV_8UC3) return std::nullopt;
  const int w = bgr.cols, h = bgr.rows;
  // Corners (w/4, h/4) and (w/2 + w/4, h/2 + h/4), both included.
  const cv::Rect centre = cv::Rect(cv::Point(w / 4, h / 4), cv::Point(w / 2 + w / 4 + 1, h / 2 + h / 4 + 1)) &
                          cv::Rect(0, 0, w, h);
  cv::Mat lab;
  cv::cvtColor(bgr(centre), lab, cv::COLOR_BGR2Lab);
  const cv::Scalar mean = cv::mean(lab);
  cv::Vec3b out;
  // Rounds halves up: a mean of 128.5 becomes 129, whereas saturate_cast alone would round it to
  // the even 128.
  for (int c = 0; c < 3; ++c) out[c] = cv::saturate_cast<uchar>(std::floor(mean[c] + 0.5));
  return out;
}

// Picks the darkest region whose area is strictly greater than minArea, or -1 if there is none.
// Label 0 is skipped because connectedComponents uses it for the background, here the walls
// between regions. On equal means the earlier region stays.
int KRSelectTrayRegion(const std::vector<KRRegionStat>& regions, int minArea) {
  int best = -1;
  double bestMean = 0.0;
  for (const KRRegionStat& r : regions) {
    if (r.label == 0 || r.area <= minArea) continue;
    if (best < 0 || r.meanL < bestMean) {
      best = r.label;
      bestMean = r.meanL;
    }
  }
  return best;
}

// Splits the image into flat regions, takes the darkest large one as the tray and measures its
// lightness. The edges may come from the first shot, but the watershed and all the measured values
// use main. Gives nullopt if main is unusable or no region is large enough.
std::optional<KRTrayLightness> KRMeasureTray(const cv::Mat& main, const cv::Mat& first, const tagWATERSHED_PARAMS& p) {
  if (main.empty() || main.type() != CV_8UC3) return std::nullopt;
  const cv::Mat lm = lightnessOf(main);
  // The regions found from first are applied to main pixel by pixel, so a first shot of another
  // size or type is ignored and main supplies the edges itself.
  const bool useFirst = !first.empty() && first.type() == CV_8UC3 && first.size() == main.size();
  const int g = std::max(0, p.WATERSHED_MORPHOLOGY_ELEMENT);
  const int e = p.WATERSHED_MORPHOLOGY_ERODE;

  // Edges: the morphological gradient, thinned, above the threshold.
  cv::Mat edges;
  cv::morphologyEx(useFirst ? lightnessOf(first) : lm, edges, cv::MORPH_GRADIENT, ellipse(g));
  // The gradient draws each edge about g pixels wide to either side, and this erosion thins it
  // again. With g = 5 and e = 2 the radius is 3; if e is not smaller than g the step is left out.
  if (g - e >= 1) cv::erode(edges, edges, ellipse(g - e));
  cv::threshold(edges, edges, p.WATERSHED_MORPHOLOGY_THRESHOLD, 255, cv::THRESH_BINARY);
  // Dilating and then eroding with the default 3 x 3 element closes small gaps in the edges.
  // Through an open gap two flat areas would join into one marker.
  cv::dilate(edges, edges, cv::Mat());
  cv::erode(edges, edges, cv::Mat());
  cv::bitwise_not(edges, edges);

  // Every flat area a marker; the watershed floods the edges between them.
  cv::Mat markers;
  // After the inversion the edges are 0, so they get label 0, which the watershed reads as still
  // to be assigned. The flat areas get 1 and up and act as its seeds.
  cv::connectedComponents(edges, markers, 8, CV_32S);
  cv::watershed(main, markers);
  cv::Mat regionMap;
  // The watershed marks its boundaries with -1, and this comparison turns them into the zero
  // pixels of the mask. The erosion then widens them, as the 8-connected labelling below could
  // otherwise step diagonally across a thin wall and merge two regions.
  cv::compare(markers, 0, regionMap, cv::CMP_GE);
  cv::erode(regionMap, regionMap, cv::Mat());
  cv::Mat labels;
  const int count = cv::connectedComponents(regionMap, labels, 8, CV_32S);

  const int tray = KRSelectTrayRegion(regionStats(labels, count, lm), p.WATERSHED_TRAY_MIN_REGION_AREA);
  if (tray < 0) return std::nullopt;
  cv::Mat region;
  cv::compare(labels, tray, region, cv::CMP_EQ);
  KRTrayLightness out;
  // Three views of the same region: the median decides whether the tray is dark, lowL marks its
  // darkest parts, and avgL describes only the brighter part that the Otsu split selects.
  out.medianL = maskedQuantile(lm, region, 0.5);
  out.lowL = reducedLowLightness(lm, region, p.WATERSHED_LABEL_RESIZE_RATE);
  cv::Mat bright;
  ThresholdOtsuWithMask(lm, 255, bright, region);
  // The cast truncates, so a mean of 187.9 is stored as 187.
  out.avgL = cv::countNonZero(bright) == 0 ? 0 : static_cast<int>(cv::mean(lm, bright)[0]);
  return out;
}

std::optional<int> KRMeasureTrayAvgL(const cv::Mat& main, const cv::Mat& first, const tagWATERSHED_PARAMS& p) {
  const std::optional<KRTrayLightness> tray = KRMeasureTray(main, first, p);
  if (!tray) return std::nullopt;
  return tray->avgL;
}

// The limit itself counts as dark. The answer decides the stored type: 5 with a fixed threshold
// for a dark tray, 4 with a lightness window for the others.
bool KRIsDarkTray(const KRTrayLightness& tray, const tagWATERSHED_PARAMS& p) {
  return tray.medianL <= p.WATERSHED_OBJECT_REGION_L;
}

// Adds the default tolerance and not the one in the settings, since that one may hold a value
// measured by an earlier run. The clamp keeps the result an 8-bit value: if the default were 10, a
// median of 250 would give 255.
int KRDarkTrayThreshold(const KRTrayLightness& tray) {
  return std::clamp(tray.medianL + tagWATERSHED_PARAMS{}.WATERSHED_TRAY_REGION_TOLERANCE_L, 0, 255);
}

int KRTrayTolerance(const KRTrayLightness& tray) {
  // The light on a counter drifts between the registration and a later tray
  // (daylight, a shadow, the camera's own adjustment); a fiftieth of the
  // lightness keeps the tray's darkest parts inside the window through that.
  const int trayEdge = tray.lowL - (tray.lowL + 49) / 50;
  // The comparison uses fresh defaults, so measuring repeatedly does not build on a tolerance
  // stored before.
  const tagWATERSHED_PARAMS defaults;
  const int defaultEdge = defaults.WATERSHED_TRAY_REGION_AVG_L - defaults.WATERSHED_TRAY_REGION_TOLERANCE_L;
  // The lower of the two edges wins, so the window reaches at least as far down as the default
  // one. With lowL 180 the fiftieth rounds up to 4 and the tray's edge is 176; at avgL 200 the
  // tolerance is then 24, or 30 if the default edge were 170. The result is at least 1.
  return std::max(1, tray.avgL - std::min(trayEdge, defaultEdge));
}

// Type 4 measures the tray, type 5 the centre colour and the tray, and other types the centre
// colour alone. For type 4 a missing tray is a failure; for type 5 the values stay ok with the
// colour only. Nothing is written to param.
KRBackgroundValues KRMeasureBackground(const cv::Mat& main, const cv::Mat& first, const CExtractRegionParam& param) {
  KRBackgroundValues values;
  const int type = param.EXTRACT_REGION_TYPE;
  values.extractType = type;
  values.storedType = type;
  if (type != 4) {
    if (const std::optional<cv::Vec3b> lab = KRMeasureCentreColour(main)) {
      values.ok = true;
      values.hasCentreColour = true;
      values.backColorLab = *lab;
    }
  }
  // The test of values.ok spares type 5 the region search when main was already found unusable.
  // The first shot is passed on for type 4 only.
  if (type == 4 || (type == 5 && values.ok)) {
    const tagWATERSHED_PARAMS& p = param.WatershedParams;
    if (const std::optional<KRTrayLightness> tray = KRMeasureTray(main, type == 4 ? first : cv::Mat(), p)) {
      values.ok = true;
      values.hasTray = true;
      values.tray = *tray;
      // The lightness of the tray decides, not the type it started with, so 4 can become 5 and 5
      // can become 4.
      values.storedType = KRIsDarkTray(*tray, p) ? 5 : 4;
      if (values.storedType == 5) values.threshold = KRDarkTrayThreshold(*tray);
      if (values.storedType == 4) values.tolerance = KRTrayTolerance(*tray);
    }
  }
  return values;
}

// Writes just the values that were really measured. Without a tray, the type, the threshold and
// the tolerance stay as they were.
void KRStoreBackground(const KRBackgroundValues& values, CExtractRegionParam& param) {
  if (!values.ok) return;
  if (values.hasCentreColour) {
    for (int c = 0; c < 3; ++c) param.EdgeParams.BACK_COLOR_LAB[c] = values.backColorLab[c];
  }
  if (!values.hasTray) return;
  param.WatershedParams.WATERSHED_TRAY_REGION_AVG_L = values.tray.avgL;
  if (values.storedType == 4) param.WatershedParams.WATERSHED_TRAY_REGION_TOLERANCE_L = values.tolerance;
  if (values.storedType == 5) {
    // A threshold kind chosen for type 5 stays; one set for another type
    // gives way to the fixed threshold just measured.
    if (param.EXTRACT_REGION_TYPE != 5) param.ThresholdParams.THRESH_TYPE = 0;
    param.ThresholdParams.THRESHOLD = values.threshold;
  }
  // This must stay the last write, because the THRESH_TYPE decision above still compares against
  // the old type.
  param.EXTRACT_REGION_TYPE = values.storedType;
}

// Lists the differing values for the log, in the form "THRESHOLD 90 -> 95". An empty list means
// that the measurement confirmed what was already set. A parameter newly written by
// KRStoreBackground needs a line here to show up.
QStringList KRBackgroundChanges(const CExtractRegionParam& before, const CExtractRegionParam& after) {
  QStringList changes;
  auto compare = [&changes](const char* key, const QString& old, const QString& now) {
    if (old != now) changes << QStringLiteral("%1 %2 -> %3").arg(QLatin1String(key), old, now);
  };
  auto number = [](int n) { return QString::number(n); };
  auto lab = [](const unsigned char* v) { return QStringLiteral("%1, %2, %3").arg(v[0]).arg(v[1]).arg(v[2]); };
  compare("EXTRACT_REGION_TYPE", number(before.EXTRACT_REGION_TYPE), number(after.EXTRACT_REGION_TYPE));
  compare("THRESH_TYPE", number(before.ThresholdParams.THRESH_TYPE), number(after.ThresholdParams.THRESH_TYPE));
  compare("THRESHOLD", number(before.ThresholdParams.THRESHOLD), number(after.ThresholdParams.THRESHOLD));
  compare("BACK_COLOR_LAB", lab(before.EdgeParams.BACK_COLOR_LAB), lab(after.EdgeParams.BACK_COLOR_LAB));
  const tagWATERSHED_PARAMS& b = before.WatershedParams;
  const tagWATERSHED_PARAMS& a = after.WatershedParams;
  compare("WATERSHED_TRAY_REGION_AVG_L", number(b.WATERSHED_TRAY_REGION_AVG_L), number(a.WATERSHED_TRAY_REGION_AVG_L));
  compare("WATERSHED_TRAY_REGION_TOLERANCE_L", number(b.WATERSHED_TRAY_REGION_TOLERANCE_L),
          number(a.WATERSHED_TRAY_REGION_TOLERANCE_L));
  return changes;
}

QString KRBackgroundDoneText(const KRBackgroundValues& values, const std::function<QString(int)>& loadString) {
  if (!values.hasTray) return loadString(KR_MSG_BACKGROUND_DONE);
  const bool switched = values.storedType != values.extractType;
  // The numbers must be in the order of the placeholders in the loaded text. A change from type 4
  // to 5 with threshold 90 gives 4, 5, 90; an unchanged type 4 gives just the lightness and the
  // tolerance.
  std::vector<int> numbers;
  int id = 0;
  if (switched) numbers = {values.extractType, values.storedType};
  if (values.storedType == 5) {
    id = switched ? KR_MSG_BACKGROUND_DONE_TO_THRESHOLD : KR_MSG_BACKGROUND_DONE_THRESHOLD;
    numbers.push_back(values.threshold);
  } else {
    id = switched ? KR_MSG_BACKGROUND_DONE_TO_LABELLING : KR_MSG_BACKGROUND_DONE_LIGHTNESS;
    numbers.push_back(values.tray.avgL);
    numbers.push_back(values.tolerance);
  }
  QString text = loadString(id);
  for (const int n : numbers) {
    // Each number replaces the first %d still left. A text with fewer placeholders than numbers
    // simply drops the rest, which a printf-style call would not check either way.
    const qsizetype at = text.indexOf(QStringLiteral("%d"));
    if (at >= 0) text.replace(at, 2, QString::number(n));
  }
  return text;
}

// ----- The real camera -----

struct KRCaptureBackgroundCamera::Lock {
  // Kept in an object on the heap so that the capture stays locked across separate calls, from
  // Begin to End.
  CKRCapture::CaptureLock lock;
};

KRCaptureBackgroundCamera::KRCaptureBackgroundCamera(CKRCapture& capture) : m_capture(capture) {}
// Releases the capture even when the owner leaves without calling End.
KRCaptureBackgroundCamera::~KRCaptureBackgroundCamera() { End(); }

void KRCaptureBackgroundCamera::Begin() {
  // A second Begin does nothing, so the calls do not nest: one End releases the capture however
  // often Begin was called.
  if (!m_pLock) m_pLock = new Lock{m_capture.LockCapture()};
}

void KRCaptureBackgroundCamera::End() {
  // Deleting null is allowed, so End may be called twice or without a Begin.
  delete m_pLock;
  m_pLock = nullptr;
}

// Succeeds only if the camera reads back what was asked, since a camera may round a written value.
// The tolerance is a thousandth but at least 1 µs: 10 µs at 10000, 1 µs at 500.
bool KRCaptureBackgroundCamera::SetExposureTime(double microseconds, QString& error) {
  const std::shared_ptr<mv::CameraNodeMap> nodes = m_capture.NodeMap();
  if (!nodes) {
    error = QStringLiteral("no Basler camera is open");
    return false;
  }
  double now = 0.0;
  if (nodes->setFloat(kExposureTime, microseconds) && nodes->getFloat(kExposureTime, now) &&
      std::abs(now - microseconds) <= std::max(1.0, std::abs(microseconds) * 1e-3)) {
    return true;
  }
  // The node map may have no error to report when the write went through but the value read back
  // differs, so that case gets a text of its own.
  error = nodes->lastError().isEmpty() ? QStringLiteral("the value was not taken") : nodes->lastError();
  return false;
}

bool KRCaptureBackgroundCamera::RestoreExposureTime(double microseconds, QString& error) {
  const std::shared_ptr<mv::CameraNodeMap> nodes = m_capture.NodeMap();
  if (!nodes) {
    error = QStringLiteral("no Basler camera is open");
    return false;
  }
  // A value that cannot be written now is owed: the next grab, whoever takes
  // it, writes it again first.
  double now = 0.0;
  if (m_capture.RestoreExposureTime(microseconds) && nodes->getFloat(kExposureTime, now) &&
      std::abs(now - microseconds) <= std::max(1.0, std::abs(microseconds) * 1e-3)) {
    return true;
  }
  error = nodes->lastError().isEmpty() ? QStringLiteral("the value was not taken") : nodes->lastError();
  return false;
}

bool KRCaptureBackgroundCamera::Grab(int shot) { return m_capture.CapCamera(shot); }

cv::Mat KRCaptureBackgroundCamera::InputImage() {
  // KRMeasureBackgroundOnCamera calls this between Begin and End, so the same thread takes the
  // capture lock a second time; the lock must allow that. The clone gives the caller pixels that a
  // later grab cannot overwrite.
  CKRCapture::CaptureLock lock = m_capture.LockCapture();
  return m_capture.m_pImgInput.clone();
}

cv::Mat KRCaptureBackgroundCamera::NormalizedImage() {
  CKRCapture::CaptureLock lock = m_capture.LockCapture();
  return m_capture.m_pImgNormalize.clone();
}

bool KRCaptureBackgroundCamera::Exposures(double& normal, double& dualFirst) {
  // Both exposures are read under one lock, so they belong to the same state of the parameters. On
  // false the two outputs are left untouched.
  std::lock_guard<std::recursive_mutex> lock(m_capture.m_csParam);
  const CCapParamBasler* p = m_capture.BaslerParam();
  if (!p) return false;
  normal = p->m_dExposureTime;
  dualFirst = p->m_dDualShotExposureTime;
  return true;
}

// ----- The setting -----

namespace {

bool setExposure(KRBackgroundCamera& camera, double value, const char* which) {
  QString error;
  if (camera.SetExposureTime(value, error)) return true;
  CKRLogManager::Write(KR_LOG_ERROR, kContext,
                       QStringLiteral("ExposureTime %1 (%2) not set: %3").arg(value).arg(QLatin1String(which), error));
  return false;
}

}  // namespace

KRBackgroundOutcome KRAutoBackgroundSetting(KRBackgroundCamera& camera, CKRSettings& settings) {
  KRLogScope scope(KR_LOG_INFO, kContext);
  return KRStoreBackgroundMeasurement(
      KRMeasureBackgroundOnCamera(camera, settings.m_extractRegionParam, settings.CAMERA_TYPE, settings.IS_DUAL_SHOT),
      settings);
}

// Takes the shots that the extraction type needs and measures them, without touching the settings.
// Begin and End enclose all of it, so the capture stays locked from the change of exposure to its
// restoration.
KRBackgroundMeasurement KRMeasureBackgroundOnCamera(KRBackgroundCamera& camera, const CExtractRegionParam& param,
                                                    int cameraType, int dualShot) {
  // exposureRestored is assigned on the dual-shot path only, so it has to start out true for the
  // other paths to be measured at all.
  KRBackgroundMeasurement measured;
  const bool watershed = param.EXTRACT_REGION_TYPE == 4;
  cv::Mat first, main;
  camera.Begin();
  if (!watershed) {
    if (camera.Grab(KR_SHOT_NORMAL)) main = camera.NormalizedImage();
  } else {
    double normal = 0.0, dualFirst = 0.0;
    if (cameraType == KR_CAMERA_TYPE_BASLER && dualShot != 0) {
      // Without Basler parameters the normal exposure is unknown and could not be put back, so the
      // exposure is then left alone and the shots are taken as they are.
      const bool basler = camera.Exposures(normal, dualFirst);
      if (basler) setExposure(camera, dualFirst, "DUAL_SHOT_EXPOSURE_TIME");
      if (camera.Grab(KR_SHOT_DUAL_FIRST)) first = camera.InputImage();
      if (basler) {
        QString error;
        // Comes before the second shot, which needs the normal exposure, and runs even if the
        // first grab failed. The value restored is the configured one, not one read from the
        // camera beforehand.
        measured.exposureRestored = camera.RestoreExposureTime(normal, error);
        if (!measured.exposureRestored) {
          CKRLogManager::Write(KR_LOG_ERROR, kContext,
                               QStringLiteral("ExposureTime %1 (EXPOSURE_TIME) not set: %2").arg(normal).arg(error));
        }
      }
    }
    if (camera.Grab(KR_SHOT_DUAL_SECOND)) main = camera.NormalizedImage();
  }
  camera.End();
  // Only main is required. If the first shot is missing, KRMeasureTray finds the edges in main
  // instead.
  measured.grabbed = !main.empty();
  // Frames taken with a wrong exposure are not measured.
  if (measured.exposureRestored && measured.grabbed) measured.values = KRMeasureBackground(main, first, param);
  return measured;
}

// The message starts as a failure and becomes success in the last step, so every early return
// reports a failure. The settings are changed only after the exposure, the frame and the measured
// values have been checked.
KRBackgroundOutcome KRStoreBackgroundMeasurement(const KRBackgroundMeasurement& measured, CKRSettings& settings) {
  KRBackgroundOutcome outcome;
  outcome.messageId = KR_MSG_BACKGROUND_FAILED;
  CExtractRegionParam& param = settings.m_extractRegionParam;
  if (!measured.exposureRestored) return outcome;  // the frames were taken with a wrong exposure
  if (!measured.grabbed) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("no frame was grabbed."));
    return outcome;
  }
  outcome.values = measured.values;
  if (!outcome.values.ok) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("no tray region was found."));
    return outcome;
  }
  if (outcome.values.extractType == 5 && !outcome.values.hasTray) {
    CKRLogManager::Write(KR_LOG_WARNING, kContext,
                         QStringLiteral("no tray region was found: THRESHOLD stays %1.").arg(param.ThresholdParams.THRESHOLD));
  }
  // The copy serves twice: for the list of changes in the log and for going back if saving fails.
  const CExtractRegionParam before = param;
  KRStoreBackground(outcome.values, param);
  const QStringList changes = KRBackgroundChanges(before, param);
  outcome.saved = settings.Save();
  if (!outcome.saved) {
    // Puts the old values back, so the running program does not go on with parameters that the
    // settings file does not hold.
    param = before;
    outcome.failedPath = settings.GetIniPath();
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("the settings were not saved: %1").arg(outcome.failedPath));
    return outcome;
  }
  // A change of the extraction type above all must be traceable: it changes
  // how every later tray is cut out.
  CKRLogManager::Write(outcome.values.storedType != outcome.values.extractType ? KR_LOG_WARNING : KR_LOG_INFO, kContext,
                       changes.isEmpty() ? QStringLiteral("background set, nothing changed.")
                                         : QStringLiteral("background set: ") + changes.join(QStringLiteral(", ")));
  outcome.messageId = KR_MSG_BACKGROUND_DONE;
  return outcome;
}

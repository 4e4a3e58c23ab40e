/*
 * Makes extra learning samples from the regions of a recognised tray by resizing, turning and
 * shifting saturation and brightness, and extracts the features of each copy.
 * ExportRecogItemForMaster drives the work and hands the samples to a sink, which appends them to
 * a day file or inserts them into the database. For each region used the sink sees BeginRegion,
 * its Adds and EndRegion, and Finish comes once after the last region. A file sink holds its locks
 * for one region at a time, while a database sink keeps one transaction open until Finish.
 */
#include "poslink/recog_item_for_master.h"

#include "engine/extract_feature.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "model/recog_statements.h"
#include "platform/clock.h"

#include <QDir>
#include <QFileInfo>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

const QString kContext = QStringLiteral("CKRClientDoc::ExportRecogItemForMaster");
constexpr unsigned kWhite = 0xFFFFFF;
constexpr int kSampleFileTries = 10;

// S' or V' of one step: the plane moved towards 255 (t > 0) or towards 0
// (t < 0) by the rate, as the smaller (t > 0) or larger (t < 0) of the
// scaled plane and the scaled distance to 255, in 8-bit arithmetic.
cv::Mat movedPlane(const cv::Mat& plane, double t) {
  if (t == 0.0) return plane.clone();
  cv::Mat scaled;
  // Both conversions round and clamp to 0..255. With t = 0.2 a value of 100 gives scaled 120 and
  // towardsTop 255 - 124 = 131, so 120 is taken; a value of 200 gives 240 and 211, so 211 is taken
  // and bright pixels do not pile up at 255.
  plane.convertTo(scaled, CV_8U, 1.0 + t);
  cv::Mat distance;
  cv::subtract(cv::Scalar::all(255), plane, distance);
  distance.convertTo(distance, CV_8U, 1.0 - t);
  cv::Mat towardsTop;
  cv::subtract(cv::Scalar::all(255), distance, towardsTop);
  cv::Mat moved;
  if (t > 0) {
    cv::min(scaled, towardsTop, moved);
  } else {
    cv::max(scaled, towardsTop, moved);
  }
  return moved;
}

// The copy of the scaled image turned by theta about its centre: each output
// pixel, taken relative to the output's centre, is mapped through
// [cos -sin cx; sin cos cy] into the scaled image (bilinear, the border
// repeated); the mask the same way, nearest neighbour, nothing outside.
void turnCopy(const cv::Mat& image, const cv::Mat& mask, double theta, cv::Mat& turnedImage, cv::Mat& turnedMask) {
  const cv::Size size = TurnedCopySize(image.cols, image.rows, theta);
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double cx = 0.5 * image.cols;
  const double cy = 0.5 * image.rows;
  const double ox = 0.5 * (size.width - 1);
  const double oy = 0.5 * (size.height - 1);
  // The last column is chosen so that the output centre (ox, oy) lands on (cx, cy). A 10 pixel
  // wide image at theta 0 gets a 13 pixel wide copy with cx = 5 and ox = 6, so output column 1
  // reads source column 0 and the columns outside the source are border.
  const cv::Matx23d map(c, -s, cx - (c * ox - s * oy), s, c, cy - (s * ox + c * oy));
  // WARP_INVERSE_MAP tells OpenCV that the matrix already leads from output to source; without it
  // the matrix would be inverted first and the copy turned the other way.
  cv::warpAffine(image, turnedImage, map, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  cv::warpAffine(mask, turnedMask, map, size, cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                 cv::Scalar(0));
}

// Gives for example "20260314-100003"; callers take the day as its first 8 characters.
QString nowText() { return mv::clock().now().toString(QStringLiteral("yyyyMMdd-HHmmss")); }

}  // namespace

// Copies the settings unchecked; negative step counts are raised to 0 where they are used.
// dateTime is not set here, and ExportRecogItemForMaster puts the current time in place of an
// empty one.
RecogSampleParams RecogSampleParams::FromSettings(const CKRSettings& settings, int recognitionNumber) {
  RecogSampleParams p;
  p.terminalCode = settings.TERMINAL_CODE;
  p.recognitionNumber = recognitionNumber;
  p.resizeSteps = settings.MAKE_RESIZE_MASTER_DATA;
  p.turns = settings.MAKE_ROT_MASTER_DATA;
  p.saturationSteps = settings.MAKE_S_DIS_MASTER_DATA;
  p.brightnessSteps = settings.MAKE_V_DIS_MASTER_DATA;
  p.resizeRate = settings.RESIZE_RATE;
  p.saturationRate = settings.S_DIS_RATE;
  p.brightnessRate = settings.V_DIS_RATE;
  return p;
}

// Each step count n stands for the 2n + 1 positions from -n to n, and the 1 taken off is the
// unchanged region. One step each of size, saturation and brightness with 4 turns gives 3 * 3 * 3
// * 4 - 1 = 107. It is an upper bound, as copies that shrink to nothing or yield no features are
// left out.
long long RecogSampleParams::CopiesPerRegion() const {
  const long long r = std::max(resizeSteps, 0);
  const long long s = std::max(saturationSteps, 0);
  const long long v = std::max(brightnessSteps, 0);
  return (2 * v + 1) * (2 * s + 1) * (2 * r + 1) * std::max(turns, 1) - 1;
}

// The returned function shares ownership of the extractor, so it stays usable after this call, and
// its copies work on the same object. The feature length is fixed here, and the vector is refilled
// with that many zeros before each extraction, so nothing of the previous copy remains in it.
SampleFeatureExtractor MakeSampleFeatureExtractor(const CLearnParam& learnParam) {
  auto extractor = std::make_shared<CExtractFeature>();
  extractor->m_learnParam = learnParam;
  const int length = learnParam.GetFeatureLength();
  return [extractor, length](const cv::Mat& mask, const cv::Mat& image, std::vector<double>& features) {
    features.assign(static_cast<size_t>(std::max(length, 0)), 0.0);
    return CExtractFeature::ExtractFeature(mask, image, *extractor, features) == 1;
  };
}

RecogSampleFileSink::RecogSampleFileSink(const QString& path) : path_(path) {}

// Closes a region that was begun but not ended, so that its file and locks are given up in the
// usual order.
RecogSampleFileSink::~RecogSampleFileSink() {
  if (file_.isOpen()) EndRegion();
}

bool RecogSampleFileSink::BeginRegion() {
  // lock_ is taken before shared_, and both are released in reverse. EndRegion must come before
  // the next BeginRegion, because make_unique builds the new lock before the old one is dropped.
  lock_ = std::make_unique<mv::SampleFileLock>(path_);
  shared_ = std::make_unique<mv::SampleFileProgramLock>(path_, mv::SampleFileProgramLock::Missing::Create);
  // A region is never written without the lock: it is refused instead, and
  // its tray's samples are made again later.
  if (!shared_->busy() &&
      CKRResult::OpenRecogFile(file_, path_, mv::Utf16File::Mode::Append, kSampleFileTries)) {
    return true;
  }
  CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("a region's samples not stored in %1").arg(path_));
  shared_.reset();
  lock_.reset();
  return false;
}

void RecogSampleFileSink::Add(CKRResult& sample) {
  // Samples are known by item number and sub number, so a pair listed in stored_ is not written a
  // second time.
  if (stored_.count({sample.m_nItemNumber, sample.m_nSubNumber}) != 0) return;
  sample.SaveRecogItem(&file_);
}

void RecogSampleFileSink::EndRegion() {
  // The file is closed while both locks are still held, so whatever the close has to write is
  // covered by them.
  if (!file_.close()) CKRLogManager::Write(KR_LOG_ERROR, kContext, file_.errorText());
  shared_.reset();
  lock_.reset();
}

RecogSampleDbSink::RecogSampleDbSink(const KRDatabase& database) : session_(database) {}

RecogSampleDbSink::~RecogSampleDbSink() = default;

// The session is opened and its transaction begun at the first region, so a tray without usable
// regions never connects. A failure sticks: later calls refuse at once.
bool RecogSampleDbSink::BeginRegion() {
  if (failed_) return false;
  if (!statements_) {
    if (!session_.Database().HasConnectionSettings() || !session_.Open() || !session_.Begin()) {
      CKRLogManager::Write(KR_LOG_ERROR, kContext, session_.LastErrorDetail());
      failed_ = true;
      return false;
    }
    statements_ = std::make_unique<KRRecogStatements>(session_);
  }
  return true;
}

void RecogSampleDbSink::Add(CKRResult& sample) {
  if (failed_ || stored_) return;
  // Only the first sample added is looked up, and the answer holds for the whole tray: once
  // stored_ is set, the following Adds do nothing.
  if (skipWhenStored_) {
    skipWhenStored_ = false;
    if (!sample.ExistsRecogItemFeature(*statements_, stored_)) failed_ = true;
    if (failed_ || stored_) return;
  }
  // After a failed insert the remaining Adds are ignored, the next BeginRegion refuses, and Finish
  // rolls everything back.
  if (!sample.InsertRecogItemFeature(*statements_)) failed_ = true;
}

// Without statements_ no transaction was begun, which is a success unless opening failed. When the
// samples were stored before, nothing was inserted, so the transaction is rolled back and still
// reported as a success.
bool RecogSampleDbSink::Finish() {
  if (!statements_) return !failed_;
  if (stored_ && !failed_) {
    session_.Rollback();
    statements_.reset();
    return true;
  }
  const bool ok = !failed_ && session_.Commit();
  if (!ok) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, session_.LastErrorDetail());
    session_.Rollback();
  }
  statements_.reset();
  return ok;
}

std::unique_ptr<RecogSampleSink> MakeRecogSampleSink(const CKRSettings& settings, const QString& dateTime) {
  if (settings.DB_USED != 0) return std::make_unique<RecogSampleDbSink>(KRDatabase::FromSettings(settings));
  // The day in the file name comes from the first 8 characters of dateTime, which is not replaced
  // by the current time here when empty.
  return std::make_unique<RecogSampleFileSink>(CKRUtility::GetRecogItemFile(settings.TERMINAL_CODE, dateTime.left(8)));
}

// Spans the four turned corners, cut to whole pixels, plus 1 for the inclusive range and 2 for a
// margin. A 10 by 20 image gives 13 by 23 unturned and 23 by 13 at 90 degrees.
cv::Size TurnedCopySize(int w2, int h2, double theta) {
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const cv::Point2d corners[] = {{0, 0}, {double(w2), 0}, {0, double(h2)}, {double(w2), double(h2)}};
  int minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool first = true;
  for (const cv::Point2d& p : corners) {
    const int x = static_cast<int>(std::trunc(p.x * c - p.y * s));
    const int y = static_cast<int>(std::trunc(p.x * s + p.y * c));
    minX = first ? x : std::min(minX, x);
    maxX = first ? x : std::max(maxX, x);
    minY = first ? y : std::min(minY, y);
    maxY = first ? y : std::max(maxY, y);
    first = false;
  }
  return {maxX - minX + 1 + 2, maxY - minY + 1 + 2};
}

// Returns 0 without touching the sink when the tray has no three-channel picture, otherwise 1,
// even after a stop or a sink failure; those show only in outcome (stopPoll, complete, samples).
int ExportRecogItemForMaster(const RecogSampleParams& params, mv::ProgressSink* progress, const CKRResultList& tray,
                             RecogSampleSink& sink, const SampleFeatureExtractor& extract, mv::StopEventSet* stop,
                             RecogSamplesOutcome* outcome) {
  KRLogScope scope(KR_LOG_DEBUG, kContext);
  RecogSamplesOutcome local;
  RecogSamplesOutcome& out = outcome ? *outcome : local;
  out = {};
  if (tray.m_imgTray.empty() || tray.m_imgTray.channels() != 3) return 0;
  if (progress && !progress->usable()) progress = nullptr;
  if (progress) progress->setPosition(0);

  const QString dateTime = params.dateTime.isEmpty() ? nowText() : params.dateTime;
  const QString day = dateTime.left(8);
  const int R = std::max(params.resizeSteps, 0);
  const int S = std::max(params.saturationSteps, 0);
  const int V = std::max(params.brightnessSteps, 0);
  const int turns = std::max(params.turns, 1);
  // Whole degrees only: 7 turns step by 51 and end at 306.
  const int turnStep = 360 / turns;
  const long long total = params.CopiesPerRegion() * tray.GetValidResultCount();
  long long count = 1;
  // The pictures go into the day folder the tray's stored results made; none
  // is made here.
  const QString firstPicture = CKRUtility::GetRecogItemImageFile(params.terminalCode, day, dateTime,
                                                                 params.recognitionNumber, 1, 1, QStringLiteral("jpg"));
  const bool pictures = !firstPicture.isEmpty() && QFileInfo(firstPicture).absoluteDir().exists();

  std::vector<double> features;
  // Work images kept across the copies, so their buffers are reused.
  cv::Mat scaledImage, scaledMask, turnedImage, turnedMask, hsv, copyHsv, copy;
  cv::Mat planes[3];
  std::vector<cv::Mat> brightness(static_cast<size_t>(2 * V + 1));
  bool stopped = false;
  for (size_t index = 0; index < tray.size() && !stopped; ++index) {
    const CKRResult& region = tray[index];
    if (region.IsExcluded()) continue;
    if (region.m_imgRegion.empty() || region.m_imgRegion.channels() != 3 || region.m_imgMask.empty()) continue;
    // Before the region's wait for its file: a stop does not wait for it.
    if (stop && (out.stopPoll = stop->poll()) != mv::kWaitTimeout) break;
    if (!sink.BeginRegion()) {
      out.complete = false;
      // Records a stop that came while the region was being refused, so the caller can tell it
      // from a plain failure.
      if (stop) out.stopPoll = stop->poll();
      break;
    }
    const cv::Mat& image = region.m_imgRegion;
    const cv::Mat& mask = region.m_imgMask;
    int sub = 1;
    for (int r = -R; r <= R && !stopped; ++r) {
      const double scale = r * params.resizeRate + 1.0;
      // Sizes are cut down to whole pixels: 15 pixels at scale 0.9 become 13.
      const cv::Size scaledSize(static_cast<int>(scale * image.cols), static_cast<int>(scale * image.rows));
      if (scaledSize.width < 1 || scaledSize.height < 1) continue;
      if (scaledSize == image.size()) {
        // These share the region's own pixels, so they must only be read until a resize to another
        // size gives them a buffer of their own.
        scaledImage = image;
        scaledMask = mask;
      } else {
        cv::resize(image, scaledImage, scaledSize, 0, 0, cv::INTER_CUBIC);
        cv::resize(mask, scaledMask, scaledSize, 0, 0, cv::INTER_NEAREST);
      }
      for (int k = 0; k < turns && !stopped; ++k) {
        const double theta = k * turnStep * CV_PI / 180.0;
        turnCopy(scaledImage, scaledMask, theta, turnedImage, turnedMask);
        cv::cvtColor(turnedImage, hsv, cv::COLOR_BGR2HSV);
        cv::split(hsv, planes);
        // The brightness planes do not depend on the saturation step.
        for (int j = -V; j <= V; ++j) brightness[static_cast<size_t>(j + V)] = movedPlane(planes[2], j * params.brightnessRate);
        for (int i = -S; i <= S && !stopped; ++i) {
          const cv::Mat saturation = movedPlane(planes[1], i * params.saturationRate);
          for (int j = -V; j <= V; ++j) {
            if (r == 0 && k == 0 && i == 0 && j == 0) continue;  // the region as it was recognised
            // The break leaves only the brightness loop; stopped ends the outer ones. EndRegion
            // and Finish still run, so the file is closed and unlocked, or the inserts made so far
            // are committed.
            if (stop && (out.stopPoll = stop->poll()) != mv::kWaitTimeout) {
              stopped = true;
              break;
            }
            const cv::Mat varied[3] = {planes[0], saturation, brightness[static_cast<size_t>(j + V)]};
            cv::merge(varied, 3, copyHsv);
            cv::cvtColor(copyHsv, copy, cv::COLOR_HSV2BGR);
            // A copy without features uses up no sub number, so the numbers of a region run from 1
            // without gaps.
            if (!extract(turnedMask, copy, features)) continue;

            CKRResult sample;
            sample.m_resultData = region.m_resultData;
            sample.m_arrFeature = features;
            // The sample shares the work buffers, which the next copies overwrite, so a sink has
            // to use the pictures before Add returns.
            sample.m_imgRegion = copy;
            sample.m_imgMask = turnedMask;
            sample.m_strTerminalCode = params.terminalCode;
            sample.m_strRecogDateTime = dateTime;
            sample.m_nRecogNumber = params.recognitionNumber;
            // Counts the position in the tray, skipped regions included: a region after one used
            // and one excluded region is item 3.
            sample.m_nItemNumber = static_cast<int>(index) + 1;
            sample.m_nDataType = DATA_TYPE_LEARNING;
            sample.m_nSubNumber = sub;
            sample.m_nRank = -1;
            sink.Add(sample);
            if (pictures) {
              sample.SaveImageWithBackground(
                  CKRUtility::GetRecogItemImageFile(params.terminalCode, day, dateTime, params.recognitionNumber,
                                                    sample.m_nItemNumber, sub, QStringLiteral("jpg")),
                  kWhite);
            }
            ++sub;
            ++out.samples;
            // With 107 copies and an upper end of 100, copy 54 shows 5400 / 107 = 50.
            if (progress && total > 0) progress->setPosition(static_cast<int>(count * progress->upper() / total));
            ++count;
          }
        }
      }
    }
    sink.EndRegion();
  }
  // A database sink that fails has rolled back every insert, so no sample counts as made.
  if (!sink.Finish()) {
    out.samples = 0;
    out.complete = false;
  }
  // Skipped copies or a stop can leave the bar short, so it is moved to its end here.
  if (progress) progress->setPosition(progress->upper());
  return 1;
}

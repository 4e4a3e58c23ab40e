#pragma once
// The automatic background setting: with the empty tray under the camera,
// the tray is measured and stored as the region extraction's background
// reference. EXTRACT_REGION_TYPE 4 (labelling) takes the watershed method:
// the tray is the darkest large region of the image, and the mean lightness
// of its bright part becomes WATERSHED_TRAY_REGION_AVG_L. Any other type takes
// the centre colour: the mean Lab colour of the image's centre half becomes
// BACK_COLOR_LAB.
//
// The measurement works on images (mvtool background uses it on a picture);
// the setting grabs its images through KRBackgroundCamera, which a test can
// fake, and saves the settings only when a value was measured.

#include "foundation/extract_region_param.h"

#include <QString>

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

class CKRCapture;
class CKRSettings;

// ----- Measurement on images -----

// The mean Lab colour (8-bit OpenCV Lab) of the centre half of a BGR image
// (the rectangle from (w/4, h/4) to (w/2 + w/4, h/2 + h/4), both corners
// included), each channel rounded half up. Nothing for an empty image.
std::optional<cv::Vec3b> KRMeasureCentreColour(const cv::Mat& bgr);

// One region of the watershed's region map.
struct KRRegionStat {
  int label = 0;
  int area = 0;            // pixels
  double meanL = 0.0;      // mean lightness, unrounded
};

// The tray among the regions: the darkest one (by its unrounded mean) with
// more than minArea pixels; label 0 (the watershed borders) is never one.
// -1 when there is none. Of equal means the first wins.
int KRSelectTrayRegion(const std::vector<KRRegionStat>& regions, int minArea);

// The watershed method on a BGR image (main) and, when not empty, the first
// image of a dual shot (first; its lightness gives the edges). The tray's
// bright part's mean lightness cut toward zero (0 when the part is empty);
// nothing when no region is larger than WATERSHED_TRAY_MIN_REGION_AREA.
std::optional<int> KRMeasureTrayAvgL(const cv::Mat& main, const cv::Mat& first, const tagWATERSHED_PARAMS& params);

// What one measurement gives, for the extraction type in force.
struct KRBackgroundValues {
  bool ok = false;
  int extractType = 4;     // the EXTRACT_REGION_TYPE it was measured for
  cv::Vec3b backColorLab;  // type != 4
  int trayAvgL = 0;        // type 4
};

// The method of param.EXTRACT_REGION_TYPE on the images.
KRBackgroundValues KRMeasureBackground(const cv::Mat& main, const cv::Mat& first, const CExtractRegionParam& param);

// Puts measured values into the parameter set: only the one value of the
// method (BACK_COLOR_LAB, or WATERSHED_TRAY_REGION_AVG_L with
// EXTRACT_REGION_TYPE 4). Nothing when the values are not ok.
void KRStoreBackground(const KRBackgroundValues& values, CExtractRegionParam& param);

// ----- The camera side -----

// The grabs of the setting. Begin/End bracket the whole sequence (the real
// one holds the capture lock in between).
class KRBackgroundCamera {
 public:
  virtual ~KRBackgroundCamera() = default;
  virtual void Begin() = 0;
  virtual void End() = 0;
  // Sets the exposure (µs) of a camera that has one; false when there is no
  // such camera or the node refused (the reason in error).
  virtual bool SetExposureTime(double microseconds, QString& error) = 0;
  // Grabs shot 0, 1 or 2; false when the grab failed.
  virtual bool Grab(int shot) = 0;
  // Copies of the last grab's input-area image and colour-normalised
  // input-area image.
  virtual cv::Mat InputImage() = 0;
  virtual cv::Mat NormalizedImage() = 0;
  // The exposures of the capture's current parameter set (Basler): normal
  // and first shot of a dual shot; false when the set is not a Basler set.
  virtual bool Exposures(double& normal, double& dualFirst) = 0;
};

// The real camera: the capture object under its capture lock.
class KRCaptureBackgroundCamera : public KRBackgroundCamera {
 public:
  explicit KRCaptureBackgroundCamera(CKRCapture& capture);
  ~KRCaptureBackgroundCamera() override;
  void Begin() override;
  void End() override;
  bool SetExposureTime(double microseconds, QString& error) override;
  bool Grab(int shot) override;
  cv::Mat InputImage() override;
  cv::Mat NormalizedImage() override;
  bool Exposures(double& normal, double& dualFirst) override;

 private:
  CKRCapture& m_capture;
  struct Lock;
  Lock* m_pLock = nullptr;
};

struct KRBackgroundOutcome {
  int messageId = 0;       // 40059 stored and saved, 40344 failed
  KRBackgroundValues values;
  bool saved = false;      // the settings file was written
  QString failedPath;      // the settings file when its write failed
};

// The whole setting (the shot button of the background screen, after its
// worker stopped): for type 4 with CAMERA_TYPE 1 and IS_DUAL_SHOT, exposure
// DUAL_SHOT_EXPOSURE_TIME, shot 1 (input-area image), exposure EXPOSURE_TIME
// back; then shot 2 (colour-normalised image); the measurement; the value
// stored and the settings saved (CKRSettings::Save). A failed exposure
// change is logged; a failed restore of EXPOSURE_TIME fails the setting
// (40344, nothing stored), as does a missing image or tray. A failed save
// gives 40344 with failedPath set, the value in memory put back as it was.
KRBackgroundOutcome KRAutoBackgroundSetting(KRBackgroundCamera& camera, CKRSettings& settings);

#pragma once
// The automatic background setting: with the empty tray under the camera,
// the tray is measured and stored as the region extraction's background
// reference. EXTRACT_REGION_TYPE 4 (labelling) takes the watershed method:
// the tray is the darkest large region of the image, and the mean lightness
// of its bright part becomes WATERSHED_TRAY_REGION_AVG_L. Any other type takes
// the centre colour: the mean Lab colour of the image's centre half becomes
// BACK_COLOR_LAB.
//
// Both lightness variants depend on which side of the breads the tray lies:
// labelling (4) removes what is about as bright as the tray and keeps what is
// darker, so it cannot see breads on a tray darker than the breads; the
// lightness threshold (5) keeps what is brighter than THRESHOLD inside the
// dark tray. So with type 4 or 5 the tray is measured (type 5 on its one
// shot) and the type follows it: a tray whose median lightness is at or below
// WATERSHED_OBJECT_REGION_L (what labelling takes as surely bread) gets type 5
// with THRESHOLD = that median + the default WATERSHED_TRAY_REGION_TOLERANCE_L
// (and the fixed threshold, THRESH_TYPE 0, when it comes from another type); a
// brighter tray gets type 4. WATERSHED_TRAY_REGION_AVG_L is stored either way.
//
// Labelling takes a region for tray when its mean lightness lies above
// WATERSHED_TRAY_REGION_AVG_L - WATERSHED_TRAY_REGION_TOLERANCE_L. The stored
// lightness is the mean of the tray's brighter half, so the default tolerance
// below it would reach far into the lighter breads; a type-4 tray therefore
// also gets the tolerance it needs: the window's lower edge just below the
// tray's darkest parts (as the extraction sees them, on its reduced image),
// with room for the light to drift, and never higher than the defaults'
// edge, which holds every tray brighter than it.
//
// The measurement works on images (mvtool background uses it on a picture);
// the setting grabs its images through KRBackgroundCamera, which a test can
// fake, and saves the settings only when a value was measured.

#include "foundation/extract_region_param.h"

#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <functional>
#include <optional>
#include <vector>

class CKRCapture;
class CKRSettings;

// The done texts that say what was set (string table).
inline constexpr int KR_MSG_BACKGROUND_DONE_LIGHTNESS = 40470;         // lightness, tolerance
inline constexpr int KR_MSG_BACKGROUND_DONE_TO_LABELLING = 40471;      // old type, new type, lightness, tolerance
inline constexpr int KR_MSG_BACKGROUND_DONE_THRESHOLD = 40472;         // threshold
inline constexpr int KR_MSG_BACKGROUND_DONE_TO_THRESHOLD = 40473;      // old type, new type, threshold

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

// The tray the watershed method finds.
struct KRTrayLightness {
  int avgL = 0;     // its bright part's mean lightness cut toward zero (0 when the part is empty)
  int medianL = 0;  // the median lightness of the whole tray region
  // The lightness all but one in 200 of the tray region's pixels exceed on
  // the image reduced by WATERSHED_LABEL_RESIZE_RATE, where the extraction
  // measures its regions: the darkest the tray looks to it.
  int lowL = 0;
};

// The watershed method on a BGR image (main) and, when not empty, the first
// image of a dual shot (first; its lightness gives the edges). Nothing when
// no region is larger than WATERSHED_TRAY_MIN_REGION_AREA.
std::optional<KRTrayLightness> KRMeasureTray(const cv::Mat& main, const cv::Mat& first, const tagWATERSHED_PARAMS& params);
// Its avgL alone: the value of WATERSHED_TRAY_REGION_AVG_L.
std::optional<int> KRMeasureTrayAvgL(const cv::Mat& main, const cv::Mat& first, const tagWATERSHED_PARAMS& params);

// A tray whose median lightness is at or below WATERSHED_OBJECT_REGION_L is
// dark; its THRESHOLD is that median + the default
// WATERSHED_TRAY_REGION_TOLERANCE_L (the stored one belongs to labelling).
bool KRIsDarkTray(const KRTrayLightness& tray, const tagWATERSHED_PARAMS& params);
int KRDarkTrayThreshold(const KRTrayLightness& tray);

// The WATERSHED_TRAY_REGION_TOLERANCE_L a labelling tray needs below its
// avgL: down to its lowL less a fiftieth for the light's drift, or to the
// defaults' lower edge when that lies lower (at least 1).
int KRTrayTolerance(const KRTrayLightness& tray);

// What one measurement gives, for the extraction type in force.
struct KRBackgroundValues {
  bool ok = false;
  int extractType = 4;           // the EXTRACT_REGION_TYPE it was measured for
  bool hasCentreColour = false;  // type != 4
  cv::Vec3b backColorLab;
  bool hasTray = false;          // types 4 and 5, when a tray region was found
  KRTrayLightness tray;
  int storedType = 4;            // the EXTRACT_REGION_TYPE to store
  int threshold = 0;             // THRESHOLD, when storedType is 5 and the tray was measured
  int tolerance = 0;             // WATERSHED_TRAY_REGION_TOLERANCE_L, when storedType is 4 and the tray was measured
};

// The method of param.EXTRACT_REGION_TYPE on the images. Type 4 fails
// without a tray region; type 5 then keeps its type and threshold.
KRBackgroundValues KRMeasureBackground(const cv::Mat& main, const cv::Mat& first, const CExtractRegionParam& param);

// Puts measured values into the parameter set: BACK_COLOR_LAB (centre
// colour); WATERSHED_TRAY_REGION_AVG_L and the type the tray calls for, with
// WATERSHED_TRAY_REGION_TOLERANCE_L for a labelling tray and THRESHOLD for a
// dark one (measured tray). Nothing when the values are not ok.
void KRStoreBackground(const KRBackgroundValues& values, CExtractRegionParam& param);

// The values a setting changed, "KEY old -> new" each, in the order of the
// settings file; empty when nothing changed.
QStringList KRBackgroundChanges(const CExtractRegionParam& before, const CExtractRegionParam& after);

// The screen's text after a successful setting: the done text, for a tray
// measured for labelling or the lightness threshold with what was set (the
// lightness and its tolerance, or the threshold) and, when the extraction
// type changed, from which type to which. loadString is the string table.
QString KRBackgroundDoneText(const KRBackgroundValues& values, const std::function<QString(int)>& loadString);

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
  // Puts the regular exposure back after the dual shot's first grab. The
  // real camera leaves a value it could not write owed: its next grabs
  // write it again first (CKRCapture::RestoreExposureTime).
  virtual bool RestoreExposureTime(double microseconds, QString& error) { return SetExposureTime(microseconds, error); }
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
  bool RestoreExposureTime(double microseconds, QString& error) override;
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
// stored and the settings saved (CKRSettings::Save), the values it changed
// logged with their old ones. A failed exposure change is logged; a failed
// restore of EXPOSURE_TIME (left owed by the real camera) fails the setting
// (40344, nothing stored), as does a missing image or tray. A failed save
// gives 40344 with failedPath set, the value in memory put back as it was.
KRBackgroundOutcome KRAutoBackgroundSetting(KRBackgroundCamera& camera, CKRSettings& settings);

// The setting in its two halves, so that the grabs run off the thread that
// owns the settings. The camera half (any thread) reads only the copies it
// is given: the extraction parameters, CAMERA_TYPE and IS_DUAL_SHOT.
struct KRBackgroundMeasurement {
  bool grabbed = false;          // the frame to measure was grabbed
  bool exposureRestored = true;  // EXPOSURE_TIME was put back after the dual shot
  KRBackgroundValues values;     // what the frames gave (not ok without a tray or colour)
};
KRBackgroundMeasurement KRMeasureBackgroundOnCamera(KRBackgroundCamera& camera, const CExtractRegionParam& param,
                                                    int cameraType, int dualShot);
// The settings half (the settings' thread): stores and saves what was
// measured, as the whole setting does.
KRBackgroundOutcome KRStoreBackgroundMeasurement(const KRBackgroundMeasurement& measured, CKRSettings& settings);

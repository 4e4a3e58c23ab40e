#pragma once
// CExtractRegionParam: every setting of tray region extraction (working-image
// scale, extraction variant and the constants of each variant). The settings
// store keeps one in section REGION; the extraction pipeline works on a copy.
//
// Fields are named after their ini keys. The four sub-records are handed as a
// whole to the variant that uses them.

#include <QString>

namespace mv {
class IniFile;
}

// Smoothing and thresholding of one channel (variants 0 and 5).
struct tagTHRESHOLD_PARAMS {
  int CONICAL_ADJUSTMENT = 0;      // boolean: saturation x value / 255
  int SMOOTH_FILTER_TYPE = 2;      // 1 box, 2 Gaussian, 3 median, 4 bilateral, else none
  int SMOOTH_FILTER_SIZE_1 = 15;
  int SMOOTH_FILTER_SIZE_2 = 15;
  double SMOOTH_FILTER_SIGMA_1 = 50.0;
  double SMOOTH_FILTER_SIGMA_2 = 100.0;
  int THRESH_TYPE = 0;             // 0 fixed .. 5 local Otsu map
  int THRESHOLD = 80;
  int ADAPTIVE_BLOCK_SIZE = 11;
  double ADAPTIVE_OFFSET = 5.0;
};

// Edge and background-colour test (variants 2 and 3).
struct tagEDGE_PARAMS {
  double CANNY_EDGE_THRESHOLD_1 = 20.0;
  double CANNY_EDGE_THRESHOLD_2 = 60.0;
  int CANNY_DILATE = 2;
  int CANNY_IMAGE_TYPE = 0x11c;  // bit set: R G B V L X Y Z grey
  int OPENING = 8;
  double EDGE_AREA_LIMIT = 300.0;
  double EDGE_AREA_LIMIT_LV1 = 5000.0;
  double EDGE_AREA_PER_PERIMETER_LIMIT = 0.5;
  double EDGE_AREA_PER_PERIMETER_LIMIT_LV1 = 2.0;
  double MASK_AREA_LIMIT = 300.0;
  double MASK_AREA_LIMIT_LV1 = 5000.0;
  double MASK_AREA_PER_PERIMETER_LIMIT = 0.5;
  double MASK_AREA_PER_PERIMETER_LIMIT_LV1 = 2.0;
  unsigned char BACK_COLOR_LAB[3] = {240, 128, 128};
  unsigned char BACK_TOLERANCE_LAB[3] = {40, 20, 20};
  double BACK_STD_DEV_LIMIT_LAB[3] = {20.0, 10.0, 10.0};
  int BACK_COLOR_RECT_THICK = 1;
};

// Tray-colour test (variant 1).
struct tagTRAY_PARAMS {
  double CANNY_THRESHOLD_BLUE_1 = 30.0;
  double CANNY_THRESHOLD_BLUE_2 = 100.0;
  int TRAY_SATURATION_MIN = 20;   // percent
  int TRAY_SATURATION_MAX = 255;  // kept for the file only
  int TRAY_HUE_BASE = 180;        // degrees
  int TRAY_HUE_RANGE = 60;        // degrees
  int TRAY_BLUE_RATE = 5;         // percent
  int TRAY_BLUE_BASE = 1;
  int TRAY_SIMPLE_MODE = 0;
};

// Watershed test (variant 4, the default).
struct tagWATERSHED_PARAMS {
  int WATERSHED_MORPHOLOGY_ELEMENT = 7;
  int WATERSHED_MORPHOLOGY_ERODE = 3;
  int WATERSHED_MORPHOLOGY_THRESHOLD = 20;
  int WATERSHED_TRAY_REGION_AVG_L = 250;
  int WATERSHED_TRAY_REGION_TOLERANCE_L = 30;
  int WATERSHED_TRAY_MAX_REGION_SDV_L = 25;
  int WATERSHED_TRAY_MIN_REGION_AREA = 800000;        // kept for the file only
  int WATERSHED_BACKLIGHT_REGION_AVG_L = 250;         // kept for the file only
  int WATERSHED_BACKLIGHT_REGION_TOLERANCE_L = 10;    // kept for the file only
  int WATERSHED_BACKLIGHT_MAX_REGION_SDV_L = 10;      // kept for the file only
  int WATERSHED_OBJECT_REGION_L = 120;
  double WATERSHED_LABEL_RESIZE_RATE = 0.25;
};

class CExtractRegionParam {
 public:
  CExtractRegionParam();
  CExtractRegionParam(const CExtractRegionParam& other);
  virtual ~CExtractRegionParam();

  CExtractRegionParam& operator=(const CExtractRegionParam& other);

  // Every field back to its default.
  void Init();

  // Reads the 51 keys from `section` of the loaded ini; missing, empty or
  // invalid values take their defaults.
  void ReadIni(const mv::IniFile& ini, const QString& section);
  // Writes the 51 keys into `section` (in memory; the caller saves the file).
  void WriteIni(mv::IniFile& ini, const QString& section) const;

  // The screens offer 1 to 100; a larger stored value is read as this.
  static constexpr int kMaxResizeRate = 100;

  int EXTRACT_REGION_RESIZE_RATE;  // percent; below 1 or 100: no scaling
  int LOAD_MASK_IMAGE;             // boolean
  int EXTRACT_REGION_TYPE;         // variant 0 to 5

  tagTHRESHOLD_PARAMS ThresholdParams;
  tagEDGE_PARAMS EdgeParams;
  tagTRAY_PARAMS TrayParams;
  tagWATERSHED_PARAMS WatershedParams;
};

#pragma once
// The slider rows of the tuning dialogs as data: each row names its slider
// and value text, the slider's range, how a position maps to the setting and
// back, the text format, and how the value is read from and written into the
// dialog's working copy. The dialogs only walk these tables, so the mappings
// are tested here without a display.

#include "foundation/extract_region_param.h"
#include "foundation/split_region_param.h"

#include <QString>

#include <functional>
#include <vector>

class CKRSettings;

// How a slider position p becomes a setting.
enum class KRSliderKind {
  Identity,        // p
  Tenth,           // p / 10
  Hundredth,       // p / 100
  OddSize,         // 2p + 1, at least 3; back: value / 2, fraction dropped
  OffsetTenth,     // p / 10 - 10
  CenteredCos,     // (p - 100) / 100
  CenteredScore,   // (p - 2000) / 100
};

// How a value text shows the setting.
enum class KRValueFormat { Int, OneDecimal, TwoDecimals };

struct KRSliderMap {
  int min = 0;
  int max = 100;
  KRSliderKind kind = KRSliderKind::Identity;

  double ToValue(int position) const;
  // The position of a value (nearest integer, sizes by halving), clamped to
  // the range.
  int ToPosition(double value) const;
};

// "%d" of the integer part, "%.1lf" or "%.2lf".
QString KRFormatSliderValue(double value, KRValueFormat format);

template <typename P>
struct KRSliderRow {
  QString label;
  int sliderId = 0;
  int textId = 0;
  KRSliderMap map;
  KRValueFormat format = KRValueFormat::Int;
  std::function<double(const P&)> get;
  std::function<void(P&, double)> set;
};

// ----- Recognition settings -----
// The working values of the recognition settings dialog.
struct KRRecogValues {
  double INIT_EXCLUDE_SCORE = 100.0;
  double HIGH_RELIABILITY_SCORE = 20.0;
  double HIGH_RELIABILITY_RATE = 1.5;
  double HIGH_RELIABILITY_DIST = 0.5;
  int RECOG_IMAGES_BACKUP_DAYS = 3;
  int RECOG_ITEM_BACKUP_DAYS = 90;
  int RECOG_ITEM_BACKUP_DATA_COUNT = 300;
  int RECOG_CHECKOUT_BACKUP_DAYS = 3;
  int EXTRACT_FEATURE_RESIZE_RATE = 50;
  int FEATURE_IGNORE_DIM_1 = 15;
  int FEATURE_IGNORE_DIM_2 = 0;
  int MAX_NEAREST_NEIGHBOR_DATA_COUNT = 5;
  int IS_REALTIME_LEARNING = 1;
  int MAX_REALTIME_DATA_COUNT = 0;
  int MAX_LEARNING_DATA_COUNT = 1000;
  int MAX_LEARNING_DATA_DAYS = 0;
  int RESULT_ERROR_RATE = 5;
  int LEARNING_DATA_TYPE = 23;

  bool operator==(const KRRecogValues&) const = default;
  void ReadFrom(const CKRSettings& settings);
  void WriteTo(CKRSettings& settings) const;
};
const std::vector<KRSliderRow<KRRecogValues>>& KRRecogSliderRows();

// The learning-data type boxes: マスタ 1, 訂正 2, 高信頼度 4, 低信頼度 8,
// システム 16, and すべて for 255.
struct KRDataTypeBoxes {
  bool master = false, corrected = false, high = false, low = false, system = false, all = false;
};
KRDataTypeBoxes KRDataTypeToBoxes(int type);
int KRDataTypeFromBoxes(const KRDataTypeBoxes& boxes);

// ----- Region extraction settings -----
// The dialog's working copy: the parameters with the resize rate and the
// mask-loading switch, which travel in the same store.
const std::vector<KRSliderRow<CExtractRegionParam>>& KRExtractSliderRows();
// Which group of controls a type shows: 0 彩度 (types 0, 5), 1 トレイの色 (1),
// 2 エッジ (2, 3), 3 Watershed (4), -1 none.
int KRExtractGroupOfType(int extractType);
// The group of each extraction row (same order as KRExtractSliderRows; the
// resize rate is common, -1).
int KRExtractRowGroup(int rowIndex);
// The check-box names of CANNY_IMAGE_TYPE, bit 0 upward.
QStringList KRCannyImageNames();
// OK's checks: the message of the first even size, empty when all are odd.
QString KRCheckExtractSizes(const CExtractRegionParam& param);
// IS_DUAL_SHOT as OK sets it.
int KRDualShotFor(int extractType, int cameraType);

// ----- Region split settings -----
struct KRSplitValues {
  CSplitRegionParam split;
  int resizeRate = 90;
};
const std::vector<KRSliderRow<KRSplitValues>>& KRSplitSliderRows();
// SPLIT_REGION_MODE after the "領域を分割するかどうか" box: bit 0 from the box,
// bits 4 to 7 kept, the others cleared.
int KRSplitModeFromCheck(int mode, bool checked);

// ----- Shape-match templates -----
inline constexpr KRSliderMap kShapeThresholdMap{1, 100, KRSliderKind::Hundredth};

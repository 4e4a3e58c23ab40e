/*
 * Describes the tuning sliders as data. Each row ties a slider and its text control to one
 * parameter through a position map, a text format and a get/set pair, so code can loop over rows
 * without knowing the parameters. A value goes through get and ToPosition to reach the slider, and
 * through ToValue and set on the way back. The tables are built on first use and shared
 * afterwards. KRRecogValues carries the recognition values out of the settings and back, and small
 * functions translate between type codes, check boxes and row groups.
 */
#include "learningtools/tuning_tables.h"

#include "foundation/settings.h"

#include <algorithm>
#include <cmath>

// Turns a slider position into the parameter value. The position is taken as it is; only
// ToPosition applies min and max.
double KRSliderMap::ToValue(int p) const {
  switch (kind) {
    case KRSliderKind::Identity: return p;
    case KRSliderKind::Tenth: return p / 10.0;
    case KRSliderKind::Hundredth: return p / 100.0;
    // Positions 0 and 1 both give 3, as 2 * 0 + 1 would be only 1. After that 2 gives 5, and so on
    // up to 99 at position 49, so the result is odd at every step.
    case KRSliderKind::OddSize: return std::max(3, 2 * p + 1);
    // Puts zero in the middle of the track: position 0 gives -10.0, 100 gives 0.0 and 200 gives
    // 10.0.
    case KRSliderKind::OffsetTenth: return p / 10.0 - 10.0;
    case KRSliderKind::CenteredCos: return (p - 100) / 100.0;
    // Steps of 0.01 around position 2000: 0 gives -20.00 and 4000 gives 20.00.
    case KRSliderKind::CenteredScore: return (p - 2000) / 100.0;
  }
  // A kind that no case names falls back to the plain position.
  return p;
}

// The inverse of ToValue, up to rounding and range. Rounding to nearest matters because decimal
// fractions are inexact in binary: 0.29 * 100.0 comes out just below 29, and a plain cast would
// move the slider to 28.
int KRSliderMap::ToPosition(double v) const {
  double p = v;
  switch (kind) {
    case KRSliderKind::Identity: p = std::lround(v); break;
    case KRSliderKind::Tenth: p = std::lround(v * 10.0); break;
    case KRSliderKind::Hundredth: p = std::lround(v * 100.0); break;
    // Halving undoes 2 * p + 1 for odd sizes: 7 gives 3, which maps back to 7. An even size does
    // not survive the round trip: 8 gives 4, which maps back to 9.
    case KRSliderKind::OddSize: p = static_cast<int>(v) / 2; break;
    case KRSliderKind::OffsetTenth: p = std::lround((v + 10.0) * 10.0); break;
    case KRSliderKind::CenteredCos: p = std::lround(v * 100.0) + 100; break;
    case KRSliderKind::CenteredScore: p = std::lround(v * 100.0) + 2000; break;
  }
  // A value outside the slider's range ends at the nearest stop, so converting the position back
  // yields the limit and not the original value.
  return std::clamp(static_cast<int>(p), min, max);
}

QString KRFormatSliderValue(double value, KRValueFormat format) {
  switch (format) {
    // The cast drops the fraction toward zero, so 4.9 is shown as "4", whereas the decimal formats
    // round.
    case KRValueFormat::Int: return QString::number(static_cast<long long>(value));
    case KRValueFormat::OneDecimal: return QString::asprintf("%.1lf", value);
    case KRValueFormat::TwoDecimals: return QString::asprintf("%.2lf", value);
  }
  return {};
}

namespace {

// Builds one table row from a functor that returns a reference to the member. The same functor
// serves get and set, so both reach the same parameter.
template <typename P, typename F>
KRSliderRow<P> row(const char* label, int slider, int text, KRSliderMap map, KRValueFormat fmt, F field) {
  KRSliderRow<P> r;
  r.label = QString::fromUtf8(label);
  r.sliderId = slider;
  r.textId = text;
  r.map = map;
  r.format = fmt;
  // The functor takes a non-const object because set needs one. The const_cast lets get use it
  // too, and get only reads through the reference.
  r.get = [field](const P& p) { return static_cast<double>(field(const_cast<P&>(p))); };
  r.set = [field](P& p, double v) {
    // decltype(ref) is a reference type, for which is_floating_point is false, so decay_t has to
    // strip it first. A floating member then takes the value as it is; others get it rounded, so
    // 2.9999 is stored as 3 and not as 2.
    auto& ref = field(p);
    using T = std::decay_t<decltype(ref)>;
    if constexpr (std::is_floating_point_v<T>)
      ref = v;
    else
      ref = static_cast<T>(std::lround(v));
  };
  return r;
}

constexpr auto I = KRValueFormat::Int;
constexpr auto D1 = KRValueFormat::OneDecimal;
constexpr auto D2 = KRValueFormat::TwoDecimals;
constexpr auto Id = KRSliderKind::Identity;
constexpr auto Tn = KRSliderKind::Tenth;
constexpr auto Hd = KRSliderKind::Hundredth;

}  // namespace

// Makes the accessor for row. The explicit "auto&" return type is essential: without it the lambda
// would return a copy, and set could not reach the member. The expression may go through nested
// structs and array elements.
#define FIELD(P, expr) [](P & v) -> auto& { return v.expr; }

const std::vector<KRSliderRow<KRRecogValues>>& KRRecogSliderRows() {
  using V = KRRecogValues;
  // The columns are label, slider ID, text ID, position range with its kind, text format and
  // member. The range counts positions, not values: {10, 100, Tn} means 1.0 to 10.0. Being static,
  // the table is built once, and references to it stay valid.
  static const std::vector<KRSliderRow<V>> rows = {
      row<V>("初期除外", 1065, 1066, {0, 1000, Id}, I, FIELD(V, INIT_EXCLUDE_SCORE)),
      row<V>("高信頼度", 1067, 1068, {0, 1000, Id}, I, FIELD(V, HIGH_RELIABILITY_SCORE)),
      row<V>("割合", 1069, 1070, {10, 100, Tn}, D1, FIELD(V, HIGH_RELIABILITY_RATE)),
      row<V>("差", 1071, 1072, {0, 100, Tn}, D1, FIELD(V, HIGH_RELIABILITY_DIST)),
      row<V>("識別画像日数", 1085, 1086, {0, 1100, Id}, I, FIELD(V, RECOG_IMAGES_BACKUP_DAYS)),
      row<V>("識別結果日数", 1075, 1084, {0, 1100, Id}, I, FIELD(V, RECOG_ITEM_BACKUP_DAYS)),
      row<V>("識別結果データ数", 1089, 1090, {0, 10000, Id}, I, FIELD(V, RECOG_ITEM_BACKUP_DATA_COUNT)),
      row<V>("会計データ日数", 1087, 1088, {0, 1100, Id}, I, FIELD(V, RECOG_CHECKOUT_BACKUP_DAYS)),
      row<V>("縮小率", 1082, 1083, {1, 100, Id}, I, FIELD(V, EXTRACT_FEATURE_RESIZE_RATE)),
      row<V>("除外する次元数", 1187, 1011, {0, 200, Id}, I, FIELD(V, FEATURE_IGNORE_DIM_1)),
      row<V>("除外する次元数", 1189, 1012, {0, 200, Id}, I, FIELD(V, FEATURE_IGNORE_DIM_2)),
      row<V>("最近傍法の数", 1190, 1013, {1, 100, Id}, I, FIELD(V, MAX_NEAREST_NEIGHBOR_DATA_COUNT)),
      row<V>("リアルタイム条件", 1073, 1074, {0, 10000, Id}, I, FIELD(V, MAX_REALTIME_DATA_COUNT)),
      row<V>("学習データ数", 1076, 1077, {1, 10000, Id}, I, FIELD(V, MAX_LEARNING_DATA_COUNT)),
      row<V>("学習データ日数", 1078, 1079, {0, 500, Id}, I, FIELD(V, MAX_LEARNING_DATA_DAYS)),
      row<V>("エラー率", 1080, 1081, {0, 100, Id}, I, FIELD(V, RESULT_ERROR_RATE)),
  };
  return rows;
}

// Gathers the values from two places, the learning parameters and the settings object itself.
// IS_REALTIME_LEARNING and LEARNING_DATA_TYPE have no slider row but are copied as well. The list
// has to match WriteTo: a field found in only one of the two would be lost on the way.
void KRRecogValues::ReadFrom(const CKRSettings& s) {
  const CLearnParam& l = s.m_learnParam;
  INIT_EXCLUDE_SCORE = l.INIT_EXCLUDE_SCORE;
  HIGH_RELIABILITY_SCORE = l.HIGH_RELIABILITY_SCORE;
  HIGH_RELIABILITY_RATE = l.HIGH_RELIABILITY_RATE;
  HIGH_RELIABILITY_DIST = l.HIGH_RELIABILITY_DIST;
  RECOG_IMAGES_BACKUP_DAYS = s.RECOG_IMAGES_BACKUP_DAYS;
  RECOG_ITEM_BACKUP_DAYS = s.RECOG_ITEM_BACKUP_DAYS;
  RECOG_ITEM_BACKUP_DATA_COUNT = s.RECOG_ITEM_BACKUP_DATA_COUNT;
  RECOG_CHECKOUT_BACKUP_DAYS = s.RECOG_CHECKOUT_BACKUP_DAYS;
  EXTRACT_FEATURE_RESIZE_RATE = l.EXTRACT_FEATURE_RESIZE_RATE;
  FEATURE_IGNORE_DIM_1 = l.FEATURE_IGNORE_DIM_1;
  FEATURE_IGNORE_DIM_2 = l.FEATURE_IGNORE_DIM_2;
  MAX_NEAREST_NEIGHBOR_DATA_COUNT = l.MAX_NEAREST_NEIGHBOR_DATA_COUNT;
  IS_REALTIME_LEARNING = l.IS_REALTIME_LEARNING;
  MAX_REALTIME_DATA_COUNT = l.MAX_REALTIME_DATA_COUNT;
  MAX_LEARNING_DATA_COUNT = l.MAX_LEARNING_DATA_COUNT;
  MAX_LEARNING_DATA_DAYS = l.MAX_LEARNING_DATA_DAYS;
  RESULT_ERROR_RATE = l.RESULT_ERROR_RATE;
  LEARNING_DATA_TYPE = l.LEARNING_DATA_TYPE;
}

// Puts each field back where ReadFrom took it. Other settings in s keep their values, so s should
// already hold the complete settings.
void KRRecogValues::WriteTo(CKRSettings& s) const {
  CLearnParam& l = s.m_learnParam;
  l.INIT_EXCLUDE_SCORE = INIT_EXCLUDE_SCORE;
  l.HIGH_RELIABILITY_SCORE = HIGH_RELIABILITY_SCORE;
  l.HIGH_RELIABILITY_RATE = HIGH_RELIABILITY_RATE;
  l.HIGH_RELIABILITY_DIST = HIGH_RELIABILITY_DIST;
  s.RECOG_IMAGES_BACKUP_DAYS = RECOG_IMAGES_BACKUP_DAYS;
  s.RECOG_ITEM_BACKUP_DAYS = RECOG_ITEM_BACKUP_DAYS;
  s.RECOG_ITEM_BACKUP_DATA_COUNT = RECOG_ITEM_BACKUP_DATA_COUNT;
  s.RECOG_CHECKOUT_BACKUP_DAYS = RECOG_CHECKOUT_BACKUP_DAYS;
  l.EXTRACT_FEATURE_RESIZE_RATE = EXTRACT_FEATURE_RESIZE_RATE;
  l.FEATURE_IGNORE_DIM_1 = FEATURE_IGNORE_DIM_1;
  l.FEATURE_IGNORE_DIM_2 = FEATURE_IGNORE_DIM_2;
  l.MAX_NEAREST_NEIGHBOR_DATA_COUNT = MAX_NEAREST_NEIGHBOR_DATA_COUNT;
  l.IS_REALTIME_LEARNING = IS_REALTIME_LEARNING;
  l.MAX_REALTIME_DATA_COUNT = MAX_REALTIME_DATA_COUNT;
  l.MAX_LEARNING_DATA_COUNT = MAX_LEARNING_DATA_COUNT;
  l.MAX_LEARNING_DATA_DAYS = MAX_LEARNING_DATA_DAYS;
  l.RESULT_ERROR_RATE = RESULT_ERROR_RATE;
  l.LEARNING_DATA_TYPE = LEARNING_DATA_TYPE;
}

// Splits the type bits into check boxes: 21 = 16 + 4 + 1 marks system, high and master. Bits above
// 16 have no box of their own and show only through the value 255.
KRDataTypeBoxes KRDataTypeToBoxes(int t) {
  KRDataTypeBoxes b;
  b.master = t & 1;
  b.corrected = t & 2;
  b.high = t & 4;
  b.low = t & 8;
  b.system = t & 16;
  // Needs all eight bits, so 31, with the five single boxes marked, does not mark this one. At 255
  // the five are marked too.
  b.all = t == 255;
  return b;
}

int KRDataTypeFromBoxes(const KRDataTypeBoxes& b) {
  int t = b.master ? 1 : 0;
  if (b.corrected) t |= 2;
  if (b.system) t |= 16;
  if (b.high) t |= 4;
  if (b.low) t |= 8;
  // The box for all fills every bit whatever the others say, which gives exactly the 255 that
  // KRDataTypeToBoxes looks for.
  if (b.all) t |= 255;
  return t;
}

// ----- Region extraction -----

namespace {
// Keeps a row and its group side by side, so the two cannot drift apart when rows are added or
// moved.
struct ExtractRowDef {
  KRSliderRow<CExtractRegionParam> row;
  int group;
};

const std::vector<ExtractRowDef>& extractRows() {
  using P = CExtractRegionParam;
  constexpr auto Odd = KRSliderKind::OddSize;
  // The position in this list is the row index that KRExtractSliderRows and KRExtractRowGroup
  // share. Groups 0 to 3 follow the headings below, and -1 marks the row that belongs to none.
  // Control IDs hold only within one dialog's table: 1085 is a different slider in the recognition
  // rows.
  static const std::vector<ExtractRowDef> rows = {
      {row<P>("縮小率", 1063, 1064, {1, 100, Id}, I, FIELD(P, EXTRACT_REGION_RESIZE_RATE)), -1},
      // 彩度
      {row<P>("サイズ", 1011, 1009, {0, 49, Odd}, I, FIELD(P, ThresholdParams.SMOOTH_FILTER_SIZE_1)), 0},
      {row<P>("サイズ", 1019, 1020, {0, 49, Odd}, I, FIELD(P, ThresholdParams.SMOOTH_FILTER_SIZE_2)), 0},
      {row<P>("シグマ", 1085, 1086, {0, 2550, Tn}, D1, FIELD(P, ThresholdParams.SMOOTH_FILTER_SIGMA_1)), 0},
      {row<P>("シグマ", 1087, 1088, {0, 2550, Tn}, D1, FIELD(P, ThresholdParams.SMOOTH_FILTER_SIGMA_2)), 0},
      {row<P>("閾値", 1000, 1006, {0, 255, Id}, I, FIELD(P, ThresholdParams.THRESHOLD)), 0},
      {row<P>("サイズ", 1007, 1071, {0, 49, Odd}, I, FIELD(P, ThresholdParams.ADAPTIVE_BLOCK_SIZE)), 0},
      {row<P>("ｵﾌｾｯﾄ", 1072, 1073, {0, 200, KRSliderKind::OffsetTenth}, D1, FIELD(P, ThresholdParams.ADAPTIVE_OFFSET)),
       0},
      // トレイの色
      {row<P>("閾値1", 1065, 1066, {0, 2550, Tn}, D1, FIELD(P, TrayParams.CANNY_THRESHOLD_BLUE_1)), 1},
      {row<P>("閾値2", 1067, 1068, {0, 2550, Tn}, D1, FIELD(P, TrayParams.CANNY_THRESHOLD_BLUE_2)), 1},
      {row<P>("基準", 1002, 1010, {0, 255, Id}, I, FIELD(P, TrayParams.TRAY_HUE_BASE)), 1},
      {row<P>("幅", 1003, 1012, {0, 255, Id}, I, FIELD(P, TrayParams.TRAY_HUE_RANGE)), 1},
      {row<P>("最小値", 1015, 1016, {0, 255, Id}, I, FIELD(P, TrayParams.TRAY_SATURATION_MIN)), 1},
      {row<P>("最大値", 1017, 1018, {0, 255, Id}, I, FIELD(P, TrayParams.TRAY_SATURATION_MAX)), 1},
      {row<P>("割合", 1069, 1070, {0, 100, Id}, I, FIELD(P, TrayParams.TRAY_BLUE_RATE)), 1},
      // エッジ
      {row<P>("閾値1", 1022, 1023, {0, 2550, Tn}, D1, FIELD(P, EdgeParams.CANNY_EDGE_THRESHOLD_1)), 2},
      {row<P>("閾値2", 1024, 1025, {0, 2550, Tn}, D1, FIELD(P, EdgeParams.CANNY_EDGE_THRESHOLD_2)), 2},
      {row<P>("膨張", 1026, 1027, {0, 30, Id}, I, FIELD(P, EdgeParams.CANNY_DILATE)), 2},
      {row<P>("オープニング", 1074, 1077, {0, 30, Id}, I, FIELD(P, EdgeParams.OPENING)), 2},
      {row<P>("エッジ 面積", 1028, 1029, {0, 10000, Id}, I, FIELD(P, EdgeParams.EDGE_AREA_LIMIT)), 2},
      {row<P>("Lv1", 1030, 1031, {0, 10000, Id}, I, FIELD(P, EdgeParams.EDGE_AREA_LIMIT_LV1)), 2},
      {row<P>("面積/周囲長", 1032, 1033, {0, 100, Tn}, D1, FIELD(P, EdgeParams.EDGE_AREA_PER_PERIMETER_LIMIT)), 2},
      {row<P>("Lv1", 1034, 1035, {0, 100, Tn}, D1, FIELD(P, EdgeParams.EDGE_AREA_PER_PERIMETER_LIMIT_LV1)), 2},
      {row<P>("マスク 面積", 1036, 1037, {0, 10000, Id}, I, FIELD(P, EdgeParams.MASK_AREA_LIMIT)), 2},
      {row<P>("Lv1", 1038, 1039, {0, 10000, Id}, I, FIELD(P, EdgeParams.MASK_AREA_LIMIT_LV1)), 2},
      {row<P>("面積/周囲長", 1040, 1041, {0, 100, Tn}, D1, FIELD(P, EdgeParams.MASK_AREA_PER_PERIMETER_LIMIT)), 2},
      {row<P>("Lv1", 1042, 1043, {0, 100, Tn}, D1, FIELD(P, EdgeParams.MASK_AREA_PER_PERIMETER_LIMIT_LV1)), 2},
      {row<P>("背景色 L", 1044, 1045, {0, 255, Id}, I, FIELD(P, EdgeParams.BACK_COLOR_LAB[0])), 2},
      {row<P>("背景色 a", 1046, 1047, {0, 255, Id}, I, FIELD(P, EdgeParams.BACK_COLOR_LAB[1])), 2},
      {row<P>("背景色 b", 1048, 1049, {0, 255, Id}, I, FIELD(P, EdgeParams.BACK_COLOR_LAB[2])), 2},
      {row<P>("許容値 L", 1050, 1051, {0, 255, Id}, I, FIELD(P, EdgeParams.BACK_TOLERANCE_LAB[0])), 2},
      {row<P>("許容値 a", 1052, 1053, {0, 255, Id}, I, FIELD(P, EdgeParams.BACK_TOLERANCE_LAB[1])), 2},
      {row<P>("許容値 b", 1054, 1055, {0, 255, Id}, I, FIELD(P, EdgeParams.BACK_TOLERANCE_LAB[2])), 2},
      {row<P>("標準偏差 L", 1056, 1057, {0, 1000, Tn}, D1, FIELD(P, EdgeParams.BACK_STD_DEV_LIMIT_LAB[0])), 2},
      {row<P>("標準偏差 a", 1058, 1059, {0, 1000, Tn}, D1, FIELD(P, EdgeParams.BACK_STD_DEV_LIMIT_LAB[1])), 2},
      {row<P>("標準偏差 b", 1060, 1061, {0, 1000, Tn}, D1, FIELD(P, EdgeParams.BACK_STD_DEV_LIMIT_LAB[2])), 2},
      {row<P>("外郭塗幅", 1083, 1084, {0, 10, Id}, I, FIELD(P, EdgeParams.BACK_COLOR_RECT_THICK)), 2},
      // Watershed
      {row<P>("element", 1334, 1349, {1, 100, Id}, I, FIELD(P, WatershedParams.WATERSHED_MORPHOLOGY_ELEMENT)), 3},
      {row<P>("閾値", 1335, 1350, {0, 100, Id}, I, FIELD(P, WatershedParams.WATERSHED_MORPHOLOGY_THRESHOLD)), 3},
      {row<P>("Avg", 1336, 1351, {0, 255, Id}, I, FIELD(P, WatershedParams.WATERSHED_TRAY_REGION_AVG_L)), 3},
      {row<P>("Range", 1337, 1352, {0, 255, Id}, I, FIELD(P, WatershedParams.WATERSHED_TRAY_REGION_TOLERANCE_L)), 3},
      {row<P>("Sdv", 1338, 1353, {0, 255, Id}, I, FIELD(P, WatershedParams.WATERSHED_TRAY_MAX_REGION_SDV_L)), 3},
      {row<P>("前景 L", 1339, 1354, {0, 255, Id}, I, FIELD(P, WatershedParams.WATERSHED_OBJECT_REGION_L)), 3},
  };
  return rows;
}
}  // namespace

const std::vector<KRSliderRow<CExtractRegionParam>>& KRExtractSliderRows() {
  static const std::vector<KRSliderRow<CExtractRegionParam>> rows = [] {
    std::vector<KRSliderRow<CExtractRegionParam>> out;
    // Copying in the original order keeps an index into this list valid for KRExtractRowGroup.
    for (const auto& d : extractRows()) out.push_back(d.row);
    return out;
  }();
  return rows;
}

int KRExtractRowGroup(int rowIndex) {
  const auto& rows = extractRows();
  // The result -1 has two meanings: an index out of range, or the reduction row at index 0, which
  // has no group.
  return rowIndex >= 0 && rowIndex < static_cast<int>(rows.size()) ? rows[rowIndex].group : -1;
}

// Maps an extraction type to the group of rows it uses. Types 0 and 5 share the threshold rows, 2
// and 3 the edge rows; 1 uses the tray rows and 4 the watershed rows. An unknown type gives -1.
int KRExtractGroupOfType(int type) {
  switch (type) {
    case 0:
    case 5: return 0;
    case 1: return 1;
    case 2:
    case 3: return 2;
    case 4: return 3;
    default: return -1;
  }
}

// The order matters: index i here is bit i of CANNY_IMAGE_TYPE and entry i of the Canny sources in
// the preview, so Gray is 1 << 8.
QStringList KRCannyImageNames() { return {"R", "G", "B", "V", "L", "X", "Y", "Z", "Gray"}; }

// Returns the message for the first even size, filters before the block, or an empty string when
// the sizes are odd. Zero counts as even and is refused. OddSize sliders yield only odd numbers,
// so the check matters for values that got into p another way.
QString KRCheckExtractSizes(const CExtractRegionParam& p) {
  const auto& t = p.ThresholdParams;
  if (t.SMOOTH_FILTER_SIZE_1 % 2 == 0 || t.SMOOTH_FILTER_SIZE_2 % 2 == 0)
    return QStringLiteral("フィルタのサイズは奇数を設定してください。");
  if (t.ADAPTIVE_BLOCK_SIZE % 2 == 0) return QStringLiteral("ブロックのサイズは奇数を設定してください。");
  return {};
}

// The conditional binds last, so the result is 1 only when both tests hold, and 0 for each other
// pair.
int KRDualShotFor(int extractType, int cameraType) { return extractType == 4 && cameraType == 1 ? 1 : 0; }

// ----- Region split -----

const std::vector<KRSliderRow<KRSplitValues>>& KRSplitSliderRows() {
  using V = KRSplitValues;
  constexpr auto Cos = KRSliderKind::CenteredCos;
  // The centred kinds give signed values: {0, 200, Cos} covers -1.00 to 1.00, and the score row
  // covers -20.00 to 20.00. The last row sets resizeRate on KRSplitValues itself, while the others
  // reach into its split member.
  static const std::vector<KRSliderRow<V>> rows = {
      row<V>("Min輪郭数", 1001, 1007, {1, 1000, Id}, I, FIELD(V, split.MIN_CONTOUR_COUNT)),
      row<V>("Min面積", 1002, 1008, {1, 30000, Id}, I, FIELD(V, split.MIN_CONTOUR_AREA)),
      row<V>("Min穴面積", 1003, 1009, {1, 3000, Id}, I, FIELD(V, split.MIN_HOLE_AREA)),
      row<V>("近似精度", 1014, 1057, {1, 1000, Tn}, D1, FIELD(V, split.THIN_CONTOUR_LENGTH)),
      row<V>("近似精度", 1004, 1011, {1, 1000, Tn}, D1, FIELD(V, split.POLY_PERCENT)),
      row<V>("くびれ角度", 1005, 1017, {0, 900, Tn}, D1, FIELD(V, split.VECTOR_ANGLE)),
      row<V>("許容エラー", 1019, 1021, {0, 5, Id}, I, FIELD(V, split.MAX_ERROR_VERTEX_COUNT)),
      row<V>("MinCos", 1022, 1023, {0, 200, Cos}, D2, FIELD(V, split.MIN_COS_VERTEX)),
      row<V>("Min面積", 1024, 1025, {0, 10000, Tn}, D1, FIELD(V, split.MIN_AREA)),
      row<V>("Min高さ", 1026, 1027, {0, 10000, Tn}, D1, FIELD(V, split.MIN_HEIGHT)),
      row<V>("MaxCos", 1028, 1029, {0, 200, Cos}, D2, FIELD(V, split.MAX_COS_LINE)),
      row<V>("Min領域%", 1030, 1031, {0, 100, Hd}, D2, FIELD(V, split.MIN_REGION_RATE)),
      row<V>("Min長さ", 1032, 1033, {0, 1000, Tn}, D1, FIELD(V, split.MIN_LENGTH)),
      row<V>("距離", 1035, 1036, {0, 100, Hd}, D2, FIELD(V, split.FACTOR_LENGTH)),
      row<V>("くびれ深さ", 1037, 1038, {0, 100, Hd}, D2, FIELD(V, split.FACTOR_DEPTH)),
      row<V>("Cos", 1039, 1040, {0, 100, Hd}, D2, FIELD(V, split.FACTOR_COS)),
      row<V>("領域%", 1041, 1042, {0, 100, Hd}, D2, FIELD(V, split.FACTOR_REGION_RATE)),
      row<V>("スコア", 1043, 1044, {0, 4000, KRSliderKind::CenteredScore}, D2, FIELD(V, split.MIN_SCORE)),
      row<V>("Max分割数", 1053, 1054, {0, 1000, Id}, I, FIELD(V, split.MAX_REGION_COUNT)),
      row<V>("縮小率", 1055, 1056, {1, 100, Id}, I, FIELD(V, resizeRate)),
  };
  return rows;
}

// Replaces the lowest bit with the check state and keeps bits 4 to 7; the remaining bits are
// cleared. A mode of 0x23 becomes 0x21 when checked and 0x20 when not.
int KRSplitModeFromCheck(int mode, bool checked) { return (checked ? 1 : 0) | (mode & 0xF0); }

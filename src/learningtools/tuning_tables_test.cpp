/*
 * Checks the slider tables and the small conversions of the tuning dialogs without opening a
 * window. Positions go through a map and back, the defaults of the three tables go through get and
 * the map, and single rows are picked by slider id to see that set reaches the expected field. The
 * rest covers the type boxes, the extraction groups and size checks, the split mode bits, and a
 * round trip of the recognition values through a local settings object.
 */
#include "learningtools/tuning_tables.h"

#include "foundation/settings.h"

#include <gtest/gtest.h>

namespace {

// Finds a row by slider id rather than by index, so reordering a table does not break the tests.
// An unknown id throws, which fails the calling test. The reference points into the caller's
// vector.
template <typename P>
const KRSliderRow<P>& rowOf(const std::vector<KRSliderRow<P>>& rows, int sliderId) {
  for (const auto& r : rows)
    if (r.sliderId == sliderId) return r;
  throw std::runtime_error("no such slider");
}

TEST(TuningTables, PositionsMapToSettingsAndBack) {
  struct Case {
    KRSliderMap map;
    int position;
    double value;
    // Differs from position where two positions share a value: odd size position 0 gives 2 * 0 + 1
    // = 1, raised to 3, and 3 / 2 comes back as 1.
    int backPosition;  // ToPosition(value)
  };
  const Case cases[] = {
      {{10, 100, KRSliderKind::Tenth}, 15, 1.5, 15},        // rate 1.5 <-> 15
      {{10, 100, KRSliderKind::Tenth}, 23, 2.3, 23},
      {{0, 49, KRSliderKind::OddSize}, 0, 3, 1},           // at least 3
      {{0, 49, KRSliderKind::OddSize}, 1, 3, 1},
      {{0, 49, KRSliderKind::OddSize}, 49, 99, 49},
      {{0, 49, KRSliderKind::OddSize}, 7, 15, 7},
      {{0, 200, KRSliderKind::OffsetTenth}, 0, -10.0, 0},
      {{0, 200, KRSliderKind::OffsetTenth}, 200, 10.0, 200},
      {{0, 200, KRSliderKind::OffsetTenth}, 150, 5.0, 150},
      {{0, 200, KRSliderKind::CenteredCos}, 0, -1.0, 0},
      {{0, 200, KRSliderKind::CenteredCos}, 200, 1.0, 200},
      {{0, 200, KRSliderKind::CenteredCos}, 14, -0.86, 14},
      {{0, 4000, KRSliderKind::CenteredScore}, 0, -20.0, 0},
      {{0, 4000, KRSliderKind::CenteredScore}, 4000, 20.0, 4000},
      {{0, 4000, KRSliderKind::CenteredScore}, 1000, -10.0, 1000},
      {{1, 100, KRSliderKind::Hundredth}, 85, 0.85, 85},
  };
  for (const Case& c : cases) {
    // Names the position in a failure message, since all cases share the two expectations below.
    SCOPED_TRACE(c.position);
    EXPECT_DOUBLE_EQ(c.map.ToValue(c.position), c.value);
    EXPECT_EQ(c.map.ToPosition(c.value), c.backPosition);
  }
  // A stored value outside the range puts the slider at its end.
  EXPECT_EQ((KRSliderMap{0, 255, KRSliderKind::Identity}).ToPosition(900), 255);
}

TEST(TuningTables, ValueTextsAndDefaultPositions) {
  // The integer format drops the fraction instead of rounding it.
  EXPECT_EQ(KRFormatSliderValue(300.9, KRValueFormat::Int), "300");
  EXPECT_EQ(KRFormatSliderValue(-0.86, KRValueFormat::TwoDecimals), "-0.86");
  EXPECT_EQ(KRFormatSliderValue(1.5, KRValueFormat::OneDecimal), "1.5");

  // Every default of every table lands on a slider position that maps back
  // to it (so showing and re-reading the defaults changes nothing).
  KRRecogValues recog;
  for (const auto& r : KRRecogSliderRows())
    EXPECT_DOUBLE_EQ(r.map.ToValue(r.map.ToPosition(r.get(recog))), r.get(recog)) << r.label.toStdString();
  CExtractRegionParam extract;
  for (const auto& r : KRExtractSliderRows())
    EXPECT_DOUBLE_EQ(r.map.ToValue(r.map.ToPosition(r.get(extract))), r.get(extract)) << r.label.toStdString();
  KRSplitValues split;
  // Accepts a difference of up to 1e-9, wider than the few last-place units EXPECT_DOUBLE_EQ
  // allows above.
  for (const auto& r : KRSplitSliderRows())
    EXPECT_NEAR(r.map.ToValue(r.map.ToPosition(r.get(split))), r.get(split), 1e-9) << r.label.toStdString();
}

TEST(TuningTables, RowsWriteTheirOwnField) {
  KRRecogValues v;
  rowOf(KRRecogSliderRows(), 1069).set(v, 2.3);
  EXPECT_DOUBLE_EQ(v.HIGH_RELIABILITY_RATE, 2.3);
  CExtractRegionParam p;
  rowOf(KRExtractSliderRows(), 1072).set(p, -10.0);
  EXPECT_DOUBLE_EQ(p.ThresholdParams.ADAPTIVE_OFFSET, -10.0);
  // This slider belongs to one element of an array, so the index is checked along with the field.
  rowOf(KRExtractSliderRows(), 1046).set(p, 200);
  EXPECT_EQ(p.EdgeParams.BACK_COLOR_LAB[1], 200);
  KRSplitValues s;
  rowOf(KRSplitSliderRows(), 1043).set(s, 20.0);
  EXPECT_DOUBLE_EQ(s.split.MIN_SCORE, 20.0);
  rowOf(KRSplitSliderRows(), 1055).set(s, 50);
  EXPECT_EQ(s.resizeRate, 50);
}

TEST(TuningTables, DataTypeBoxes) {
  // 31 = 1 + 2 + 4 + 8 + 16: the five single boxes without the all box.
  const KRDataTypeBoxes b = KRDataTypeToBoxes(31);
  EXPECT_TRUE(b.master && b.corrected && b.high && b.low && b.system);
  EXPECT_FALSE(b.all);
  EXPECT_EQ(KRDataTypeFromBoxes(b), 31);
  KRDataTypeBoxes all;
  all.all = true;
  EXPECT_EQ(KRDataTypeFromBoxes(all), 255);
  EXPECT_TRUE(KRDataTypeToBoxes(255).all);
  // 23 = 1 + 2 + 4 + 16, so the box for 8 has to stay clear on the way.
  EXPECT_EQ(KRDataTypeFromBoxes(KRDataTypeToBoxes(23)), 23);
}

TEST(TuningTables, ExtractionGroupsChecksAndDualShot) {
  const int groups[] = {0, 1, 2, 2, 3, 0, -1};
  for (int type = 0; type <= 6; ++type) EXPECT_EQ(KRExtractGroupOfType(type), groups[type]) << type;
  CExtractRegionParam p;
  EXPECT_TRUE(KRCheckExtractSizes(p).isEmpty());
  p.ThresholdParams.ADAPTIVE_BLOCK_SIZE = 12;
  EXPECT_EQ(KRCheckExtractSizes(p), "ブロックのサイズは奇数を設定してください。");
  // The block size is still 12 here, so this also fixes the order of the checks: the filter's
  // message wins over the block's.
  p.ThresholdParams.SMOOTH_FILTER_SIZE_2 = 4;
  EXPECT_EQ(KRCheckExtractSizes(p), "フィルタのサイズは奇数を設定してください。");
  EXPECT_EQ(KRDualShotFor(4, 1), 1);
  EXPECT_EQ(KRDualShotFor(4, 0), 0);
  EXPECT_EQ(KRDualShotFor(2, 1), 0);
}

TEST(TuningTables, SplitCheckKeepsHighBits) {
  EXPECT_EQ(KRSplitModeFromCheck(0x13, false), 0x10);
  EXPECT_EQ(KRSplitModeFromCheck(0x10, true), 0x11);
  // Bits 4 to 7 (0xF0) stay, bits 1 and 8 are dropped, and bit 0 comes from the box.
  EXPECT_EQ(KRSplitModeFromCheck(0x1F3, true), 0xF1);
}

TEST(TuningTables, RecogValuesTravelThroughTheStore) {
  CKRSettings settings(0);
  KRRecogValues v;
  v.HIGH_RELIABILITY_RATE = 2.3;
  v.RECOG_ITEM_BACKUP_DAYS = 12;
  v.LEARNING_DATA_TYPE = 255;
  v.WriteTo(settings);
  KRRecogValues back;
  back.ReadFrom(settings);
  EXPECT_EQ(back, v);
  // Looks at the settings directly, because a round trip alone would also pass if both directions
  // used the same wrong field.
  EXPECT_EQ(settings.RECOG_ITEM_BACKUP_DAYS, 12);
  EXPECT_EQ(settings.m_learnParam.LEARNING_DATA_TYPE, 255);
}

}  // namespace

#pragma once
// The parameter-set list of the learning settings and recognition-rate test
// dialogs, without widgets: the feature list's texts, the switch string, the
// variant generators of the rate test and its start checks.

#include "foundation/learn_param.h"

#include <QString>
#include <QStringList>

#include <vector>

// ----- Feature kinds of one set -----
// One line per kind, "%s (%d)" of its name and current dimension count.
QStringList KRFeatureListTexts(const CLearnParam& param);
// "合計 %d": the dimension counts of the marked kinds added up.
QString KRFeatureTotalText(const CLearnParam& param, const std::vector<bool>& marks);
// The fourteen switches of param.
std::vector<bool> KRFeatureSwitches(const CLearnParam& param);
void KRSetFeatureSwitches(CLearnParam& param, const std::vector<bool>& marks);
// REGION_COUNT = count, the layout recomputed when it changed.
void KRSetRegionCount(CLearnParam& param, int count);
// The feature string dialog's reading of its text: empty when text was taken
// (kind i on unless character i is "0"); otherwise the message to show.
QString KRApplyFeatureSwitchString(CLearnParam& param, const QString& text);
// The learning settings' check before it takes values: at least one kind on.
inline const char* const kNoFeatureText = "学習する特徴量を設定してください。";

// ----- Recognition-rate test variants -----
struct KRVariantOptions {
  bool onlyOn = true;  // "差分のみ": flip only switches that are on
  int maxFlips = 2;    // 1 .. 3
};
// The generators return the new sets by ascending name (UTF-16 code-unit
// order), one per name, the first collected winning.
// "AT" (kinds 0..14), "形状" (0..7), "色" (8..14): S and its flips.
std::vector<CLearnParam> KRFlippedParams(const CLearnParam& s, int first, int end, const KRVariantOptions& options);
// "統計量": S and S with each whole/region statistic pair flipped.
std::vector<CLearnParam> KRStatisticParams(const CLearnParam& s);
// "領域": S, S with the three whole kinds flipped, with the three region kinds.
std::vector<CLearnParam> KRRegionParams(const CLearnParam& s);
// "AT" 1204: colour type x region type x region count, 27 sets (S itself not
// collected).
std::vector<CLearnParam> KRAllTypeParams(const CLearnParam& s);
// "SORT": the sets by ascending name, one of each name.
std::vector<CLearnParam> KRSortParams(const std::vector<CLearnParam>& sets);
// Flips all fourteen switches ("反転").
void KRInvertSwitches(CLearnParam& param);

// What "開始" checks before it starts, in order; the first failure's text
// (warning), or empty.
struct KRRecogTestInputs {
  QStringList folders;
  QString itemMasterPath;
  QString learningResultPath;
  std::vector<CLearnParam> markedSets;
  int setCount = 0;  // all sets of the list, marked or not
};
QString KRCheckRecogTestStart(const KRRecogTestInputs& in);

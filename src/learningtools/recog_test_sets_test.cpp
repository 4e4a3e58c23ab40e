/*
 * Tests the set generators, the switch texts and the start checks without opening a dialog. One
 * helper builds a set with an exact list of kinds on, so that the expected number of variants can
 * be counted by hand, and another checks the order by name. The start checks run against files in
 * a temporary folder and mend one input at a time, so each new message shows that the checks
 * before it now pass.
 */
#include "learningtools/recog_test_sets.h"

#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// A set with exactly the given kinds on.
CLearnParam withKinds(std::initializer_list<int> kinds) {
  CLearnParam p;
  // Starting from all false and writing every kind keeps the default switches of a new set out of
  // the result.
  std::vector<bool> marks(FEATURE_KIND_COUNT, false);
  for (int k : kinds) marks[k] = true;
  KRSetFeatureSwitches(p, marks);
  return p;
}

bool sortedByName(const std::vector<CLearnParam>& sets) {
  // The strict comparison also fails on two equal names, so it rules out duplicates as well; a
  // list of none or one passes.
  for (size_t i = 1; i < sets.size(); ++i)
    if (!(sets[i - 1].GetParamName() < sets[i].GetParamName())) return false;
  return true;
}

TEST(RecogTestSets, FeatureTextsFollowTheRegionCount) {
  CLearnParam p;
  KRSetRegionCount(p, 3);
  const QStringList at3 = KRFeatureListTexts(p);
  ASSERT_EQ(at3.size(), FEATURE_KIND_COUNT);
  const auto marks = KRFeatureSwitches(p);
  KRSetRegionCount(p, 5);
  const QStringList at5 = KRFeatureListTexts(p);
  // AVE_SDV_REGION takes 6 dimensions per region (3 x 6 = 18, 5 x 6 = 30) and MODE_REGION takes 3
  // (9 and 15).
  EXPECT_TRUE(at3[FEATURE_KIND_AVE_SDV_REGION].endsWith("(18)")) << at3[9].toStdString();
  EXPECT_TRUE(at5[FEATURE_KIND_AVE_SDV_REGION].endsWith("(30)"));
  EXPECT_TRUE(at3[FEATURE_KIND_MODE_REGION].endsWith("(9)"));
  EXPECT_TRUE(at5[FEATURE_KIND_MODE_REGION].endsWith("(15)"));
  EXPECT_EQ(KRFeatureSwitches(p), marks);  // the marks stay
  EXPECT_EQ(KRFeatureTotalText(p, std::vector<bool>(FEATURE_KIND_COUNT, true)),
            QStringLiteral("合計 %1").arg(p.GetFeatureLength()));
}

TEST(RecogTestSets, SwitchString) {
  CLearnParam p;
  // The third character is neither 0 nor 1 and still turns its kind on.
  EXPECT_EQ(KRApplyFeatureSwitchString(p, "11a00000000000"), "");
  EXPECT_EQ(KRFeatureSwitches(p), (std::vector<bool>{true, true, true, false, false, false, false, false, false, false,
                                                     false, false, false, false}));
  EXPECT_EQ(p.GetFeatureSwitchText(), "11100000000000");
  EXPECT_EQ(KRApplyFeatureSwitchString(p, ""), "使用する特徴量を入力してください。");
  EXPECT_EQ(KRApplyFeatureSwitchString(p, "111"), "特徴量は 14 桁で入力してください。");
  EXPECT_EQ(p.GetFeatureSwitchText(), "11100000000000");  // refused texts change nothing
  EXPECT_EQ(KRApplyFeatureSwitchString(p, "00000000000000"), "");  // the all-off check is the settings dialog's
  EXPECT_EQ(p.GetActiveFeatureCount(), 0);
}

TEST(RecogTestSets, Generators) {
  const CLearnParam s = withKinds({0, 3, 8});
  KRVariantOptions one{true, 1};
  auto sets = KRFlippedParams(s, 0, 14, one);
  EXPECT_EQ(sets.size(), 4u);  // S and one off each
  EXPECT_TRUE(sortedByName(sets));

  KRVariantOptions two{true, 2};
  EXPECT_EQ(KRFlippedParams(s, 0, 14, two).size(), 7u);  // + three pairs
  KRVariantOptions three{true, 3};
  EXPECT_EQ(KRFlippedParams(s, 0, 14, three).size(), 8u);  // + the triple (all off)
  // "形状" flips only kinds 0..6, "色" only 8..13.
  EXPECT_EQ(KRFlippedParams(s, 0, 7, one).size(), 3u);
  // Of the kinds on, 0 and 3 lie in the first range, giving the set and two flips; kind 8 alone
  // lies in the second, giving the set and one.
  EXPECT_EQ(KRFlippedParams(s, 8, 14, one).size(), 2u);
  // Without "差分のみ" every kind of the range may flip.
  EXPECT_EQ(KRFlippedParams(s, 8, 14, KRVariantOptions{false, 1}).size(), 7u);

  EXPECT_EQ(KRStatisticParams(s).size(), 4u);
  EXPECT_EQ(KRRegionParams(s).size(), 3u);

  CLearnParam at = s;
  // These values lie inside the ranges the generator covers, so exactly one of the 27 sets must
  // repeat this name.
  at.COLOR_TYPE = 1;
  at.REGION_TYPE = 0;
  KRSetRegionCount(at, 3);
  const auto all = KRAllTypeParams(at);
  EXPECT_EQ(all.size(), 27u);
  int sameName = 0;
  for (const auto& p : all) sameName += p.GetParamName() == at.GetParamName();
  EXPECT_EQ(sameName, 1);
  for (const auto& p : all) EXPECT_EQ(p.GetFeatureSwitchText(), at.GetFeatureSwitchText());
}

TEST(RecogTestSets, SortKeepsOneOfEqualNames) {
  const CLearnParam a = withKinds({0});
  const CLearnParam b = withKinds({1, 2});
  const auto sorted = KRSortParams({b, a, b, a});
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_TRUE(sortedByName(sorted));
  CLearnParam inv = a;
  KRInvertSwitches(inv);
  EXPECT_EQ(inv.GetFeatureSwitchText(), "01111111111111");
}

TEST(RecogTestSets, StartChecksInOrder) {
  QTemporaryDir dir;
  const QString master = dir.filePath("master.csv");
  const QString result = dir.filePath("LearningResult.xml");
  // The files are left empty because the checks ask for existence and not for content.
  for (const QString& f : {master, result}) {
    QFile file(f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  KRRecogTestInputs in;
  EXPECT_EQ(KRCheckRecogTestStart(in), "識別画像のフォルダを選択してください。");
  in.folders << dir.path();
  EXPECT_EQ(KRCheckRecogTestStart(in), "商品マスタファイルを選択してください。");
  in.itemMasterPath = dir.filePath("none.csv");
  EXPECT_EQ(KRCheckRecogTestStart(in), "商品マスタファイルが存在しません。\nファイル名：" + in.itemMasterPath);
  in.itemMasterPath = master;
  EXPECT_EQ(KRCheckRecogTestStart(in), "学習結果ファイルを選択してください。");
  in.learningResultPath = dir.filePath("none.xml");
  EXPECT_EQ(KRCheckRecogTestStart(in), "学習結果ファイルが存在しません。\nファイル名：" + in.learningResultPath);
  in.learningResultPath = result;
  EXPECT_EQ(KRCheckRecogTestStart(in), "学習パラメータを設定してください。");
  in.setCount = 1;
  // A list whose one marked set has all kinds off still gives the message of an empty list.
  in.markedSets = {withKinds({})};
  EXPECT_EQ(KRCheckRecogTestStart(in), "学習パラメータを設定してください。");
  in.markedSets = {withKinds({2})};
  EXPECT_EQ(KRCheckRecogTestStart(in), "");
}

}  // namespace

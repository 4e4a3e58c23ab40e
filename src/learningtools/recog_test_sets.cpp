/*
 * Prepares the parameter sets for a rate test and checks the user's inputs before it starts. The
 * generators copy a source set, change switches or types in the copy and hand it to a collector
 * keyed by the set's name, which returns the sets sorted with one per name. Where the source
 * itself is collected it goes in first, so a variant of the same name cannot replace it. Further
 * functions read or write the switches of a single set; no state is kept between calls.
 */
#include "learningtools/recog_test_sets.h"

#include "learningtools/recog_rate.h"

#include <QFileInfo>

#include <map>

QStringList KRFeatureListTexts(const CLearnParam& param) {
  QStringList out;
  for (int i = 0; i < FEATURE_KIND_COUNT && i < static_cast<int>(param.m_featureKinds.size()); ++i) {
    const FeatureKindInfo& k = param.m_featureKinds[i];
    out << QStringLiteral("%1 (%2)").arg(k.name).arg(k.dims);
  }
  return out;
}

QString KRFeatureTotalText(const CLearnParam& param, const std::vector<bool>& marks) {
  int total = 0;
  for (int i = 0; i < FEATURE_KIND_COUNT && i < static_cast<int>(marks.size()); ++i)
    if (marks[i] && i < static_cast<int>(param.m_featureKinds.size())) total += param.m_featureKinds[i].dims;
  return QStringLiteral("合計 %1").arg(total);
}

std::vector<bool> KRFeatureSwitches(const CLearnParam& param) {
  std::vector<bool> out(FEATURE_KIND_COUNT, false);
  for (int i = 0; i < FEATURE_KIND_COUNT; ++i) out[i] = param.IsFeatureEnabled(i);
  return out;
}

void KRSetFeatureSwitches(CLearnParam& param, const std::vector<bool>& marks) {
  // A mark list shorter than the kinds switches the rest off: three marks leave kinds 3 and up at
  // 0.
  for (int i = 0; i < FEATURE_KIND_COUNT && i < static_cast<int>(param.m_featureKinds.size()); ++i)
    param.m_featureKinds[i].enabled = i < static_cast<int>(marks.size()) && marks[i] ? 1 : 0;
}

void KRSetRegionCount(CLearnParam& param, int count) {
  if (param.REGION_COUNT == count) return;
  param.REGION_COUNT = count;
  param.UpdateFeatureLayout();
}

QString KRApplyFeatureSwitchString(CLearnParam& param, const QString& text) {
  if (text.isEmpty()) return QStringLiteral("使用する特徴量を入力してください。");
  if (text.size() != FEATURE_KIND_COUNT)
    return QStringLiteral("特徴量は %1 桁で入力してください。").arg(FEATURE_KIND_COUNT);
  // The length was checked above, so the returned flag needs no look. A text of zeros passes; the
  // caller has to test for at least one kind on.
  KRApplyFeatureSwitches(param, text);
  return {};
}

namespace {

// Collects sets by name in code-unit order, the first of a name winning.
class NameCollector {
 public:
  // try_emplace leaves an existing entry as it is, so a later set of the same name is dropped.
  void Add(const CLearnParam& p) { m_sets.try_emplace(p.GetParamName(), p); }
  std::vector<CLearnParam> Take() {
    std::vector<CLearnParam> out;
    out.reserve(m_sets.size());
    for (auto& [name, p] : m_sets) out.push_back(p);
    return out;
  }

 private:
  std::map<QString, CLearnParam> m_sets;  // QString's operator< compares UTF-16 code units
};

void flip(CLearnParam& p, int kind) {
  if (kind >= 0 && kind < static_cast<int>(p.m_featureKinds.size()))
    p.m_featureKinds[kind].enabled = p.m_featureKinds[kind].enabled ? 0 : 1;
}

CLearnParam flipped(const CLearnParam& s, std::initializer_list<int> kinds) {
  CLearnParam p(s);
  for (int k : kinds) flip(p, k);
  return p;
}

}  // namespace

std::vector<CLearnParam> KRFlippedParams(const CLearnParam& s, int first, int end, const KRVariantOptions& o) {
  NameCollector c;
  c.Add(s);
  std::vector<int> may;
  for (int i = first; i < end && i < FEATURE_KIND_COUNT; ++i)
    if (!o.onlyOn || s.IsFeatureEnabled(i)) may.push_back(i);
  // With n kinds to flip there are 1 + n sets, plus n(n-1)/2 pairs and n(n-1)(n-2)/6 triples when
  // allowed, if all names differ: 3 kinds and maxFlips 3 give 1 + 3 + 3 + 1 = 8.
  const int n = static_cast<int>(may.size());
  for (int a = 0; a < n; ++a) c.Add(flipped(s, {may[a]}));
  // b starts after a, so each pair comes once and no kind is flipped twice, which would turn it
  // back.
  if (o.maxFlips >= 2)
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b) c.Add(flipped(s, {may[a], may[b]}));
  if (o.maxFlips >= 3)
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b)
        for (int d = b + 1; d < n; ++d) c.Add(flipped(s, {may[a], may[b], may[d]}));
  return c.Take();
}

std::vector<CLearnParam> KRStatisticParams(const CLearnParam& s) {
  NameCollector c;
  c.Add(s);
  // A flip inverts each kind by itself, so a pair with one kind on and one off swaps them.
  c.Add(flipped(s, {FEATURE_KIND_AVE_SDV_WHOLE, FEATURE_KIND_AVE_SDV_REGION}));
  c.Add(flipped(s, {FEATURE_KIND_MOR_AVE_SDV_WHOLE, FEATURE_KIND_MOR_AVE_SDV_REGION}));
  c.Add(flipped(s, {FEATURE_KIND_MODE_WHOLE, FEATURE_KIND_MODE_REGION}));
  return c.Take();
}

std::vector<CLearnParam> KRRegionParams(const CLearnParam& s) {
  NameCollector c;
  c.Add(s);
  c.Add(flipped(s, {FEATURE_KIND_AVE_SDV_WHOLE, FEATURE_KIND_MOR_AVE_SDV_WHOLE, FEATURE_KIND_MODE_WHOLE}));
  c.Add(flipped(s, {FEATURE_KIND_AVE_SDV_REGION, FEATURE_KIND_MOR_AVE_SDV_REGION, FEATURE_KIND_MODE_REGION}));
  return c.Take();
}

std::vector<CLearnParam> KRAllTypeParams(const CLearnParam& s) {
  NameCollector c;
  for (int color = 0; color < 3; ++color)
    for (int region = 0; region < 3; ++region)
      for (int count = 3; count <= 5; ++count) {
        CLearnParam p(s);
        p.COLOR_TYPE = color;
        p.REGION_TYPE = region;
        KRSetRegionCount(p, count);
        c.Add(p);
      }
  return c.Take();
}

std::vector<CLearnParam> KRSortParams(const std::vector<CLearnParam>& sets) {
  NameCollector c;
  for (const auto& p : sets) c.Add(p);
  return c.Take();
}

void KRInvertSwitches(CLearnParam& param) {
  for (int i = 0; i < FEATURE_KIND_COUNT; ++i) flip(param, i);
}

QString KRCheckRecogTestStart(const KRRecogTestInputs& in) {
  if (in.folders.isEmpty()) return QStringLiteral("識別画像のフォルダを選択してください。");
  const auto checkFile = [](const QString& path, const char* none, const char* missing) -> QString {
    // An empty path is reported before a missing file. A folder at the path counts as missing, as
    // isFile is false for it.
    if (path.isEmpty()) return QString::fromUtf8(none);
    if (!QFileInfo(path).isFile()) return QString::fromUtf8(missing).arg(path);
    return {};
  };
  QString why = checkFile(in.itemMasterPath, "商品マスタファイルを選択してください。",
                          "商品マスタファイルが存在しません。\nファイル名：%1");
  if (!why.isEmpty()) return why;
  why = checkFile(in.learningResultPath, "学習結果ファイルを選択してください。",
                  "学習結果ファイルが存在しません。\nファイル名：%1");
  if (!why.isEmpty()) return why;
  bool anyOn = false;
  // One marked set with a kind on is enough; sets with none beside it do not block the start.
  for (const auto& p : in.markedSets) anyOn = anyOn || p.GetActiveFeatureCount() > 0;
  if (in.setCount == 0 || !anyOn) return QStringLiteral("学習パラメータを設定してください。");
  return {};
}

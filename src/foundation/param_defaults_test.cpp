// Every key of every parameter set: a section that lacks the key reads it as
// the value a fresh set writes for it (the value a new data root's settings
// file holds), so that a file holding a few keys of its own, such as a tool's
// "--ini" file or a file of an older version, means the defaults for the
// rest. The settings store's own keys and the sets as the store embeds them
// are covered over the whole default file in settings_test.cpp.

#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/cap_param_web.h"
#include "foundation/extract_region_param.h"
#include "foundation/learn_param.h"
#include "foundation/settings_test_support.h"
#include "foundation/shape_match_param.h"
#include "foundation/split_region_param.h"
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kSection = QStringLiteral("SECTION");

// A parameter set as the table sees it: a fresh set written into a section,
// and a fresh set that reads a section and writes what it read.
struct ParamSet {
  const char* name;
  std::function<void(mv::IniFile&)> writeFresh;
  std::function<void(const mv::IniFile&, mv::IniFile&)> readAndWrite;
};

template <class P>
ParamSet Entry(const char* name) {
  return {name, [](mv::IniFile& out) { P().WriteIni(out, kSection); },
          [](const mv::IniFile& in, mv::IniFile& out) {
            P p;
            p.ReadIni(in, kSection);
            p.WriteIni(out, kSection);
          }};
}

// The keys whose value the section read from `in` writes differently from
// the fresh set's section `fresh`.
QStringList Differences(const ParamSet& set, const mv::IniFile& fresh, const mv::IniFile& in, const QString& what) {
  mv::IniFile written{QString()};
  set.readAndWrite(in, written);
  QStringList wrong;
  for (const QString& key : fresh.keys(kSection)) {
    const QString want = fresh.readString(kSection, key, {}, 2048);
    const QString got = written.readString(kSection, key, QStringLiteral("<missing>"), 2048);
    if (got != want) wrong << QStringLiteral("%1 %2: %3 = %4, not %5").arg(set.name, what, key, got, want);
  }
  return wrong;
}

TEST(ParamDefaults, EveryMissingKeyReadsAsAFreshSetWritesIt) {
  const ParamSet sets[] = {
      Entry<CLearnParam>("CLearnParam"),
      Entry<CExtractRegionParam>("CExtractRegionParam"),
      Entry<CSplitRegionParam>("CSplitRegionParam"),
      Entry<CShapeMatchParamArr>("CShapeMatchParamArr"),
      Entry<CCapParamBasler>("CCapParamBasler"),
      Entry<CCapParamMCM4302>("CCapParamMCM4302"),
      Entry<CCapParamWeb>("CCapParamWeb"),
  };
  QStringList wrong;
  for (const ParamSet& set : sets) {
    mv::IniFile fresh{QString()};
    set.writeFresh(fresh);
    const QStringList keys = fresh.keys(kSection);
    EXPECT_GE(keys.size(), 4) << set.name;
    wrong << Differences(set, fresh, mv::IniFile(QString()), QStringLiteral("empty section"));
    for (const QString& key : keys) {
      mv::IniFile lacking{QString()};
      set.writeFresh(lacking);
      lacking.removeKey(kSection, key);
      wrong << Differences(set, fresh, lacking, QStringLiteral("without ") + key);
    }
  }
  EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

// The case of a tool's settings file with one key of the learning section: the
// feature layout is the fresh set's, co-occurrence kinds off, so that it fits
// a model learned without the file.
TEST(ParamDefaults, OneLearningKeyKeepsTheDefaultFeatureLayout) {
  settings_test::TempIni file(QStringLiteral("[LEARNING]\nCORRECT_RELIABILITY=0\n"));
  CLearnParam p;
  p.ReadIni(file.ini(), QStringLiteral("LEARNING"));
  EXPECT_EQ(p.CORRECT_RELIABILITY, 0);
  EXPECT_EQ(p.GetFeatureSwitchText(), u"11111001111111");
  EXPECT_EQ(p.GetActiveFeatureCount(), 91);
  p.CORRECT_RELIABILITY = 1;
  EXPECT_EQ(p, CLearnParam());
}

}  // namespace

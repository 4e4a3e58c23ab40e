/*
 * Checks the string table from three sides: the compiled-in Japanese texts, the parser on small
 * literal tables, and a real bundle laid over the built-in texts. The tables are process-wide, so
 * the bundle test has to go back to Japanese itself before it tries the failing loads.
 */
#include "shell/string_table.h"

#include "shell/shell_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTable, JapaneseTextsAreBuiltIn) {
  EXPECT_EQ(LoadKRString(40241), QStringLiteral("システム管理者にお問い合わせください。"));
  EXPECT_EQ(LoadKRString(40160), QStringLiteral(" %s点"));  // leading blank kept
  EXPECT_EQ(LoadKRString(40342),
            QStringLiteral("カメラが接続していません。\n\nカメラの接続を確認して\n[カメラの再接続] をタッチしてください。"));
  EXPECT_EQ(LoadKRString(57344), QStringLiteral("Miravel"));
  EXPECT_EQ(LoadKRString(1), QString());
  EXPECT_EQ(LoadKRErrorText(40275),
            QStringLiteral("連携フォルダが設定されていません。\n\nシステム管理者にお問い合わせください。"));
}

TEST(StringTable, ParserTable) {
  std::map<int, QString> table;
  QString error;
  // The C++ literal doubles each backslash. Id 10 covers the three known escapes, an unknown one
  // that keeps its backslash, and a CRLF ending; id 11 has nothing after its tab and is stored as
  // an empty text.
  EXPECT_TRUE(mv::ParseStringTable("# comment\n\n10\ta\\nb\\tc\\\\d\\x\r\n11\t\n", &table, &error));
  EXPECT_EQ(table.at(10), QStringLiteral("a\nb\tc\\d\\x"));
  EXPECT_EQ(table.at(11), QString());
  table.clear();
  EXPECT_FALSE(mv::ParseStringTable("12\tok\nnot a line\n13\talso\n", &table, &error));
  EXPECT_EQ(error, QStringLiteral("line 2: not \"<id><TAB><text>\""));
  EXPECT_EQ(table.size(), 2u);  // the rest is still read
}

TEST(StringTable, BundleOverlaysPerIdAndFailuresAreReported) {
  QString error;
  ASSERT_TRUE(mv::LoadLanguageBundle(QStringLiteral(MV_TEST_BUNDLE), &error)) << error.toStdString();
  EXPECT_EQ(LoadKRString(40241), QStringLiteral("Please contact the system administrator."));
  EXPECT_EQ(LoadKRString(40362), QStringLiteral("Retrying in %d seconds."));
  // Not in the bundle: the Japanese text.
  EXPECT_EQ(LoadKRString(40275), QStringLiteral("連携フォルダが設定されていません。"));
  // Without this the last Japanese check would still see the English overlay.
  mv::ClearLanguageBundle();
  EXPECT_EQ(LoadKRString(40241), QStringLiteral("システム管理者にお問い合わせください。"));

  QTemporaryDir dir;
  const QString notABundle = dir.path() + QStringLiteral("/Miravel_Eng.rcc");
  shelltest::WriteBytes(notABundle, "this is no resource file");
  EXPECT_FALSE(mv::LoadLanguageBundle(notABundle, &error));
  EXPECT_FALSE(error.isEmpty());
  // The directory holds only the Eng file, so this load stops at the file check and the error
  // carries the path.
  EXPECT_FALSE(mv::LoadLanguageBundle(mv::LanguageBundlePath(dir.path(), QStringLiteral("Kor")), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("Miravel_Kor.rcc")));
  EXPECT_EQ(LoadKRString(40241), QStringLiteral("システム管理者にお問い合わせください。"));
  EXPECT_EQ(mv::LanguageBundleFailureText(QStringLiteral("Eng")),
            QStringLiteral("Fail to load Eng Resource File. \nPlease contact system administrator."));
}

}  // namespace

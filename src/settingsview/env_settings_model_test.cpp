/*
 * Drives the settings model without widgets. A test builds a settings store, lets UpdateDisp turn
 * it into the values a screen would show, edits those values as a user would, and passes them to
 * ValidateAndGetValues, which either reports a broken rule or writes the store. Two table tests
 * run their cases from a filled store and from a default one. The remaining tests look at values
 * the controls cannot express, at link settings given on the command line, at the list of child
 * terminals and at the plain path from store to display.
 */
#include "settingsview/env_settings_model.h"

#include "settingsview/env_settings_ids.h"

#include "foundation/settings.h"
#include "platform/ini_file.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace mv::env;

// Every key the store writes, "SECTION/KEY=value", to tell whether a store
// changed at all.
QStringList Dump(const CKRSettings& s) {
  // The store is compared as the text its own WriteAll produces, so a changed key shows up even
  // when no test names it. Two dumps are equal only when the sections, the keys, their order and
  // their values agree.
  mv::IniFile ini{QString()};
  s.WriteAll(ini);
  QStringList lines;
  for (const QString& section : ini.sections()) {
    for (const QString& key : ini.keys(section)) lines << section + "/" + key + "=" + ini.readString(section, key);
  }
  return lines;
}

// A store that passes every rule: a parent with the head-office link off.
std::unique_ptr<CKRSettings> ValidStore() {
  auto s = std::make_unique<CKRSettings>(0);
  s->TERMINAL_CODE = "00001";
  s->IS_PARENT = 1;
  s->IS_BACKUP = 0;
  s->LINK_POS = 0;
  s->LINK_TYPE = kLinkTypeNone;
  // These two satisfy the tax rules: a rate of 8 lies inside the accepted range, whose limits are
  // 0 and 100.
  s->TAX_TYPE = 1;
  s->TAX_RATE = 8;
  s->PROVIDE_SERVICE_TYPE = 0;
  return s;
}

// A fresh terminal's store: every key at its default, no LINK_TYPE at all.
std::unique_ptr<CKRSettings> DefaultStore() { return std::make_unique<CKRSettings>(0); }

// Every rule and every accepted value holds from both starting points.
struct Start {
  const char* name;
  // A function rather than a finished store, because a case may write to its store; each case
  // calls it again and begins with a fresh one.
  std::unique_ptr<CKRSettings> (*make)();
};
const Start kStarts[] = {{"valid store", ValidStore}, {"default store", DefaultStore}};

// One broken input. The edit is applied to freshly displayed values, and the other members are
// what EnvCheck must report: the rule number, the group to open, the message and the control that
// gets the focus.
struct RuleCase {
  const char* name;
  std::function<void(EnvValues&)> edit;
  int rule;
  int group;
  QString message;
  int focus;
};

// Rules are tried in ascending order and the first failure is reported, as the last case shows:
// with both the terminal code and the tax rate empty, the answer is rule 1 and not rule 5. An edit
// for a later rule therefore has to fill in what the earlier ones want, such as the account path
// in the case for rule 4.
TEST(EnvSettingsModel, EachRuleShowsItsGroupMessageAndFieldAndStoresNothing) {
  const std::vector<RuleCase> cases = {
      {"empty terminal code", [](EnvValues& v) { v.terminalCode.clear(); }, 1, GROUP_TM,
       "端末コードを入力してください。", IDC_ENV_TERMINAL_CODE},
      {"backup at start without folder", [](EnvValues& v) { v.backupAtStart = 1; v.backupPath.clear(); }, 2,
       GROUP_TM, "バックアップフォルダを入力してください。", IDC_ENV_BACKUP_PATH},
      {"link at start alone needs the account folder",
       [](EnvValues& v) { v.linkAtStart = 1; v.accountPath.clear(); }, 3, GROUP_POS,
       "会計データフォルダを入力してください。", IDC_ENV_ACCOUNT_PATH},
      {"TEC-FSC-XML without link folder",
       [](EnvValues& v) { v.linkTypeIndex = 2; v.accountPath = "/acc"; v.linkPath.clear(); }, 4, GROUP_POS,
       "連携フォルダを入力してください。", IDC_ENV_LINK_PATH},
      {"empty tax rate", [](EnvValues& v) { v.taxRate.clear(); }, 5, GROUP_TAX, "税率を入力シてください。",
       IDC_ENV_TAX_RATE},
      {"letters only", [](EnvValues& v) { v.taxRate = "abc"; }, 6, GROUP_TAX, "税率を正しく入力してください。",
       IDC_ENV_TAX_RATE},
      {"not a finite number", [](EnvValues& v) { v.taxRate = "nan"; }, 6, GROUP_TAX,
       "税率を正しく入力してください。", IDC_ENV_TAX_RATE},
      {"below zero", [](EnvValues& v) { v.taxRate = "-1"; }, 7, GROUP_TAX, "税率は 0 以上で入力してください。",
       IDC_ENV_TAX_RATE},
      {"above a hundred", [](EnvValues& v) { v.taxRate = "100.5"; }, 8, GROUP_TAX,
       "税率は 100 以下で入力してください。", IDC_ENV_TAX_RATE},
      {"head office without company code",
       [](EnvValues& v) { v.provideLinkIndex = 1; v.providePassword = "p"; v.url = "http://h/"; }, 9, GROUP_PROVIDE,
       "企業コードを入力してください。", IDC_ENV_CORP_CODE},
      {"head office without password",
       [](EnvValues& v) { v.provideLinkIndex = 1; v.corpCode = "C"; v.url = "http://h/"; }, 10, GROUP_PROVIDE,
       "パスワードを入力してください。", IDC_ENV_PROVIDE_PASSWORD},
      {"head office without address",
       [](EnvValues& v) { v.provideLinkIndex = 1; v.corpCode = "C"; v.providePassword = "p"; v.url.clear(); }, 11,
       GROUP_PROVIDE, "URLを入力してください。", IDC_ENV_URL},
      {"the first failing rule wins", [](EnvValues& v) { v.terminalCode.clear(); v.taxRate.clear(); }, 1, GROUP_TM,
       "端末コードを入力してください。", IDC_ENV_TERMINAL_CODE},
  };
  for (const Start& start : kStarts) {
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(std::string(start.name) + ": " + c.name);
    auto s = start.make();
    EnvSettingsModel model;
    EnvValues v = model.UpdateDisp(*s, 0);
    v.children.SetCount(2);  // a change that would show if anything were stored
    c.edit(v);
    // Taken after UpdateDisp and just before the check, so a difference afterwards can come only
    // from ValidateAndGetValues. The changed child count would be such a difference if a refused
    // save stored part of the values.
    const QStringList before = Dump(*s);
    const EnvCheck check = model.ValidateAndGetValues(v, *s);
    EXPECT_EQ(check.rule, c.rule);
    EXPECT_EQ(check.group, c.group);
    EXPECT_EQ(check.message, c.message);
    EXPECT_EQ(check.focusId, c.focus);
    EXPECT_EQ(Dump(*s), before);
  }
  }
}

// One accepted input. The edit changes the displayed values, and expect then reads the store that
// the save has written.
struct AcceptCase {
  const char* name;
  std::function<void(EnvValues&)> edit;
  std::function<void(const CKRSettings&)> expect;
};

TEST(EnvSettingsModel, AcceptedValuesAreStoredAsTheScreenMeansThem) {
  const std::vector<AcceptCase> cases = {
      {"STANDARD may leave the link folder empty",
       [](EnvValues& v) { v.linkTypeIndex = 1; v.linkPath.clear(); v.accountPath = "/acc"; v.linkAtStart = 1; },
       [](const CKRSettings& s) {
         EXPECT_EQ(s.LINK_TYPE, "STANDARD");
         // Two bits together: 0x01 for a link that is on and 0x10 for linkAtStart. With the check
         // box off the same type and folder give 0x01, as the command-line test below shows.
         EXPECT_EQ(s.LINK_POS, 0x11);
       }},
      {"English none entry is stored as the Japanese name",
       [](EnvValues& v) { v.linkTypeEntries[0] = "None"; v.linkTypeIndex = 0; },
       [](const CKRSettings& s) {
         // The store keeps one name for no link in both languages, so a store saved under the
         // English screen reads the same under the Japanese one.
         EXPECT_EQ(s.LINK_TYPE, kLinkTypeNone);
         EXPECT_EQ(s.LINK_POS, 0);
       }},
      {"a readable prefix of the tax rate", [](EnvValues& v) { v.taxRate = "10abc"; },
       [](const CKRSettings& s) { EXPECT_DOUBLE_EQ(s.TAX_RATE, 10.0); }},
      {"blanks, sign and a percent sign", [](EnvValues& v) { v.taxRate = "  +8.5%"; },
       [](const CKRSettings& s) { EXPECT_DOUBLE_EQ(s.TAX_RATE, 8.5); }},
      {"the limits themselves", [](EnvValues& v) { v.taxRate = "100"; },
       [](const CKRSettings& s) { EXPECT_DOUBLE_EQ(s.TAX_RATE, 100.0); }},
      {"a child may leave the head-office fields empty",
       [](EnvValues& v) { v.parent = 0; v.child = 1; v.provideLinkIndex = 1; },
       [](const CKRSettings& s) {
         EXPECT_EQ(s.IS_PARENT, 0);
         EXPECT_EQ(s.PROVIDE_SERVICE_TYPE, 0x1);
       }},
      {"backup bits and head-office bits are built anew",
       [](EnvValues& v) {
         v.backupAtStart = 0;
         v.backupAtExit = 1;
         v.backupPath = "/b";
         v.provideAtStart = 1;
         v.provideRegistIndex = 1;
       },
       [](const CKRSettings& s) {
         // Bit 1 is the backup at start and bit 2 the backup at exit. Start is off and exit is on
         // here, which gives 2; the display test reads 3 as both.
         EXPECT_EQ(s.IS_BACKUP, 2);
         // The start check box and the second registration entry contribute 0x30 between them. The
         // low bit belongs to provideLinkIndex and stays clear, since this edit does not choose a
         // link.
         EXPECT_EQ(s.PROVIDE_SERVICE_TYPE, 0x30);
       }},
      {"no rounding radio stores 0 and the tax radios map to their types",
       [](EnvValues& v) { v.taxRoundType = -1; v.taxItemRoundType = 2; v.taxType = 3; },
       [](const CKRSettings& s) {
         EXPECT_EQ(s.TAX_ROUND_TYPE, 0);
         EXPECT_EQ(s.TAX_ITEM_ROUND_TYPE, 2);
         EXPECT_EQ(s.TAX_TYPE, 3);
       }},
  };
  for (const Start& start : kStarts) {
  for (const AcceptCase& c : cases) {
    SCOPED_TRACE(std::string(start.name) + ": " + c.name);
    auto s = start.make();
    EnvSettingsModel model;
    EnvValues v = model.UpdateDisp(*s, 0);
    c.edit(v);
    const EnvCheck check = model.ValidateAndGetValues(v, *s);
    // A refused edit ends the whole test here, because expect would otherwise judge a store that
    // was never written.
    ASSERT_TRUE(check.ok()) << check.message.toStdString();
    c.expect(*s);
  }
  }
}

// A terminal whose store names no link type (every fresh install), or one
// the system does not know, shows "連携しない" and saves as no link: the
// account folder is not asked for, and a folder typed anyway does not turn
// the link on.
TEST(EnvSettingsModel, AnEmptyOrUnknownStoredLinkTypeIsNoLink) {
  struct Case {
    const char* name;
    QString stored;
    std::function<void(EnvValues&)> edit;
  };
  const auto untouched = [](EnvValues&) {};
  const auto noneAgain = [](EnvValues& v) { v.linkTypeIndex = 0; };
  const auto accountTyped = [](EnvValues& v) { v.accountPath = "/acc"; };
  // The three edits are leaving the screen alone, choosing the none entry again, and typing an
  // account folder. Each must end in the same stored result.
  const std::vector<Case> cases = {
      {"no type, untouched", QString(), untouched},
      {"no type, none chosen again", QString(), noneAgain},
      {"no type, account folder typed", QString(), accountTyped},
      {"unknown type, untouched", "FOO", untouched},
      {"unknown type, account folder typed", "FOO", accountTyped},
      {"English none text stored", "None", untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = DefaultStore();
    s->LINK_TYPE = c.stored;
    s->LINK_POS = 0x01;  // what an earlier save of the fault left behind
    EnvSettingsModel model;
    EnvValues v = model.UpdateDisp(*s, 0);
    EXPECT_EQ(v.linkTypeIndex, 0);
    // The list is exactly the offered one: neither "FOO" nor the English none text is added to it,
    // unlike the known types in LinkTypesTheComboDoesNotOfferAreKept.
    EXPECT_EQ(v.linkTypeEntries, LinkTypeEntries(0));
    c.edit(v);
    const EnvCheck check = model.ValidateAndGetValues(v, *s);
    ASSERT_TRUE(check.ok()) << check.message.toStdString();
    EXPECT_EQ(s->LINK_TYPE, kLinkTypeNone);
    // Only the low bit is examined. It was set before the save, so the save itself has to clear
    // it.
    EXPECT_EQ(s->LINK_POS & 0x01, 0);
  }
}

// A stored value without an entry in its combo is shown as entry 0 and saved as that entry's
// value. A wallpaper time of 120000 becomes 0, and a customer display type of 5 becomes 2, the
// type behind entry 0. Tax type 0 is different: it means that no radio is checked, and it survives
// the round trip.
TEST(EnvSettingsModel, RoundTripsNormaliseWhatTheCombosCannotShow) {
  auto s = ValidStore();
  s->SUB_WINDOW_WAIT_WALLPAPER_TIME = 120000;
  s->CUSTOMER_DISPLAY_TYPE = 5;
  s->TAX_TYPE = 0;
  s->TAX_RATE = 8;
  s->SHOW_NAME = 5;  // an untouched check box writes back what it loaded
  EnvSettingsModel model;
  const EnvValues v = model.UpdateDisp(*s, 0);
  EXPECT_EQ(v.wallpaperTimeIndex, 0);
  EXPECT_EQ(v.customerDisplayIndex, 0);
  EXPECT_EQ(v.taxType, 0);
  EXPECT_EQ(v.taxRate, "8.00");
  ASSERT_TRUE(model.ValidateAndGetValues(v, *s).ok());
  EXPECT_EQ(s->SUB_WINDOW_WAIT_WALLPAPER_TIME, 0);
  EXPECT_EQ(s->CUSTOMER_DISPLAY_TYPE, 2);
  EXPECT_EQ(s->TAX_TYPE, 0);
  EXPECT_DOUBLE_EQ(s->TAX_RATE, 8.0);
  EXPECT_EQ(s->SHOW_NAME, 5);

  // The other entries map both ways.
  for (int type : {0, 1, 2}) EXPECT_EQ(CustomerDisplayTypeOfIndex(CustomerDisplayIndexOf(type)), type);
  // Converting to an index and back must return the same time for the four offered values. The
  // second argument is the value to keep when nothing is selected; -1 is none of the four, so a
  // wrong fall back to it would show.
  for (int ms : {0, 60000, 300000, 1800000}) EXPECT_EQ(WallpaperTimeOfIndex(WallpaperTimeIndexOf(ms), -1), ms);
  EXPECT_EQ(WallpaperTimeOfIndex(-1, 777), 777);  // no selection keeps the stored value
  EXPECT_EQ(CustomerDisplayTypeOfIndex(-1), 2);
}

// German writes the decimal point as a comma, so code that followed the default locale would
// format 8 as "8,00" and read "8,5" as 8.5.
TEST(EnvSettingsModel, TaxRateIgnoresTheLocale) {
  // A default-constructed QLocale copies the current default. That default is shared by the whole
  // process, so it is put back at the end to keep later tests unaffected.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(FormatTaxRate(8), "8.00");
  EXPECT_EQ(ReadTaxRate("8,5"), 8.0);  // the comma ends the number
  EXPECT_EQ(ReadTaxRate("8.5"), 8.5);
  EXPECT_FALSE(ReadTaxRate("").has_value());
  // Infinity gives no value at all, so it counts as unreadable text instead of reaching the range
  // rules.
  EXPECT_FALSE(ReadTaxRate("inf").has_value());
  QLocale::setDefault(saved);
}

TEST(EnvSettingsModel, LinkTypesTheComboDoesNotOfferAreKept) {
  for (const QString type : {"MVPOS", "VINX", "TEC-SW"}) {
    SCOPED_TRACE(type.toStdString());
    auto s = ValidStore();
    s->LINK_TYPE = type;
    s->LINK_POS = 0x01;
    s->ACCOUNT_PATH = "/acc";
    EnvSettingsModel model;
    EnvValues v = model.UpdateDisp(*s, 0);
    // Three offered entries plus the stored type, which is appended last and selected. The offered
    // entries keep their indexes that way, and index 0 still means no link below.
    ASSERT_EQ(v.linkTypeEntries.size(), 4);
    EXPECT_EQ(v.linkTypeEntries.last(), type);
    EXPECT_EQ(v.LinkTypeText(), type);
    ASSERT_TRUE(model.ValidateAndGetValues(v, *s).ok());
    EXPECT_EQ(s->LINK_TYPE, type);
    EXPECT_EQ(s->LINK_POS, 0x01);

    // Choosing an offered entry acts as usual.
    v.linkTypeIndex = 0;
    ASSERT_TRUE(model.ValidateAndGetValues(v, *s).ok());
    EXPECT_EQ(s->LINK_TYPE, kLinkTypeNone);
    EXPECT_EQ(s->LINK_POS, 0);
  }
}

// Values from the command line take precedence on the screen, yet saving an untouched screen must
// leave the stored ones alone. The test therefore gives the store and the command line different
// types, folders and flags, so that a mix-up is visible in each.
TEST(EnvSettingsModel, CommandLineLinkIsShownButNeverSaved) {
  auto s = ValidStore();
  s->LINK_TYPE = "STANDARD";
  s->LINK_PATH = "/stored/link";
  s->LINK_POS = 0x01;
  s->ACCOUNT_PATH = "/acc";
  s->m_nCmdLinkFlags = 0x21 | 0x10;
  s->SetCmdLinkType("TEC-FSC-XML");
  s->SetCmdLinkPath("/cmd/link");
  EnvSettingsModel model;
  EnvValues v = model.UpdateDisp(*s, 0);
  EXPECT_EQ(v.LinkTypeText(), "TEC-FSC-XML");
  EXPECT_EQ(v.linkPath, "/cmd/link");
  EXPECT_EQ(v.linkAtStart, 1);
  EXPECT_EQ(v.linkWait, 1);

  // Untouched: the stored values stay.
  ASSERT_TRUE(model.ValidateAndGetValues(v, *s).ok());
  EXPECT_EQ(s->LINK_TYPE, "STANDARD");
  EXPECT_EQ(s->LINK_PATH, "/stored/link");
  EXPECT_EQ(s->LINK_POS, 0x01);

  // Changed controls are saved.
  v.linkPath = "/typed";
  v.linkAtStart = 0;
  v.linkWait = 0;
  // Entry 1 is STANDARD, entry 2 is TEC-FSC-XML.
  v.linkTypeIndex = 1;
  ASSERT_TRUE(model.ValidateAndGetValues(v, *s).ok());
  EXPECT_EQ(s->LINK_TYPE, "STANDARD");
  EXPECT_EQ(s->LINK_PATH, "/typed");
  EXPECT_EQ(s->LINK_POS, 0x01);
  v.linkAtStart = 1;
  v.linkTypeIndex = 2;
  ASSERT_TRUE(model.ValidateAndGetValues(v, *s).ok());
  // Entry 2 has the same text as the type from the command line. It is stored this time, after
  // entry 1 was chosen and saved in between.
  EXPECT_EQ(s->LINK_TYPE, "TEC-FSC-XML");
  EXPECT_EQ(s->LINK_POS, 0x11);
}

TEST(EnvSettingsModel, EachChildKeepsItsOwnSyncDate) {
  auto s = ValidStore();
  s->CHILD_COUNT = 3;
  s->CHILD_TERMINAL_CODE = {"2", "3", "4"};
  s->CHILD_PATH = {"/c2", "/c3", "/c4"};
  s->CHILD_USER = {"", "", ""};
  s->CHILD_PASSWORD = {"", "", ""};
  s->CHILD_SYNC_TYPE = {7, 7, 7};
  s->CHILD_LOCAL_PATH = {"", "", ""};
  // One date for three children: the list may be shorter than the child count, and the save fills
  // the missing places with empty dates.
  s->CHILD_LAST_RECOG_SYNC_DATE = {"20240301-100000"};
  EnvSettingsModel model;
  EnvValues v = model.UpdateDisp(*s, 0);
  ASSERT_TRUE(model.ValidateAndGetValues(v, *s).ok());
  EXPECT_EQ(s->CHILD_LAST_RECOG_SYNC_DATE, (QStringList{"20240301-100000", "", ""}));

  // The dialog deletes the first child and adds one: the dates follow.
  s->CHILD_LAST_RECOG_SYNC_DATE = {"d2", "d3", "d4"};
  v = model.UpdateDisp(*s, 0);
  // Deleting index 0 removes code 2 together with its date d2, so d3 and d4 move up with codes 3
  // and 4. The added child gets code 5 and starts without a date; matching dates by position alone
  // would hand it d4.
  v.children.Delete(0);
  v.children.Add("/local");
  ASSERT_TRUE(model.ValidateAndGetValues(v, *s).ok());
  EXPECT_EQ(s->CHILD_COUNT, 3);
  EXPECT_EQ(s->CHILD_TERMINAL_CODE, (QStringList{"3", "4", "5"}));
  EXPECT_EQ(s->CHILD_LAST_RECOG_SYNC_DATE, (QStringList{"d3", "d4", ""}));
}

TEST(EnvSettingsModel, DisplayFollowsTheStore) {
  auto s = ValidStore();
  s->IS_PARENT = 0;
  s->IS_BACKUP = 3;
  s->SHOW_CLOSE_BUTTON = 0;
  s->TAX_ROUND_TYPE = 1;
  // A rounding type of 7 has no radio button, so it is displayed as -1, meaning none checked.
  s->TAX_ITEM_ROUND_TYPE = 7;
  s->PROVIDE_SERVICE_TYPE = 0x31;
  EnvSettingsModel model;
  const EnvValues v = model.UpdateDisp(*s, 1);
  EXPECT_EQ(v.parent, 0);
  EXPECT_EQ(v.child, 1);
  EXPECT_EQ(v.backupAtStart, 1);
  EXPECT_EQ(v.backupAtExit, 1);
  EXPECT_EQ(v.showClose, 0);
  EXPECT_EQ(v.showShutdown, 1);
  EXPECT_EQ(v.taxRoundType, 1);
  EXPECT_EQ(v.taxItemRoundType, -1);
  EXPECT_EQ(v.provideLinkIndex, 1);
  EXPECT_EQ(v.provideAtStart, 1);
  EXPECT_EQ(v.provideRegistIndex, 1);
  EXPECT_EQ(v.LinkTypeText(), "None");  // the English none entry
  EXPECT_EQ(v.linkTypeEntries, (QStringList{"None", "STANDARD", "TEC-FSC-XML"}));
}

}  // namespace

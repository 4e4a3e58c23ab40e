/*
 * Checks what the POS settings dialog shows for given settings, and that it neither takes input
 * nor changes the ini file. Two helpers find the controls by their numeric object names and read
 * the address boxes and the checked terminal from them. The main test saves settings, shows the
 * dialog, clicks OK and compares the file's bytes before and after; the other runs without
 * settings.
 */
#include "poslink/ui/dlg_setting_pos.h"

#include "poslink/poslink_test_support.h"

#include "shell/ui/ui_test_support.h"

#include "foundation/settings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QStringList AddressShown(const CDlgSettingPos& dialog, int firstId) {
  QStringList texts;
  for (int id = firstId; id < firstId + 4; ++id) {
    const auto* box = dialog.findChild<QLineEdit*>(QString::number(id));
    texts << (box != nullptr ? box->text() : QStringLiteral("<none>"));
  }
  return texts;
}

int CheckedTerminal(const CDlgSettingPos& dialog) {
  int checked = 0;
  for (size_t i = 0; i < IDC_SETTING_POS_TERMINAL.size(); ++i) {
    const auto* radio = dialog.findChild<QRadioButton*>(QString::number(IDC_SETTING_POS_TERMINAL[i]));
    // Returns 0 when no button is checked, the terminal number for exactly one, and -1 for
    // several; once at -1 it stays there.
    if (radio != nullptr && radio->isChecked()) checked = checked == 0 ? static_cast<int>(i) + 1 : -1;
  }
  return checked;
}

// The settings' terminal number and hosts are shown, nothing can be edited,
// and OK leaves "Miravel.ini" as it was.
TEST(SettingPosDialog, ShowsWhatTheSettingsGiveAndStoresNothing) {
  mv::TestApp();
  poslink_test::DataRoot root;
  const struct {
    const char* terminal;
    const char* account;
    const char* link;
    int shownTerminal;
    QStringList accountShown;
    QStringList linkShown;
  } cases[] = {
      {"3", R"(\\192.0.2.20\x)", R"(D:\pos)", 3, {"192", "0", "2", "20"}, {"0", "0", "0", "0"}},
      {"7", R"(\\posserver\x)", R"(\\198.51.100.4\link)", 5, {"0", "0", "0", "0"}, {"198", "51", "100", "4"}},
      {"A01", R"(\\999.1.1.1\x)", "", 1, {"0", "0", "0", "0"}, {"0", "0", "0", "0"}},
  };
  for (const auto& c : cases) {
    CKRSettings settings(0);
    settings.TERMINAL_CODE = QString::fromUtf8(c.terminal);
    settings.ACCOUNT_PATH = QString::fromUtf8(c.account);
    settings.LINK_PATH = QString::fromUtf8(c.link);
    settings.LINK_TYPE = QStringLiteral("TEC-FSC-XML");
    // Saved first so that the file exists and its bytes can be compared after OK.
    ASSERT_TRUE(settings.Save());
    const QByteArray before = poslink_test::readBytes(settings.GetIniPath());

    CDlgSettingPos dialog;
    dialog.SetIniFile(&settings);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("POS連携設定"));
    EXPECT_EQ(CheckedTerminal(dialog), c.shownTerminal) << c.terminal;
    EXPECT_EQ(AddressShown(dialog, IDC_SETTING_POS_ACCOUNT_IP), c.accountShown) << c.account;
    EXPECT_EQ(AddressShown(dialog, IDC_SETTING_POS_LINK_IP), c.linkShown) << c.link;
    const auto* linkType = dialog.findChild<QComboBox*>(QString::number(IDC_SETTING_POS_LINK_TYPE));
    ASSERT_NE(linkType, nullptr);
    EXPECT_EQ(linkType->count(), 1);
    EXPECT_EQ(linkType->currentText(), QStringLiteral("TEC-FSC-XML"));

    // Only OK and Cancel take input.
    QStringList enabled;
    for (const QWidget* w : dialog.findChildren<QWidget*>()) {
      bool isId = false;
      // Only controls with a number as object name count; this skips the labels, the group box and
      // Qt's inner widgets, some of which stay enabled.
      w->objectName().toInt(&isId);
      if (isId && w->isEnabled()) enabled << w->objectName();
    }
    // Sorted so that the comparison does not depend on the order in which the children were
    // created.
    enabled.sort();
    EXPECT_EQ(enabled, (QStringList{"1", "2"}));

    // OK is clicked rather than Cancel because it is the button from which one would expect the
    // settings to be stored.
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(poslink_test::readBytes(settings.GetIniPath()), before);
  }
}

TEST(SettingPosDialog, WithoutSettingsShowsTheFirstTerminalAndZeros) {
  mv::TestApp();
  CDlgSettingPos dialog;
  dialog.SetIniFile(nullptr);
  EXPECT_EQ(CheckedTerminal(dialog), 1);
  EXPECT_EQ(AddressShown(dialog, IDC_SETTING_POS_LINK_IP), (QStringList{"0", "0", "0", "0"}));
  // With no settings there is no link type, so the list has no entry, not an empty one.
  EXPECT_EQ(dialog.findChild<QComboBox*>(QString::number(IDC_SETTING_POS_LINK_TYPE))->count(), 0);
}

}  // namespace

// The environment settings screen as the frame makes it, offscreen at
// 1024 x 768: its controls, entering and leaving, taps, back and save, the
// wallpaper, the link type and the head-office buttons.

#include "settingsview/environment_setting_view.h"

#include "settingsview/env_settings_ids.h"

#include "maintenance/maintenance_test_support.h"

#include "housekeeping/test_support.h"
#include "shell/ui/checkout_dialogs.h"
#include "shell/ui/frame_fonts_test_support.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/kr_edit.h"

#include "foundation/kr_utility.h"
#include "platform/ini_file.h"
#include "shell/string_table.h"
#include "testsupport/head_office_stub.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace mv::maint::test {
namespace {

using namespace mv::env;

// Fixture for the screen's tests. It stores a known baseline, makes the screen on the first
// Open(), and drives it by command ids. What the screen did is read back from its controls, the
// settings object, the settings file's bytes and the recorded message boxes.
class EnvViewTest : public ScreensFixture {
 protected:
  void SetUp() override {
    CKREnvironmentSettingView::ResetHooks();
    S().TERMINAL_CODE = "00001";
    S().IS_PARENT = 1;
    S().TAX_RATE = 8;
    S().LINK_TYPE = kLinkTypeNone;
    S().LINK_POS = 0;
    // The baseline must be in the file as well as in memory, because tests compare the file's
    // bytes before and after an action.
    ASSERT_TRUE(S().Save());
  }
  // The hooks are static, so a dialog replaced by one test would otherwise still be in place for
  // the next.
  void TearDown() override { CKREnvironmentSettingView::ResetHooks(); }

  // Makes the screen once and enters it on each call. Entering reads the settings again, even when
  // the screen is already the current one; tests change S() and call Open() again to see the new
  // values in the controls.
  CKREnvironmentSettingView* Open() {
    if (view == nullptr) view = Make<CKREnvironmentSettingView>(KR_VIEW_ENVIRONMENT_SETTING);
    nav.Switch(KR_VIEW_ENVIRONMENT_SETTING);
    return view;
  }
  template <class T>
  T* C(int id) const {
    // Get() casts dynamically, so null means either an unknown id or a control of another class.
    // The failure is recorded with the id, since the line reported is this one and not the
    // caller's.
    T* control = view->Get<T>(id);
    EXPECT_NE(control, nullptr) << id;
    return control;
  }
  // Sends the command straight to the screen, without a mouse event or a hit test. A button of a
  // hidden group therefore answers too, and the call returns once the handler is done.
  void Tap(int id) { view->OnCommand(id, 0); }
  QByteArray Ini() const { return shelltest::ReadBytes(terminal->settings->GetIniPath()); }
  // Tests recognise a picture by its width, so each one written here gets a size of its own. The
  // folder is made first because QImage::save does not create it. The function returns void
  // because ASSERT_TRUE needs that.
  static void WritePicture(const QString& path, int w, int h) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(path, "JPG"));
  }
  // Queues the answer for the next file dialog, so it has to come before the tap that opens it.
  // With nothing queued the dialog counts as cancelled.
  void Choose(const QString& path) { terminal->files.QueueSelection({path}); }

  CKREnvironmentSettingView* view = nullptr;
};

TEST_F(EnvViewTest, CreatesEveryControlWithItsIdMaskedPasswordsAndDefaultPictureSizes) {
  Open();
  // The count is the size of the map from id to control, in which two controls under one id would
  // count once. Adding or removing a control means changing this number.
  EXPECT_EQ(view->ControlCount(), 118);
  for (int id : {1040, 1039, 1032, 1293, 1181, 1199, 1206, 1229, 1246, 1253, 1286, 1292, 1295}) {
    QWidget* w = view->Widget(id);
    ASSERT_NE(w, nullptr) << id;
    EXPECT_EQ(w->objectName(), QString::number(id));
  }
  for (int id : {1206, 1225, 1232, 1289}) EXPECT_EQ(C<CKREdit>(id)->echoMode(), QLineEdit::Password) << id;
  EXPECT_EQ(C<CKREdit>(1290)->echoMode(), QLineEdit::Normal);
  CKREdit* code = C<CKREdit>(IDC_ENV_TERMINAL_CODE);
  EXPECT_EQ(code->maxLength(), 5);
  // Entering has already put the five characters 00001 here, and a full edit would take no keys.
  // Of the keys typed next, 'a' is refused, 1 to 5 fill the edit and 6 finds no room.
  code->clear();
  QTest::keyClicks(code, "12a3456");
  EXPECT_EQ(code->text(), "12345");  // digits only, five at most
  EXPECT_EQ(C<CKREdit>(IDC_ENV_TAX_RATE)->maxLength(), 10);

  // No picture files: the default sizes at scale 1.
  EXPECT_EQ(view->ButtonSize(PIC_BACK), QSize(160, 60));
  EXPECT_EQ(view->ButtonSize(PIC_OPEN_IMAGE), QSize(240, 60));
  EXPECT_EQ(view->ButtonSize(PIC_ALL_PROVIDE), QSize(160, 120));
  // Without a picture file the image slot stays null while the button still has its default size;
  // the layout does not depend on installed pictures.
  EXPECT_EQ(C<CKRButton>(IDC_ENV_BACK)->m_pImage[0], nullptr);

  // Always hidden, yet filled from the store.
  for (int id : {1185, 1205, 1206, 1226, 1252, 1246}) EXPECT_FALSE(view->Widget(id)->isVisibleTo(view)) << id;
  EXPECT_EQ(C<CKRStatic>(1040)->GetWindowText(), "環境設定");
  EXPECT_EQ(C<CKRButton>(IDC_ENV_ALL_PROVIDE)->GetWindowText(), "本部の学習データを\n全て取り込む");
}

TEST_F(EnvViewTest, ACreationFailureShowsTheControlsText) {
  // The failure is set before the screen exists, as the id is looked at while controls are being
  // created. The screen is made by hand here because the test needs the result of OnCreate().
  CKREnvironmentSettingView::s_nFailCreateId = 1289;
  auto* screen = new CKREnvironmentSettingView(doc.get());
  EXPECT_FALSE(screen->OnCreate());
  // The destructor has to cope with a screen whose creation stopped part way.
  delete screen;
  // The id is static: left at 1289, it would make later screens in the same process fail as well.
  CKREnvironmentSettingView::s_nFailCreateId = 0;
  ASSERT_FALSE(Boxes().isEmpty());
  EXPECT_EQ(Boxes().back(), "do not create provide service password textbox.");
}

TEST_F(EnvViewTest, EveryEntryShowsTheTerminalGroupAndTheSameGroupDoesNothing) {
  Open();
  EXPECT_EQ(view->GetGroupIndex(), GROUP_TM);
  EXPECT_EQ(C<CKRButton>(IDC_ENV_GROUP_TM)->GetCheck(), 1);
  // isVisibleTo() asks whether the control would show if the view did, so the check holds even
  // though the test never shows the view.
  EXPECT_TRUE(C<CKREdit>(IDC_ENV_TERMINAL_CODE)->isVisibleTo(view));
  Tap(IDC_ENV_GROUP_TAX);
  EXPECT_EQ(view->GetGroupIndex(), GROUP_TAX);
  EXPECT_TRUE(C<CKREdit>(IDC_ENV_TAX_RATE)->isVisibleTo(view));
  EXPECT_FALSE(C<CKREdit>(IDC_ENV_TERMINAL_CODE)->isVisibleTo(view));

  // The same group button: no layout runs.
  CKREdit* rate = C<CKREdit>(IDC_ENV_TAX_RATE);
  // A geometry no layout would produce serves as a marker: if the second tap ran a layout, the
  // edit would be moved back to its place.
  rate->setGeometry(1, 1, 5, 5);
  Tap(IDC_ENV_GROUP_TAX);
  EXPECT_EQ(rate->geometry(), QRect(1, 1, 5, 5));

  // Leaves with the tax group still chosen, so that the next entry has something to reset.
  nav.Switch(KR_VIEW_MAINTENANCE);
  Open();
  EXPECT_EQ(view->GetGroupIndex(), GROUP_TM);
  EXPECT_EQ(C<CKRButton>(IDC_ENV_GROUP_TM)->GetCheck(), 1);
  EXPECT_EQ(C<CKRButton>(IDC_ENV_GROUP_TAX)->GetCheck(), 0);
}

TEST_F(EnvViewTest, EveryShownButtonOfEveryGroupTakesTheTapOnItsFace) {
  Open();
  for (int group : {IDC_ENV_GROUP_TM, IDC_ENV_GROUP_POS, IDC_ENV_GROUP_TAX, IDC_ENV_GROUP_DISP, IDC_ENV_GROUP_PROVIDE}) {
    SCOPED_TRACE(group);
    Tap(group);
    int shown = 0;
    // The controls carry no meta-object of their own: found as widgets.
    for (QWidget* widget : view->findChildren<QWidget*>()) {
      auto* button = dynamic_cast<CKRButton*>(widget);
      // Radio buttons and check boxes pass this cast too if they derive from CKRButton. Hidden
      // buttons and those two pixels or less in either direction have no face to tap and are
      // passed over.
      if (button == nullptr || !button->isVisibleTo(view) || button->width() <= 2 || button->height() <= 2) continue;
      ++shown;
      // Where Qt delivers a tap on the button's centre.
      EXPECT_EQ(view->childAt(button->mapTo(view, button->rect().center())), button)
          << "button " << button->GetDlgCtrlID() << " \"" << button->GetWindowText().toStdString() << "\" is covered";
    }
    // Keeps a group from passing merely because the loop found no button to test.
    EXPECT_GT(shown, 0);
  }
  EXPECT_EQ(view->childAt(C<CKRButton>(IDC_ENV_BACK)->geometry().center()), C<CKRButton>(IDC_ENV_BACK));
}

// The buttons draw their faces without installed pictures, at the real
// fonts: in every group, on the base screen and on a larger one, each
// caption fits inside its face (a fitted button narrower than its caption
// draws it smaller, never below the smallest font), and the parent label's
// text ends before the child setting button.
TEST_F(EnvViewTest, EveryCaptionFitsItsFaceAndTheParentLabelClearsTheChildSettingButton) {
  // Stands before Open() so that the real fonts are in place when the screen is made and measured.
  mv::test::FrameWithFonts fonts(S());
  Open();
  for (const QSize screen : {QSize(1024, 768), QSize(1600, 1200)}) {
    view->resize(screen);
    view->CalcLayout(screen.width(), screen.height());
    for (int group :
         {IDC_ENV_GROUP_TM, IDC_ENV_GROUP_POS, IDC_ENV_GROUP_TAX, IDC_ENV_GROUP_DISP, IDC_ENV_GROUP_PROVIDE}) {
      SCOPED_TRACE(testing::Message() << screen.width() << " group " << group);
      Tap(group);
      // Tapping the group that is already shown runs no layout. That happens for the terminal
      // group at the start of both rounds, so the layout for the new size is asked for explicitly.
      view->LayoutControls(screen.width(), screen.height());
      int shown = 0;
      for (QWidget* widget : view->findChildren<QWidget*>()) {
        auto* button = dynamic_cast<CKRButton*>(widget);
        // Radio buttons and check boxes are left out: their texts are separate labels, tied to
        // them by id.
        if (button == nullptr || dynamic_cast<CKRRadioButton*>(widget) != nullptr ||
            dynamic_cast<CKRCheckBox*>(widget) != nullptr || !button->isVisibleTo(view)) {
          continue;
        }
        ++shown;
        EXPECT_TRUE(mv::test::CaptionFits(*button)) << button->GetDlgCtrlID();
        EXPECT_GE(button->m_font.pixelSize(), S().FONT_SIZE_MIN) << button->GetDlgCtrlID();
      }
      EXPECT_GT(shown, 3);
    }
    Tap(IDC_ENV_GROUP_TM);
    auto* parent = C<CKRStatic>(1191);
    // The end of the text is measured from the label's left edge with its own font. The label's
    // width would not do, as it can differ from the width of its text.
    const int parentTextEnd = parent->x() + KRMeasureText(parent->GetWindowText(), parent->m_font).width();
    EXPECT_LT(parentTextEnd, C<CKRButton>(IDC_ENV_CHILD_SETTING)->x()) << screen.width();
  }
}

TEST_F(EnvViewTest, LabelTapsActOnTheirControlAndTheChildHidesTheHeadOfficeGroup) {
  Open();
  EXPECT_TRUE(C<CKRButton>(IDC_ENV_GROUP_PROVIDE)->isVisibleTo(view));
  // A label's id arrives as a command like a button's, and the screen passes it on to the radio
  // button or check box the label belongs to.
  Tap(1192);  // the child label
  EXPECT_EQ(C<CKRButton>(IDC_ENV_CHILD)->GetCheck(), 1);
  EXPECT_EQ(C<CKRButton>(IDC_ENV_PARENT)->GetCheck(), 0);
  EXPECT_FALSE(C<CKRButton>(IDC_ENV_GROUP_PROVIDE)->isVisibleTo(view));
  Tap(1191);  // the parent label
  EXPECT_TRUE(C<CKRButton>(IDC_ENV_GROUP_PROVIDE)->isVisibleTo(view));

  struct Case {
    int label;
    int control;
  };
  // Each pair is a label and its check box. The label's tap must flip the state and the box's own
  // tap must flip it back, so with 0 at the start the states run 0, 1, 0.
  for (const Case& c : {Case{1195, 1202}, Case{1234, 1247}, Case{1279, 1286}}) {
    const int before = C<CKRButton>(c.control)->GetCheck() != 0 ? 1 : 0;
    Tap(c.label);
    EXPECT_EQ(C<CKRButton>(c.control)->GetCheck(), 1 - before) << c.label;
    Tap(c.control);
    EXPECT_EQ(C<CKRButton>(c.control)->GetCheck(), before) << c.control;
  }
  Tap(1257);  // "外税(税表示)"
  EXPECT_EQ(C<CKRButton>(IDC_ENV_TAX_EXCLUDE)->GetCheck(), 1);
  EXPECT_EQ(C<CKRButton>(IDC_ENV_TAX_INCLUDE)->GetCheck(), 0);
}

TEST_F(EnvViewTest, BackLeavesTheFileAsItWasAndSaveWritesTheKeys) {
  Open();
  const QByteArray before = Ini();
  C<CKREdit>(IDC_ENV_TERMINAL_CODE)->setText("00042");
  C<CKREdit>(IDC_ENV_TAX_RATE)->setText("10");
  Tap(IDC_ENV_BACK);
  EXPECT_EQ(nav.switches.back(), KR_VIEW_MAINTENANCE);
  // Compares the whole file, so a change to any key would show, not just to the two that were
  // edited.
  EXPECT_EQ(Ini(), before);
  EXPECT_EQ(S().TERMINAL_CODE, "00001");
  Open();
  EXPECT_EQ(C<CKREdit>(IDC_ENV_TERMINAL_CODE)->text(), "00001");
  // The stored rate 8 comes back with two decimals. This also shows that the typed 10 was dropped
  // when the screen was left.
  EXPECT_EQ(C<CKREdit>(IDC_ENV_TAX_RATE)->text(), "8.00");

  // Saving from the display group shows that the save reads the controls of groups that are not on
  // view.
  Tap(IDC_ENV_GROUP_DISP);
  C<CKREdit>(IDC_ENV_TERMINAL_CODE)->setText("00042");
  // A number followed by letters is accepted and its leading part counts, so 10abc is stored as
  // 10. Text without a leading number is refused, as the failed-rule test shows with abc.
  C<CKREdit>(IDC_ENV_TAX_RATE)->setText("10abc");
  Tap(IDC_ENV_SAVE);
  EXPECT_EQ(Boxes().back(), "保存しました。");
  EXPECT_EQ(view->GetGroupIndex(), GROUP_DISP);  // the screen stays where it was
  const QString ini = S().GetIniPath();
  EXPECT_EQ(mv::IniFile::getString(ini, "DATA", "TERMINAL_CODE", {}), "00042");
  // Compared as a number, so the test does not fix how many decimals the file holds.
  EXPECT_DOUBLE_EQ(mv::IniFile::getString(ini, "MASTER", "TAX_RATE", {}).toDouble(), 10.0);
}

// A fresh terminal: the file names no link type. The screen shows no link,
// and a save goes through and stores it as such, with an account folder
// typed or not.
TEST_F(EnvViewTest, AFreshTerminalSavesWithoutALink) {
  for (const char* account : {"", "/acc"}) {
    SCOPED_TRACE(account);
    // Clearing the type and saving puts the file into the state of a terminal that has never named
    // a link. It is repeated on the second round because the first round's save has stored a type.
    S().LINK_TYPE.clear();
    S().LINK_POS = 0;
    ASSERT_TRUE(S().Save());
    Open();
    EXPECT_EQ(C<CKRComboBox>(IDC_ENV_LINK_TYPE)->currentText(), kLinkTypeNone);
    C<CKREdit>(IDC_ENV_ACCOUNT_PATH)->setText(QString::fromLatin1(account));
    Tap(IDC_ENV_SAVE);
    EXPECT_EQ(Boxes().back(), "保存しました。");
    const QString ini = S().GetIniPath();
    EXPECT_EQ(mv::IniFile::getString(ini, "POS", "LINK_TYPE", {}), kLinkTypeNone);
    // Bit 0x01 must be clear. The default of -1 has that bit set, so a missing key fails here
    // instead of passing for no link.
    EXPECT_EQ(mv::IniFile::getInt(ini, "POS", "LINK_POS", -1) & 0x01, 0);
  }
}

TEST_F(EnvViewTest, AFailedRuleShowsItsGroupSelectsTheTextAndWritesNothing) {
  Open();
  const QByteArray before = Ini();
  C<CKREdit>(IDC_ENV_TAX_RATE)->setText("abc");
  // A valid change in another group goes along with the bad tax rate. It must not reach the
  // settings either: the save takes all the values or none.
  C<CKREdit>(IDC_ENV_TERMINAL_CODE)->setText("00077");
  // The save is tapped from a group other than the one with the error, so that the switch to the
  // tax group is the screen's doing.
  Tap(IDC_ENV_GROUP_PROVIDE);
  Tap(IDC_ENV_SAVE);
  EXPECT_EQ(view->GetGroupIndex(), GROUP_TAX);
  EXPECT_EQ(Boxes().back(), "税率を正しく入力してください。");
  EXPECT_EQ(terminal->messages.shown.back().type, MB_OK | MB_ICONERROR);
  EXPECT_EQ(C<CKREdit>(IDC_ENV_TAX_RATE)->selectedText(), "abc");
  EXPECT_EQ(S().TERMINAL_CODE, "00001");
  EXPECT_EQ(Ini(), before);
}

TEST_F(EnvViewTest, FullScreenButtonTogglesTheFrameAndItsPictures) {
  // Two pictures of different sizes tell the sets apart.
  WritePicture(CKRUtility::GetModuleDir() + "/" + CKRUtility::GetButtonImageFile(PIC_FULL_SCREEN, 0), 100, 50);
  WritePicture(CKRUtility::GetModuleDir() + "/" + CKRUtility::GetButtonImageFile(PIC_NOT_FULL_SCREEN, 0), 90, 50);
  Open();
  CKRButton* full = C<CKRButton>(IDC_ENV_FULL_SCREEN);
  ASSERT_NE(full->m_pImage[0], nullptr);
  // The width tells which picture is loaded: 100 is the one for PIC_FULL_SCREEN, 90 the one for
  // PIC_NOT_FULL_SCREEN.
  EXPECT_EQ(full->m_pImage[0]->width(), 100);
  Tap(IDC_ENV_FULL_SCREEN);
  EXPECT_TRUE(frame.fullScreen);
  ASSERT_NE(full->m_pImage[0], nullptr);
  EXPECT_EQ(full->m_pImage[0]->width(), 90);
  EXPECT_EQ(full->GetWindowText(), "最大化");
  Tap(IDC_ENV_FULL_SCREEN);
  EXPECT_FALSE(frame.fullScreen);
  EXPECT_EQ(full->m_pImage[0]->width(), 100);
}

TEST_F(EnvViewTest, LinkTypeChangeFillsDefaultsOnlyWhileNoFolderIsStoredAndShowsTheDetailButton) {
  S().m_strDefLinkPath[1] = "/def/std/link";
  S().m_strDefAccountPath[1] = "/def/std/account";
  Open();
  Tap(IDC_ENV_GROUP_POS);
  CKRComboBox* combo = C<CKRComboBox>(IDC_ENV_LINK_TYPE);
  // This text is replaced by the default below. What protects the edits is a folder in the
  // settings, not text typed on the screen.
  C<CKREdit>(IDC_ENV_LINK_PATH)->setText("typed");
  combo->setCurrentIndex(1);
  // Setting the index from code does not send activated, which Qt keeps for a choice by the user,
  // so the test sends it itself.
  emit combo->activated(1);
  EXPECT_EQ(C<CKREdit>(IDC_ENV_LINK_PATH)->text(), "/def/std/link");
  EXPECT_EQ(C<CKREdit>(IDC_ENV_ACCOUNT_PATH)->text(), "/def/std/account");
  EXPECT_FALSE(C<CKRButton>(IDC_ENV_LINK_DETAIL)->isVisibleTo(view));
  combo->setCurrentIndex(2);
  emit combo->activated(2);
  EXPECT_TRUE(C<CKRButton>(IDC_ENV_LINK_DETAIL)->isVisibleTo(view));
  EXPECT_EQ(C<CKREdit>(IDC_ENV_LINK_PATH)->text(), S().GetDefLinkPath("TEC-FSC-XML"));

  // A stored folder: the edits stay.
  S().LINK_PATH = "/stored";
  S().ACCOUNT_PATH = "/stored/acc";
  // Enters again without leaving first; this loads the stored folders into the edits.
  Open();
  Tap(IDC_ENV_GROUP_POS);
  combo->setCurrentIndex(1);
  emit combo->activated(1);
  EXPECT_EQ(C<CKREdit>(IDC_ENV_LINK_PATH)->text(), "/stored");
  EXPECT_EQ(C<CKREdit>(IDC_ENV_ACCOUNT_PATH)->text(), "/stored/acc");

  // The detail dialog gets the screen's values; OK changes only the mode and code.
  combo->setCurrentIndex(2);
  KRCheckoutDialogs& dialogs = KRCheckoutDialogsOf();
  QString seenType;
  // Stands in for the detail dialog: mode and codes come by reference and carry its result, while
  // the type is only noted. The combo was moved without sending activated, so the type seen here
  // is read from the combo at the time of the tap.
  dialogs.linkTypeDialog = [&](QWidget*, int& mode, QString& codes, const QString& type, const QString&,
                               const QString&, const QString&) {
    seenType = type;
    mode = 2;
    codes = "A,B";
    return true;
  };
  Tap(IDC_ENV_LINK_DETAIL);
  // The dialogs object outlives the test and the lambda refers to a local variable, so it is taken
  // out before the test ends.
  dialogs.linkTypeDialog = nullptr;
  EXPECT_EQ(seenType, "TEC-FSC-XML");
  // OK changes the screen's working copy; the settings themselves get the values from the save
  // below.
  EXPECT_EQ(view->Working().importMode, 2);
  EXPECT_EQ(view->Working().importClassCode, "A,B");
  Tap(IDC_ENV_SAVE);
  EXPECT_EQ(S().IMPORT_ITEM_MASTER_MODE, 2);
  EXPECT_EQ(S().IMPORT_ITEM_MASTER_CLASS_CODE, "A,B");
}

TEST_F(EnvViewTest, EnglishNoneAndAnUnofferedTypeKeptOnSave) {
  // The language comes from the settings file, so a new terminal is needed. The application and
  // the document both point at the old terminal's settings and have to be set up again before
  // Open() makes the screen.
  terminal.reset();
  terminal = std::make_unique<shelltest::Terminal>("LANGUAGE=1\r\n");
  app.m_pSettings = terminal->settings.get();
  doc = std::make_unique<CKRClientDoc>(terminal->settings.get());
  doc->m_pApp = &app;
  doc->m_pFrame = &frame;
  S().TERMINAL_CODE = "1";
  S().LINK_TYPE = "MVPOS";
  // 0x11 is bit 0x01 together with bit 0x10. The save must bring back both, so it may not rebuild
  // the value from the link bit alone.
  S().LINK_POS = 0x11;
  S().ACCOUNT_PATH = "/acc";
  Open();
  CKRComboBox* combo = C<CKRComboBox>(IDC_ENV_LINK_TYPE);
  EXPECT_EQ(combo->itemText(0), "None");
  // The stored type is the current entry, so a save without touching the combo writes the same
  // type back.
  EXPECT_EQ(combo->currentText(), "MVPOS");
  Tap(IDC_ENV_SAVE);
  EXPECT_EQ(S().LINK_TYPE, "MVPOS");
  EXPECT_EQ(S().LINK_POS, 0x11);
}

TEST_F(EnvViewTest, ChildDialogWorksOnACopyAndDatesTravelWithTheirChild) {
  S().CHILD_COUNT = 2;
  // The child lists run in parallel: one index describes one child in each of them, and their
  // lengths have to agree with the count.
  S().CHILD_TERMINAL_CODE = {"2", "3"};
  S().CHILD_PATH = {"/c2", "/c3"};
  S().CHILD_USER = {"", ""};
  S().CHILD_PASSWORD = {"", ""};
  S().CHILD_SYNC_TYPE = {7, 7};
  S().CHILD_LOCAL_PATH = {"", ""};
  S().CHILD_LAST_RECOG_SYNC_DATE = {"d2", "d3"};
  Open();
  // Changes the table and then cancels. The change must be lost, which holds only if the dialog
  // gets a copy of the working table.
  CKREnvironmentSettingView::hooks().childDialog = [](QWidget*, KRChildTable& c) {
    c.children[0].terminalCode = "changed";
    return false;  // cancelled
  };
  Tap(IDC_ENV_CHILD_SETTING);
  EXPECT_EQ(view->Working().children.children[0].terminalCode, "2");
  CKREnvironmentSettingView::hooks().childDialog = [](QWidget*, KRChildTable& c) {
    c.Delete(0);
    return true;
  };
  Tap(IDC_ENV_CHILD_SETTING);
  Tap(IDC_ENV_SAVE);
  EXPECT_EQ(S().CHILD_COUNT, 1);
  EXPECT_EQ(S().CHILD_TERMINAL_CODE, QStringList{"3"});
  // Child 2 was deleted, so child 3 moves up to index 0 and must bring its own date. A date list
  // left in place would give d2 here.
  EXPECT_EQ(S().CHILD_LAST_RECOG_SYNC_DATE, QStringList{"d3"});
}

TEST_F(EnvViewTest, WallpaperIsEditedOnTheTemporaryCopyAndWrittenOnlyBySave) {
  const QString wallpaper = CKRUtility::GetWallPaperFile();
  const QString tmp = CKRUtility::GetWallPaperTmpFile();
  WritePicture(wallpaper, 64, 48);
  Open();
  // Entering copies the wallpaper to the temporary file, and the preview starts out with that
  // picture's width of 64.
  EXPECT_TRUE(QFile::exists(tmp));
  EXPECT_EQ(view->PreviewPicture().cols, 64);

  // Not a picture: refused, nothing changes.
  const QString text = terminal->root + "/notes.jpg";
  ASSERT_TRUE(shelltest::WriteBytes(text, "not a picture"));
  Choose(text);
  Tap(IDC_ENV_OPEN_IMAGE);
  EXPECT_EQ(Boxes().back(), LoadKRString(40127) + "\n" + text);
  EXPECT_EQ(view->WallPaperChanged(), 0);
  EXPECT_EQ(view->PreviewPicture().cols, 64);

  // The temporary file itself: nothing.
  Choose(tmp);
  // The chosen file is the one a choice would be copied to, so this must end as no change at all.
  Tap(IDC_ENV_OPEN_IMAGE);
  EXPECT_EQ(view->WallPaperChanged(), 0);

  // A picture, then back: the wallpaper stays.
  const QString chosen = terminal->root + "/new.jpg";
  WritePicture(chosen, 120, 40);
  Choose(chosen);
  Tap(IDC_ENV_OPEN_IMAGE);
  EXPECT_EQ(view->WallPaperChanged(), 1);
  EXPECT_EQ(view->PreviewPicture().cols, 120);
  Tap(IDC_ENV_BACK);
  // Back removes the temporary file as well as the choice, and the wallpaper keeps its width of
  // 64.
  EXPECT_FALSE(QFile::exists(tmp));
  EXPECT_EQ(QImage(wallpaper).width(), 64);

  // Chosen and saved: written over the wallpaper.
  Open();
  Choose(chosen);
  Tap(IDC_ENV_OPEN_IMAGE);
  Tap(IDC_ENV_SAVE);
  EXPECT_EQ(Boxes().back(), "保存しました。");
  EXPECT_EQ(QImage(wallpaper).width(), 120);

  // Removed and saved: the preview goes, the file stays.
  Tap(IDC_ENV_DELETE_IMAGE);
  EXPECT_TRUE(view->PreviewPicture().empty());
  Tap(IDC_ENV_SAVE);
  EXPECT_TRUE(QFile::exists(wallpaper));

  // Without a wallpaper file, entering drops a picture left from before.
  Choose(chosen);
  // Loads a preview of 120 pixels first, so that the empty preview after the next entry is a real
  // change.
  Tap(IDC_ENV_OPEN_IMAGE);
  Tap(IDC_ENV_BACK);
  QFile::remove(wallpaper);
  Open();
  EXPECT_TRUE(view->PreviewPicture().empty());
}

TEST_F(EnvViewTest, AFailedWallpaperCopyLeavesTheStoreUntouched) {
  // A folder where the wallpaper file should be: the copy cannot replace it.
  const QString wallpaper = CKRUtility::GetWallPaperFile();
  QDir().mkpath(wallpaper);
  Open();
  const QString chosen = terminal->root + "/new.jpg";
  WritePicture(chosen, 120, 40);
  Choose(chosen);
  Tap(IDC_ENV_OPEN_IMAGE);
  // Taken after the picture was chosen, so the comparison covers the save alone.
  const QByteArray before = Ini();
  C<CKREdit>(IDC_ENV_TERMINAL_CODE)->setText("00099");
  Tap(IDC_ENV_SAVE);
  EXPECT_EQ(Boxes().back(), "画像の保存に失敗しました。\n" + wallpaper);
  // The wallpaper is written before the settings take the new values. With the order reversed, a
  // failed copy would leave the new terminal code behind.
  EXPECT_EQ(S().TERMINAL_CODE, "00001");
  EXPECT_EQ(Ini(), before);
  // The flag stays set after the failure, so the chosen picture still counts as unsaved.
  EXPECT_EQ(view->WallPaperChanged(), 1);
}

TEST_F(EnvViewTest, ReferenceButtonsChooseAFolderFromTheEditsFolder) {
  Open();
  C<CKREdit>(IDC_ENV_LINK_PATH)->setText("/start/here");
  terminal->files.QueueSelection({"/chosen"});
  Tap(IDC_ENV_REF_LINK);
  ASSERT_EQ(terminal->files.requests.size(), 1u);
  EXPECT_TRUE(terminal->files.requests[0].folder);
  EXPECT_EQ(terminal->files.requests[0].title, "フォルダを選択してください。");
  // The dialog starts in the folder typed in the edit, though that text has not been saved.
  EXPECT_EQ(terminal->files.requests[0].initialDir, "/start/here");
  EXPECT_EQ(C<CKREdit>(IDC_ENV_LINK_PATH)->text(), "/chosen");
  Tap(IDC_ENV_REF_LINK);  // cancelled: the edit keeps its text
  EXPECT_EQ(C<CKREdit>(IDC_ENV_LINK_PATH)->text(), "/chosen");
}

TEST_F(EnvViewTest, FolderCheckTestsTheEditsNotTheStore) {
  // The stored folder does not exist while the typed one does, so the success below can only come
  // from the edit.
  S().BACKUP_PATH = "/stored/nowhere";
  Open();
  C<CKREdit>(IDC_ENV_BACKUP_PATH)->setText(terminal->root);
  Tap(IDC_ENV_CHECK_BACKUP);
  EXPECT_EQ(Boxes().back(), "接続に成功しました。\nPath : " + terminal->root);
  C<CKREdit>(IDC_ENV_BACKUP_PATH)->clear();
  Tap(IDC_ENV_CHECK_BACKUP);
  EXPECT_EQ(Boxes().back(), "フォルダを入力してください。");
  C<CKREdit>(IDC_ENV_ACCOUNT_PATH)->setText(terminal->root + "/missing");
  Tap(IDC_ENV_CHECK_ACCOUNT);
  // Just the start is compared, because more text may follow the path.
  EXPECT_TRUE(Boxes().back().startsWith("接続に失敗しました。\nPath : " + terminal->root + "/missing"));
  EXPECT_EQ(terminal->messages.shown.back().type, MB_OK | MB_ICONERROR);
}

TEST_F(EnvViewTest, SavingAHundredTimesLeavesOneCompletePrivateFile) {
  Open();
  for (int i = 0; i < 100; ++i) Tap(IDC_ENV_SAVE);
  const QFileInfo ini(S().GetIniPath());
  // Masks out the owner's bits: what is left must be empty, so neither the group nor others can
  // read or write the file.
  EXPECT_EQ(ini.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());
  const QStringList files = ini.dir().entryList(QDir::Files | QDir::Hidden);
  // Repeated saves must not leave copies beside the settings file. The filter finds files with a
  // similar name, and the loop below finds temporary and hidden ones.
  EXPECT_EQ(files.filter("Miravel", Qt::CaseInsensitive), QStringList{ini.fileName()});
  for (const QString& f : files) EXPECT_FALSE(f.contains("tmp", Qt::CaseInsensitive) || f.startsWith(".")) << f.toStdString();
  EXPECT_EQ(mv::IniFile::getString(ini.filePath(), "DATA", "TERMINAL_CODE", {}), "00001");
}

// ----- Head office -----

class EnvViewHeadOfficeTest : public EnvViewTest {
 protected:
  void SetUp() override {
    EnvViewTest::SetUp();
    // The head office's folder lies beside the terminal's root, so files served from it do not mix
    // with the terminal's own.
    ho = terminal->root + "/../ho";
    ASSERT_TRUE(WriteAt(ho + "/company.txt", "C001\nsecret\n"));
    // Counts picture requests and answers the chosen one with status 500. The count is raised
    // before the comparison, so it starts at 1 and a failPicture of 0 fails none. Other requests
    // are answered from the folder.
    stub.SetHandler([this](const mv::StubRequest& r) {
      if (r.path.contains("ItemImages") && ++pictureRequests == failPicture) return mv::StubAnswer{500, "{}"};
      return mv::DirectoryAnswer(ho, r);
    });
    QString error;
    ASSERT_TRUE(stub.Start(0, {}, {}, &error)) << error.toStdString();
  }
  static bool WriteAt(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    return shelltest::WriteBytes(path, bytes);
  }
  // Fills the edits without saving; the head-office buttons work from what is typed.
  void TypeHeadOffice(const QString& code, const QString& password, const QString& url) {
    C<CKREdit>(IDC_ENV_CORP_CODE)->setText(code);
    C<CKREdit>(IDC_ENV_PROVIDE_PASSWORD)->setText(password);
    C<CKREdit>(IDC_ENV_URL)->setText(url);
  }

  mv::HeadOfficeStub stub;
  QString ho;
  int pictureRequests = 0;
  int failPicture = 0;
};

TEST_F(EnvViewHeadOfficeTest, InputChecksComeFirstAndSendNothing) {
  Open();
  struct Case {
    QString code, password, url, message;
    int focus;
  };
  const Case cases[] = {
      {"", "p", "u", "企業コードを入力してください。", IDC_ENV_CORP_CODE},
      {"C", "", "u", "パスワードを入力してください。", IDC_ENV_PROVIDE_PASSWORD},
      {"C", "p", "", "URLを入力してください。", IDC_ENV_URL},
  };
  for (const Case& c : cases) {
    for (int button : {IDC_ENV_CHECK_URL, IDC_ENV_ALL_PROVIDE}) {
      // Starts from another group each time, so the check below proves that the failure brings the
      // head-office group to the front.
      Tap(IDC_ENV_GROUP_TM);
      TypeHeadOffice(c.code, c.password, c.url);
      Tap(button);
      EXPECT_EQ(Boxes().back(), c.message);
      EXPECT_EQ(view->GetGroupIndex(), GROUP_PROVIDE);
    }
  }
  EXPECT_TRUE(stub.Requests().empty());
}

TEST_F(EnvViewHeadOfficeTest, AddressCheckReportsTheTrimmedAddress) {
  Open();
  // The slash at the end is typed on purpose: the message has to show the address without it.
  TypeHeadOffice("C001", "secret", stub.BaseUrl() + "/webapi/");
  Tap(IDC_ENV_CHECK_URL);
  EXPECT_EQ(Boxes().back(), "接続に成功しました。\n\nURL : " + stub.BaseUrl() + "/webapi");
  EXPECT_EQ(terminal->messages.shown.back().type, MB_OK | MB_ICONINFORMATION);
  TypeHeadOffice("C001", "wrong", stub.BaseUrl() + "/webapi/");
  Tap(IDC_ENV_CHECK_URL);
  EXPECT_TRUE(Boxes().back().startsWith("接続に失敗しました。\nURL : " + stub.BaseUrl() + "/webapi\n\n"));
}

// A head office that trickles its answer: the check runs under the progress
// dialog while the screen's thread keeps serving its timers, and the
// dialog's cancel ends it at once with the cancel's text.
TEST_F(EnvViewHeadOfficeTest, AddressCheckRunsUnderTheProgressDialogWhoseCancelEndsIt) {
  stub.SetHandler([](const mv::StubRequest&) {
    // The answer is valid JSON padded with 64 KiB of spaces. At 2048 bytes a second it takes about
    // 32 seconds, far longer than the cancel, which comes after some 300 ms.
    mv::StubAnswer a = mv::StubAnswer::Json(R"({"error":0,"message":"","count":1})" + QByteArray(64 * 1024, ' '));
    a.trickleBytesPerSec = 2048;
    a.noLength = true;
    return a;
  });
  S().OPERATION_TIMEOUT = 5;  // a check that cannot be cancelled ends here
  Open();
  TypeHeadOffice("C001", "secret", stub.BaseUrl() + "/webapi/");
  int ticks = 0;
  bool shownWithCancel = false;
  QString text;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (++ticks != 30) return;
    // The dialog's state has to be noted while the check is running, since it is closed again by
    // the time Tap() returns.
    shownWithCancel = terminal->progress.shown && terminal->progress.onCancel;
    text = terminal->progress.GetMsg();
    terminal->progress.PressCancel();
  });
  timer.start();
  // Tap() returns only when the check has ended, so the timer has to be running already for its
  // cancel to arrive.
  Tap(IDC_ENV_CHECK_URL);
  timer.stop();
  EXPECT_GE(ticks, 30);  // the user-interface thread served its timer meanwhile
  EXPECT_TRUE(shownWithCancel);
  EXPECT_EQ(text, LoadKRString(40533));
  EXPECT_FALSE(terminal->progress.shown);
  // The cancel handler must go together with the dialog, or a later press would reach a check that
  // is over.
  EXPECT_FALSE(terminal->progress.onCancel);
  EXPECT_EQ(Boxes().back(), "接続に失敗しました。\nURL : " + stub.BaseUrl() + "/webapi\n\n" + LoadKRString(40531));
}

TEST_F(EnvViewHeadOfficeTest, AllItemsExchangeAnsweredNoOrFailingOnAPictureChangesNothing) {
  // Six items with head-office samples and pictures.
  QDir().mkpath(CKRUtility::GetItemImagesDir());
  for (int i = 1; i <= 6; ++i) {
    const QString code = QStringLiteral("I%1").arg(i);
    ASSERT_TRUE(WriteAt(ho + "/features/" + code + ".json",
                        QJsonDocument(QJsonArray{mvtest::headOfficeRecord(code, 1)}).toJson()));
    ASSERT_TRUE(WriteAt(ho + "/images/Item_" + code + ".jpg", mvtest::jpegBytes(90)));
    // The terminal's own picture is made from 30 and the head office's from 90, so that a replaced
    // file can be told by its size.
    ASSERT_TRUE(WriteAt(CKRUtility::GetItemImagesDir() + "/Item_" + code + ".jpg", mvtest::jpegBytes(30)));
    Item(code, code, code);
  }
  const auto pictures = [] {
    QStringList bytes;
    // Sorted by name so that the two lists can be compared entry by entry.
    for (const QFileInfo& f : QDir(CKRUtility::GetItemImagesDir()).entryInfoList(QDir::Files, QDir::Name)) {
      bytes << f.fileName() + ":" + QString::number(f.size());
    }
    return bytes;
  };
  const QStringList before = pictures();
  Open();
  Tap(IDC_ENV_GROUP_PROVIDE);
  TypeHeadOffice("C001", "secret", stub.BaseUrl() + "/webapi/");

  // The answer to the confirmation is queued before the tap, as the question is asked inside it.
  // No must end the exchange before any request goes out.
  terminal->messages.QueueAnswer(IDNO);
  Tap(IDC_ENV_ALL_PROVIDE);
  EXPECT_EQ(Boxes().back(), LoadKRString(40445));
  EXPECT_TRUE(stub.Requests().empty());

  failPicture = 5;
  terminal->messages.QueueAnswer(IDYES);
  Tap(IDC_ENV_ALL_PROVIDE);
  EXPECT_TRUE(Boxes().back().startsWith("本部の学習データの取り込みに失敗しました。")) << Boxes().back().toStdString();
  EXPECT_EQ(pictureRequests, 5);  // the first four came, the fifth failed
  // The four pictures that did arrive must not have replaced the terminal's own: the exchange
  // applies everything or nothing.
  EXPECT_EQ(pictures(), before);
  EXPECT_EQ(app.m_bLearningPending.load(), 0);

  // A child terminal: nothing at all.
  Tap(IDC_ENV_CHILD);
  // Drops the requests of the failed exchange, so that an empty list below speaks for the child
  // terminal alone.
  stub.ClearRequests();
  // The number of boxes is compared, not the last text, because the earlier failure message is
  // still the last one in the list.
  const int shown = static_cast<int>(Boxes().size());
  Tap(IDC_ENV_ALL_PROVIDE);
  EXPECT_EQ(static_cast<int>(Boxes().size()), shown);
  EXPECT_TRUE(stub.Requests().empty());
}

}  // namespace
}  // namespace mv::maint::test

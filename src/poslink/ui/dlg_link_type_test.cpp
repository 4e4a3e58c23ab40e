#include "poslink/ui/dlg_link_type.h"

#include "poslink/ui/dlg_import_class.h"

#include "poslink/poslink_test_support.h"
#include "poslink/pos_test_support.h"
#include "testsupport/lha_writer.h"

#include "shell/ui/kr_list_box.h"
#include "shell/ui/ui_test_support.h"

#include "model/test_support.h"
#include "shell/seam_doubles.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Answers the class selection dialog with a script run on the shown dialog
// (no script: Cancel), and notes what the dialog offered.
class ScriptedLinkType : public CDlgLinkType {
 public:
  std::function<void(CDlgImportClass&)> script;
  QStringList offered;  // "code|name|selected" per row
  int rowHeight = 0;
  int runs = 0;

 protected:
  // Uses show() where the base class uses exec(): show() fills the rows and returns at once, so
  // they can be noted and clicked right here. The clicks are handled synchronously, and result()
  // then holds what OK or Cancel left.
  int RunImportClassDialog(CDlgImportClass& dialog) override {
    ++runs;
    dialog.show();
    rowHeight = dialog.m_lstItems->GetItemHeight();
    for (int row = 0; row < dialog.m_lstItems->count(); ++row) {
      // List rows and items share their index, so the item behind a row can be read directly.
      const CKRItem& item = (*dialog.m_pClassList)[static_cast<size_t>(row)];
      offered << QStringLiteral("%1|%2|%3").arg(item.m_strItemCode, item.m_strItemName)
                     .arg(dialog.m_lstItems->item(row)->isSelected() ? 1 : 0);
    }
    if (script) {
      script(dialog);
    } else {
      // Control 2 is Cancel.
      QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
    }
    return dialog.result();
  }
};

void ClickRow(CDlgImportClass& dialog, int row) {
  const QRect rect = dialog.m_lstItems->visualItemRect(dialog.m_lstItems->item(row));
  QTest::mouseClick(dialog.m_lstItems->viewport(), Qt::LeftButton, {}, rect.center());
}

void Click(QWidget& dialog, int id) {
  QTest::mouseClick(dialog.findChild<QPushButton*>(QString::number(id)), Qt::LeftButton);
}

TEST(LinkTypeDialog, ChooseButtonOnlyForTecFscXml) {
  mv::TestApp();
  // Besides the accepted name, the cases try a prefix of it, the same letters in lower case, and
  // an empty name; all three must leave the button disabled.
  const struct {
    const char* type;
    bool enabled;
  } cases[] = {{"TEC-FSC-XML", true}, {"TEC-FSC", false}, {"tec-fsc-xml", false}, {"", false}};
  for (const auto& c : cases) {
    CDlgLinkType dialog;
    dialog.m_strLinkTypeName = QString::fromUtf8(c.type);
    dialog.show();
    EXPECT_EQ(dialog.ChooseButton()->isEnabled(), c.enabled) << c.type;
    EXPECT_EQ(dialog.ChooseButton()->objectName(), QStringLiteral("1307"));
  }
}

TEST(LinkTypeDialog, ModeFromTheTwoBoxes) {
  mv::TestApp();
  // Each row gives the starting mode, the boxes it must check, an optional change by the user and
  // the mode after OK. Mode 3 with both boxes clicked off gives 0; mode 0 with the class box
  // clicked on gives 2.
  const struct {
    int mode;
    bool presetKeys;
    bool classes;
    std::function<void(CDlgLinkType&)> change;
    int result;
  } cases[] = {
      {3, true, true, [](CDlgLinkType& d) { d.PresetKeysCheck()->click(); d.ClassCheck()->click(); }, 0},
      {1, true, false, {}, 1},
      {2, false, true, {}, 2},
      {0, false, false, [](CDlgLinkType& d) { d.ClassCheck()->click(); }, 2},
      {7, true, true, {}, 3},  // bits beyond the two are dropped
  };
  for (const auto& c : cases) {
    // A fresh dialog per case, because the boxes are set from the mode only on the first show.
    CDlgLinkType dialog;
    dialog.m_nMode = c.mode;
    dialog.show();
    EXPECT_EQ(dialog.findChild<QCheckBox*>(QStringLiteral("1312"))->isChecked(), c.presetKeys) << c.mode;
    EXPECT_EQ(dialog.findChild<QCheckBox*>(QStringLiteral("1311"))->isChecked(), c.classes) << c.mode;
    if (c.change) c.change(dialog);
    Click(dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_nMode, c.result) << c.mode;
  }
}

// The departments come from the link folder's archive; the class dialog's
// choice reaches the codes only through its OK.
class ChooseClassTest : public ::testing::Test, public mv::WithTestApp {
 public:  // the failure table's steps reach the fixture
  // Only the path of the link folder is set here; a test that needs an archive writes it before
  // clicking the choose button. The codes "10,20" are the starting value that failures and Cancel
  // must preserve.
  void SetUp() override {
    mv::setMessageBox(&box_);
    mv::setProgressDialog(&progress_);
    link_ = root_.scratch() + QStringLiteral("/link");
    dialog_.m_strLinkTypeName = QStringLiteral("TEC-FSC-XML");
    dialog_.m_strLinkPath = link_;
    dialog_.m_strClassCode = QStringLiteral("10,20");
    dialog_.m_nMode = 2;
    dialog_.show();
  }
  void TearDown() override {
    mv::setMessageBox(nullptr);
    mv::setProgressDialog(nullptr);
  }
  // Stores the given XML as the second entry, so a reader that took just the first one would find
  // no departments. A failed ASSERT leaves only this helper; the calling test goes on.
  void PutDepartments(const QByteArray& xml) {
    const QList<mvtest::LhaEntry> entries = {{"MC_FUMENU.XML", "<R/>", mvtest::LhaEntry::Kind::File, {}},
                                            {"MP_FUDP.XML", xml, mvtest::LhaEntry::Kind::File, {}}};
    ASSERT_TRUE(mvtest::PutBytes(link_ + QStringLiteral("/posprog.lzh"), mvtest::WriteLh0Archive(entries)));
  }
  // The codes are out of order (40, 10, 30) and one name is padded with spaces, so the test can
  // see that the rows come out sorted and trimmed.
  void PutGoodDepartments() {
    PutDepartments(QStringLiteral("<NewDataSet><Table><Code>40</Code><Name2>惣菜</Name2></Table>"
                                  "<Table><Code>10</Code><Name2> 食パン </Name2></Table>"
                                  "<Table><Code>30</Code><Name2>菓子</Name2></Table></NewDataSet>")
                       .toUtf8());
  }

  mvtest::InstantSleeper sleeper_;
  poslink_test::DataRoot root_;
  mv::RecordingMessageBox box_;
  mv::RecordingProgressDialog progress_;
  QString link_;
  ScriptedLinkType dialog_;
};

TEST_F(ChooseClassTest, ChosenRowsStoredInListOrder) {
  PutGoodDepartments();
  dialog_.script = [](CDlgImportClass& d) {
    ClickRow(d, 0);  // 10 and 20 come chosen: take both back
    ClickRow(d, 1);
    ClickRow(d, 2);  // then 30, then 10
    ClickRow(d, 0);
    Click(d, 1);
  };
  Click(dialog_, IDC_LINK_TYPE_CHOOSE_CLASS);
  EXPECT_TRUE(box_.shown.empty());
  // Department 20 is missing from the XML but is among the current codes, so it still gets a row,
  // chosen and with an empty name. Rows run by code: 10, 20, 30, 40.
  EXPECT_EQ(dialog_.offered, (QStringList{"10|食パン|1", "20||1", "30|菓子|0", "40|惣菜|0"}));
  EXPECT_EQ(dialog_.rowHeight, 32);
  // 30 was clicked before 10, but the codes follow the list. 20 was taken back and is gone.
  EXPECT_EQ(dialog_.m_strClassCode, QStringLiteral("10,30"));
  // The wait display was up while the archive was read, and is down again.
  EXPECT_TRUE(progress_.Messages().contains(QStringLiteral("しばらくお待ちください ...")));
  EXPECT_FALSE(progress_.shown);

  // The class box came checked from mode 2 and was not touched, so OK builds 2 again and leaves
  // the chosen codes alone.
  Click(dialog_, 1);
  EXPECT_EQ(dialog_.result(), QDialog::Accepted);
  EXPECT_EQ(dialog_.m_strClassCode, QStringLiteral("10,30"));
  EXPECT_EQ(dialog_.m_nMode, 2);
}

TEST_F(ChooseClassTest, CancelInTheClassDialogKeepsTheCodes) {
  PutGoodDepartments();
  // No script is set, so the class dialog is answered with Cancel.
  Click(dialog_, IDC_LINK_TYPE_CHOOSE_CLASS);
  EXPECT_EQ(dialog_.runs, 1);
  EXPECT_EQ(dialog_.m_strClassCode, QStringLiteral("10,20"));
}

TEST_F(ChooseClassTest, FailuresShowOneErrorBoxAndKeepTheCodes) {
  const struct {
    const char* name;
    std::function<void(ChooseClassTest&)> prepare;
    QString text;  // the start of the box's text
  } cases[] = {
      {"malformed department master",
       [](ChooseClassTest& t) { t.PutDepartments("<NewDataSet><Table><Code>10</Code>\n<Name2>x</Table>"); },
       QStringLiteral("Error on xml.\nline 2: ")},
      {"row without a name",
       [](ChooseClassTest& t) { t.PutDepartments("<R><Table><Code>10</Code></Table></R>"); },
       QStringLiteral("Error on xml.\nrow 1: no Name2 text")},
      {"no archive", [](ChooseClassTest& t) { QFile::remove(t.link_ + QStringLiteral("/posprog.lzh")); },
       QStringLiteral("取り込み対象の商品マスタのファイルが存在しません。")},
      {"no link folder", [](ChooseClassTest& t) { t.dialog_.m_strLinkPath.clear(); },
       QStringLiteral("連携フォルダが設定されていません。")},
  };
  for (const auto& c : cases) {
    // The recorder keeps its entries, so without this the count of one would hold only for the
    // first case.
    box_.shown.clear();
    c.prepare(*this);
    Click(dialog_, IDC_LINK_TYPE_CHOOSE_CLASS);
    ASSERT_EQ(box_.shown.size(), 1u) << c.name;
    EXPECT_TRUE(box_.shown[0].text.startsWith(c.text)) << c.name << ": " << box_.shown[0].text.toStdString();
    EXPECT_EQ(box_.shown[0].type, MB_OK | MB_ICONERROR) << c.name;
    // The class dialog must not have opened in any of the cases.
    EXPECT_EQ(dialog_.runs, 0) << c.name;
    EXPECT_EQ(dialog_.m_strClassCode, QStringLiteral("10,20")) << c.name;
  }
}

// The environment screen's opener: values back after OK, none after Cancel.
TEST(LinkTypeDialog, OpenerTakesTheValuesBackOnlyAfterOk) {
  mv::TestApp();
  for (const bool ok : {true, false}) {
    int mode = 3;
    QString codes = QStringLiteral("10");
    // Queued before the call below, which blocks in exec(): the timer fires inside the dialog's
    // own event loop, where the dialog is the active modal widget.
    QTimer::singleShot(0, [ok] {
      auto* dialog = dynamic_cast<CDlgLinkType*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      // Mode 3 starts with both boxes checked. Unchecking the preset keys box leaves 2 after OK,
      // while Cancel must leave the caller's 3.
      dialog->PresetKeysCheck()->click();
      Click(*dialog, ok ? 1 : 2);
    });
    EXPECT_EQ(RunLinkTypeDialog(nullptr, mode, codes, QStringLiteral("TEC-FSC-XML"), QString(), QString(), QString()), ok);
    EXPECT_EQ(mode, ok ? 2 : 3);
    EXPECT_EQ(codes, QStringLiteral("10"));
  }
}

}  // namespace

// The recognition-data editor over sample files: the day range, the filter,
// deleting selected samples, and a child terminal.

#include "maintenance/recog_edit_view.h"

#include "maintenance/maintenance_test_support.h"

#include "shell/ui/frame_fonts_test_support.h"
#include "shell/ui/result_img_list.h"

#include "foundation/kr_utility.h"
#include "model/result_list_map.h"
#include "platform/clock.h"
#include "shell/string_table.h"
#include "shell/text_format.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace mv::maint::test {
namespace {

// Runs the editor as a parent without children, over sample files and not a database. A test
// writes files with Samples, opens an item, and then reads the editor's public lists, its labels
// and the recorded message boxes.
class RecogEditViewTest : public ScreensFixture {
 protected:
  void SetUp() override {
    S().IS_PARENT = 1;
    S().CHILD_COUNT = 0;
    S().DB_USED = 0;
    S().m_learnParam.LEARNING_DATA_TYPE = 255;
    S().RECOG_IMAGES_BACKUP_DAYS = 30;
    editor = Make<CKRRecogEditView>(KR_VIEW_RECOG_EDIT);
    // Read from the same clock as the view, so files written for today fall inside the range that
    // Open computes.
    today = clock().now().date();
  }
  // Samples of an item on a day, numbered from first.
  void Samples(const QString& code, const QDate& day, int count, int first, int dataType = DATA_TYPE_LEARNING) {
    CKRResultListMap map;
    const int features = S().m_learnParam.GetFeatureLength();
    for (int i = 0; i < count; ++i) {
      CKRResult r;
      r.m_resultData.m_strItemCode = code;
      r.m_strTerminalCode = QStringLiteral("T1");
      // The samples of one day share the same time, so within an item only the number tells them
      // apart. Calls for the same item therefore use separate number ranges.
      r.m_strRecogDateTime = day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("-101010");
      r.m_nRecogNumber = first + i;
      r.m_nItemNumber = 1;
      r.m_nDataType = dataType;
      r.m_arrFeature.assign(static_cast<size_t>(features), 0.5);
      map[code].push_back(r);
    }
    // Several calls for one day are expected to add to the same file. A failed assertion here
    // leaves only this helper, and the test itself goes on.
    ASSERT_TRUE(map.SaveCsv(CKRUtility::GetRecogDataDir()));
  }
  void Open(const QString& code) {
    CKRItem item;
    item.m_strItemCode = code;
    item.m_strItemName = QStringLiteral("Bun & Co");
    // The range must be set before the switch, because activating the view is what loads the
    // samples.
    editor->Open(item, S().RECOG_IMAGES_BACKUP_DAYS);
    nav.Switch(KR_VIEW_RECOG_EDIT);
  }
  CKRRecogEditView* editor = nullptr;
  QDate today;
};

// Of the item's samples, 13 count: the 2 excluded ones fail the filter, the 4 from 40 days ago lie
// outside the 30 days, and the other 3 belong to item 11.
TEST_F(RecogEditViewTest, OnlyDayFilesInRangeCountAndExcludedSamplesAreHidden) {
  Samples("10", today, 13, 1);
  Samples("10", today, 2, 100, DATA_TYPE_LEARNING | DATA_TYPE_EXCLUDED);
  Samples("10", today.addDays(-40), 4, 200);
  Samples("11", today, 3, 300);
  // A file without a day part holds samples of the item too.
  const QString dayFile = CKRResultListMap::SampleFilePath(CKRUtility::GetRecogDataDir(), QStringLiteral("T1"),
                                                           today.addDays(-40).toString(QStringLiteral("yyyyMMdd")));
  // The copy holds the 4 old samples of item 10, so if its name passed the range check the count
  // would be 17.
  ASSERT_TRUE(QFile::copy(dayFile, CKRUtility::GetRecogDataDir() + QStringLiteral("/RecogItem_T1_x.csv")));
  Open(QStringLiteral("10"));
  EXPECT_EQ(editor->m_shown.size(), 13u);
  EXPECT_EQ(editor->CountLabel(), FormatInteger(13) + QStringLiteral("点"));
  EXPECT_FALSE(terminal->progress.shown) << "the progress dialog is hidden after the load";
}

// A day file in the range that is there but cannot be read fails the load
// with 40299 and says how many: a grid without its samples would look whole.
TEST_F(RecogEditViewTest, AnUnreadableDayFileIsReportedNotSkipped) {
  Samples("10", today, 3, 1);
  const QString blocked = CKRResultListMap::SampleFilePath(CKRUtility::GetRecogDataDir(), QStringLiteral("T2"),
                                                           today.addDays(-1).toString(QStringLiteral("yyyyMMdd")));
  ASSERT_TRUE(QDir().mkpath(blocked));  // a folder where a day file should be: it cannot be read
  Open(QStringLiteral("10"));
  ASSERT_FALSE(Boxes().isEmpty());
  EXPECT_EQ(Boxes().back(), LoadKRString(40299) + QStringLiteral("\n\n読み込めないファイル: 1\n") + blocked);
  EXPECT_EQ(terminal->messages.shown.back().type, MB_OK | MB_ICONERROR);
  // The three samples in today's file were readable, but a failed load shows none of them.
  EXPECT_TRUE(editor->m_shown.empty());
  EXPECT_TRUE(terminal->LogHas(LoadKRString(40299)));
}

TEST_F(RecogEditViewTest, DeletingThreeOfThirteenRewritesTheFileAndMarksTheReflection) {
  Samples("10", today, 13, 1);
  Open(QStringLiteral("10"));
  ASSERT_EQ(editor->m_shown.size(), 13u);
  for (int cell : {0, 5, 12}) editor->Grid()->SetSelect(cell);
  // Queued before the click, because the handler asks for confirmation while it runs and stops
  // unless the answer is yes.
  terminal->messages.QueueAnswer(IDYES);
  editor->OnBnClickBtnDelete();
  const QStringList boxes = Boxes();
  // The confirmation comes first and the report second.
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes[1], QStringLiteral("3 件の学習結果を削除しました。"));
  EXPECT_EQ(app.m_bLearningPending.load(), 1);
  EXPECT_EQ(editor->m_shown.size(), 10u);
  EXPECT_TRUE(editor->Grid()->m_setSelect.empty());
  EXPECT_EQ(editor->Grid()->m_nPage, 0);
  // Reads the file afresh, so the count of 13 - 3 = 10 is checked on disk and not just in the
  // editor's lists.
  CKRResultListMap stored;
  stored.LoadCsv({CKRResultListMap::SampleFilePath(CKRUtility::GetRecogDataDir(), QStringLiteral("T1"),
                                                   today.toString(QStringLiteral("yyyyMMdd")))},
                 S().m_learnParam.GetFeatureLength(), 0);
  EXPECT_EQ(stored.GetResultCount(), 10);
  EXPECT_FALSE(terminal->progress.shown);
}

// The report tells what was really removed: samples stored under another
// day's file name are found and removed; a sample gone since the screen
// loaded is counted as not found.
TEST_F(RecogEditViewTest, DeletingReportsWhatWasReallyRemoved) {
  const QString folder = CKRUtility::GetRecogDataDir();
  const QString todays =
      CKRResultListMap::SampleFilePath(folder, QStringLiteral("T1"), today.toString(QStringLiteral("yyyyMMdd")));
  struct Case {
    const char* name;
    // Each case opens the editor itself, since one has to change the files before the load and the
    // other after it.
    std::function<void()> afterOpen;
    QString text;
    int icon;
    size_t left;
  };
  const Case cases[] = {
      {"stored under another day's file name",
       [&] {
         // The samples still carry today's date while their file is named for yesterday, so their
         // own date does not lead to the file. Yesterday is in the range, so the load still finds
         // all 13.
         const QString yesterdays = CKRResultListMap::SampleFilePath(
             folder, QStringLiteral("T1"), today.addDays(-1).toString(QStringLiteral("yyyyMMdd")));
         ASSERT_TRUE(QFile::rename(todays, yesterdays));
         Open(QStringLiteral("10"));
       },
       QStringLiteral("3 件の学習結果を削除しました。"), MB_ICONINFORMATION, 10},
      {"one gone since the load",
       [&] {
         // The editor loads 13 samples first; then the file is replaced by one holding numbers 2
         // to 13. Of the three selected, sample 1 is not found and two are removed, which leaves
         // 12 - 2 = 10.
         Open(QStringLiteral("10"));
         ASSERT_TRUE(QFile::remove(todays));
         Samples("10", today, 12, 2);  // sample 1 is no longer stored
       },
       QStringLiteral("2 件の学習結果を削除しました。\n見つからなかった学習結果 : 1 件"), MB_ICONWARNING, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same folder, so files left by the first would add to the samples of the
    // second.
    for (const QString& name : QDir(folder).entryList(QDir::Files)) QFile::remove(folder + u'/' + name);
    Samples("10", today, 13, 1);
    c.afterOpen();
    ASSERT_EQ(editor->m_shown.size(), 13u);
    // Sample 1 and two others.
    std::vector<int> cells;
    // Sample 1 is looked up by its number, so the test does not depend on the order of the grid.
    for (int cell = 0; cell < 13; ++cell)
      if (editor->m_shown[static_cast<size_t>(cell)].m_nRecogNumber == 1) cells.push_back(cell);
    // Keeps the three cells distinct wherever sample 1 lies: at cell 0 they are 0, 1, 12; at cell
    // 12 they are 12, 0, 11; at cell 5 they are 5, 0, 12.
    cells.push_back(cells.front() == 0 ? 1 : 0);
    cells.push_back(cells.front() == 12 ? 11 : 12);
    for (int cell : cells) editor->Grid()->SetSelect(cell);
    terminal->messages.QueueAnswer(IDYES);
    editor->OnBnClickBtnDelete();
    ASSERT_FALSE(terminal->messages.shown.empty());
    EXPECT_EQ(terminal->messages.shown.back().text, c.text);
    // The mask keeps the icon bits of the box type and drops the button bits.
    EXPECT_EQ(terminal->messages.shown.back().type & 0xF0, c.icon);
    EXPECT_EQ(editor->m_shown.size(), c.left);  // what the files hold after the reload
  }
}

TEST_F(RecogEditViewTest, DeleteWithoutSelectionAsksForOne) {
  Samples("10", today, 2, 1);
  Open(QStringLiteral("10"));
  editor->OnBnClickBtnDelete();
  // A single box also shows that the confirmation was not asked.
  EXPECT_EQ(Boxes(), QStringList{LoadKRString(40300)});
}

TEST_F(RecogEditViewTest, AChildShowsAnEmptyGrid) {
  // Overrides the parent setting from SetUp before the view is opened. The files hold 5 samples
  // for today, so the empty grid comes from the terminal's role and not from a lack of data.
  S().IS_PARENT = 0;
  Samples("10", today, 5, 1);
  Open(QStringLiteral("10"));
  EXPECT_TRUE(editor->m_shown.empty());
  EXPECT_EQ(editor->PageLabel(), FormatInteger(0) + QLatin1Char('/') + FormatInteger(0) + LoadKRString(40079));
  EXPECT_FALSE(terminal->progress.shown);
}

// The title shows once, in the title font, on the title bar and clear of
// the page label beside it.
TEST_F(RecogEditViewTest, TheTitleIsDrawnOnceBesideThePageLabel) {
  // Created before Open because LayoutControls sets the fonts only when there is a main frame.
  mv::test::FrameWithFonts fonts(S());
  Samples("10", today, 13, 1);
  Open(QStringLiteral("10"));
  const QString title = LoadKRString(40171);
  std::vector<CKRWnd*> showing;
  QRect page;
  for (QWidget* widget : editor->findChildren<QWidget*>()) {
    auto* wnd = dynamic_cast<CKRWnd*>(widget);
    // Asks whether the control would show if the editor did, so the result does not depend on the
    // editor being on screen.
    if (wnd == nullptr || !wnd->isVisibleTo(editor)) continue;
    // The title bar control is created without text, so the title message label should be the only
    // match.
    if (wnd->GetWindowText().contains(title)) showing.push_back(wnd);
    if (wnd->GetDlgCtrlID() == 1035) page = wnd->geometry();
  }
  ASSERT_EQ(showing.size(), 1u);
  const QRect label = showing[0]->geometry();
  EXPECT_EQ(showing[0]->m_font.pixelSize(), fonts.frame.m_font[KR_FONT_TITLE].pixelSize());
  // Holds only if the label was measured again after it got the title font, which the second
  // layout on activation does.
  EXPECT_GE(label.width(), KRMeasureText(title, showing[0]->m_font).width());
  EXPECT_EQ(label.top(), 0);
  ASSERT_FALSE(page.isEmpty());
  EXPECT_FALSE(label.intersects(page));
}

}  // namespace
}  // namespace mv::maint::test

/*
 * Checks the base of the screens through a recording screen that turns hook calls into lines of
 * text. Messages are posted to the screen's dispatcher id and the event loop is pumped, so they
 * take the route that workers and the frame use. The screen and the test tools append to one
 * shared journal, which makes the order between them comparable as a plain string list. Settings,
 * log and file dialog come from a test terminal that the fixture owns. The capture-mode controls
 * are tested on a screen that also inherits that state.
 */
#include "shell/ui/client_view.h"

#include "shell/ui/app_test_support.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/main_frame.h"

#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/string_table.h"
#include "shell/ui_dispatcher.h"

#include "foundation/kr_utility.h"
#include "model/item.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A tool that writes to the same journal as the screen. Its lines start with "tool" and the
// screen's with its number 5, so one list shows who was called first.
class JournalTool : public CKRClientViewTool {
 public:
  JournalTool(QWidget* view, QStringList* journal) : CKRClientViewTool(view), journal_(journal) {}
  void Activate() override { journal_->append(QStringLiteral("tool Activate")); }
  void Deactivate() override { journal_->append(QStringLiteral("tool Deactivate")); }
  void LBtnDown(unsigned k, int x, int y) override { Note("LBtnDown", k, x, y); }
  void RBtnUp(unsigned k, int x, int y) override { Note("RBtnUp", k, x, y); }
  void MouseMove(unsigned k, int x, int y) override { Note("MouseMove", k, x, y); }
  void MouseLeave() override { journal_->append(QStringLiteral("tool MouseLeave")); }

 private:
  // Coordinates are signed and are written as such: LBtnDown with key 1 at (-3, 7) becomes "tool
  // LBtnDown 1 -3 7".
  void Note(const char* name, unsigned k, int x, int y) {
    journal_->append(QStringLiteral("tool %1 %2 %3 %4").arg(QLatin1String(name)).arg(k).arg(x).arg(y));
  }
  // Borrowed from the fixture, so it must outlive the tool.
  QStringList* journal_;
};

// The order of the members matters: doc is built from terminal's settings, and view takes the
// addresses of doc and journal. Destruction runs the other way, so view goes while everything it
// was given still exists.
class ClientViewTest : public mv::WithTestApp, public ::testing::Test {
 protected:
  ClientViewTest() : doc(terminal.settings.get()), view(&doc, 5, &journal) {}

  // Posts a message to the screen as a worker or the frame would.
  void Post(int msg, qintptr w, qintptr l) {
    // A failed ASSERT leaves only this helper; the calling test goes on. The pump delivers the
    // message before Post returns, so successive posts cannot overtake one another.
    ASSERT_TRUE(mv::UiDispatcher::Post(view.DispatcherId(), msg, w, l));
    shelltest::Pump();
  }

  shelltest::Terminal terminal;
  CKRClientDoc doc;
  QStringList journal;
  mv::RecordingScreen view;
};

TEST_F(ClientViewTest, MousePathRunsPreHookThenToolThenScreen) {
  JournalTool tool(&view, &journal);
  view.SetTool(&tool);
  // SetTool has already journalled the tool's Activate; dropping it leaves only the mouse lines to
  // compare.
  journal.clear();
  Post(WM_KR_LBUTTON_DOWN, 1, KRPackPoint(-3, 7));
  Post(WM_KR_RBUTTON_UP, 0, KRPackPoint(40, -2));
  // The extremes of a signed 16-bit coordinate must survive packing and unpacking, as must the
  // small negative values above. Move and leave have no pre-hook, so their lines start with the
  // tool.
  Post(WM_KR_MOUSE_MOVE, 1, KRPackPoint(32767, -32768));
  Post(WM_KR_MOUSE_LEAVE, 0, 0);
  EXPECT_EQ(journal, (QStringList{
                         QStringLiteral("5 PreLBtnDown 1 -3 7"),
                         QStringLiteral("tool LBtnDown 1 -3 7"),
                         QStringLiteral("5 LBtnDown 1 -3 7"),
                         QStringLiteral("5 PreRBtnUp 0 40 -2"),
                         QStringLiteral("tool RBtnUp 0 40 -2"),
                         QStringLiteral("5 RBtnUp 0 40 -2"),
                         QStringLiteral("tool MouseMove 1 32767 -32768"),
                         QStringLiteral("5 MouseMove 1 32767 -32768"),
                         QStringLiteral("tool MouseLeave"),
                         QStringLiteral("5 MouseLeave"),
                     }));
  // The tool is a local and dies before the fixture's view; putting the default tool back keeps
  // m_pTool from pointing at a destroyed object.
  view.SetTool(view.m_pDefaultTool.get());
}

TEST_F(ClientViewTest, SettingTheCurrentToolAgainOnlyReactivatesIt) {
  JournalTool first(&view, &journal);
  JournalTool second(&view, &journal);
  view.SetTool(&first);
  view.SetTool(&first);
  view.SetTool(&second);
  // The second SetTool(&first) adds an Activate without a Deactivate. Changing to second
  // deactivates first before it activates second. The default tool's own calls leave no line here.
  EXPECT_EQ(journal, (QStringList{QStringLiteral("tool Activate"), QStringLiteral("tool Activate"),
                                  QStringLiteral("tool Deactivate"), QStringLiteral("tool Activate")}));
  EXPECT_EQ(view.m_pTool, &second);
  view.SetTool(view.m_pDefaultTool.get());
}

TEST_F(ClientViewTest, WorkerMessagesReachTheirHooks) {
  Post(WM_KR_START_THREAD, KR_THREAD_BACKUP, 0);
  Post(WM_KR_INIT_CAMERA, 0, 0);
  // 19 is one past the last index, 18. SwitchView called directly would fall back to the main
  // screen for such an index.
  Post(WM_KR_SWITCH_VIEW, 19, 0);  // outside the table: ignored
  Post(WM_KR_SWITCH_VIEW, -1, 0);
  EXPECT_EQ(view.Calls(), (QStringList{QStringLiteral("StartThread 0x400"), QStringLiteral("InitCamera")}));
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("カメラが接続していません。")));
}

TEST_F(ClientViewTest, NothingIsPaintedOrLaidOutBeforeTheInitialUpdate) {
  view.resize(200, 100);
  terminal.settings->BACK_GROUND_COLOR = KRRgb(10, 20, 30);
  // Set in the settings and on the screen alike, so the expected pixel does not depend on which of
  // the two painting reads.
  view.m_crBackColor = KRRgb(10, 20, 30);
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(qRgb(1, 2, 3));
  // Rendering without DrawWindowBackground keeps Qt from filling the background itself, so a
  // changed pixel can only come from the screen's painting.
  view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(image.pixel(100, 50), qRgb(1, 2, 3));
  EXPECT_EQ(view.paints + view.layouts, 0);

  view.OnInitialUpdate();
  EXPECT_EQ(view.m_bInitialized, 1);
  EXPECT_EQ(view.Calls().front(), QStringLiteral("InitialUpdate"));
  view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(image.pixel(100, 50), qRgb(10, 20, 30));
  EXPECT_GE(view.paints, 1);
  view.show();
  shelltest::Pump();
  // Counted after show and pump, which may lay out too. A visible widget gets its resize event
  // inside resize(), so no pump is needed before the check.
  const int layouts = view.layouts;
  view.resize(300, 200);
  EXPECT_EQ(view.layouts, layouts + 1);
}

// Workers post an image or control update per frame or per region; the
// screen paints what queued up once, in the event loop, instead of a whole
// repaint inside each message.
TEST_F(ClientViewTest, QueuedWorkerUpdatesArePaintedOnceByTheEventLoop) {
  view.resize(200, 100);
  view.OnInitialUpdate();
  view.show();
  // The window must be exposed and its first paints pumped away, or they would be counted as
  // paints of the updates.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  shelltest::Pump();
  for (const int msg : {WM_KR_UPDATE_IMAGE, WM_KR_UPDATE_CONTROL_VISIBLE}) {
    SCOPED_TRACE(msg);
    const int paints = view.paints;
    bool paintedInside = false;
    for (int region = 0; region < 4; ++region) {
      mv::UiDispatcher::RunOnUi(view.DispatcherId(), [&, msg] {
        // Comparing the counter around OnMessage shows whether the message painted synchronously
        // instead of just scheduling a repaint.
        const int before = view.paints;
        view.OnMessage(msg, 0, 0);
        paintedInside = paintedInside || view.paints != before;
      });
    }
    EXPECT_TRUE(shelltest::PumpUntil([&] { return view.paints > paints; }, 2000)) << "the updates are painted";
    // The condition is never true, so this pumps for the full 50 ms and gives a surplus second
    // paint time to show up in the count.
    shelltest::PumpUntil([] { return false; }, 50);
    EXPECT_FALSE(paintedInside) << "a message repainted the screen itself";
    EXPECT_EQ(view.paints, paints + 1) << "the queued updates make one paint";
  }
}

TEST_F(ClientViewTest, BaseListLengthsFromTheSettings) {
  CKRSettings s(0);
  int v[KR_LIST_LENGTH_COUNT];
  int label = 0;
  CKRClientView::CalcBaseListLengths(s, 1024, 768, true, v, &label);
  const int* base = KRBaseListLengths();
  // Starts at 1; entry 0 is not compared. Default settings at 1024 x 768 must reproduce the
  // built-in table.
  for (int i = 1; i < KR_LIST_LENGTH_COUNT; ++i) EXPECT_EQ(v[i], base[i]) << i;
  EXPECT_EQ(label, 287 * 18 / 100);
  CKRClientView::CalcBaseListLengths(s, 1024, 768, false, v, &label);
  // Integer division truncates at each step: 554 / 2 = 277, and 277 * 95 / 100 = 263.
  EXPECT_EQ(v[5], ((768 - 120 - 94) / 2) * 95 / 100);
  s.ITEM_LIST_COL = 0;  // a damaged value does not divide by zero
  s.CORRECT_LIST_WIDTH_RATE = 50;
  CKRClientView::CalcBaseListLengths(s, 1920, 1080, true, v, &label);
  EXPECT_EQ(v[1], 960);
  // A column count of 0 acts like one column: the full width of 1920 gives 1824.
  EXPECT_EQ(v[4], 1920 * 95 / 100);
}

TEST_F(ClientViewTest, InitialUpdateTakesTheSettingsAndBaseLengths) {
  terminal.settings->ITEM_LIST_COL = 5;
  view.OnInitialUpdate();
  EXPECT_EQ(view.m_pSettings, terminal.settings.get());
  // Dividing first matters: 1024 / 5 = 204, then 204 * 95 / 100 = 193, whereas multiplying first
  // would give 194.
  EXPECT_EQ(view.m_nBaseListLength[KR_LIST_ITEM_CELL_WIDTH], (1024 / 5) * 95 / 100);
}

TEST_F(ClientViewTest, WindowTitleNamesLearningResultImageAndQueue) {
  EXPECT_EQ(view.WindowTitle(), QStringLiteral("Miravel"));
  doc.m_strLearningResultName = QStringLiteral("lr");
  doc.m_ResultListArr[0].m_strImageName = QStringLiteral("/data/tray/img.jpg");
  EXPECT_EQ(view.WindowTitle(), QStringLiteral("Miravel [lr] [img.jpg]"));
  doc.m_ImageFileQueue.push_back(QStringLiteral("/a.jpg"));
  doc.m_ImageFileQueue.push_back(QStringLiteral("/b.jpg"));
  EXPECT_EQ(view.WindowTitle(), QStringLiteral("Miravel [lr] [img.jpg] 3 other images"));
}

TEST_F(ClientViewTest, WindowTitleTellsThatTheModelWasRefused) {
  const int mode = terminal.settings->m_learnParam.LEARNING_RECOGNIZE_MODE;
  // The XML breaks off inside its first element, so it cannot be parsed. It is written to the path
  // for the same mode that LoadLearning is then given.
  ASSERT_TRUE(shelltest::WriteBytes(CKRUtility::GetLearningResultFile(mode), "<?xml version=\"1.0\"?>\n<opencv"));
  EXPECT_FALSE(doc.LoadLearning(mode));
  EXPECT_EQ(view.WindowTitle(), QStringLiteral("Miravel [%1]").arg(LoadKRString(40018)));
  // A model trained or read afterwards: the title is plain again.
  doc.InstallLearner(0, CKRClientData::CreateLearning(mode, 0));
  EXPECT_EQ(view.WindowTitle(), QStringLiteral("Miravel"));
}

TEST_F(ClientViewTest, ImageDialogStartsInTheKindsFolderAndRemembersIt) {
  doc.m_strItemImageDir = QStringLiteral("/items");
  doc.m_strRecogImageDir = QStringLiteral("/recog");
  // Only one selection is queued, so the second dialog of this test finds none and counts as
  // cancelled.
  terminal.files.QueueSelection({QStringLiteral("/photos/a.jpg"), QStringLiteral("/photos/b.jpg")});
  QStringList paths;
  EXPECT_TRUE(view.GetImageFileName(paths, false, true));
  EXPECT_EQ(paths.size(), 2);
  ASSERT_EQ(terminal.files.requests.size(), 1u);
  EXPECT_EQ(terminal.files.requests[0].initialDir, QStringLiteral("/items"));
  EXPECT_TRUE(terminal.files.requests[0].multiSelect);
  EXPECT_EQ(terminal.files.requests[0].filterIndex, terminal.settings->IMAGE_FILTER_INDEX);
  // The folder of the chosen files becomes the next start folder for item images only; the one for
  // recognition images stays.
  EXPECT_EQ(doc.m_strItemImageDir, QStringLiteral("/photos"));
  EXPECT_EQ(doc.m_strRecogImageDir, QStringLiteral("/recog"));
  EXPECT_FALSE(view.GetImageFileName(paths, true, false));  // cancelled
  // A cancelled dialog also empties the list, which still held the two paths of the first call.
  EXPECT_TRUE(paths.isEmpty());
  EXPECT_EQ(terminal.files.requests[1].initialDir, QStringLiteral("/recog"));
}

// One object serves both as the parent widget of the controls and as the capture state that refers
// to them.
class CaptureScreen : public mv::RecordingScreen, public CKRCaptureMode {
 public:
  explicit CaptureScreen(CKRClientDoc* doc) : RecordingScreen(doc, 0) {}
};

TEST_F(ClientViewTest, CaptureModeControlsAndTexts) {
  CaptureScreen screen(&doc);
  ASSERT_TRUE(screen.CreateControlCaptureMode(&screen));
  EXPECT_EQ(screen.m_btnExitLearning->GetDlgCtrlID(), 1006);
  EXPECT_EQ(screen.m_btnExitLearning->GetWindowText(), QStringLiteral("学習終了"));
  EXPECT_EQ(screen.m_btnBack->GetWindowText(), QStringLiteral("戻 る"));
  EXPECT_EQ(screen.m_btnCancel->GetDlgCtrlID(), 1027);
  EXPECT_EQ(screen.m_stcMode->m_crBack, KRRgb(220, 220, 220));
  EXPECT_EQ(screen.m_stcCaptureMode->GetDlgCtrlID(), 1017);
  // Both labels carry id 1017, so the id cannot tell them apart; use the member pointers.
  EXPECT_EQ(screen.m_stcItemInfo->GetDlgCtrlID(), 1017);
  EXPECT_EQ(screen.m_stcItemInfo->GetWindowText(), QStringLiteral("Ampan\n￥１２６"));

  CKRItem item;
  item.m_strItemName = QStringLiteral("A&B");
  item.m_imgItem = cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  screen.SetCaptureItem(&item);
  // The screen keeps its own copy: what happens to the item afterwards
  // (a refresh of the item master) does not reach the capture.
  item.m_strItemName = QStringLiteral("other");
  // Copies of a cv::Mat share their pixels. Overwriting them in place therefore reveals a shallow
  // copy, which the changed name alone would not.
  item.m_imgItem.setTo(cv::Scalar(9, 9, 9));
  screen.m_nCaptureMode = 1;
  screen.m_nMasterMode = 0;
  screen.UpdateCaptureModeInfo();
  EXPECT_EQ(screen.m_stcCaptureMode->GetWindowText(), QStringLiteral("新しい商品の学習"));
  // The ampersand is doubled because a single one in a caption marks a shortcut key.
  EXPECT_EQ(screen.m_stcItemInfo->GetWindowText(), QStringLiteral("A&&B"));
  ASSERT_NE(screen.m_wndItemImage->m_ppImage, nullptr);
  // The window holds the address of the picture inside the screen's copy, so that copy must stay
  // alive while the window shows it.
  EXPECT_EQ(screen.m_wndItemImage->m_ppImage, &screen.m_pItem->m_imgItem);
  EXPECT_EQ(screen.m_pItem->m_imgItem.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
  screen.m_nCaptureMode = 2;
  screen.UpdateCaptureModeInfo();
  EXPECT_EQ(screen.m_stcCaptureMode->GetWindowText(), QStringLiteral("商品画像の撮影"));
  EXPECT_EQ(screen.m_stcItemInfo->GetWindowText(), QString());
  // Item-image capture clears the text and the picture even though m_pItem is still set.
  EXPECT_EQ(screen.m_wndItemImage->m_ppImage, nullptr);

  CKRClientAppData app;
  SetKRAppData(&app);
  struct Case {
    int training, learning;
    QString label;
  } cases[] = {{0, 0, QString()},
               {1, 0, QStringLiteral("トレーニング")},
               {0, 1, QStringLiteral("学 習")},
               {1, 1, QStringLiteral("トレーニング＆学 習")}};
  for (const Case& c : cases) {
    app.m_bTrainingMode = c.training;
    app.m_bLearningMode = c.learning;
    CKRCaptureMode::UpdateModeLabel(&screen);
    EXPECT_EQ(screen.m_stcMode->GetWindowText(), c.label);
  }
  // app is a local, so the global pointer to it must be reset before the test returns.
  SetKRAppData(nullptr);
}

TEST_F(ClientViewTest, ControlTapsArriveAsCommands) {
  auto* button = new CKRButton();
  ASSERT_TRUE(button->Create(QStringLiteral("OK"), &view, mv::Rect{10, 10, 110, 60}, 1234));
  view.resize(200, 100);
  view.show();
  // The point is in the button's own coordinates; in the view it is (60, 35).
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(50, 25));
  // Looks only for the tap's line, with code 0, because showing and resizing may journal other
  // calls.
  EXPECT_TRUE(view.Calls().contains(QStringLiteral("OnCommand 1234 0")));
}

}  // namespace

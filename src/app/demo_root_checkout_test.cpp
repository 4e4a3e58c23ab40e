// The whole checkout on a demonstration data root, as the program runs it:
// "mvtool demo-root" prepares the root (items, a trained model, the
// simulated camera over synthetic trays), the application object starts the
// checkout screens on it (offscreen), and a clerk recognises from the
// camera, retries, taps a bread, picks another candidate and settles. The sale is
// recorded and the main screen comes back empty.

#include "app/demo_root_test_support.h"
#include "app/doc_steps.h"

#include "camera/camera_devices.h"
#include "checkout/checkout_screens.h"
#include "checkout/correct_view.h"
#include "checkout/main_view.h"
#include "checkout/recognize_view.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "shell/client_doc.h"
#include "shell/process_table.h"
#include "shell/seam_doubles.h"
#include "shell/shell_seams.h"
#include "shell/shell_test_support.h"
#include "shell/ui/client_app.h"
#include "shell/ui/cursor_control.h"
#include "shell/ui/img_list.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/screen_registry.h"
#include "shell/ui/stamped_input_test_support.h"
#include "shell/ui/ui_test_support.h"
#include "shell/ui_dispatcher.h"
#include "testsupport/run_program.h"

#include <QDirIterator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <unistd.h>

namespace {

using demotest::FilesUnder;
using demotest::NoCursor;
using demotest::NoProcesses;
using demotest::OneMonitor;

class DemoRootCheckout : public ::testing::Test {
 protected:
  // The root is prepared once for the suite; each test starts the program on it.
  static void SetUpTestSuite() {
    dir = new QTemporaryDir();
    ASSERT_TRUE(dir->isValid());
    const QString failure = demotest::MakeDemoRoot(
        dir->path() + QStringLiteral("/demo-root"),
        {QStringLiteral("--kinds"), QStringLiteral("3"), QStringLiteral("--per-kind"), QStringLiteral("3"),
         QStringLiteral("--trays"), QStringLiteral("1")},
        120000);
    ASSERT_EQ(failure, QString()) << failure.toStdString();
    prepared = true;
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
    prepared = false;
  }

  void SetUp() override {
    ASSERT_TRUE(prepared) << "mvtool demo-root failed";
    mv::TestApp();
    mv::UiDispatcher::Install();
    QStandardPaths::setTestModeEnabled(true);
    root = dir->path() + QStringLiteral("/demo-root");
    // The program finds the root through the bootstrap override only.
    qputenv("MIRAVEL_SYSTEM_INI", QFile::encodeName(root + QStringLiteral("/KRData.ini")));
    CKRUtility::SetModuleDir(dir->path() + QStringLiteral("/bin"));
    CKRUtility::ResetBootstrapCacheForTest();
    mv::setMessageBox(&messages);
    mv::setMonitorSource(&monitors);
    mv::setProcessTable(&processes);
    KRClearScreenFactories();
    KRRegisterMainView();
    KRRegisterLinkWaitView();
    KRRegisterRecognizeView();
    KRRegisterCorrectView();
    KRAppWiring wiring;
    wiring.wireDocument = WireDocumentSteps;
    wiring.instanceLockPath = dir->path() + QStringLiteral("/Miravel.lock");
    wiring.instanceServerName = QStringLiteral("mv-demo-root-test-%1").arg(::getpid());
    app = std::make_unique<CKRClientApp>(QStringList{}, wiring);
  }
  void TearDown() override {
    if (app != nullptr) app->ExitInstance();
    app.reset();
    KRClearScreenFactories();
    mv::setProcessTable(nullptr);
    mv::setMonitorSource(nullptr);
    mv::setMessageBox(nullptr);
    CKRLogManager::ResetForTest();
    qunsetenv("MIRAVEL_SYSTEM_INI");
    CKRUtility::SetModuleDir(QString());
    CKRUtility::ResetBootstrapCacheForTest();
  }

  QString LogText() const {
    QString text;
    for (const QString& f : FilesUnder(root + QStringLiteral("/Log"))) {
      const QByteArray bytes = shelltest::ReadBytes(f);
      text += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }
    return text;
  }
  // The end of today's log, for a failure's message.
  QString LogTail() const { return LogText().right(4000); }
  static int Active() { return KRMainFrame() != nullptr ? KRMainFrame()->ActiveViewIndex() : -1; }
  template <typename View>
  static View* ViewAt(int index) {
    return dynamic_cast<View*>(CKRClientView::GetView(index));
  }

  static inline QTemporaryDir* dir = nullptr;
  static inline bool prepared = false;
  QString root;
  mv::RecordingMessageBox messages;
  mv::FakeMonitorSource monitors{{OneMonitor()}};
  NoProcesses processes;
  NoCursor cursor;
  std::unique_ptr<CKRClientApp> app;
};

TEST_F(DemoRootCheckout, RecogniseRetryTapPickAnotherCandidateAndSettle) {
  ASSERT_TRUE(app->InitInstance());
  auto* main = ViewAt<CKRMainView>(KR_VIEW_MAIN);
  auto* recognize = ViewAt<CKRRecognizeView>(KR_VIEW_RECOGNIZE);
  auto* correct = ViewAt<CKRCorrectView>(KR_VIEW_CORRECT);
  ASSERT_TRUE(main != nullptr && recognize != nullptr && correct != nullptr);
  ASSERT_EQ(Active(), KR_VIEW_MAIN);
  ASSERT_TRUE(shelltest::PumpUntil([&] { return main->IsCameraAvailable(); }, 20000)) << "the simulated camera";
  CKRClientDoc& doc = *main->GetDocument();
  ASSERT_FALSE(doc.m_ItemMaster.empty()) << "the demonstration items";

  // Recognise from the camera: the tray arrives on the recognition screen.
  // The capture runs on a worker: the screen switches when it is done.
  main->OnBnClickBtnRecognizeCamera();
  ASSERT_TRUE(shelltest::PumpUntil([&] { return Active() == KR_VIEW_RECOGNIZE; }, 20000)) << LogTail().toStdString();
  EXPECT_EQ(recognize->m_bFromCamera.load(), 1);
  ASSERT_TRUE(shelltest::PumpUntil(
      [&] { return recognize->m_bResultReady.load() == 1 && !recognize->IsCalculating(); }, 60000));
  // Retry takes a new picture through the main screen and recognises again.
  const int starts = recognize->m_nWorkerStarts.load();
  recognize->OnBnClickBtnRetry();
  ASSERT_EQ(Active(), KR_VIEW_RECOGNIZE) << LogTail().toStdString();
  ASSERT_TRUE(shelltest::PumpUntil(
      [&] { return recognize->m_bResultReady.load() == 1 && !recognize->IsCalculating(); }, 60000));
  EXPECT_GT(recognize->m_nWorkerStarts.load(), starts);
  CKRResultList& tray = doc.GetCurrentResultList();
  ASSERT_GE(tray.size(), 3u) << "the synthetic trays carry three breads or more";
  EXPECT_EQ(tray.m_nStage, RESULT_STAGE_RECOGNIZED);
  for (const CKRResult& bread : tray) EXPECT_FALSE(bread.GetItemCode().isEmpty());

  // Tap the first bread: the correction screen offers its candidates.
  cv::Rect box(tray[0].m_ptArr.m_points.front(), cv::Size(1, 1));
  for (const cv::Point& p : tray[0].m_ptArr.m_points) box |= cv::Rect(p, cv::Size(1, 1));
  recognize->OnStnClickImage(recognize->ImageToScreen(cv::Point(box.x + box.width / 2, box.y + box.height / 2)));
  ASSERT_EQ(Active(), KR_VIEW_CORRECT);
  ASSERT_EQ(tray.m_nSelected, 0);
  ASSERT_GE(tray[0].m_listCandidate.size(), 2u);
  const QString other = tray[0].m_listCandidate.GetAt(1)->m_strItemCode;
  correct->m_lstCandidate->m_setSelect = {1};
  correct->OnStnClickList();
  ASSERT_EQ(Active(), KR_VIEW_RECOGNIZE);
  EXPECT_EQ(tray[0].GetItemCode(), other);
  EXPECT_TRUE(tray[0].IsCorrected());

  // Settle: the sale is recorded and the main screen comes back empty.
  const QStringList before = FilesUnder(root);
  recognize->OnBnClickBtnAccount1();
  ASSERT_TRUE(shelltest::PumpUntil([&] { return Active() == KR_VIEW_MAIN && !doc.IsResultExist(); }, 30000))
      << "active screen " << Active();
  // The checkout record (UTF-16LE) names the candidate the clerk picked.
  QString record;
  for (const QString& f : FilesUnder(root)) {
    if (before.contains(f) || !f.contains(QStringLiteral("/RecogCheckOut/")) || !f.endsWith(QStringLiteral(".txt"))) continue;
    const QByteArray bytes = shelltest::ReadBytes(f);
    record += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
  }
  EXPECT_TRUE(record.contains(other)) << "the sale's record: " << record.toStdString();
  EXPECT_TRUE(doc.GetCurrentResultList().empty());
}

// A tap counts on the screen the clerk saw when making it. With gathered
// trays, 識別 on the main screen and 登録 made a moment later: the capture
// takes a while and the next screen's first paint longer, and the tap,
// delivered only once the recognition screen is on show, would settle every
// tray before the clerk saw the new one. 再識別 and 登録 made a moment later
// likewise. Such a tap is dropped; one made on the screen on show counts, and
// one delivered while the tray is still being taken meets the main screen's
// own refusal. (The 登録 buttons of the two screens stand at one place.)
TEST_F(DemoRootCheckout, ATapMadeBeforeTheNextScreenWasShownDoesNotCountOnIt) {
  // A simulated camera of its own: the trays it takes leave the process's
  // scene at the tray the later tests start from. It goes after the program.
  struct OwnCamera {
    explicit OwnCamera(CKRClientApp& program)
        : app(program), devices(mv::CameraSimulationSettings::FromBootstrap()) {
      mv::setCameraDevices(&devices);
    }
    ~OwnCamera() {
      app.ExitInstance();
      mv::setCameraDevices(nullptr);
    }
    CKRClientApp& app;
    mv::SimulatedCameraDevices devices;
  } camera(*app);
  ASSERT_TRUE(app->InitInstance());
  auto* main = ViewAt<CKRMainView>(KR_VIEW_MAIN);
  auto* recognize = ViewAt<CKRRecognizeView>(KR_VIEW_RECOGNIZE);
  ASSERT_TRUE(main != nullptr && recognize != nullptr);
  ASSERT_TRUE(shelltest::PumpUntil([&] { return main->IsCameraAvailable(); }, 20000)) << "the simulated camera";
  CKRClientDoc& doc = *main->GetDocument();
  struct Gathered {
    explicit Gathered(CKRSettings& s) : settings(s) { settings.IS_GATHER_ACCOUNT = 1; }
    ~Gathered() { settings.IS_GATHER_ACCOUNT = 0; }
    CKRSettings& settings;
  } gathered(*app->m_pSettings);
  const mv::StampedInput input;
  // The clerk taps what is on the display: the screen painted, and seen.
  const auto seen = [&](const std::function<bool()>& shown, int timeoutMs) {
    if (!shelltest::PumpUntil([&] { return shown() && KRMainFrame()->IsShownViewPainted(); }, timeoutMs)) return false;
    QThread::msleep(mv::ShownScreenInput::kSeenAfterPaintMs + 5);
    return true;
  };
  const auto recognised = [&] {
    return seen(
        [&] {
          return Active() == KR_VIEW_RECOGNIZE && recognize->m_bResultReady.load() == 1 && !recognize->IsCalculating() &&
                 recognize->m_btnAccount1->isVisible();
        },
        60000);
  };
  const auto backToMain = [&] {
    input.Tap(recognize->m_btnNewTray, input.Now());
    return seen([&] { return Active() == KR_VIEW_MAIN && main->m_btnAccount1->isVisible(); }, 20000);
  };
  const auto accountPresses = [&] {
    return LogText().count(QStringLiteral("[CKRRecognizeView::OnBnClickBtnAccount1] START"));
  };
  // No account pressed: the trays stay on the recognition screen.
  const auto unsettled = [&](qsizetype presses, int trays) {
    shelltest::PumpUntil([] { return false; }, 300);
    return accountPresses() == presses && Active() == KR_VIEW_RECOGNIZE && doc.m_nResultListCount.load() == trays &&
           doc.IsResultExist();
  };
  const auto settled = [&] { return seen([&] { return Active() == KR_VIEW_MAIN && !doc.IsResultExist(); }, 30000); };
  const QString dropped = QStringLiteral("input made before screen 1 was shown is dropped");

  ASSERT_TRUE(seen([&] { return Active() == KR_VIEW_MAIN; }, 1000));
  input.Tap(main->m_btnRecognizeCamera, input.Now());
  ASSERT_TRUE(recognised()) << LogTail().toStdString();
  ASSERT_TRUE(backToMain()) << LogTail().toStdString();
  // 登録 delivered while the tray is still being taken: refused there.
  input.Tap(main->m_btnRecognizeCamera, input.Now());
  input.Tap(main->m_btnAccount1, input.Now());
  EXPECT_TRUE(LogText().contains(QStringLiteral("a tray is being captured: account refused.")));
  ASSERT_TRUE(recognised()) << LogTail().toStdString();
  EXPECT_EQ(doc.m_nResultListCount.load(), 2);
  ASSERT_TRUE(backToMain()) << LogTail().toStdString();

  // 識別, and 登録 made before the recognition screen came, delivered after.
  input.Tap(main->m_btnRecognizeCamera, input.Now());
  const int madeOnMain = input.Now();
  ASSERT_EQ(Active(), KR_VIEW_MAIN);
  ASSERT_TRUE(recognised()) << LogTail().toStdString();
  qsizetype presses = accountPresses();
  input.Tap(recognize->m_btnAccount1, madeOnMain);
  EXPECT_TRUE(unsettled(presses, 3)) << "the third tray was settled unseen";
  EXPECT_TRUE(LogText().contains(dropped));
  // 登録 made on the recognition screen settles the three trays.
  input.Tap(recognize->m_btnAccount1, input.Now());
  ASSERT_TRUE(settled()) << LogTail().toStdString();

  // 再識別, and 登録 made before the tray taken again was shown.
  input.Tap(main->m_btnRecognizeCamera, input.Now());
  ASSERT_TRUE(recognised()) << LogTail().toStdString();
  const int starts = recognize->m_nWorkerStarts.load();
  input.Tap(recognize->m_btnRetry, input.Now());
  const int madeBeforeRetake = input.Now();
  ASSERT_TRUE(shelltest::PumpUntil([&] { return recognize->m_nWorkerStarts.load() > starts; }, 20000));
  ASSERT_TRUE(recognised()) << LogTail().toStdString();
  presses = accountPresses();
  input.Tap(recognize->m_btnAccount1, madeBeforeRetake);
  EXPECT_TRUE(unsettled(presses, 1)) << "the tray taken again was settled unseen";
  input.Tap(recognize->m_btnAccount1, input.Now());
  EXPECT_TRUE(settled()) << LogTail().toStdString();
}

// Every demonstration item has its picture where the item grids and the
// correction screen's candidates look for it (the item's picture file, read
// into its thumbnail), each the bread of that item on the tray.
TEST_F(DemoRootCheckout, EveryItemHasItsPictureWhereTheItemGridsLook) {
  ASSERT_TRUE(app->InitInstance());
  auto* main = ViewAt<CKRMainView>(KR_VIEW_MAIN);
  ASSERT_NE(main, nullptr);
  CKRItemList items;
  {
    CKRClientDoc& doc = *main->GetDocument();
    std::lock_guard<std::recursive_mutex> lock(doc.m_ItemMaster.m_lock);
    items = doc.m_ItemMaster;
  }
  ASSERT_EQ(items.size(), 3u);
  QSet<QByteArray> pictures;
  for (CKRItem& item : items) {
    const QString file = CKRUtility::GetItemImageFile(item.GetItemCode());
    EXPECT_TRUE(file.startsWith(root + u'/')) << file.toStdString();
    item.m_imgItem.release();
    ASSERT_TRUE(item.LoadImage(file)) << file.toStdString();
    const cv::Mat& thumb = item.m_imgItem;
    EXPECT_TRUE(thumb.cols <= 320 && thumb.rows <= 320 && thumb.cols >= 100 && thumb.rows >= 100)
        << thumb.cols << " x " << thumb.rows;
    // The bread lies in the middle, darker than the light tray around it.
    cv::Mat grey;
    cv::cvtColor(thumb, grey, cv::COLOR_BGR2GRAY);
    const cv::Rect middle(grey.cols * 3 / 8, grey.rows * 3 / 8, grey.cols / 4, grey.rows / 4);
    const double centre = cv::mean(grey(middle))[0];
    const double corner = cv::mean(grey(cv::Rect(0, 0, grey.cols / 8, grey.rows / 8)))[0];
    EXPECT_LT(centre, corner - 20) << item.GetItemCode().toStdString();
    pictures.insert(shelltest::ReadBytes(file));
  }
  EXPECT_EQ(pictures.size(), items.size()) << "each item its own picture";
}

}  // namespace

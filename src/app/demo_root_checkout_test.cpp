// The whole checkout on a demonstration data root, as the program runs it:
// "mvtool demo-root" prepares the root (items, a trained model, the
// simulated camera over synthetic trays), the application object starts the
// checkout screens on it (offscreen), and a clerk recognises from the
// camera, retries, taps a bread, picks another candidate and settles. The sale is
// recorded and the main screen comes back empty.

#include "app/demo_root_test_support.h"
#include "app/doc_steps.h"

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
#include "shell/ui/main_frame.h"
#include "shell/ui/screen_registry.h"
#include "shell/ui/ui_test_support.h"
#include "shell/ui_dispatcher.h"
#include "testsupport/run_program.h"

#include <QDirIterator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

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

  // The end of today's log, for a failure's message.
  QString LogTail() const {
    QString text;
    for (const QString& f : FilesUnder(root + QStringLiteral("/Log"))) {
      const QByteArray bytes = shelltest::ReadBytes(f);
      text += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }
    return text.right(4000);
  }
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

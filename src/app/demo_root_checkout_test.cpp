// The whole checkout on a demonstration data root, as the program runs it:
// "mvtool demo-root" prepares the root (items, a trained model, the
// simulated camera over synthetic trays), the application object starts the
// checkout screens on it (offscreen), and a clerk recognises from the
// camera, retries, taps a bread, picks another candidate and settles. The sale is
// recorded and the main screen comes back empty.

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

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class NoProcesses : public mv::ProcessTable {
 public:
  std::vector<mv::ProcessInfo> Snapshot() override { return {}; }
  bool Signal(long long, int) override { return false; }
  bool IsGone(long long) override { return true; }
  long long OwnPid() override { return ::getpid(); }
  long long OwnUid() override { return ::getuid(); }
};

CKRUtility::MonitorInfo OneMonitor() {
  CKRUtility::MonitorInfo m;
  m.rcMonitor = QRect(0, 0, 1600, 1200);
  m.rcWork = m.rcMonitor;
  m.dwFlags = CKRUtility::MONITORINFOF_PRIMARY;
  return m;
}

class NoCursor : public KRCursorControl {
 public:
  NoCursor() { SetKRCursorVisibility(this); }
  ~NoCursor() override { SetKRCursorVisibility(nullptr); }
  void ShowCursor(bool) override {}
  bool IsCursorShown() const override { return true; }
};

QStringList FilesUnder(const QString& dir) {
  QStringList files;
  QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  return files;
}

class DemoRootCheckout : public ::testing::Test {
 protected:
  void SetUp() override {
    mv::TestApp();
    mv::UiDispatcher::Install();
    QStandardPaths::setTestModeEnabled(true);
    ASSERT_TRUE(dir.isValid());
    root = dir.path() + QStringLiteral("/demo-root");
    QProcess mvtool;
    mvtool.start(QStringLiteral(MV_MVTOOL), {QStringLiteral("demo-root"), root, QStringLiteral("--kinds"),
                                             QStringLiteral("3"), QStringLiteral("--per-kind"), QStringLiteral("3"),
                                             QStringLiteral("--trays"), QStringLiteral("1")});
    ASSERT_TRUE(mvtool.waitForFinished(120000));
    ASSERT_EQ(mvtool.exitCode(), 0) << mvtool.readAllStandardError().toStdString();
    // The program finds the root through the bootstrap override only.
    qputenv("MIRAVEL_SYSTEM_INI", QFile::encodeName(root + QStringLiteral("/KRData.ini")));
    CKRUtility::SetModuleDir(dir.path() + QStringLiteral("/bin"));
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
    wiring.instanceLockPath = dir.path() + QStringLiteral("/Miravel.lock");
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

  QTemporaryDir dir;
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
  main->OnBnClickBtnRecognizeCamera();
  ASSERT_EQ(Active(), KR_VIEW_RECOGNIZE) << LogTail().toStdString();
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

}  // namespace

#include "shell/ui/client_app.h"

#include "shell/ui/about_dlg.h"
#include "shell/ui/dlg_progress.h"
#include "shell/ui/dlg_splash.h"
#include "shell/ui/end_session.h"
#include "shell/ui/exit_guard.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/screen_ports.h"
#include "shell/ui/single_instance.h"

#include "shell/client_doc.h"
#include "shell/command_line.h"
#include "shell/link_commands.h"
#include "shell/link_files.h"
#include "shell/link_folder_watcher.h"
#include "shell/process_table.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/ui_dispatcher.h"

#include "foundation/app_context.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/maintenance_token.h"
#include "foundation/settings.h"
#include "platform/clock.h"

#include <QApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <clocale>

#include <opencv2/imgcodecs.hpp>

namespace {

const QString kInit = QStringLiteral("CKRClientApp::InitInstance");
QString Ctx(const char* method) { return QStringLiteral("CKRClientApp::") + QLatin1String(method); }

CKRClientApp* g_app = nullptr;

void Log(const QString& text, int level = KR_LOG_INFO) { CKRLogManager::Write(level, kInit, text); }

// The steps that need the main screen are left out while it is absent.
void NoteNoMainScreen(const char* what) {
  Log(QStringLiteral("no main screen in this build: %1 skipped").arg(QLatin1String(what)), KR_LOG_ERROR);
}

}  // namespace

CKRClientApp* KRClientApp() { return g_app; }

CKRClientApp::CKRClientApp(const QStringList& arguments, KRAppWiring wiring)
    : m_arguments(arguments), m_wiring(std::move(wiring)) {
  g_app = this;
}

CKRClientApp::~CKRClientApp() {
  ExitInstance();
  if (g_app == this) g_app = nullptr;
}

// ----- Start-up -----

bool CKRClientApp::InitInstance() {
  m_nInitFailureCode = 1;
  // Boxes shown once the start-up is over follow the frame's close rule.
  const auto stopAnswering = qScopeGuard([this] { m_startUpBoxAnswerer.reset(); });
  // Every step is guarded: a failure to start is reported, never a crash.
  try {
    return InitSteps();
  } catch (const cv::Exception& e) {
    ReportInitException(QString::fromStdString(e.err));
  } catch (const std::exception& e) {
    ReportInitException(QString::fromUtf8(e.what()).left(255));
  } catch (...) {
    ReportInitException(QString());
  }
  return false;
}

void CKRClientApp::ReportInitException(const QString& detail) {
  QString text = LoadKRString(40359) + QLatin1Char('\n') + LoadKRString(40241);
  if (!detail.isEmpty()) text += QStringLiteral("\n\n") + detail;
  CKRLogManager::Write(KR_LOG_ERROR, kInit, text);
  mv::messageBox().ShowMessage(text, MB_ICONERROR);
  CKRLogManager::WriteEnd(KR_LOG_DEBUG, kInit);
}

void CKRClientApp::Progress(int position, int textId) {
  CDlgProgress* progress = GetDlgProgress();
  progress->SetPos(position);
  progress->SetMsg(LoadKRString(textId));
}

void CKRClientApp::ExposeNow(QWidget* window) {
  window->show();
  window->raise();
  // Map it and let the window system show it, without taking user input.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  window->repaint();
}

bool CKRClientApp::InitSteps() {
  // The end of the session is served from before the first box: a signal
  // under one answers it, where the default action would kill the program.
  m_signals = std::make_unique<KREndSessionSignals>([this](int signal) { OnEndSessionSignal(signal); });

  // 1. The language bundle.
  if (CKRUtility::GetLanguage() != 0) {
    const QString suffix = CKRUtility::GetLanguageSuffix();
    QString error;
    if (!mv::LoadLanguageBundle(mv::LanguageBundlePath(CKRUtility::GetModuleDir(), suffix), &error)) {
      mv::messageBox().ShowMessage(mv::LanguageBundleFailureText(suffix), MB_ICONERROR);
      if (StartUpEnded()) return false;
    }
  }
  // 2. The user's locale (numbers in files never depend on it).
  std::setlocale(LC_ALL, "");

  // 3. The settings store.
  m_settings = std::make_unique<CKRSettings>(1);
  m_pSettings = m_settings.get();
  SetKRSettings(m_pSettings);
  SetKRAppData(this);
  CKRSettings& s = *m_pSettings;

  // 4. The log.
  if (!CKRLogManager::Init(s.LOG_LEVEL, CKRUtility::GetLogDir(), s.MAX_LOG_SIZE)) {
    mv::messageBox().ShowMessage(LoadKRString(40027), MB_ICONERROR);
    return false;
  }
  CKRLogManager::SetTestLog(CKRUtility::IsShutdownTest());
  CKRUtility::LoadProgramSettings();
  Log(QStringLiteral("Init LogManager."), KR_LOG_DEBUG);
  CKRLogManager::WriteStart(KR_LOG_INFO, kInit);
  Log(QStringLiteral("Miravel 初期化"));

  // 5. The splash, hidden.
  m_pDlgSplash = new CDlgSplash();
  const QString splashFile = CKRUtility::GetSplashImageFile();
  if (CKRUtility::IsFileExist(splashFile)) {
    cv::Mat picture = cv::imread(QFile::encodeName(splashFile).toStdString(), cv::IMREAD_COLOR);
    if (!picture.empty()) {
      m_pSplashImage = new cv::Mat(picture);
      m_pDlgSplash->SetImage(m_pSplashImage);
    }
  }

  // 6. The progress dialog, hidden. Steps 15 to 17 (3), the document's
  // loading (24) and steps 18, 19, 23 and 26 (4) bring it to its end, 31.
  CDlgProgress* progress = GetDlgProgress();
  progress->Init();
  progress->SetRange(0, 31);
  progress->SetMsg(LoadKRString(40030));

  // 7. The monitor table.
  CKRUtility::ResetMonitorTable();
  CKRUtility::EnumMonitors();

  // 8. Where the program keeps its own preferences.
  QCoreApplication::setOrganizationName(QStringLiteral("VANTO"));

  // 9, 10. Document, frame and main screen, the frame hidden.
  if (!InitFramework()) {
    CKRLogManager::WriteEnd(KR_LOG_DEBUG, kInit);
    return false;
  }

  // 11. The command line.
  const mv::KRCommandLine commandLine = mv::ParseCommandLine(
      m_arguments, mv::clock().now(), mv::ReadMaintenanceTokenKeys(CKRUtility::GetSystemIniPath()));
  mv::ApplyCommandLineLink(commandLine, s);
  if (commandLine.maintenanceMode) m_bMaintenanceMode.store(1);

  // 12, 13. Splash and progress on screen.
  if (!s.IsLinkMode()) ShowSplash();
  if (s.SHOW_INIT_PROGRESS != 0 && !s.IsLinkTypeAnnie() && !s.IsLinkTypeNri() && !s.IsLinkTypeVinx() &&
      !s.IsLinkTypeCoinmasters()) {
    ShowProgress();
  }

  // 15. The single-instance rules.
  Progress(1, 40268);
  if (s.IsLinkMode() || CKRUtility::IsCloseOtherInstance()) CloseOtherInstance();
  if (CKRUtility::IsSingleInstance() && OpenFirstInstance()) {
    CKRLogManager::WriteEnd(KR_LOG_DEBUG, kInit);
    m_nInitFailureCode = 0;
    return false;
  }
  Log(QStringLiteral("process check done."));

  // 16. The other screens and the customer sub-window.
  Progress(2, 40269);
  const bool created = m_pMainWnd != nullptr && m_pMainWnd->CreateAllView();
  if (StartUpEnded()) return false;
  if (!created) {
    CKRLogManager::WriteEnd(KR_LOG_DEBUG, kInit);
    return false;
  }
  Log(QStringLiteral("create window done."));

  // 17. The document's data (the document moves the bar itself).
  Progress(3, 40270);
  const bool loaded = CKRClientDoc::InitDoc(m_pDocument.get());
  if (StartUpEnded()) return false;
  if (!loaded) {
    CKRLogManager::WriteEnd(KR_LOG_DEBUG, kInit);
    return false;
  }
  if (m_pDlgSplash->isVisible()) m_pDlgSplash->repaint();
  Log(QStringLiteral("init data done."));

  // 18. The camera.
  Progress(progress->GetPos() + 1, 40271);
  // No pause after it: the live worker waits for the camera's first frame
  // itself, and the start-up's own pauses only delayed the live picture.
  StartCamera();
  if (StartUpEnded()) return false;
  if (m_pDlgSplash->isVisible()) m_pDlgSplash->repaint();
  Log(QStringLiteral("init camera done."));

  // 19 - 21. Backup and realtime learning workers.
  Progress(progress->GetPos() + 1, 40272);
  StartBackup();
  if (StartUpEnded()) return false;
  if (CKRClientView* main = m_pMainWnd->GetView(KR_VIEW_MAIN)) {
    main->StartThread(KR_THREAD_LEARNING);
    Log(QStringLiteral("realtime learning start."));
  } else {
    NoteNoMainScreen("realtime learning");
  }

  // 22. The link-folder watchers.
  StartWatchers();
  if (StartUpEnded()) return false;
  Log(QStringLiteral("link done."));

  // 23. The frame on screen.
  Progress(progress->GetPos() + 1, 40273);
  ShowFrameAtStart();

  // 24. A later start finds this one through the single-instance socket.
  m_pMainWnd->setProperty("Miravel", 1);

  // 25. The POS's "init.txt" is answered.
  if (s.IsLinkMode()) {
    const QString initFile = GetLinkInitFilePath(s);
    if (CKRUtility::IsFileExist(initFile)) CKRUtility::DeleteFileRetry(initFile);
  }

  // 26. Done.
  Log(QStringLiteral("all initialize process done."));
  Log(QStringLiteral("Miravel start"));
  Progress(progress->GetPos() + 1, 40274);
  progress->Show(false);
  m_pDlgSplash->hide();
  CKRLogManager::WriteEnd(KR_LOG_INFO, kInit);
  m_bStarted = true;
  if (m_bEndRequested) {
    QTimer::singleShot(0, m_pMainWnd, [this] {
      if (m_pMainWnd != nullptr) m_pMainWnd->OnEndSession(true);
    });
  }
  return true;
}

bool CKRClientApp::InitFramework() {
  m_pDocument = std::make_unique<CKRClientDoc>(m_pSettings);
  m_pDocument->m_pApp = this;
  if (m_wiring.wireDocument) m_wiring.wireDocument(*m_pDocument);
  m_pMainWnd = new CMainFrame(m_pDocument.get());
  m_pMainWnd->m_appCommand = [this](int id) { return OnCommand(id); };
  m_pMainWnd->m_appCommandUI = [this](int id, KRCommandUI& ui) { return OnUpdateCommand(id, ui); };
  if (!m_pMainWnd->Create()) return false;
  m_pDocument->m_pFrame = m_pMainWnd;
  m_pDocument->m_pMainScreen = &m_pMainWnd->MainScreen();
  SetFrame(m_pMainWnd, m_pMainWnd->DispatcherId());

  if (m_wiring.makeWatcher) {
    m_watchPos = m_wiring.makeWatcher();
    m_watchParent = m_wiring.makeWatcher();
  }
  SetWatchers(m_watchPos.get(), m_watchParent.get());
  m_linkHandlers = std::make_unique<mv::LinkCommandHandlers>(*this, *m_pDocument, *m_pMainWnd, m_pMainWnd->MainScreen());
  SetLinkCommandTarget(m_linkHandlers->Register());
  return true;
}

void CKRClientApp::ShowSplash() {
  CDlgSplash* splash = m_pDlgSplash;
  const QSize size = m_pSplashImage != nullptr ? QSize(m_pSplashImage->cols, m_pSplashImage->rows) : splash->size();
  CKRUtility::MonitorInfo primary;
  QRect placed(QPoint(0, 0), size);
  if (CKRUtility::GetPrimaryMonitorInfo(primary)) {
    const QSize monitor = primary.rcMonitor.size();
    if (size.width() <= monitor.width() && size.height() <= monitor.height()) {
      placed.moveTopLeft(QPoint((monitor.width() - size.width()) / 2, (monitor.height() - size.height()) / 2));
    } else {
      placed = CKRUtility::GetFitRect(QRect(QPoint(0, 0), monitor), size.width(), size.height());
    }
  }
  splash->setGeometry(placed);
  ExposeNow(splash);
  // Directly behind the progress dialog.
  if (m_pDlgProgress != nullptr && m_pDlgProgress->isVisible()) m_pDlgProgress->raise();
}

void CKRClientApp::ShowProgress() {
  GetDlgProgress()->Show(true);
  ExposeNow(GetDlgProgress());
}

void CKRClientApp::StartCamera() {
  KRMainScreen* main = m_pMainWnd->MainScreenView();
  if (main == nullptr) {
    NoteNoMainScreen("camera");
    return;
  }
  if (!main->InitCamera(false)) Log(LoadKRString(40339), KR_LOG_ERROR);
}

void CKRClientApp::StartBackup() {
  const CKRSettings& s = *m_pSettings;
  if ((s.IS_BACKUP & 0x03) == 0) return;
  CKRClientView* main = m_pMainWnd->GetView(KR_VIEW_MAIN);
  if (main == nullptr) {
    NoteNoMainScreen("backup");
    return;
  }
  QString folder = s.GetBackupPath();
  while (folder.endsWith(QLatin1Char('\\')) || (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))) folder.chop(1);
  int problem = 0;
  if (folder.isEmpty()) problem = 40252;
  else if (!CKRUtility::CreateDir(folder)) problem = 40254;
  if (problem != 0 && (!s.IsLinkMode() || s.IsLinkTypeMVPOS())) {
    const QString text = LoadKRErrorText(problem);
    mv::messageBox().ShowMessage(text, MB_ICONERROR);
    Log(text, KR_LOG_ERROR);
  }
  if (IsEndRequested()) return;
  main->StartThread(KR_THREAD_BACKUP);
  Log(QStringLiteral("backup start."));
}

void CKRClientApp::StartWatchers() {
  const CKRSettings& s = *m_pSettings;
  if (s.IsLinkMode() || CKRUtility::IsShutdownTest()) {
    // A terminal in link mode that does not watch ignores its POS: an error.
    if (!StartWatchFilePos(true)) {
      Log(QStringLiteral("start link pos failed."), s.IsLinkMode() ? KR_LOG_ERROR : KR_LOG_INFO);
    }
  }
  if (IsEndRequested()) return;
  if (s.IS_PARENT == 0 && !StartWatchFileParent(true)) Log(QStringLiteral("start link parent failed."));
}

void CKRClientApp::ShowFrameAtStart() {
  CMainFrame* frame = m_pMainWnd;
  if (m_pSettings->IsLinkMode()) {
    frame->SetFullScreen(false);
    frame->setAttribute(Qt::WA_ShowWithoutActivating, true);
    frame->showMinimized();
    frame->setAttribute(Qt::WA_ShowWithoutActivating, false);
    frame->SwitchView(frame->GetView(KR_VIEW_LINK_WAIT));
  } else {
    frame->SetFullScreen(true);
    frame->show();
    frame->SwitchView(frame->GetView(KR_VIEW_MAIN));
    frame->repaint();
  }
}

CDlgProgress* CKRClientApp::GetDlgProgress() {
  if (m_pDlgProgress != nullptr && !m_pDlgProgress->Exists()) {
    mv::setProgressDialog(nullptr);
    delete m_pDlgProgress;
    m_pDlgProgress = nullptr;
  }
  if (m_pDlgProgress == nullptr) {
    m_pDlgProgress = new CDlgProgress();
    m_pDlgProgress->Create();
    mv::setProgressDialog(m_pDlgProgress);
  }
  return m_pDlgProgress;
}

// ----- Single instance -----

bool CKRClientApp::OpenFirstInstance() {
  if (m_instance == nullptr) {
    m_instance = std::make_unique<KRSingleInstance>(m_wiring.instanceLockPath, m_wiring.instanceServerName);
    m_instance->m_onActivate = [this] {
      if (m_pMainWnd == nullptr) return;
      if (m_pMainWnd->isMinimized()) m_pMainWnd->showNormal();
      m_pMainWnd->SetForeground(true);
    };
  }
  return m_instance->OpenFirstInstance();
}

void CKRClientApp::ActivateFirstInstance() {
  KRSingleInstance instance(m_wiring.instanceLockPath, m_wiring.instanceServerName);
  instance.ActivateFirstInstance();
}

void CKRClientApp::CloseOtherInstance() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("CloseOtherInstance"));
  const QString own = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  mv::CloseOtherProcesses(own, mv::processTable());
}

// ----- Commands -----

void CKRClientApp::OnAppAbout() {
  if (m_pDlgAbout == nullptr) m_pDlgAbout = new CAboutDlg(nullptr);
  m_pDlgAbout->show();
  m_pDlgAbout->raise();
}

void CKRClientApp::OnMaintenanceMode() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnMaintenanceMode"));
  m_bMaintenanceMode.store(m_bMaintenanceMode.load() != 0 ? 0 : 1);
}

void CKRClientApp::OnTrainingMode() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnTrainingMode"));
  m_bTrainingMode.store(m_bTrainingMode.load() != 0 ? 0 : 1);
  if (m_pMainWnd != nullptr) {
    if (CKRClientView* view = m_pMainWnd->ActiveView()) view->OnSwitchView(true);
  }
}

void CKRClientApp::OnLearningMode() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnLearningMode"));
  m_bLearningMode.store(m_bLearningMode.load() != 0 ? 0 : 1);
  if (m_pMainWnd != nullptr) {
    if (CKRClientView* view = m_pMainWnd->ActiveView()) view->OnSwitchView(true);
  }
}

void CKRClientApp::OnScreenKeyboard() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnScreenKeyboard"));
  CKRUtility::ShowScreenKeyboard();
}

bool CKRClientApp::OnCommand(int id) {
  switch (id) {
    case ID_APP_ABOUT: OnAppAbout(); return true;
    case ID_MAINTENANCE_MODE: OnMaintenanceMode(); return true;
    case ID_TRAINING_MODE: OnTrainingMode(); return true;
    case ID_LEARNING_MODE: OnLearningMode(); return true;
    case ID_SCREEN_KEYBOARD: OnScreenKeyboard(); return true;
    default: return false;
  }
}

bool CKRClientApp::OnUpdateCommand(int id, KRCommandUI& ui) const {
  const bool mainActive = m_pMainWnd != nullptr && m_pMainWnd->ActiveViewIndex() == KR_VIEW_MAIN &&
                          m_pMainWnd->ActiveView() != nullptr;
  switch (id) {
    case ID_APP_ABOUT:
    case ID_SCREEN_KEYBOARD:
      ui = {true, false};
      return true;
    case ID_MAINTENANCE_MODE:
      ui = {false, m_bMaintenanceMode.load() != 0};
      return true;
    case ID_TRAINING_MODE:
      ui = {mainActive, m_bTrainingMode.load() != 0};
      return true;
    case ID_LEARNING_MODE:
      ui = {mainActive, m_bLearningMode.load() != 0};
      return true;
    default:
      return false;
  }
}

void CKRClientApp::OnEndSessionSignal(int signal) {
  if (m_bSessionEnding) {
    CKRLogManager::Write(KR_LOG_INFO, Ctx("OnEndSession"),
                         QStringLiteral("signal %1 while the session ends: ignored").arg(signal));
    return;
  }
  m_bSessionEnding = true;
  CKRLogManager::Write(KR_LOG_INFO, Ctx("OnEndSession"), QStringLiteral("signal %1").arg(signal));
  // An operation under the progress dialog (the head-office download) ends
  // at once rather than holding the end for minutes.
  mv::progressDialog().PressCancel();
  if (!m_bStarted) {
    EndDuringStartUp();
    return;
  }
  if (m_pMainWnd != nullptr) m_pMainWnd->OnEndSession(true);
}

void CKRClientApp::EndDuringStartUp() {
  m_bEndRequested = true;
  // The document's own start-up steps stop at the next one.
  if (m_pDocument != nullptr) m_pDocument->m_bExiting.store(1);
  // As at a close of the screens: the open boxes are answered as declined,
  // and so is any box a step opens before the start-up reaches its next
  // check. Nobody may be there to answer them.
  CMainFrame::AnswerOpenDialogs();
  if (m_startUpBoxAnswerer != nullptr) return;
  m_startUpBoxAnswerer = std::make_unique<QTimer>();
  m_startUpBoxAnswerer->setInterval(CMainFrame::kDeferredCloseRetryMs);
  QObject::connect(m_startUpBoxAnswerer.get(), &QTimer::timeout, [] { CMainFrame::AnswerOpenDialogs(); });
  m_startUpBoxAnswerer->start();
}

bool CKRClientApp::IsEndRequested() const {
  // A signal is noted here; exit.txt, served under a start-up box once the
  // link folder is watched, closes the frame.
  return m_bEndRequested || (m_pMainWnd != nullptr && m_pMainWnd->IsClosing());
}

bool CKRClientApp::StartUpEnded() {
  if (!IsEndRequested()) return false;
  // Whatever a step began has been finished or left untouched by it; what
  // is left of the start-up is not begun, and the program ends as a closed
  // one does.
  Log(QStringLiteral("the session ends during the start-up: the rest of the start-up is skipped"));
  CKRLogManager::WriteEnd(KR_LOG_DEBUG, kInit);
  m_nInitFailureCode = 0;
  return true;
}

// ----- Shut-down -----

void CKRClientApp::DestroyFrame() {
  if (m_pMainWnd == nullptr) return;
  SetFrame(nullptr, 0);
  m_pMainWnd->DestroyViews();
  delete m_pMainWnd;
  m_pMainWnd = nullptr;
}

int CKRClientApp::ExitInstance() {
  const QString context = Ctx("ExitInstance");
  CKRLogManager::WriteStart(KR_LOG_DEBUG, context);
  // The end's signal handling stays to its last write: a signal meanwhile
  // (a second SIGTERM) is noted and ignored, where the default action would
  // end the program half way, a held sale unfinished.
  m_bSessionEnding = true;
  if (m_instance != nullptr) {
    m_instance->Release();
    m_instance.reset();
  }
  // Link commands still coming in are dropped: their handlers use the frame.
  SetLinkCommandTarget(0);
  m_linkHandlers.reset();
  DestroyFrame();
  // The sale workers are gone with the screens: what a held sale still owes
  // the terminal's own files is written now, not lost with the session.
  if (m_pDocument != nullptr && m_pDocument->m_steps.FinishHeldSales) {
    m_pDocument->m_steps.FinishHeldSales(*m_pDocument);
  }
  // The watchers end before anything they read goes.
  if (m_watchPos != nullptr || m_watchParent != nullptr) {
    if (!StopWatchers(kWatcherStopTimeoutMs)) KRNoteThreadLeftRunning();
    SetWatchers(nullptr, nullptr);
    m_watchPos.reset();
    m_watchParent.reset();
  }
  m_pDocument.reset();
  if (m_settings != nullptr) {
    if (KRSettings() == m_settings.get()) SetKRSettings(nullptr);
    m_pSettings = nullptr;
    m_settings.reset();
  }
  delete m_pDlgAbout;
  m_pDlgAbout = nullptr;
  if (m_pDlgProgress != nullptr) {
    mv::setProgressDialog(nullptr);
    delete m_pDlgProgress;
    m_pDlgProgress = nullptr;
  }
  delete m_pDlgSplash;
  m_pDlgSplash = nullptr;
  delete m_pSplashImage;
  m_pSplashImage = nullptr;
  if (KRAppData() == this) SetKRAppData(nullptr);
  if (m_signals != nullptr) {
    // What came while no event loop ran is noted now.
    m_signals->ServePending();
    m_signals.reset();
  }
  CKRLogManager::WriteEnd(KR_LOG_DEBUG, context);
  return 0;
}

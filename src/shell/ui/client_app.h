#pragma once
// CKRClientApp: the application object. It exists before any window, runs
// the start-up sequence (InitInstance), holds the settings store, the
// splash, the progress dialog, the about box, the two link-folder watchers,
// the document and the frame, applies the single-instance rules, reads the
// command line, serves the application's own menu commands and tears
// everything down again (ExitInstance, which may run twice).
//
// main() makes the QApplication and the dispatcher, installs the real
// seams, registers the screens and then:
//
//   CKRClientApp app(arguments, wiring);
//   if (!app.InitInstance()) { app.ExitInstance(); return app.InitFailureCode(); }
//   const int code = QApplication::exec();
//   app.ExitInstance();
//
// The link state, mode flags and link folder operations are those of
// CKRClientAppData, which the application object is.

#include "shell/ui/client_view.h"

#include "shell/client_app_data.h"

#include <QStringList>

#include <functional>
#include <memory>

#include <opencv2/core.hpp>

class CAboutDlg;
class CDlgProgress;
class CDlgSplash;
class CKRClientDoc;
class CKRSettings;
class CMainFrame;
class KREndSessionSignals;
class KRSingleInstance;
class QTimer;

namespace mv {
class LinkCommandHandlers;
class LinkFolderWatcher;
}  // namespace mv

// What the program gives the application object that lies above it.
struct KRAppWiring {
  // Makes a link-folder watcher (called twice: the POS and the parent
  // watcher); empty: the program runs without watchers.
  std::function<std::unique_ptr<mv::LinkFolderWatcher>()> makeWatcher;
  // Fills the document's hooks once it exists.
  std::function<void(CKRClientDoc&)> wireDocument;
  // The single-instance lock file and socket name; empty: the user's own
  // (KRSingleInstance's defaults).
  QString instanceLockPath;
  QString instanceServerName;
};

class CKRClientApp : public CKRClientAppData {
 public:
  // arguments: the user arguments (without the program path).
  explicit CKRClientApp(const QStringList& arguments = {}, KRAppWiring wiring = {});
  ~CKRClientApp();

  bool InitInstance();
  int ExitInstance();
  // The exit code when InitInstance returned FALSE: 0 when the start ended
  // because another instance runs or the session ended during it, 1 for a
  // failure.
  int InitFailureCode() const { return m_nInitFailureCode; }

  CDlgProgress* GetDlgProgress();
  bool OpenFirstInstance();
  void ActivateFirstInstance();
  void CloseOtherInstance();

  // ----- Commands -----
  void OnAppAbout();
  void OnMaintenanceMode();
  void OnTrainingMode();
  void OnLearningMode();
  void OnScreenKeyboard();
  bool OnCommand(int id);
  bool OnUpdateCommand(int id, KRCommandUI& ui) const;
  // SIGTERM, SIGHUP or SIGINT: the frame's end of session. During the
  // start-up its open boxes are answered as declined and the rest of it is
  // skipped; the program then ends with code 0. A further signal once the
  // session ends (the frame closing, the shut-down running to its last
  // write) is noted and ignored: the end goes on.
  void OnEndSessionSignal(int signal);

  CMainFrame* MainWnd() const { return m_pMainWnd; }
  CKRClientDoc* Document() const { return m_pDocument.get(); }
  bool IsStarted() const { return m_bStarted; }

  CAboutDlg* m_pDlgAbout = nullptr;
  CDlgProgress* m_pDlgProgress = nullptr;
  CDlgSplash* m_pDlgSplash = nullptr;
  cv::Mat* m_pSplashImage = nullptr;

  // The watchers of the run (null without watchers).
  mv::LinkFolderWatcher* PosWatcher() const { return m_watchPos.get(); }
  mv::LinkFolderWatcher* ParentWatcher() const { return m_watchParent.get(); }
  // Waiting for each watcher at the end.
  static constexpr int kWatcherStopTimeoutMs = 5000;

 private:
  bool InitSteps();
  bool InitFramework();
  void ShowSplash();
  void ShowProgress();
  void ExposeNow(QWidget* window);
  void StartCamera();
  void StartBackup();
  void StartWatchers();
  void ShowFrameAtStart();
  void Progress(int position, int textId);
  void ReportInitException(const QString& detail);
  void EndDuringStartUp();
  bool IsEndRequested() const;
  // True, with the start-up's end logged and exit code 0, once the session
  // is to end: the caller skips the rest of the start-up.
  bool StartUpEnded();
  void DestroyFrame();

  QStringList m_arguments;
  KRAppWiring m_wiring;
  std::unique_ptr<CKRSettings> m_settings;
  std::unique_ptr<KRSingleInstance> m_instance;
  std::unique_ptr<mv::LinkFolderWatcher> m_watchPos;
  std::unique_ptr<mv::LinkFolderWatcher> m_watchParent;
  std::unique_ptr<CKRClientDoc> m_pDocument;
  CMainFrame* m_pMainWnd = nullptr;
  std::unique_ptr<mv::LinkCommandHandlers> m_linkHandlers;
  std::unique_ptr<KREndSessionSignals> m_signals;
  // While a start-up that is to end still runs: answers the boxes its steps
  // open before it stops.
  std::unique_ptr<QTimer> m_startUpBoxAnswerer;
  int m_nInitFailureCode = 1;
  bool m_bStarted = false;
  bool m_bEndRequested = false;
  bool m_bSessionEnding = false;  // a signal was served, or the shut-down runs
};

// The application object, or null (AfxGetApp).
CKRClientApp* KRClientApp();

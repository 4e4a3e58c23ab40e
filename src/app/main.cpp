// Miravel: the bread checkout program. main() makes the application, puts
// the real user-interface seams in place, registers the screens and runs
// the application object's start-up, loop and shut-down.

#include "app/doc_steps.h"
#include "app/screens.h"

#include "housekeeping/ui/dlg_sync_parent.h"
#include "poslink/link_folder_watcher_adapter.h"
#include "shell/ui/client_app.h"
#include "shell/ui/end_session.h"
#include "shell/ui/exit_guard.h"
#include "shell/ui/kr_picture.h"
#include "shell/ui/message_box.h"
#include "shell/ui/monitor_source_qt.h"
#include "shell/ui/system_dialogs.h"

#include "engine/color_tables.h"
#include "platform/image_memory.h"
#include "shell/shell_seams.h"
#include "shell/ui_dispatcher.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <future>

namespace {

KRAppWiring Wiring() {
  KRAppWiring wiring;
  wiring.makeWatcher = []() -> std::unique_ptr<mv::LinkFolderWatcher> { return std::make_unique<KRLinkFolderWatcher>(); };
  wiring.wireDocument = WireDocumentSteps;
  return wiring;
}

int Run(QApplication& qapp) {
  KRScreenMonitorSource monitors;
  KRDialogMessageBox messageBox;
  KRQtSound sound;
  KRQtFileDialog fileDialog;
  CDlgSyncParent childWait;
  mv::setMonitorSource(&monitors);
  mv::setMessageBox(&messageBox);
  mv::setSound(&sound);
  mv::setFileDialog(&fileDialog);
  mv::setChildWaitDialog(&childWait);
  RegisterScreens();

  int code = 0;
  {
    CKRClientApp app(qapp.arguments().mid(1), Wiring());
    if (!app.InitInstance()) {
      app.ExitInstance();
      code = app.InitFailureCode();
    } else {
      code = QApplication::exec();
      app.ExitInstance();
    }
  }
  mv::setChildWaitDialog(nullptr);
  mv::setFileDialog(nullptr);
  mv::setSound(nullptr);
  mv::setMessageBox(nullptr);
  mv::setMonitorSource(nullptr);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Frames are made and freed all the time: their pages stay mapped.
  mv::KeepFreedImageMemory();
  // The image library builds its colour-conversion tables on first use,
  // which took the first tray after opening some 130 ms: they are built
  // beside the start-up instead (joined when main returns).
  const std::future<void> colourTables = std::async(std::launch::async, mv::EnsureColorTablesReady);
  // Placing windows on a monitor and behind the POS needs X11.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Miravel"));
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(KRBuiltInPicture(IDR_MAINFRAME))));
  mv::UiDispatcher::Install();
  // The session's end is the process's: once the end's last write is done,
  // what is left is the process's own teardown, which a late SIGTERM would
  // only turn from code 0 into 143. The end's signal handling hands the
  // three signals straight over to being ignored when it is released.
  KRIgnoreEndSessionSignalsAfterRelease();
  const int code = Run(qapp);
  if (KRIsThreadLeftRunning()) {
    // A worker did not end in time: leave without destroying what it still
    // uses (the log is written line by line).
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

#pragma once
// A link terminal for the tests of the link commands: a temporary terminal
// in link mode whose link-command handlers drive a frame and a main screen
// that record what they are asked.

#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/link_commands.h"
#include "shell/seam_doubles.h"
#include "shell/shell_test_support.h"

namespace shelltest {

struct LinkCommandTerminal {
  explicit LinkCommandTerminal(const QByteArray& systemLines = {}) : terminal(systemLines) {
    terminal.LinkMode();
    app.m_pSettings = terminal.settings.get();
    app.SetFrame(&frame, 0);
    doc.m_pApp = &app;
    doc.m_pFrame = &frame;
    doc.m_pMainScreen = &mainScreen;
    handlers.Register();
  }

  Terminal terminal;
  CKRClientAppData app;
  CKRClientDoc doc{nullptr};
  mv::RecordingFramePort frame;
  mv::RecordingMainScreenPort mainScreen;
  mv::LinkCommandHandlers handlers{app, doc, frame, mainScreen};
};

}  // namespace shelltest

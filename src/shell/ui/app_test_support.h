/*
 * Lets tests see which calls reach a screen, and in what order, by turning them into text lines.
 * Each screen keeps its own list and can also write to a journal shared by several screens, where
 * its index comes first. The factories object owns that journal and hands it to the screens it
 * makes, so it has to outlive them: a screen still writes when it is destroyed. Public fields and
 * hooks let a test choose the answers a screen gives.
 */
#pragma once
// Doubles of the screens and the cursor for the tests of the screen base,
// the frame, the sub-window and the application object.

#include "shell/ui/client_view.h"
#include "shell/ui/cursor_control.h"
#include "shell/ui/screen_ports.h"
#include "shell/ui/screen_registry.h"
#include "shell/ui/ui_test_support.h"

#include "shell/seam_doubles.h"
#include "shell/shell_test_support.h"

#include "foundation/kr_messages.h"

#include <QStringList>

#include <functional>
#include <stdexcept>
#include <vector>

namespace mv {

// Installs the UiDispatcher on the test's QApplication.
inline void EnsureDispatcher() {
  TestApp();
  UiDispatcher::Install();
}

// Delivers posted events until done() or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = shelltest::kHangGuardMs) {
  return shelltest::PumpUntil(done, timeoutMs);
}

// A screen that records what the frame and the base call, as lines such as
// "OnSwitchView 1" or "LBtnDown 1 -3 7".
class RecordingScreen : public CKRClientView {
 public:
  // The journal is borrowed and may be null; otherwise it must live longer than the screen,
  // because the destructor adds a line.
  RecordingScreen(CKRClientDoc* doc, int index, QStringList* journal = nullptr)
      : CKRClientView(doc), m_index(index), m_journal(journal) {}
  ~RecordingScreen() override { Note(QStringLiteral("destroyed")); }

  // Flags are written in hexadecimal without padding, so 16 reads "StartThread 0x10".
  void StartThread(unsigned flags) override { Note(QStringLiteral("StartThread 0x%1").arg(flags, 0, 16)); }
  void StopThread(unsigned flags, bool wait) override {
    Note(QStringLiteral("StopThread 0x%1 %2").arg(flags, 0, 16).arg(wait ? 1 : 0));
  }
  // Returns at once with the preset answer; setting workersEnd to false plays workers that have
  // not ended, without spending the timeout.
  bool WaitThreadsStopped(int timeoutMs) override {
    Note(QStringLiteral("WaitThreadsStopped %1").arg(timeoutMs));
    return workersEnd;
  }
  void InitialUpdate() override { Note(QStringLiteral("InitialUpdate")); }
  // The one override here that also runs the base class, after noting the call, so lines the base
  // causes come later.
  void OnSwitchView(bool activated) override {
    Note(QStringLiteral("OnSwitchView %1").arg(activated ? 1 : 0));
    CKRClientView::OnSwitchView(activated);
  }
  // Layouts and paints are counted instead of noted, so the number of repaints does not disturb a
  // comparison of the recorded lines.
  void LayoutControls(int cx, int cy) override { ++layouts; }
  void DrawContents(QPainter& painter, const mv::Rect& rect) override {
    ++paints;
    if (drawContents) drawContents(painter, rect);
  }
  void PreLBtnDown(unsigned k, int x, int y) override { Mouse("PreLBtnDown", k, x, y); }
  void LBtnDown(unsigned k, int x, int y) override { Mouse("LBtnDown", k, x, y); }
  void PreLBtnUp(unsigned k, int x, int y) override { Mouse("PreLBtnUp", k, x, y); }
  void LBtnUp(unsigned k, int x, int y) override { Mouse("LBtnUp", k, x, y); }
  void PreRBtnDown(unsigned k, int x, int y) override { Mouse("PreRBtnDown", k, x, y); }
  void RBtnDown(unsigned k, int x, int y) override { Mouse("RBtnDown", k, x, y); }
  void PreRBtnUp(unsigned k, int x, int y) override { Mouse("PreRBtnUp", k, x, y); }
  void RBtnUp(unsigned k, int x, int y) override { Mouse("RBtnUp", k, x, y); }
  void PreMBtnDown(unsigned k, int x, int y) override { Mouse("PreMBtnDown", k, x, y); }
  void MBtnDown(unsigned k, int x, int y) override { Mouse("MBtnDown", k, x, y); }
  void PreMBtnUp(unsigned k, int x, int y) override { Mouse("PreMBtnUp", k, x, y); }
  void MBtnUp(unsigned k, int x, int y) override { Mouse("MBtnUp", k, x, y); }
  void MouseMove(unsigned k, int x, int y) override { Mouse("MouseMove", k, x, y); }
  void MouseLeave() override { Note(QStringLiteral("MouseLeave")); }
  void InitCamera() override { Note(QStringLiteral("InitCamera")); }
  // Noted before the hook runs, so whatever the hook triggers is recorded after its cause. The
  // hook gets the id but not the code.
  void OnCommand(int id, int code) override {
    Note(QStringLiteral("OnCommand %1 %2").arg(id).arg(code));
    if (onCommand) onCommand(id);
  }
  // An id missing from menuCommands is refused and leaves no line, so a recorded line means this
  // screen handled the command.
  bool OnMenuCommand(int id) override {
    if (!menuCommands.contains(id)) return false;
    Note(QStringLiteral("OnMenuCommand %1").arg(id));
    return true;
  }
  // Queries are not recorded; for a foreign id ui stays untouched.
  bool UpdateMenuCommand(int id, KRCommandUI& ui) override {
    if (!menuCommands.contains(id)) return false;
    ui = {menuEnabled, false};
    return true;
  }

  // Lines of this screen, without the index.
  QStringList Calls() const { return m_calls; }
  // The shared journal keeps its lines.
  void ClearCalls() { m_calls.clear(); }

  int index() const { return m_index; }
  bool workersEnd = true;
  int layouts = 0;
  int paints = 0;
  QList<int> menuCommands;
  bool menuEnabled = true;
  std::function<void(QPainter&, const mv::Rect&)> drawContents;
  std::function<void(int)> onCommand;

 protected:
  // The same call reads "OnSwitchView 1" in the screen's own list and "2 OnSwitchView 1" in the
  // journal when the index is 2.
  void Note(const QString& line) {
    m_calls.append(line);
    if (m_journal != nullptr) m_journal->append(QString::number(m_index) + QLatin1Char(' ') + line);
  }
  void Mouse(const char* name, unsigned k, int x, int y) {
    Note(QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(name)).arg(k).arg(x).arg(y));
  }

 private:
  int m_index;
  QStringList* m_journal;
  QStringList m_calls;
};

// The main screen's double: its port records, its camera answers as told.
class TestMainScreen : public RecordingScreen, public KRMainScreen {
 public:
  TestMainScreen(CKRClientDoc* doc, QStringList* journal = nullptr) : RecordingScreen(doc, KR_VIEW_MAIN, journal) {}
  ~TestMainScreen() override {
    // Copies the port's lines while the port still exists; they come before "destroyed", which the
    // base destructor notes afterwards.
    for (const QString& call : port.calls) Note(QStringLiteral("port ") + call);
  }
  mv::MainScreenPort& Port() override { return port; }
  // This overload would hide the one without arguments; the using declaration below keeps both
  // callable.
  bool InitCamera(bool recreate) override {
    Note(QStringLiteral("InitCamera(%1)").arg(recreate ? 1 : 0));
    // The hook runs before the answer is read, so it can still change cameraOpens.
    if (onInitCamera) onInitCamera();
    return cameraOpens;
  }
  using RecordingScreen::InitCamera;
  RecordingMainScreenPort port;
  bool cameraOpens = true;
  std::function<void()> onInitCamera;
};

// Registers screen factories for the test's life and clears them after.
class ScreenFactories {
 public:
  // Clearing here as well drops factories that were registered before this object existed.
  ScreenFactories() { KRClearScreenFactories(); }
  ~ScreenFactories() { KRClearScreenFactories(); }
  // Recording screens at the indices (the main screen's double at 0).
  void Register(const std::vector<int>& indices) {
    for (int index : indices) {
      // The lambda keeps a pointer to this object, so a factory must not run after it is gone; the
      // destructor clears the registrations. The screen is returned as a bare pointer and is not
      // deleted here.
      KRRegisterScreen(index, [this, index](CKRClientDoc& doc) -> CKRClientView* {
        made.append(index);
        if (index == KR_VIEW_MAIN) {
          auto* screen = new TestMainScreen(&doc, &journal);
          main = screen;
          return screen;
        }
        return new RecordingScreen(&doc, index, &journal);
      });
    }
  }
  QList<int> made;         // indices in the order the factories ran
  QStringList journal;     // "<index> <call>" of every screen
  // Null until the main screen's factory has run, then the latest one made; this pointer does not
  // own it.
  TestMainScreen* main = nullptr;
};

// Registers itself for as long as it lives. The destructor sets the registration to null and does
// not bring back an earlier control, so two of these should not overlap.
class RecordingCursor : public KRCursorControl {
 public:
  RecordingCursor() { SetKRCursorVisibility(this); }
  ~RecordingCursor() override { SetKRCursorVisibility(nullptr); }
  void ShowCursor(bool show) override { shown = show; }
  bool IsCursorShown() const override { return shown; }
  bool shown = true;
};

}  // namespace mv

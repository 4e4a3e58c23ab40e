/*
 * Routes show and hide requests through one replaceable control pointer, which falls back to the
 * Qt control here and so is never null.
 */
#include "shell/ui/cursor_control.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

class OverrideCursorControl : public KRCursorControl {
 public:
  void ShowCursor(bool show) override {
    // Qt stacks override cursors, so each must be pushed and popped exactly once.
    if (show == !hidden_) return;
    if (show) QGuiApplication::restoreOverrideCursor();
    else QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    hidden_ = !show;
  }
  bool IsCursorShown() const override { return !hidden_; }

 private:
  bool hidden_ = false;
};

OverrideCursorControl g_real;
KRCursorControl* g_control = &g_real;

}  // namespace

KRCursorControl& KRCursorVisibility() { return *g_control; }

void SetKRCursorVisibility(KRCursorControl* control) { g_control = control != nullptr ? control : &g_real; }

/*
 * Hands tool cursors to one replaceable sink, by default the screen's widget. Activate and
 * MouseMove reach it through SetToolCursor, so installing another sink redirects them together.
 */
#include "shell/ui/tool.h"

#include <QWidget>

namespace {

class WidgetCursorSink : public KRCursorSink {
 public:
  void SetCursor(QWidget* view, const QCursor& cursor) override {
    if (view != nullptr) view->setCursor(cursor);
  }
};

WidgetCursorSink g_realSink;
KRCursorSink* g_sink = &g_realSink;

}  // namespace

KRCursorSink& KRCursor() { return *g_sink; }

void SetKRCursorSink(KRCursorSink* sink) { g_sink = sink != nullptr ? sink : &g_realSink; }

CTool::CTool(QWidget* view) : m_pView(view), m_cursor(Qt::ArrowCursor) {}

void CTool::SetToolCursor() { KRCursor().SetCursor(m_pView, m_cursor); }

void CTool::Activate() { SetToolCursor(); }

void CTool::MouseMove(unsigned, int, int) { SetToolCursor(); }

CKRClientViewTool::CKRClientViewTool(QWidget* view) : CTool(view) {}

void CKRClientViewTool::MouseMove(unsigned, int, int) {
  // Both conditions are needed: a capturing flag without the grab, or a grab without the flag,
  // still sets the cursor.
  const bool viewHasCapture = m_pView != nullptr && QWidget::mouseGrabber() == m_pView;
  if (viewHasCapture && m_bCapturing) return;
  SetToolCursor();
}

#pragma once
// The mouse tools of the screens. Every screen routes the mouse input the
// frame forwards to it through its current tool before its own hooks; a
// plain CKRClientViewTool is every screen's default tool and only sets the
// arrow cursor, the region-editing pens derive from it.
//
// The screen is held as its widget (the screen base derives from QWidget);
// pens that need the screen's own operations cast it to their screen class.

#include <QCursor>

class QPainter;
class QWidget;

// Where tools put their cursor. The real sink sets it on the screen's widget
// (a screen-less tool has nowhere to put it); tests install a recorder.
class KRCursorSink {
 public:
  virtual ~KRCursorSink() = default;
  virtual void SetCursor(QWidget* view, const QCursor& cursor) = 0;
};
KRCursorSink& KRCursor();
// nullptr restores the real sink; the caller keeps ownership.
void SetKRCursorSink(KRCursorSink* sink);

// Tool types the screens compare to know which pen is current.
inline constexpr int KR_TOOL_VIEW = 0;
inline constexpr int KR_TOOL_SPLIT_PEN = 3;
inline constexpr int KR_TOOL_COMBINE_PEN = 4;
inline constexpr int KR_TOOL_SPLIT_COMBINE_PEN = 5;

class CTool {
 public:
  explicit CTool(QWidget* view = nullptr);
  virtual ~CTool() = default;
  CTool(const CTool&) = delete;
  CTool& operator=(const CTool&) = delete;

  // x and y are client coordinates of the screen, keys the mouse key flags.
  virtual void Activate();
  virtual void Deactivate() {}
  virtual void LBtnDown(unsigned keys, int x, int y) {}
  virtual void LBtnUp(unsigned keys, int x, int y) {}
  virtual void MBtnDown(unsigned keys, int x, int y) {}
  virtual void MBtnUp(unsigned keys, int x, int y) {}
  virtual void RBtnDown(unsigned keys, int x, int y) {}
  virtual void RBtnUp(unsigned keys, int x, int y) {}
  virtual void MouseMove(unsigned keys, int x, int y);
  virtual void MouseLeave() {}
  virtual void Cancel() { Deactivate(); }
  virtual void Draw(QPainter& painter) {}

  QWidget* m_pView;   // the screen it works on; not owned, may be null
  int m_nToolType = KR_TOOL_VIEW;
  QCursor m_cursor;   // the arrow unless a pen sets its own

 protected:
  void SetToolCursor();
};

class CKRClientViewTool : public CTool {
 public:
  explicit CKRClientViewTool(QWidget* view);

  // Leaves the cursor alone while a stroke of this tool holds the screen's
  // mouse capture; otherwise sets the tool's cursor.
  void MouseMove(unsigned keys, int x, int y) override;

  int m_bCapturing = 0;   // set while the tool holds the mouse capture for a stroke
  int m_bTapPending = 0;  // a press not yet turned into an edit: its release counts as a tap
};

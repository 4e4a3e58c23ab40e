#pragma once
// The owner-drawn touch controls. Each is a real child widget for input and
// hit testing, but it never paints itself: its parent's paint routine calls
// the control's DrawWnd with the parent's painter and the control's
// rectangle in the parent's coordinates, and a control that changes its look
// only invalidates that rectangle of its parent (Redraw).
//
// A tap sends the command (control id, code 0) synchronously to the nearest
// ancestor that is a KRCommandTarget; after the handler the window is
// repainted at once and the mouse input the control received while the
// handler ran is dropped, so a tap made during a slow handler is not
// replayed on whatever the screen shows afterwards.

#include "shell/ui/cvv_image.h"
#include "shell/ui/kr_picture.h"
#include "shell/text_format.h"
#include "shell/ui/text_draw.h"

#include "foundation/settings.h"

#include <QFont>
#include <QPainterPath>
#include <QWidget>

#include <chrono>

class QInputEvent;

// What a control's parent (a screen, a dialog, an image list) answers.
class KRCommandTarget {
 public:
  virtual ~KRCommandTarget() = default;
  // A control's tap (code 0) or notification code.
  virtual void OnCommand(int id, int code) = 0;
  // A control's own message to its parent (the item grid's icon taps).
  virtual void OnControlMessage(int msg, qintptr wParam, qintptr lParam) {}
};

// Sent synchronously to the nearest ancestor of control, within its window,
// that is a KRCommandTarget; false when there is none.
bool KRSendCommand(QWidget* control, int id, int code);
bool KRSendControlMessage(QWidget* control, int msg, qintptr wParam, qintptr lParam);

// After a synchronous command: repaints the control's window at once and,
// for a control of this family, drops the mouse input it received while the
// command ran.
void PumpPaintMessages(QWidget* control);

// Decides which mouse events a control takes. Event times are the window
// system's; the gate relates them to the steady clock through the last event
// it admitted.
class KRInputGate {
 public:
  // False while a handler runs and for events made before the last handler
  // ended; otherwise true, and the event becomes the time reference.
  bool Admit(const QInputEvent& event);
  bool WouldAdmit(const QInputEvent& event) const;
  void BeginHandler() { m_inHandler = true; }
  void EndHandler();

 private:
  bool m_inHandler = false;
  bool m_hasReference = false;
  quint64 m_referenceTime = 0;
  std::chrono::steady_clock::time_point m_referenceAt;
  bool m_dropping = false;
  quint64 m_dropBefore = 0;
};

class CKRWnd : public QWidget {
 public:
  explicit CKRWnd(QWidget* parent = nullptr);
  ~CKRWnd() override;

  // Makes the control a child of parent at rect (parent coordinates).
  bool Create(const QString& text, QWidget* parent, const mv::Rect& rect, int id, bool visible = true);
  int GetDlgCtrlID() const { return m_nID; }
  void SetDlgCtrlID(int id) { m_nID = id; }
  void SetWindowText(const QString& text);
  QString GetWindowText() const { return m_strText; }
  void MoveWindow(const mv::Rect& rect);
  // The control's rectangle in its parent's coordinates.
  mv::Rect GetParentRect() const;
  // Visible as far as its parent is concerned (screens draw their controls
  // also while they are not on show, for instance into a picture).
  bool IsWindowVisible() const;

  // Paints the control into rect; 0 without drawing when not visible.
  virtual int DrawWnd(QPainter& painter, const mv::Rect& rect);
  virtual QPainterPath CreateRegion(const mv::Rect& rect) const;
  // Client coordinates.
  virtual bool HitTest(int x, int y) const;
  // Invalidates the control's rectangle in its parent.
  virtual void Redraw();

  // Text helpers with the control's font.
  void DrawTextOutlineWnd(QPainter& p, const QString& text, int flags, const mv::Rect& rect);
  void DrawTextOutlineColor(QPainter& p, const QString& text, int flags, KRColor color, const mv::Rect& rect);
  void DrawTextThickWnd(QPainter& p, const QString& text, int flags, KRColor color, const mv::Rect& rect);
  // The halo in this window's outline colour, then the thick text in color.
  void DrawTextOutlinedWnd(QPainter& p, const QString& text, int flags, KRColor color, const mv::Rect& rect);
  void DrawThickText(QPainter& p, const QString& text, const mv::Rect& rect);
  void DrawTextAlignWnd(mv::Rect& rect, const QString& text, int flags);

  // Whether a leave of the pointer was asked for (the frame forwards leaves
  // only from such controls), and whether a mouse event to target would be
  // dropped (the frame does not forward those either).
  bool IsLeaveTracked() const { return m_bLeaveTracked; }
  static bool IsDroppedInput(const QObject* target, const QEvent* event);

  QFont m_font;
  int m_nAlign = KR_ALIGN_VCENTER;
  KRColor m_crText = KRRgb(0, 0, 0);
  int m_nThickness = 2;
  int m_bOutline = 1;
  KRColor m_crOutline = KRRgb(255, 255, 255);
  int m_nOutlineWidth = 2;

 protected:
  friend void PumpPaintMessages(QWidget* control);

  // Takes the event through the gate (false: ignore it).
  bool AdmitMouse(QMouseEvent* event);
  // Sends the tap to the parent, then pumps paint messages; false when the
  // control was deleted by the handler.
  bool NotifyParent(int code = 0);
  void TrackLeave() { m_bLeaveTracked = true; }
  // A left-button release inside the control is a tap (labels, images).
  void HandleTapRelease(QMouseEvent* event);

  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

  KRInputGate m_gate;

 private:
  int m_nID = 0;
  QString m_strText;
  bool m_bLeaveTracked = false;
};

// A label: background, frame, optional icon, outlined text.
class CKRStatic : public CKRWnd {
 public:
  explicit CKRStatic(QWidget* parent = nullptr);
  int DrawWnd(QPainter& painter, const mv::Rect& rect) override;

  int m_bFill = 1;
  KRColor m_crBack = KRRgb(255, 255, 255);
  int m_bFrame = 1;
  KRColor m_crFrame = KRRgb(0, 0, 0);
  int m_nFrameWidth = 1;
  int m_bIcon = 0;
  int m_nIcon = 0;  // 1 to 4
  int m_nPadding = 16;
  int m_nIconSize = 96;
  // A message: a text longer than the label is drawn smaller, inside the
  // padding, rather than cut off. Captions keep their font.
  int m_bShrinkToFit = 0;
  KRColor m_crIconTransparent = KR_KEY_RED;
  const QImage* m_pIcon[4] = {nullptr, nullptr, nullptr, nullptr};  // not owned

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Fills the box and frames its edge inside by the frame settings.
  void DrawBackground(QPainter& painter, const mv::Rect& box);

 private:
  KRKeyedPicture m_keyedIcon[4];
};

// Shows the owner's image (or "No Image").
class CKRImgWnd : public CKRWnd {
 public:
  explicit CKRImgWnd(QWidget* parent = nullptr);

  // Draws the image of the slot into rect (rotated by 180 degrees when
  // asked); the source rectangle, when set, picks a part of the image.
  virtual void DrawImage(QPainter& painter, const mv::Rect& rect, bool rotate);

  // The owner's image; read only while painting. Null or empty: no image.
  const cv::Mat* m_ppImage = nullptr;
  mv::Rect m_rcSrc;  // image pixels; empty means the whole image
  int m_bNoImage = 0;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  CvvImage m_display;  // wraps the slot's pixels while drawing
};

// Helpers on rectangles shared by the controls.
mv::Rect KRUnionRect(const mv::Rect& a, const mv::Rect& b);
// Frames the rectangle's edge inside it with bands of width.
void KRFrameRect(QPainter& painter, const mv::Rect& rect, int width, KRColor color);

/*
 * Controls that take input as child widgets while their face is painted from outside through
 * DrawWnd. A change of text, visibility or enabled state therefore asks the parent to repaint the
 * control's area. A tap passes the input gate, is tested against the control's shape and goes as a
 * command with the control's id to the nearest target above it. When the command returns, the
 * window is repainted and the gate notes how long this took, so that mouse events from that time
 * are dropped.
 */
#include "shell/ui/kr_wnd.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// The nearest ancestor in the control's own window that takes commands.
KRCommandTarget* FindTarget(QWidget* control) {
  // The search begins at the parent, so a control never finds itself. The window is still tested
  // before the loop stops there.
  for (QWidget* w = control != nullptr ? control->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
    if (auto* target = dynamic_cast<KRCommandTarget*>(w)) return target;
    if (w->isWindow()) break;
  }
  return nullptr;
}

bool IsMouseEvent(QEvent::Type type) {
  return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
         type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

}  // namespace

bool KRSendCommand(QWidget* control, int id, int code) {
  KRCommandTarget* target = FindTarget(control);
  if (target == nullptr) return false;
  target->OnCommand(id, code);
  return true;
}

bool KRSendControlMessage(QWidget* control, int msg, qintptr wParam, qintptr lParam) {
  KRCommandTarget* target = FindTarget(control);
  if (target == nullptr) return false;
  target->OnControlMessage(msg, wParam, lParam);
  return true;
}

// repaint() paints at once, so the result of a command is visible before input is admitted again.
// EndHandler comes last, which counts the painting as part of the handler's time.
void PumpPaintMessages(QWidget* control) {
  if (control == nullptr) return;
  control->window()->repaint();
  if (auto* wnd = dynamic_cast<CKRWnd*>(control)) wnd->m_gate.EndHandler();
}

// ----- KRInputGate -----

bool KRInputGate::WouldAdmit(const QInputEvent& event) const {
  // Input that arrives while the handler is still running, as in a nested event loop, is refused
  // whatever its time.
  if (m_inHandler) return false;
  // Only events made between the handler's own tap and its end are held
  // back: events made by the program carry no time, and a clock that wrapped
  // around starts below the reference.
  const quint64 t = event.timestamp();
  return !(m_dropping && t != 0 && t >= m_referenceTime && t < m_dropBefore);
}

bool KRInputGate::Admit(const QInputEvent& event) {
  if (!WouldAdmit(event)) return false;
  // An event without a time is admitted but cannot serve as a reference, so it leaves the dropping
  // as it was.
  if (event.timestamp() != 0) {
    m_dropping = false;
    m_hasReference = true;
    m_referenceTime = event.timestamp();
    // The event's time and the steady clock are noted together. EndHandler can then continue the
    // event's clock by the elapsed time without knowing how the two clocks relate.
    m_referenceAt = std::chrono::steady_clock::now();
  }
  return true;
}

void KRInputGate::EndHandler() {
  m_inHandler = false;
  // No event with a time has been admitted yet, so there is nothing to measure from.
  if (!m_hasReference) return;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - m_referenceAt);
  m_dropping = true;
  // With a tap at 5000 and 300 ms until here, the limit is 5301: an event at 5300 is dropped, one
  // at 5301 is admitted.
  m_dropBefore = m_referenceTime + static_cast<quint64>(elapsed.count()) + 1;
}

// ----- CKRWnd -----

CKRWnd::CKRWnd(QWidget* parent) : QWidget(parent) {
  // Input only: the parent paints the face, nothing of the control's own.
  setAttribute(Qt::WA_NoSystemBackground);
  // Mouse events end at the control and are not passed on to the parent.
  setAttribute(Qt::WA_NoMousePropagation);
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
}

CKRWnd::~CKRWnd() = default;

// Fails only without a parent, which the control needs for its painting. setParent hides a widget
// that gets a new parent, so the visibility is applied last.
bool CKRWnd::Create(const QString& text, QWidget* parent, const mv::Rect& rect, int id, bool visible) {
  if (parent == nullptr) return false;
  setParent(parent);
  m_nID = id;
  m_strText = text;
  MoveWindow(rect);
  setVisible(visible);
  return true;
}

void CKRWnd::SetWindowText(const QString& text) {
  if (text == m_strText) return;
  m_strText = text;
  Redraw();
}

void CKRWnd::MoveWindow(const mv::Rect& rect) {
  // A rectangle with its sides reversed becomes an empty one.
  setGeometry(rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()));
}

mv::Rect CKRWnd::GetParentRect() const { return mv::Rect::FromQRect(geometry()); }

bool CKRWnd::IsWindowVisible() const {
  QWidget* parent = parentWidget();
  // Leaves out whether the parent itself is on screen, so a control counts as visible before its
  // window is shown.
  return parent != nullptr ? isVisibleTo(parent) : isVisible();
}

int CKRWnd::DrawWnd(QPainter& painter, const mv::Rect& rect) {
  if (!IsWindowVisible()) return 0;
  mv::Rect box = KRDeflate(rect, 1, 1);
  if (m_bOutline) {
    // The outline needs room around the glyphs, so the box also gives up its width on each side.
    box = KRDeflate(box, m_nOutlineWidth, m_nOutlineWidth);
    // Kept as a picture per text: a repaint blends it instead of stroking
    // the glyph outlines again.
    DrawTextOutlinedWnd(painter, m_strText, m_nAlign, m_crText, box);
    return 1;
  }
  DrawThickText(painter, m_strText, box);
  return 1;
}

QPainterPath CKRWnd::CreateRegion(const mv::Rect& rect) const {
  QPainterPath path;
  path.addRect(rect.ToQRect());
  return path;
}

// Takes the control's own coordinates, not the parent's. With a plain rectangle 100 wide, x = 99
// is tested at 99.5 and hits, while x = 100 is tested at 100.5 and misses.
bool CKRWnd::HitTest(int x, int y) const {
  // Pixel centres, so that the right and bottom edges are outside.
  return CreateRegion(mv::Rect{0, 0, width(), height()}).contains(QPointF(x + 0.5, y + 0.5));
}

void CKRWnd::Redraw() {
  // The parent paints the face, so the area is marked there, in the parent's coordinates. The
  // painting itself follows later.
  if (QWidget* parent = parentWidget()) parent->update(geometry());
}

void CKRWnd::DrawTextOutlineWnd(QPainter& p, const QString& text, int flags, const mv::Rect& rect) {
  DrawTextOutline(text, flags, m_nOutlineWidth, rect, m_crOutline, m_font, p);
}

void CKRWnd::DrawTextOutlineColor(QPainter& p, const QString& text, int flags, KRColor color, const mv::Rect& rect) {
  DrawTextOutline(text, flags, m_nOutlineWidth, rect, color, m_font, p);
}

void CKRWnd::DrawTextThickWnd(QPainter& p, const QString& text, int flags, KRColor color, const mv::Rect& rect) {
  DrawTextThick(text, flags, color, rect, m_nThickness, m_font, p);
}

void CKRWnd::DrawTextOutlinedWnd(QPainter& p, const QString& text, int flags, KRColor color, const mv::Rect& rect) {
  DrawTextOutlined(text, flags, rect, m_font, m_nOutlineWidth, m_crOutline, color, m_nThickness, p);
}

void CKRWnd::DrawThickText(QPainter& p, const QString& text, const mv::Rect& rect) {
  DrawTextThick(text, m_nAlign, m_crText, rect, m_nThickness, m_font, p);
}

void CKRWnd::DrawTextAlignWnd(mv::Rect& rect, const QString& text, int flags) {
  DrawTextAlign(text, rect, flags, m_font);
}

// Asks the gate without changing it, so the answer can be had before the event is delivered. For
// other objects and for events that are not mouse events it is false.
bool CKRWnd::IsDroppedInput(const QObject* target, const QEvent* event) {
  const auto* wnd = dynamic_cast<const CKRWnd*>(target);
  if (wnd == nullptr || event == nullptr || !IsMouseEvent(event->type())) return false;
  return !wnd->m_gate.WouldAdmit(static_cast<const QInputEvent&>(*event));
}

bool CKRWnd::AdmitMouse(QMouseEvent* event) {
  // A refused event is accepted as well, so that it ends here.
  event->accept();
  return m_gate.Admit(*event);
}

bool CKRWnd::NotifyParent(int code) {
  // The command may delete this control. The pointer is then null, and false tells the caller not
  // to touch the control any more. Otherwise PumpPaintMessages ends what BeginHandler began.
  QPointer<CKRWnd> self(this);
  m_gate.BeginHandler();
  KRSendCommand(this, m_nID, code);
  if (self.isNull()) return false;
  PumpPaintMessages(this);
  return true;
}

void CKRWnd::HandleTapRelease(QMouseEvent* event) {
  // The gate comes first, so a release of another button still renews its reference time.
  if (!AdmitMouse(event) || event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  // A tap that slides off the shape before the release sends nothing. The control may be gone
  // after NotifyParent, so nothing may follow that uses it.
  if (HitTest(pos.x(), pos.y())) NotifyParent();
}

void CKRWnd::mousePressEvent(QMouseEvent* event) { AdmitMouse(event); }
void CKRWnd::mouseReleaseEvent(QMouseEvent* event) { AdmitMouse(event); }
void CKRWnd::mouseMoveEvent(QMouseEvent* event) { AdmitMouse(event); }
void CKRWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  // A second tap in quick succession is a press like any other.
  mousePressEvent(event);
}

void CKRWnd::leaveEvent(QEvent* event) {
  m_bLeaveTracked = false;
  QWidget::leaveEvent(event);
}

void CKRWnd::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Redraw();
}

void CKRWnd::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The face would otherwise stay on the parent's surface after the control is hidden.
  Redraw();
}

void CKRWnd::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) Redraw();
  QWidget::changeEvent(event);
}

// ----- helpers -----

mv::Rect KRUnionRect(const mv::Rect& a, const mv::Rect& b) {
  // An empty rectangle is left out, so its position does not stretch the result.
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

void KRFrameRect(QPainter& painter, const mv::Rect& rect, int width, KRColor color) {
  if (width <= 0 || rect.IsEmpty()) return;
  const QColor c = KRToQColor(color);
  // Keeps the bands inside the rectangle: a width of 10 on a rectangle 6 high is drawn as 6.
  const int w = std::min(width, std::min(rect.Width(), rect.Height()));
  painter.fillRect(QRect(rect.left, rect.top, rect.Width(), w), c);
  painter.fillRect(QRect(rect.left, rect.bottom - w, rect.Width(), w), c);
  painter.fillRect(QRect(rect.left, rect.top, w, rect.Height()), c);
  painter.fillRect(QRect(rect.right - w, rect.top, w, rect.Height()), c);
}

// ----- CKRStatic -----

CKRStatic::CKRStatic(QWidget* parent) : CKRWnd(parent) { m_nAlign = KR_ALIGN_HCENTER | KR_ALIGN_VCENTER; }

void CKRStatic::DrawBackground(QPainter& painter, const mv::Rect& box) {
  if (m_bFill) painter.fillRect(box.ToQRect(), KRToQColor(m_crBack));
  if (m_bFrame) KRFrameRect(painter, box, m_nFrameWidth, m_crFrame);
}

// Measures first and paints afterwards: the text's size gives the picture's place, and both give
// the area of the background. The background must be painted before the picture and the text, or
// it would cover them.
int CKRStatic::DrawWnd(QPainter& painter, const mv::Rect& rect) {
  if (!IsWindowVisible()) return 0;
  const int iconSize = std::min(m_nIconSize, std::min(rect.Width(), rect.Height()) - 2 * m_nPadding);
  // The text gives room only to a picture that is drawn.
  const bool drawsIcon = m_bIcon && m_nIcon >= 1 && m_nIcon <= 4 && m_pIcon[m_nIcon - 1] != nullptr;
  // CKRWnd::DrawWnd draws with m_font, so a smaller font is put there for this painting only. A
  // return added below must restore it too, or the text would stay small.
  const QFont setFont = m_font;
  const int textRoom = rect.Width() - (drawsIcon ? m_nPadding + iconSize : 0);
  if (m_bShrinkToFit && KRMeasureText(GetWindowText(), setFont).width() > textRoom) {
    // The padding on both sides is taken off here, so the shrunk text does not touch the edges.
    m_font = KRFontFittingWidth(GetWindowText(), setFont, textRoom - 2 * m_nPadding);
  }
  const QSize measured = KRMeasureText(GetWindowText(), m_font);
  mv::Rect textBox = mv::AlignRect(rect, mv::Rect{0, 0, measured.width(), measured.height()}, m_nAlign);
  mv::Rect iconBox;
  mv::Rect content;
  if (drawsIcon) {
    // Half the picture's room goes to each side, which keeps the middle of picture and text where
    // the text's was. With padding 4 and a picture of 40 the shift is 22: the text moves right by
    // 22 and the picture begins 22 left of the text's old edge.
    const int shift = (m_nPadding + iconSize) / 2;
    textBox.left += shift;
    textBox.right += shift;
    iconBox = {textBox.left - m_nPadding - iconSize, rect.top, textBox.left - m_nPadding, rect.bottom};
    content = KRUnionRect(textBox, iconBox);
  } else {
    content = textBox;
  }
  content.left -= m_nPadding;
  content.right += m_nPadding;
  // The background grows beyond rect when the text or the picture does.
  DrawBackground(painter, KRUnionRect(rect, content));

  if (drawsIcon) {
    const QImage* icon = m_pIcon[m_nIcon - 1];
    // Each icon slot keeps its own keyed picture, so switching between icons does not key them
    // again.
    const QImage& keyed = m_keyedIcon[m_nIcon - 1].Get(icon, m_crIconTransparent);
    KRDrawPicture(painter, keyed, KRFitRect(iconBox, icon->width(), icon->height()));
  }
  CKRWnd::DrawWnd(painter, textBox);
  m_font = setFont;
  return 1;
}

void CKRStatic::mouseReleaseEvent(QMouseEvent* event) { HandleTapRelease(event); }

// ----- CKRImgWnd -----

CKRImgWnd::CKRImgWnd(QWidget* parent) : CKRWnd(parent) {}

void CKRImgWnd::DrawImage(QPainter& painter, const mv::Rect& rect, bool rotate) {
  if (!IsWindowVisible()) return;
  if (m_ppImage == nullptr || m_ppImage->empty()) {
    if (m_bNoImage) DrawTextThickWnd(painter, QStringLiteral("No Image"), 0x11, m_crText, rect);
    return;
  }
  m_display.Share(*m_ppImage);
  mv::Rect target = rect;
  if (!m_rcSrc.IsEmpty()) {
    const mv::Rect& src = m_rcSrc;
    // The part of the wanted source that lies inside the image; when there is none, nothing is
    // drawn.
    const mv::Rect cut{std::max(src.left, 0), std::max(src.top, 0), std::min(src.right, m_display.Width()),
                   std::min(src.bottom, m_display.Height())};
    if (cut.IsEmpty()) return;
    // Shrink the target by the share of the source that lies outside the
    // image, so that the visible part keeps its place.
    const double sx = static_cast<double>(rect.Width()) / src.Width();
    const double sy = static_cast<double>(rect.Height()) / src.Height();
    // A source from -50 to 150 drawn 400 wide has a scale of 2, so the target begins 50 x 2 = 100
    // pixels further right.
    target.left += static_cast<int>(std::lround((cut.left - src.left) * sx));
    target.right -= static_cast<int>(std::lround((src.right - cut.right) * sx));
    target.top += static_cast<int>(std::lround((cut.top - src.top) * sy));
    target.bottom -= static_cast<int>(std::lround((src.bottom - cut.bottom) * sy));
    // m_display is a member and outlives this call, so the region is cleared again at the end.
    m_display.SetROI(cv::Rect(cut.left, cut.top, cut.Width(), cut.Height()));
  }
  if (rotate) {
    painter.save();
    // Both axes flipped about the target's centre.
    painter.translate(target.left + target.right, target.top + target.bottom);
    // Together with the shift this maps x to left + right - x. A target from 10 to 110 falls onto
    // itself with its ends exchanged, and the picture is turned by 180 degrees.
    painter.scale(-1, -1);
    m_display.StretchToDC(painter, target);
    painter.restore();
  } else {
    m_display.StretchToDC(painter, target);
  }
  m_display.ResetROI();
}

void CKRImgWnd::mouseReleaseEvent(QMouseEvent* event) { HandleTapRelease(event); }

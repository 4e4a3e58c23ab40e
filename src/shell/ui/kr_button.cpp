/*
 * Turns mouse input into a visual state, paints the button from that state, and tells the parent
 * when a left press is released inside. The mouse handlers first ask AdmitMouse, then hit-test,
 * and pass the outcome to SetState, which stores it and repaints; DrawWnd then reads state, check
 * and enabled flag together to pick a picture or the painted face. Radio buttons and check boxes
 * inherit the input path and replace only the drawing and, for radio buttons, the group handling.
 */
#include "shell/ui/kr_button.h"

#include "shell/shell_seams.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

CKRButton::CKRButton(QWidget* parent) : CKRWnd(parent) { m_nAlign = KR_ALIGN_HCENTER | KR_ALIGN_VCENTER; }

// The pointers are read again at each paint, so the images must outlive the button or be replaced
// first; a null entry leaves that slot without a picture.
void CKRButton::SetImages(const QImage* normal, const QImage* hover, const QImage* pressed, const QImage* disabled) {
  m_pImage[0] = normal;
  m_pImage[1] = hover;
  m_pImage[2] = pressed;
  m_pImage[3] = disabled;
  m_crTransparent = KR_KEY_BLUE;
}

QPainterPath CKRButton::CreateRegion(const mv::Rect& rect) const {
  // A 20-wide ellipse in a 12-wide rectangle is cut to 12, giving a corner radius of 6, because
  // addRoundedRect takes radii.
  const int ew = std::min(m_nEllipseWidth, rect.Width());
  const int eh = std::min(m_nEllipseHeight, rect.Height());
  QPainterPath path;
  path.addRoundedRect(QRectF(rect.ToQRect()), ew / 2.0, eh / 2.0);
  return path;
}

int CKRButton::ChoosePicture() const {
  const bool disabled = !isEnabled();
  const bool checked = m_nCheck != 0;
  const bool forState = m_nState >= 0 && m_nState <= 2 && m_pImage[m_nState] != nullptr;
  // The painted face is used only when none of the applicable slots has a picture. Past this test
  // the choice looks at flags alone: a disabled button with a normal picture but no disabled one
  // yields 3, and DrawWnd then draws nothing.
  if (!forState && !(disabled && m_pImage[3] != nullptr) && !(checked && m_pImage[2] != nullptr)) return -1;
  if (disabled) return 3;
  if (checked) return 2;
  return m_nState;
}

void CKRButton::DrawKeyedPicture(QPainter& painter, const QImage* picture, const mv::Rect& rect, int slot) {
  KRDrawPicture(painter, m_keyed[slot].Get(picture, m_crTransparent), rect);
}

int CKRButton::DrawCheckPicture(QPainter& painter, const mv::Rect& rect, const QImage* checked,
                                const QImage* unchecked) {
  if (!IsWindowVisible()) return 0;
  // Separate cache slots keep the checked and unchecked pictures from sharing one entry.
  DrawKeyedPicture(painter, m_nCheck ? checked : unchecked, rect, m_nCheck ? 0 : 1);
  return 1;
}

void CKRButton::DrawFace(QPainter& painter, const mv::Rect& rect) {
  KRColor face = m_crFaceNormal;
  if (!isEnabled()) face = m_crFaceDisabled;
  else if (m_nCheck) face = m_crFacePressed;
  else if (m_nState == KR_BUTTON_HOVER) face = m_crFaceHover;
  else if (m_nState == KR_BUTTON_PRESSED) face = m_crFacePressed;

  // A border band of the border width, one pixel inside the edge.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(CreateRegion(rect), KRToQColor(face));
  // Three nested fills make the band: with square corners and border width 3, column 0 shows the
  // face, columns 1 to 3 the border, and the face resumes at column 4.
  const mv::Rect inner = KRDeflate(rect, 1, 1);
  painter.fillPath(CreateRegion(inner), KRToQColor(m_crBorder));
  painter.fillPath(CreateRegion(KRDeflate(inner, m_nBorderWidth, m_nBorderWidth)), KRToQColor(face));
  painter.restore();

  // The band ends 1 + border width inside the edge, so this leaves one clear pixel before the
  // caption box.
  const mv::Rect textBox = KRDeflate(rect, m_nBorderWidth + 2, m_nBorderWidth + 2);
  DrawTextOutlinedWnd(painter, GetWindowText(), m_nAlign, m_crText, textBox);
}

int CKRButton::DrawWnd(QPainter& painter, const mv::Rect& rect) {
  if (!IsWindowVisible()) return 0;
  const int slot = ChoosePicture();
  if (slot < 0) {
    DrawFace(painter, rect);
  } else if (m_pImage[slot] != nullptr) {
    // A chosen picture that is missing draws nothing.
    DrawKeyedPicture(painter, m_pImage[slot], rect, slot);
  }
  return 1;
}

void CKRButton::SetState(int state) {
  m_nState = state;
  Redraw();
}

bool CKRButton::InsideAndEnabled(const QMouseEvent* event) const {
  const QPoint pos = event->position().toPoint();
  return isEnabled() && HitTest(pos.x(), pos.y());
}

void CKRButton::mousePressEvent(QMouseEvent* event) {
  if (!AdmitMouse(event) || event->button() != Qt::LeftButton) return;
  SetState(InsideAndEnabled(event) ? KR_BUTTON_PRESSED : KR_BUTTON_NORMAL);
}

void CKRButton::mouseMoveEvent(QMouseEvent* event) {
  if (!AdmitMouse(event)) return;
  if (InsideAndEnabled(event)) {
    TrackLeave();
    SetState(event->buttons() & Qt::LeftButton ? KR_BUTTON_PRESSED : KR_BUTTON_HOVER);
  } else {
    // Dragging out with the button held drops the pressed look; dragging back in restores it
    // through the branch above.
    SetState(KR_BUTTON_NORMAL);
  }
}

void CKRButton::leaveEvent(QEvent* event) {
  CKRWnd::leaveEvent(event);
  // Not gated by AdmitMouse, so the hover look is cleared even while mouse input is being dropped.
  SetState(KR_BUTTON_NORMAL);
}

void CKRButton::mouseReleaseEvent(QMouseEvent* event) {
  if (!AdmitMouse(event) || event->button() != Qt::LeftButton) return;
  if (!InsideAndEnabled(event)) {
    SetState(KR_BUTTON_NORMAL);
    return;
  }
  if (!m_strSoundFile.isEmpty()) mv::sound().PlaySoundFile(m_strSoundFile, true);
  // The state is settled before the parent is told, because after a false return no member may be
  // touched.
  SetState(KR_BUTTON_HOVER);
  if (!NotifyParent()) return;  // the handler deleted the button
  TrackLeave();
}

// ----- CKRRadioButton -----

CKRRadioButton::CKRRadioButton(QWidget* parent)
    : CKRButton(parent),
      m_pImgChecked(&KRBuiltInPicture(IDB_RADIO_ON)),
      m_pImgUnchecked(&KRBuiltInPicture(IDB_RADIO_OFF)) {}

int CKRRadioButton::DrawWnd(QPainter& painter, const mv::Rect& rect) {
  return DrawCheckPicture(painter, rect, m_pImgChecked, m_pImgUnchecked);
}

void CKRRadioButton::SetCheck(int check) {
  m_nCheck = check;
  if (!check) return;
  // Writes the others' flags directly instead of calling their SetCheck. Unchecking returned
  // earlier, so a group may end up with nothing checked. Deleted members read as null through
  // QPointer.
  for (const QPointer<CKRRadioButton>& other : m_group) {
    if (other && other != this) other->m_nCheck = 0;
  }
}

void CKRRadioButton::Redraw() {
  CKRButton::Redraw();
  // The qualified base call repaints just that button; a virtual call would come back through its
  // own group and recurse without end.
  for (const QPointer<CKRRadioButton>& other : m_group) {
    if (other && other != this) other->CKRButton::Redraw();
  }
}

// ----- CKRCheckBox -----

CKRCheckBox::CKRCheckBox(QWidget* parent)
    : CKRButton(parent),
      m_pImgChecked(&KRBuiltInPicture(IDB_CHECK_ON)),
      m_pImgUnchecked(&KRBuiltInPicture(IDB_CHECK_OFF)) {}

// The inherited mouse handlers leave the check alone, so a tap by itself does not flip the box;
// SetCheck does.
int CKRCheckBox::DrawWnd(QPainter& painter, const mv::Rect& rect) {
  return DrawCheckPicture(painter, rect, m_pImgChecked, m_pImgUnchecked);
}

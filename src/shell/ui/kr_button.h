#pragma once
// Buttons of the touch screens: a rounded face with a border and an
// outlined caption, or pictures (normal, hover, pressed, disabled) whose key
// colour is not drawn; hover and press states; a sound when released inside.
// Radio buttons and check boxes show only their checked or unchecked
// picture.

#include "shell/ui/kr_wnd.h"

#include <QPointer>

#include <vector>

// Visual states of a button.
inline constexpr int KR_BUTTON_NORMAL = 0;
inline constexpr int KR_BUTTON_HOVER = 1;
inline constexpr int KR_BUTTON_PRESSED = 2;

class CKRButton : public CKRWnd {
 public:
  explicit CKRButton(QWidget* parent = nullptr);

  int DrawWnd(QPainter& painter, const mv::Rect& rect) override;
  // A rounded rectangle; the corner ellipse is capped at the rectangle.
  QPainterPath CreateRegion(const mv::Rect& rect) const override;
  // Stores the check state (no redraw).
  virtual void SetCheck(int check) { m_nCheck = check; }
  int GetCheck() const { return m_nCheck; }

  // Pictures are not owned; the key colour becomes RGB(136, 136, 255).
  void SetImages(const QImage* normal, const QImage* hover, const QImage* pressed, const QImage* disabled);
  int GetState() const { return m_nState; }

  KRColor m_crBorder = KRRgb(0, 0, 0);
  KRColor m_crFaceNormal = KRRgb(255, 255, 255);
  KRColor m_crFaceHover = KRRgb(255, 255, 255);
  KRColor m_crFacePressed = KRRgb(46, 255, 115);  // also checked
  KRColor m_crFaceDisabled = KRRgb(204, 204, 204);
  int m_nEllipseWidth = 20;
  int m_nEllipseHeight = 20;
  int m_nBorderWidth = 3;
  const QImage* m_pImage[4] = {nullptr, nullptr, nullptr, nullptr};  // normal, hover, pressed, disabled
  KRColor m_crTransparent = KR_KEY_RED;
  QString m_strSoundFile;  // played when released inside

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

  // Draws a picture stretched into rect with the button's key colour; slot
  // names the picture's place in the cache of keyed pictures (0 to 3).
  void DrawKeyedPicture(QPainter& painter, const QImage* picture, const mv::Rect& rect, int slot);
  // The checked or unchecked picture alone (radio buttons, check boxes).
  int DrawCheckPicture(QPainter& painter, const mv::Rect& rect, const QImage* checked, const QImage* unchecked);
  void SetState(int state);

  int m_nState = KR_BUTTON_NORMAL;
  int m_nCheck = 0;

 private:
  bool InsideAndEnabled(const QMouseEvent* event) const;
  // The picture to show (its slot in m_pImage), or -1 for the painted face.
  int ChoosePicture() const;
  void DrawFace(QPainter& painter, const mv::Rect& rect);

  KRKeyedPicture m_keyed[4];
};

class CKRRadioButton : public CKRButton {
 public:
  explicit CKRRadioButton(QWidget* parent = nullptr);

  int DrawWnd(QPainter& painter, const mv::Rect& rect) override;
  // Checking one unchecks the others of its group (without redrawing them).
  void SetCheck(int check) override;
  // Also redraws the other buttons of the group.
  void Redraw() override;

  const QImage* m_pImgChecked;
  const QImage* m_pImgUnchecked;
  std::vector<QPointer<CKRRadioButton>> m_group;  // the other buttons; filled by the owner
};

class CKRCheckBox : public CKRButton {
 public:
  explicit CKRCheckBox(QWidget* parent = nullptr);

  int DrawWnd(QPainter& painter, const mv::Rect& rect) override;

  const QImage* m_pImgChecked;
  const QImage* m_pImgUnchecked;
};

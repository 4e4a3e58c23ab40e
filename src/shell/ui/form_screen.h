#pragma once
// What the form screens (maintenance, environment settings) share: how they
// reach other screens (the frame's view table; tests put in their own), their
// button pictures and sizes, the creation-failure report, the scaled fonts
// and the painting of their owner-drawn controls.

#include "shell/ui/client_view.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/screen_nav.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <array>
#include <map>
#include <vector>

class CKRClientAppData;

// The title bar and the band behind the bottom buttons of every screen here.
inline constexpr int IDC_STC_TITLE = 1040;
inline constexpr int IDC_STC_BAND = 1039;

namespace mv {

class MainScreenPort;

class FormScreen : public CKRClientView {
 public:
  explicit FormScreen(CKRClientDoc* doc);
  ~FormScreen() override;

  // The controls are made here (the window creation of the screen); false
  // after the failure was shown and logged.
  virtual bool OnCreate() = 0;

  // The size registered for a picture id, scaled.
  QSize ButtonSize(int pictureId) const;
  // The button of a control id (tests).
  CKRButton* Button(int id) const;

 protected:
  struct ButtonSpec {
    int id;
    int captionId;
    int pictureId;
    const char* failure;
    QSize fallback;
  };
  // A visible button at an empty rectangle with its caption, pictures and
  // registered size; null after the failure was reported.
  CKRButton* MakeButton(const ButtonSpec& spec);
  // Gives a button another picture set (normal and hover the same picture).
  void SetButtonPictures(CKRButton* button, int pictureId);
  // A label of the screen.
  template <class Control>
  Control* MakeControl(int id, const QString& text, const char* failure, int logLevel = 1) {
    auto* control = new Control(this);
    if (!control->Create(text, this, mv::Rect{}, id)) {
      delete control;
      Fail(failure, logLevel);
      return nullptr;
    }
    control->setObjectName(QString::number(id));
    m_controls.push_back(control);
    return control;
  }
  // Shows and logs a creation failure; false.
  bool Fail(const char* text, int logLevel = 1);

  // The frame's font scaled by the layout scale, never below FONT_SIZE_MIN.
  QFont ScaledFont(int frameFont) const;
  // Corner, border, text thickness and outline of the scaled layout.
  void StyleButton(CKRButton* button, bool halfCorner = false) const;
  void StyleText(CKRWnd* control) const;
  // Every control paints itself into the screen's picture in the order given.
  void DrawControls(QPainter& painter, const std::vector<CKRWnd*>& order);
  // Remembers the part being repainted for DrawControls.
  void paintEvent(QPaintEvent* event) override;

  CKRSettings& Settings() const;
  CKRClientAppData* App() const;
  MainScreenPort* MainScreen() const;
  // The customer sub-window back to idle (live picture and tray off).
  void IdleSubWindow(bool repaintOnNewFrame);

  int M() const { return Length(KR_LEN_MARGIN); }
  int T() const { return Length(KR_LEN_TITLE_HEIGHT); }

 private:
  std::map<int, std::array<QImage, 3>> m_pictures;
  std::map<int, QSize> m_sizes;  // unscaled
  std::vector<CKRWnd*> m_controls;
  QRect m_paintRect;  // null outside paintEvent
};

// Makes a screen with its controls, as the frame's view table wants it: null
// when a control could not be made (the failure was shown).
template <class Screen>
CKRClientView* MakeScreen(CKRClientDoc& doc) {
  auto* screen = new Screen(&doc);
  if (!screen->OnCreate()) {
    delete screen;
    return nullptr;
  }
  return screen;
}

}  // namespace mv

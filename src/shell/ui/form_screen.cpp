/*
 * Gives derived screens the common work of building, styling and painting their controls.
 * MakeButton creates a button, loads its three state pictures and registers an unscaled size,
 * which ButtonSize later scales for the layout. Pictures and sizes are held by picture id, so
 * buttons with the same id share one set of images. During a repaint paintEvent stores the
 * requested rectangle, and DrawControls uses it to skip controls outside it. Settings, application
 * data and the main screen are reached through the document.
 */
#include "shell/ui/form_screen.h"

#include "shell/ui/dlg_sub_window.h"
#include "shell/ui/kr_font.h"
#include "shell/ui/kr_picture.h"

#include <QPaintEvent>
#include <QPainter>

#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/main_screen_port.h"
#include "shell/shell_seams.h"

#include "foundation/app_context.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "shell/string_table.h"

namespace mv {

FormScreen::FormScreen(CKRClientDoc* doc) : CKRClientView(doc) {}
FormScreen::~FormScreen() = default;

// The result is false on every path, so a creating method can end with "return Fail(...)". The
// text is read as Latin-1.
bool FormScreen::Fail(const char* text, int logLevel) {
  const QString message = QString::fromLatin1(text);
  KRMessageBox(message, MB_OK);
  CKRLogManager::Write(logLevel, m_strTitle, message);
  return false;
}

CKRButton* FormScreen::MakeButton(const ButtonSpec& spec) {
  auto* button = MakeControl<CKRButton>(spec.id, spec.captionId > 0 ? LoadKRString(spec.captionId) : QString(),
                                        spec.failure, KR_LOG_ERROR);
  if (button == nullptr) return nullptr;
  // The size comes from the first state that has an image: with state 0 missing and state 1 at
  // 200x80, it is 200x80. With no image at all, spec.fallback stands.
  std::array<QImage, 3>& set = m_pictures[spec.pictureId];
  QSize size = spec.fallback;
  bool sized = false;
  for (int state = 0; state < 3; ++state) {
    if (set[state].isNull()) {
      set[state] = KRButtonPicture(spec.pictureId, state);
    }
    if (!sized && !set[state].isNull()) {
      size = set[state].size();
      sized = true;
    }
  }
  // The first button made with a picture id fixes the size for that id; a different fallback given
  // later is ignored.
  if (m_sizes.find(spec.pictureId) == m_sizes.end()) m_sizes[spec.pictureId] = size;
  SetButtonPictures(button, spec.pictureId);
  return button;
}

void FormScreen::SetButtonPictures(CKRButton* button, int pictureId) {
  if (button == nullptr) return;
  std::array<QImage, 3>& set = m_pictures[pictureId];
  for (int state = 0; state < 3; ++state) {
    // A state that came back null earlier is requested again here.
    if (set[state].isNull()) {
      set[state] = KRButtonPicture(pictureId, state);
    }
  }
  // These pointers lead into m_pictures. Adding other ids to a std::map does not move its
  // elements, so they keep pointing at the right images.
  auto pic = [&](int i) { return set[i].isNull() ? nullptr : &set[i]; };
  button->SetImages(pic(0), pic(0), pic(1), pic(2));
}

QSize FormScreen::ButtonSize(int pictureId) const {
  const auto it = m_sizes.find(pictureId);
  // An id that was never registered counts as 160x60; at a layout scale of 0.5 that gives 80x30.
  // Fractions are cut off.
  const QSize base = it != m_sizes.end() ? it->second : QSize(160, 60);
  return QSize(static_cast<int>(base.width() * m_dLayoutScale), static_cast<int>(base.height() * m_dLayoutScale));
}

CKRButton* FormScreen::Button(int id) const {
  for (CKRWnd* control : m_controls) {
    if (control->GetDlgCtrlID() == id) {
      if (auto* button = dynamic_cast<CKRButton*>(control)) return button;
    }
  }
  return nullptr;
}

QFont FormScreen::ScaledFont(int frameFont) const {
  CMainFrame* frame = KRMainFrame();
  const int minPixels = Settings().FONT_SIZE_MIN;
  // Without a main frame the widget's own font is the base, still scaled and held to the minimum.
  const QFont base = frame != nullptr ? frame->m_font[static_cast<size_t>(frameFont)] : font();
  return KRScaleFont(base, m_dLayoutScale, minPixels);
}

void FormScreen::StyleButton(CKRButton* button, bool halfCorner) const {
  // Until a positive layout scale is set, the control keeps the values it has.
  if (button == nullptr || m_dLayoutScale <= 0) return;
  const int divisor = halfCorner ? 2 : 1;
  button->m_nEllipseWidth = Length(KR_LEN_CORNER_WIDTH) / divisor;
  button->m_nEllipseHeight = Length(KR_LEN_CORNER_HEIGHT) / divisor;
  button->m_nBorderWidth = Length(KR_LEN_BORDER_WIDTH);
  StyleText(button);
}

void FormScreen::StyleText(CKRWnd* control) const {
  if (control == nullptr || m_dLayoutScale <= 0) return;
  control->m_nThickness = m_nTextThickness;
  control->m_nOutlineWidth = m_nTextThickness;
}

void FormScreen::paintEvent(QPaintEvent* event) {
  // The rectangle must be set before the base class paints and cleared afterwards, so that a later
  // DrawControls call outside a paint event is not limited by it.
  m_paintRect = event->rect();
  CKRClientView::paintEvent(event);
  m_paintRect = QRect();
}

void FormScreen::DrawControls(QPainter& painter, const std::vector<CKRWnd*>& order) {
  // A partial repaint (a page turn repaints the grid) draws only what it
  // touches: the painter's clip, else the part the paint event asks for.
  const QRect clip = painter.hasClipping() ? painter.clipBoundingRect().toAlignedRect() : m_paintRect;
  for (CKRWnd* control : order) {
    if (control == nullptr) continue;
    const mv::Rect r = control->GetParentRect();
    // A null rectangle means no limit, so every control in the order is drawn.
    if (!clip.isNull() && !clip.intersects(r.ToQRect())) continue;
    control->DrawWnd(painter, r);
  }
}

CKRSettings& FormScreen::Settings() const {
  CKRClientDoc* doc = GetDocument();
  // Without a document the settings store must already be installed, because its pointer is
  // dereferenced here.
  return doc != nullptr ? doc->Settings() : *KRSettings();
}

CKRClientAppData* FormScreen::App() const {
  CKRClientDoc* doc = GetDocument();
  return doc != nullptr && doc->m_pApp != nullptr ? doc->m_pApp : KRAppData();
}

MainScreenPort* FormScreen::MainScreen() const {
  CKRClientDoc* doc = GetDocument();
  return doc != nullptr ? doc->m_pMainScreen : nullptr;
}

void FormScreen::IdleSubWindow(bool repaintOnNewFrame) {
  CMainFrame* frame = KRMainFrame();
  if (frame == nullptr || frame->m_pSubWindow == nullptr) return;
  CDlgSubWindow* sub = frame->m_pSubWindow;
  sub->m_bCopyLive = 0;
  sub->m_bShowTray = 0;
  // When repaintOnNewFrame is false the flag keeps its earlier value; it is not cleared.
  if (repaintOnNewFrame) sub->m_bRefresh = 1;
  sub->OnUpdateImage();
}

}  // namespace mv

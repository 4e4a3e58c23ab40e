/*
 * Paints the splash from one of two pictures. A non-empty image from SetImage is drawn through
 * m_wndImage, whose rectangle follows the window's size; otherwise the built-in picture is placed
 * and drawn here. Only a pointer to the caller's image is kept, so it must stay alive until
 * SetImage replaces it.
 */
#include "shell/ui/dlg_splash.h"

#include <QPainter>
#include <QResizeEvent>

namespace {
// The splash as laid out (pixels).
constexpr QSize kSplashSize(800, 600);
}  // namespace

CDlgSplash::CDlgSplash() : QDialog(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint),
                           m_pBuiltIn(&KRBuiltInPicture(IDB_SPLASH)) {
  // Qt no longer clears the background, so paintEvent has to fill the whole window itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(kSplashSize);
  m_wndImage.Create(QString(), this, mv::Rect{0, 0, width(), height()}, IDC_SPLASH_IMAGE);
  m_wndImage.m_bNoImage = 0;
  // Set last: SetImage and resizeEvent leave m_wndImage alone until it has been created.
  m_bInit = 1;
}

CDlgSplash::~CDlgSplash() = default;

void CDlgSplash::SetImage(const cv::Mat* image) {
  m_pImage = image;
  if (m_bInit) m_wndImage.m_ppImage = image;
  update();
}

void CDlgSplash::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (m_pImage != nullptr && !m_pImage->empty()) {
    m_wndImage.DrawImage(painter, m_wndImage.GetParentRect(), false);
    return;
  }
  if (m_pBuiltIn->isNull()) return;
  const QSize own = m_pBuiltIn->size();
  const mv::Rect client{0, 0, width(), height()};
  mv::Rect target;
  // Never enlarged: a 400 x 300 picture in an 800 x 600 window lands at (200, 150).
  if (width() >= own.width() && height() >= own.height()) {
    const int left = (width() - own.width()) / 2;
    const int top = (height() - own.height()) / 2;
    target = {left, top, left + own.width(), top + own.height()};
  } else {
    target = KRFitRect(client, own.width(), own.height());
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(target.ToQRect(), *m_pBuiltIn);
}

void CDlgSplash::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (m_bInit) ResizeImageWindow(event->size().width(), event->size().height());
}

void CDlgSplash::ResizeImageWindow(int cx, int cy) { m_wndImage.MoveWindow(mv::Rect{0, 0, cx, cy}); }

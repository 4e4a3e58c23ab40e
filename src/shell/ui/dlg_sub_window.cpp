#include "shell/ui/dlg_sub_window.h"

#include "shell/ui/kr_font.h"
#include "shell/ui/kr_picture.h"
#include "shell/ui/main_frame.h"

#include "shell/client_doc.h"
#include "shell/ui_dispatcher.h"

#include "foundation/app_context.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "model/result_list.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>

namespace {

QString Ctx(const char* method) { return QStringLiteral("CDlgSubWindow::") + QLatin1String(method); }

// A picture of w x h in the client: at its own size in the middle when it
// fits, else fitted with its aspect kept.
mv::Rect CentreOrFit(const mv::Rect& client, int w, int h) {
  if (w <= client.Width() && h <= client.Height()) {
    const int left = client.left + (client.Width() - w) / 2;
    const int top = client.top + (client.Height() - h) / 2;
    return mv::Rect{left, top, left + w, top + h};
  }
  return mv::Rect::FromQRect(CKRUtility::CalcFitRect(client.ToQRect(), w, h));
}

}  // namespace

CDlgSubWindow::CDlgSubWindow(CMainFrame* frame)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_pFrame(frame) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setWindowTitle(QStringLiteral("Miravel"));
  m_fallback = KRBuiltInPicture(IDB_SUB_WALLPAPER);
  // The totals tell the customer of the breads that sell nothing, as the
  // clerk's screens do.
  m_bShowUnsoldCount = true;
  if (mv::UiDispatcher::IsInstalled()) {
    m_nDispatcherId = mv::UiDispatcher::Register([this](int msg, qintptr, qintptr) {
      if (msg == WM_KR_UPDATE_IMAGE) OnUpdateImage();
    });
  }
}

CDlgSubWindow::~CDlgSubWindow() {
  if (m_nDispatcherId != 0) mv::UiDispatcher::Unregister(m_nDispatcherId);
}

bool CDlgSubWindow::Create() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnInitDialog"));
  resize(632, 390);  // the dialog's own size until the frame places it
  if (!m_wndTrayImage.Create(QString(), this, mv::Rect{}, IDC_SUB_TRAY_IMAGE, false)) return false;
  if (!m_wndWallPaper.Create(QString(), this, mv::Rect{}, IDC_SUB_WALLPAPER, false)) return false;
  m_wndTrayImage.m_ppImage = &m_pTrayImage;
  m_wndWallPaper.m_ppImage = &m_pWallPaper;
  // The customer does not tap the pictures: taps go to the window.
  m_wndTrayImage.setAttribute(Qt::WA_TransparentForMouseEvents);
  m_wndWallPaper.setAttribute(Qt::WA_TransparentForMouseEvents);
  const QString wallPaper = CKRUtility::GetWallPaperFile();
  if (CKRUtility::IsFileExist(wallPaper)) {
    m_pWallPaper = cv::imread(QFile::encodeName(wallPaper).toStdString(), cv::IMREAD_COLOR);
  }
  m_pSettings = KRSettings();
  m_bInitialized = 1;
  LayoutControls(width(), height());
  return true;
}

KRLiveFrameSource& CDlgSubWindow::Source() {
  return m_pSource != nullptr ? *m_pSource : KRMainScreenFrameSource(*m_pFrame);
}

void CDlgSubWindow::OnUpdateImage() {
  if (m_bRefresh.load() != 0) update();
}

// ----- Layout -----

void CDlgSubWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!m_bInitialized) return;
  CalcLayout(width(), height());
  LayoutControls(width(), height());
}

void CDlgSubWindow::LayoutTrayImage(int cx, int cy, const cv::Size& frame) {
  m_laidOutFrame = frame;
  if (frame.width <= 0 || frame.height <= 0) return;
  m_wndTrayImage.MoveWindow(FitImageRectAt(mv::Rect{0, 0, cx, cy}, frame.width, frame.height));
}

void CDlgSubWindow::LayoutControls(int cx, int cy) {
  KRLiveFrameSource& source = Source();
  if (source.IsCameraAvailable()) LayoutTrayImage(cx, cy, source.FrameSize());
  if (!m_pWallPaper.empty()) {
    m_wndWallPaper.MoveWindow(CentreOrFit(mv::Rect{0, 0, cx, cy}, m_pWallPaper.cols, m_pWallPaper.rows));
  }
  if (m_pSettings != nullptr && m_pFrame != nullptr) {
    const int minPixels = m_pSettings->FONT_SIZE_MIN;
    const QFont label = KRScaleFont(m_pFrame->m_font[KR_FONT_NORMAL], m_dLayoutScale, minPixels);
    m_wndTrayImage.m_font = label;
    m_wndWallPaper.m_font = label;
    m_font = KRScaleFont(m_pFrame->m_font[KR_FONT_SUM_PRICE], m_dLayoutScale, minPixels);
  }
  if (m_dLayoutScale > 0.0) {
    for (CKRImgWnd* w : {&m_wndTrayImage, &m_wndWallPaper}) {
      w->m_nThickness = m_nTextThickness;
      w->m_nOutlineWidth = m_nOutlinePenWidth;
    }
  }
}

// ----- Painting -----

void CDlgSubWindow::paintEvent(QPaintEvent*) {
  if (m_pSettings == nullptr || m_pFrame == nullptr) return;
  QPainter painter(this);
  DrawWindow(painter);
}

void CDlgSubWindow::DrawWindow(QPainter& painter) {
  const mv::Rect client{0, 0, width(), height()};
  painter.fillRect(client.ToQRect(), KRToQColor(Settings().BACK_GROUND_COLOR));
  DrawContent(painter, client);
}

void CDlgSubWindow::DrawContent(QPainter& painter, const mv::Rect& client) {
  CKRClientDoc* doc = m_pFrame != nullptr ? m_pFrame->GetDocument() : nullptr;
  if (doc == nullptr) return;
  const bool showTray = m_bShowTray.load() != 0;
  // Visibility changes only when the state does (each change repaints).
  if (m_wndTrayImage.isVisibleTo(this) != showTray) m_wndTrayImage.setVisible(showTray);
  const bool showWallPaper = !showTray && !m_pWallPaper.empty();
  if (m_wndWallPaper.isVisibleTo(this) != showWallPaper) m_wndWallPaper.setVisible(showWallPaper);
  if (showTray) DrawTray(painter, client);
  else DrawWallPaper(painter, client);
}

void CDlgSubWindow::DrawTray(QPainter& painter, const mv::Rect& client) {
  CKRClientDoc* doc = m_pFrame->GetDocument();
  const CKRSettings& s = Settings();
  const int turned = s.CUSTOMER_DISPLAY_TYPE == 2 ? 1 : 0;
  KRLiveFrameSource& source = Source();
  if (m_bCopyLive.load() != 0 && source.IsCameraAvailable() && source.CopyFrame(m_pTrayImage)) {
    const cv::Size size(m_pTrayImage.cols, m_pTrayImage.rows);
    // A camera that came (back) with another frame size: place it anew.
    if (size != m_laidOutFrame) LayoutTrayImage(width(), height(), size);
  }
  const mv::Rect image = m_wndTrayImage.GetParentRect();

  std::lock_guard<std::recursive_mutex> lists(doc->m_csResultListArr);
  const int index = doc->m_nResultListIndex.load();
  if (index < 0 || index >= static_cast<int>(doc->m_ResultListArr.size())) return;
  const CKRResultList& list = doc->m_ResultListArr[static_cast<size_t>(index)];
  // The gathered trays' total, each tray read under its own locks (after
  // the array's, before this one's).
  KRTrayPrice gathered;
  const bool gatheredRead = s.IS_GATHER_ACCOUNT == 0 || doc->PriceOfTrays(gathered, false);
  std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
  m_wndTrayImage.DrawImage(painter, image, turned != 0);
  // The feature workers write the regions' stages, items and the totals
  // under the results lock, and hold it while they recognise a region. The
  // UI thread never waits for that: the outlines and totals come with a
  // repaint a moment later.
  std::unique_lock<std::recursive_mutex> results(list.m_csResults, std::try_to_lock);
  if (!results.owns_lock() || !gatheredRead) {
    QTimer::singleShot(KR_BUSY_RESULTS_REPAINT_MS, this, qOverload<>(&QWidget::update));
    return;
  }
  // The outlines, labels and total the customer pays: what the sale
  // charges (a held tray's as its sale was recorded). A bread that sells
  // nothing there is shown as the clerk sees it: outlined as excluded,
  // marked, and counted apart above the total.
  const std::shared_ptr<const CKRItemList> prices = doc->PricesOf(list);
  DrawRegionAt(painter, &list, prices.get(), turned);
  const KRTrayPrice total = s.IS_GATHER_ACCOUNT != 0 ? gathered : doc->PriceOf(list);
  DrawTotal(painter, total, client, &m_wndTrayImage, 0);
  // The labels and marks placed together as on the clerk's screen: each
  // readable, off the others and off the totals.
  DrawNamePriceClearOf(painter, &list, prices.get(), &m_wndTrayImage, client, turned, {TotalRect(total, client, 0)});
}

void CDlgSubWindow::DrawWallPaper(QPainter& painter, const mv::Rect& client) {
  if (!m_pWallPaper.empty()) {
    m_wndWallPaper.DrawImage(painter, m_wndWallPaper.GetParentRect(), false);
    return;
  }
  if (m_fallback.isNull()) return;
  painter.drawImage(CentreOrFit(client, m_fallback.width(), m_fallback.height()).ToQRect(), m_fallback);
}

// ----- Input -----

void CDlgSubWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F8 && m_pFrame != nullptr) {
    m_pFrame->OnShutdown();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CDlgSubWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_pFrame != nullptr) {
    const QPoint p = event->position().toPoint();
    const mv::Rect inner{KR_SUB_WINDOW_TAP_MARGIN, KR_SUB_WINDOW_TAP_MARGIN, width() - KR_SUB_WINDOW_TAP_MARGIN,
                         height() - KR_SUB_WINDOW_TAP_MARGIN};
    if (inner.Contains(p.x(), p.y())) {
      CKRUtility::ResetMonitorTable();
      CKRUtility::EnumMonitors();
      m_pFrame->SetFullScreenSub(true);
    }
  }
  QWidget::mouseReleaseEvent(event);
}

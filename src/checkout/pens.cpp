/*
 * Turns a press, moves and a release of the mouse into a cut or merge of tray regions. The press
 * starts the stroke with the regions under it, moves add points and hits, and the release either
 * drops the stroke or replaces the hit regions and reactivates the screen. Stroke points are kept
 * in screen coordinates, and the tray's m_csImage is held while points and hits change.
 */
#include "checkout/pens.h"

#include "foundation/kr_utility.h"

#include <mutex>

KRRegionPen::KRRegionPen(QWidget* view, KRPenScreen* screen, int toolType)
    : CKRClientViewTool(view), m_pScreen(screen) {
  m_nToolType = toolType;
}

// A stroke still capturing reaches the screen through EndCapture, so the screen must outlive the
// pen.
KRRegionPen::~KRRegionPen() { KRRegionPen::Deactivate(); }

void KRRegionPen::Activate() {
  std::lock_guard<std::recursive_mutex> lock(m_pScreen->PenTray().m_csImage);
  m_arrHit.clear();
  m_ptArr.Clear();
}

void KRRegionPen::Deactivate() {
  m_bTapPending = 0;
  if (m_bCapturing) EndCapture();
}

// Both are needed: if the screen lost the mouse capture in mid-stroke, later moves and the release
// are ignored.
bool KRRegionPen::IsStroking() const { return m_bCapturing && m_pScreen->HasMouseCapture(); }

void KRRegionPen::EndCapture() {
  if (m_pScreen->HasMouseCapture()) m_pScreen->SetMouseCapture(false);
  m_bCapturing = 0;
}

void KRRegionPen::LBtnDown(unsigned, int x, int y) {
  if (m_pScreen->IsCalculating()) return;
  // Stays set when a stroke ends without an edit, so the release can still count as a tap; an
  // edit, a refusal or Deactivate clears it.
  m_bTapPending = 1;
  CKRResultList& tray = m_pScreen->PenTray();
  {
    std::lock_guard<std::recursive_mutex> lock(tray.m_csImage);
    m_arrHit.clear();
    m_ptArr.Clear();
    const QPoint p(x, y);
    KRAddHitRegions(tray, [this](const cv::Point& q) { return m_pScreen->ImageToScreen(q); }, {p}, m_arrHit);
    m_ptArr.m_points.emplace_back(x, y);
    OnPress(!m_arrHit.empty());
  }
  if (!m_pScreen->HasMouseCapture()) m_pScreen->SetMouseCapture(true);
  m_bCapturing = 1;
}

// Expects the tray lock to be held and p not yet appended, since the last stored point is the
// segment's start.
void KRRegionPen::AddHitsOfMove(const QPoint& p) {
  CKRResultList& tray = m_pScreen->PenTray();
  if (KRAllRegionsHit(tray, m_arrHit)) return;
  std::vector<QPoint> points;
  // A fast mouse reports positions far apart; testing the line between them catches regions a move
  // jumped over.
  if (m_bSegmentHits && !m_ptArr.m_points.empty()) {
    const cv::Point last = m_ptArr.m_points.back();
    CKRUtility::GetLinePoints(last.x, last.y, p.x(), p.y(), points);
  } else {
    points.push_back(p);
  }
  KRAddHitRegions(tray, [this](const cv::Point& q) { return m_pScreen->ImageToScreen(q); }, points, m_arrHit);
}

void KRRegionPen::MouseMove(unsigned, int x, int y) {
  m_cursor = IsStroking() ? StrokeCursor() : (m_nToolType == KR_TOOL_SPLIT_COMBINE_PEN ? QCursor(Qt::ArrowCursor)
                                                                                        : StrokeCursor());
  SetToolCursor();
  if (!IsStroking()) return;
  {
    std::lock_guard<std::recursive_mutex> lock(m_pScreen->PenTray().m_csImage);
    AddHitsOfMove(QPoint(x, y));
    m_ptArr.m_points.emplace_back(x, y);
  }
  m_pScreen->Invalidate();
}

void KRRegionPen::EndWithoutEdit() {
  m_ptArr.Clear();
  m_arrHit.clear();
  EndCapture();
  m_pScreen->Invalidate();
}

void KRRegionPen::LBtnUp(unsigned, int x, int y) {
  if (!IsStroking()) return;
  // Asked before the tray is locked, but acted on only once the stroke qualifies as an edit, so a
  // tap shows no refusal.
  const QString refusal = m_pScreen->TrayEditRefusal();
  CKRResultList& tray = m_pScreen->PenTray();
  {
    std::unique_lock<std::recursive_mutex> lock(tray.m_csImage);
    const QPoint p(x, y);
    // The release is tested like a move from the stroke's last point.
    AddHitsOfMove(p);
    m_ptArr.m_points.emplace_back(x, y);
    if (!KRIsEditStroke(m_ptArr, m_settings.validLength) || m_arrHit.empty() || tray.m_imgTray.empty()) {
      // Unlocked first, so that releasing the mouse and repainting run outside this lock.
      lock.unlock();
      EndWithoutEdit();
      return;
    }
    if (!refusal.isEmpty()) {
      // The stroke was meant as an edit: its release is no tap on a bread.
      m_bTapPending = 0;
      lock.unlock();
      EndWithoutEdit();
      m_pScreen->ShowRefusal(refusal);
      return;
    }
    const cv::Size size = tray.m_imgTray.size();
    std::vector<cv::Mat> masks;
    if (IsSplitStroke()) {
      std::vector<cv::Point> stroke;
      stroke.reserve(m_ptArr.m_points.size());
      // The stroke's length was judged in screen pixels, but the cut is drawn on masks of image
      // size.
      for (const cv::Point& q : m_ptArr.m_points) stroke.push_back(m_pScreen->ScreenToImage(QPoint(q.x, q.y)));
      masks = KRSplitMasks(tray, m_arrHit, size, stroke, m_settings.penWidth);
    } else {
      masks.push_back(KRCombineMask(tray, m_arrHit, size, m_settings.closingCount));
    }
    KRReplaceHitRegions(tray, m_arrHit, masks, m_splitParam);
    m_ptArr.Clear();
    m_arrHit.clear();
    m_bTapPending = 0;
  }
  EndCapture();
  m_pScreen->Reactivate();
}

CSplitPen::CSplitPen(QWidget* view, KRPenScreen* screen) : KRRegionPen(view, screen, KR_TOOL_SPLIT_PEN) {}
QCursor CSplitPen::StrokeCursor() const { return QCursor(Qt::CrossCursor); }

CCombinePen::CCombinePen(QWidget* view, KRPenScreen* screen) : KRRegionPen(view, screen, KR_TOOL_COMBINE_PEN) {
  // Hits come just from the reported positions, so a region crossed between two moves is not
  // merged.
  m_bSegmentHits = false;
}
QCursor CCombinePen::StrokeCursor() const { return QCursor(Qt::PointingHandCursor); }

CSplitCombinePen::CSplitCombinePen(QWidget* view, KRPenScreen* screen)
    : KRRegionPen(view, screen, KR_TOOL_SPLIT_COMBINE_PEN) {}
QCursor CSplitCombinePen::StrokeCursor() const {
  return m_bSplitMode ? QCursor(Qt::CrossCursor) : QCursor(Qt::PointingHandCursor);
}

#include "calibration/input_area_view.h"

#include "camera/calib_common.h"
#include "camera/capture.h"

#include "shell/string_table.h"

#include "foundation/kr_messages.h"
#include "foundation/log_manager.h"

namespace {

QString Ctx(const char* name) { return QStringLiteral("CKRInputImageAreaSettingView::") + QString::fromLatin1(name); }

}  // namespace

CKRInputImageAreaSettingView::CKRInputImageAreaSettingView(CKRClientDoc* doc)
    : CKRCalibView(doc, FrameSpec{KR_VIEW_INPUT_IMAGE_AREA_SETTING, 40096, 40407, 0, Slot::BirdsEye, true}) {}

void CKRInputImageAreaSettingView::LayoutControls(int cx, int cy) {
  if (!m_bCreated) return;
  CKRCalibView::LayoutControls(cx, cy);
  // The guidance stays under the title.
  const int M = Length(KR_LEN_MARGIN);
  m_stcMessage->MoveWindow(mv::Rect{M, Length(KR_LEN_TITLE_HEIGHT) + M, cx - M,
                                    Length(KR_LEN_TITLE_HEIGHT) + M + Length(KR_LEN_CONTROL_HEIGHT) * 3 / 2});
}

void CKRInputImageAreaSettingView::RefreshWorkingImage() {
  if (IsCameraAvailable()) CopyShownFrame();
  // The area belongs to the frame size it was made for: the first frame
  // copied after an activation whose copy failed (the lock was busy), or a
  // frame of another size, makes it again.
  if (!m_imgShown.empty() && ImageSize() != m_areaImageSize) ResetDisplayArea();
  if (!m_imgShown.empty()) KRDrawInputArea(m_imgShown, m_area, m_nDragState);
}

void CKRInputImageAreaSettingView::ResetDisplayArea() {
  CKRCapture* capture = Capture();
  QRect input;
  if (capture != nullptr) {
    std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
    if (capture->m_pCapParam != nullptr) input = capture->m_pCapParam->m_rcInputImage;
  }
  m_area = KRInitialDisplayArea(input, ImageSize());
  m_areaImageSize = ImageSize();
  m_nDragState = KR_DRAG_NONE;
}

void CKRInputImageAreaSettingView::DrawContents(QPainter& painter, const mv::Rect& rect) {
  if (!m_bCreated) return;
  RefreshWorkingImage();
  CKRCalibView::DrawContents(painter, rect);
}

void CKRInputImageAreaSettingView::FinishCameraStart() {
  CKRCalibView::FinishCameraStart();
  ResetDisplayArea();
}

void CKRInputImageAreaSettingView::OnSwitchView(bool activated) {
  m_nDragState = KR_DRAG_NONE;
  if (activated) m_imgShown.release();
  CKRCalibView::OnSwitchView(activated);
  if (!activated || !m_bActiveCamera) return;
  ResetDisplayArea();
  update();
}

cv::Point CKRInputImageAreaSettingView::ViewToImagePoint(int x, int y) const {
  return KRViewToImagePoint(QPoint(x, y), m_wndImage->GetParentRect().ToQRect(), ImageSize());
}

void CKRInputImageAreaSettingView::LBtnDown(unsigned, int x, int y) {
  if (m_imgShown.empty()) {
    m_nDragState = KR_DRAG_NONE;
    return;
  }
  m_nDragState = KRInputAreaHitTest(m_area, ViewToImagePoint(x, y), ImageSize());
  // The drag follows the finger also outside the window.
  if (m_nDragState != KR_DRAG_NONE && isVisible()) grabMouse();
}

void CKRInputImageAreaSettingView::MouseMove(unsigned, int x, int y) {
  if (m_nDragState == KR_DRAG_NONE || m_imgShown.empty()) return;
  m_area = KRInputAreaDrag(m_area, m_nDragState, ViewToImagePoint(x, y), ImageSize());
  if (m_wndImage != nullptr) m_wndImage->Redraw();
}

void CKRInputImageAreaSettingView::LBtnUp(unsigned, int, int) {
  if (m_nDragState == KR_DRAG_NONE) return;
  if (QWidget::mouseGrabber() == this) releaseMouse();
  m_nDragState = KR_DRAG_NONE;
  if (m_wndImage != nullptr) m_wndImage->Redraw();
}

void CKRInputImageAreaSettingView::OnBnClickBtnBack() {
  KRLogScope scope(3, Ctx("OnBnClickBtnBack"));
  CKRCapture* capture = Capture();
  // A second back while the area is being saved leaves at once: the area is
  // in the file, the shot worker still gives it to the capture's set, and
  // only the save's grab is aborted.
  if (IsShooting()) {
    mv::nav().Switch(KR_VIEW_CAMERA_SETTING);
    return;
  }
  // Only an area made for the frame shown is saved (never the empty one of
  // an activation that had no frame yet).
  if (capture != nullptr && capture->IsCameraAvailable() && !m_imgShown.empty() && ImageSize() == m_areaImageSize) {
    QString failedPath;
    if (!KRStoreInputArea(*capture, S(), m_area, &failedPath)) {
      if (!failedPath.isEmpty()) {
        // The technician sees that nothing reached the file and may try again.
        const QString text = kKRCalibNotSaved.arg(failedPath);
        CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnBnClickBtnBack"), text);
        SetMessage(text);
        return;
      }
    } else {
      // The capture crops to the area from its next frame on, which is
      // grabbed on the shot worker; the menu follows. The area is in the
      // file: a leave meanwhile does not keep the capture from it.
      const KRArea area = m_area;
      ShotOptions options;
      options.notTakenTextId = mv::calib::kCalibAreaNotAppliedText;
      options.runsAfterLeave = true;
      if (RunShot([capture, area](KRShotGate&) { KRApplyInputArea(*capture, area); },
                  [] { mv::nav().Switch(KR_VIEW_CAMERA_SETTING); }, options)) {
        return;
      }
    }
  }
  mv::nav().Switch(KR_VIEW_CAMERA_SETTING);
}

#pragma once
// CKRInputImageAreaSettingView: the part of the corrected frame the
// recognition uses. The live corrected frame is copied into the screen's
// working image (in place: no new image per frame once the size is known)
// and the display area drawn on it; the technician drags its edges and
// corners (the view grabs the mouse meanwhile). The input area is 20 pixels
// inside it. The back button saves it and returns to the menu.

#include "calibration/calib_view.h"

#include "camera/calib_input_area.h"

class CKRInputImageAreaSettingView : public CKRCalibView {
 public:
  explicit CKRInputImageAreaSettingView(CKRClientDoc* doc);

  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void OnSwitchView(bool activated) override;
  void LBtnDown(unsigned keys, int x, int y) override;
  void MouseMove(unsigned keys, int x, int y) override;
  void LBtnUp(unsigned keys, int x, int y) override;
  void OnBnClickBtnBack() override;

  const KRArea& DisplayArea() const { return m_area; }
  KRArea GetInputAreaRect() const { return KRInputAreaOf(m_area); }
  int DragState() const { return m_nDragState; }
  // The working image (the corrected frame with the rectangles drawn on it).
  const cv::Mat& WorkingImage() const { return m_imgShown; }
  // Copies the newest corrected frame into the working image and draws the
  // rectangles on it (what painting does first).
  void RefreshWorkingImage();

 private:
  cv::Size ImageSize() const { return m_imgShown.size(); }
  cv::Point ViewToImagePoint(int x, int y) const;
  // The display area from the capture's INPUT_IMAGE_RECT for the working
  // image's size (the whole image when that does not fit).
  void ResetDisplayArea();

 protected:
  // Painting copies the frame: a new frame only asks for it.
  void CopyLiveFrame() override {}
  // The display area for the first frame's size.
  void FinishCameraStart() override;

  KRArea m_area;
  cv::Size m_areaImageSize;  // the working image size m_area was made for
  int m_nDragState = KR_DRAG_NONE;
};

#pragma once
// CKRFindChessboardView: the notice after an automatic colour correction.
// The main screen hands it the corrected picture and the screen to return
// to; it shows both with "色の補正を行いました" for 1.5 s and returns by
// itself. The wait is a single-shot timer (the user-interface thread keeps
// running; taps meanwhile are ignored) and the return is a separate event of
// the loop, never a switch from inside the activation.

#include "calibration/calib_view.h"

#include "foundation/kr_messages.h"

#include <functional>

class CKRFindChessboardView : public CKRCalibView {
 public:
  static constexpr int kShowMs = 1500;
  static constexpr int IDC_MESSAGE_LABEL = 1023;
  static constexpr int IDC_PICTURE = 1024;
  static constexpr int KR_BTN_BACK2 = 36;
  // The label's picture: the second of its four (bitmap 361).
  static constexpr int kNoticeIcon = 2;

  explicit CKRFindChessboardView(CKRClientDoc* doc);

  bool OnCreate() override;
  void InitialUpdate() override {}
  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void OnSwitchView(bool activated) override;
  void OnCommand(int id, int code) override;
  void OnBnClickBtnBack() override;

  // Filled by the main screen before it switches here.
  void SetPicture(const cv::Mat& picture, int returnScreen);
  const cv::Mat& Picture() const { return m_image; }
  int ReturnScreen() const { return m_nReturnScreen; }
  bool IsWaiting() const { return m_bWaiting; }
  CKRStatic* MessageLabel() const { return m_stcLabel; }

  // Runs fn once after ms on the UI thread (a single-shot timer by
  // default; tests run it when they choose).
  std::function<void(int ms, std::function<void()> fn)> m_later;

 private:
  QPointer<CKRStatic> m_stcLabel;
  cv::Mat m_image;
  int m_nReturnScreen = KR_VIEW_MAIN;
  bool m_bWaiting = false;
};

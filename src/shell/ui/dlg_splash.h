#pragma once
// CDlgSplash: the start-up splash. Shows the splash picture file when the
// application loaded one, else the built-in picture (centred at its own size,
// or fitted when the window is smaller), on white.

#include "shell/ui/kr_wnd.h"

#include <QDialog>

inline constexpr int IDC_SPLASH_IMAGE = 1310;

class CDlgSplash : public QDialog {
 public:
  CDlgSplash();
  ~CDlgSplash() override;

  // The application's loaded picture (it keeps it; null or empty: none).
  void SetImage(const cv::Mat* image);

  CKRImgWnd m_wndImage;
  const QImage* m_pBuiltIn;
  int m_bInit = 0;
  const cv::Mat* m_pImage = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Fits the image window to the client area.
  virtual void ResizeImageWindow(int cx, int cy);
};

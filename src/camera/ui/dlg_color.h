#pragma once
// CDlgColor: the small modeless panel of the colour statistics inside a
// square cursor box on the main screen's live image. The panel keeps the
// box's offset and half size and the colour space; the main screen computes
// the statistics (kr_camdlg::ColorCursorBox and ColorStatistics) into its
// means and deviations and calls UpdateControlDisp.

#include <QDialog>

class QLabel;
class QPushButton;

class CDlgColor : public QDialog {
 public:
  explicit CDlgColor(QWidget* owner);
  ~CDlgColor() override;

  // The six values ("%.1lf"): in RGB the rows show channels 2, 1, 0.
  void UpdateControlDisp();

  void OnBnClickedButtonCursorLeft();
  void OnBnClickedButtonCursorRight();
  void OnBnClickedButtonCursorUp();
  void OnBnClickedButtonCursorDown();
  void OnBnClickedButtonCursorSizeUp();
  void OnBnClickedButtonCursorSizeDown();
  void OnBnClickedButtonCursorInit();
  // RGB -> HSV -> Lab -> RGB; the button and the row captions follow at once.
  void OnBnClickedButtonColorType();
  // Enter does not close the panel; Esc hides it.
  void OnOK();
  void OnCancel();

  int m_nCursorOffsetX = 0;
  int m_nCursorOffsetY = 0;
  int m_nCursorSize = 40;  // half size, 10..200
  double m_dMean[4] = {0, 0, 0, 0};
  double m_dStdDev[4] = {0, 0, 0, 0};
  int m_nColorType = 2;  // 0 HSV, 1 Lab, 2 RGB

 protected:
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 private:
  void UpdateCaptions();

  QLabel* m_pCaption[3];
  QLabel* m_pMean[3];
  QLabel* m_pStdDev[3];
  QPushButton* m_pColorType;
};

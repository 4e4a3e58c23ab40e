#pragma once
// CDlgGainSetupEx: the target brightness of the automatic camera adjustment
// (TARGET_CHESSBOARD_COLOR) on a scale of -10 to +10 steps of 5 around 70.
// Modal; the opener sets the value, and stores it back after IDOK.

#include <QDialog>

class CKRCapture;
class CKRSettings;
class QLineEdit;
class QSlider;

inline constexpr int IDC_SLIDER_BRIGHTNESS_TARGET = 1066;
inline constexpr int IDC_EDIT_BRIGHTNESS_TARGET = 1098;

class CDlgGainSetupEx : public QDialog {
 public:
  CDlgGainSetupEx();
  ~CDlgGainSetupEx() override;

  // Slider and edit from the value.
  void OnInitDialog();
  int DoModal();
  // The slider's change: value = position x 5 + 20.
  void OnHScroll(int position);
  void OnOK();

  QSlider* Slider() const { return m_pSlider; }
  QLineEdit* Edit() const { return m_pEdit; }

  int m_nValue = -1;
  CKRSettings* m_pSettings = nullptr;  // unused: the opener stores the value
  CKRCapture* m_pCapture = nullptr;

 protected:
  // Esc and the close box: IDCANCEL, the opener stores nothing.
  void reject() override;

 private:
  QSlider* m_pSlider;
  QLineEdit* m_pEdit;
};

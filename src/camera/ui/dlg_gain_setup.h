#pragma once
// CDlgGainSetup: the technician's panel for every sensor property of the
// MCM4302 camera, and the reference brightness (TARGET_CHESSBOARD_COLOR)
// that "閉じる" stores with the set. Modeless (see CDlgMcmPanel).

#include "camera/ui/mcm_panel.h"

#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace mv {
class Mcm4302U;
}

class CDlgGainSetup : public CDlgMcmPanel {
 public:
  explicit CDlgGainSetup(QWidget* parent);

  void OnInitDialog() override;
  void Refresh() override;

  // The handlers of the switches and options (each runs its chain).
  void OnBnClickedCheckBacklight();
  void OnBnClickedCheckFlip();
  void OnBnClickedCheckMirror();
  void OnBnClickedCheckPrivacy();
  void OnBnClickedRadioSpecialEffect(int effect);
  void OnBnClickedCheckWhitebalanceAuto();
  void OnBnClickedCheckWhitebalanceLock();
  void OnBnClickedRadioWhitebalance(int pattern);
  void OnBnClickedCheckExposureAuto();
  void OnBnClickedCheckExposureFpsFix();
  void OnBnClickedCheckExposureLock();
  void OnBnClickedCheckFlickerAuto();
  void OnBnClickedRadioUserFlicker(int mode);
  void OnBnClickedRadioFps(int row);
  // The reference value's slider: stored and shown only.
  void OnReferenceChanged(int position);

  int m_nBoardNo = -1;
  int m_nReferenceValue = -1;

 protected:
  void ApplyEnabling(const CCapParamMCM4302& p) override;
  void StoreExtra() override;

 private:
  QCheckBox* AddCheck(class QGridLayout* grid, int row, int col, int id, const QString& text);
  QButtonGroup* AddOptions(class QGridLayout* grid, int row, int firstCol, const std::vector<int>& ids,
                           const QStringList& texts);
  static void CheckOption(QButtonGroup* group, int index);
  // A switch's chain with the box's state; an option's or box's chain with
  // its value (refresh: the panel shows the set afterwards).
  void RunSwitch(const char* handler, QCheckBox* box, int which);
  template <class V>
  void RunWith(const char* handler, V value, int (*chain)(CCapParamMCM4302&, mv::Mcm4302U&, V), bool refresh);

  QCheckBox* m_pBacklight;
  QCheckBox* m_pFlip;
  QCheckBox* m_pMirror;
  QCheckBox* m_pPrivacy;
  QButtonGroup* m_pEffect;
  QCheckBox* m_pWbAuto;
  QCheckBox* m_pWbLock;
  QButtonGroup* m_pWbPattern;
  QCheckBox* m_pExpAuto;
  QCheckBox* m_pFpsFix;
  QCheckBox* m_pExpLock;
  QCheckBox* m_pFlickerAuto;
  QButtonGroup* m_pFlickerMode;
  QButtonGroup* m_pFps[3];
  QSlider* m_pReference;
  QLineEdit* m_pReferenceEdit;
  QLabel* m_pDeviceNo;
};

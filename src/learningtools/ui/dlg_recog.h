#pragma once
// CDlgRecog: the recognition settings dialog (326, "識別の設定"): thresholds,
// learning-data limits, real-time learning and the clean-up limits, as
// sliders with value texts and check boxes, written to the settings store on
// OK. Closing by either button posts WM_KR_START_THREAD to the opener.

#include "learningtools/tuning_tables.h"

#include <QDialog>

#include <memory>

class CKRSettings;
class CKRLearning;
class QCheckBox;
template <typename P>
class KRSliderGrid;

inline constexpr int IDC_RECOG_REALTIME = 1191;
inline constexpr int IDC_RECOG_TYPE_MASTER = 1192;
inline constexpr int IDC_RECOG_TYPE_ALL = 1197;
inline constexpr int IDC_RECOG_INIT = 1062;

class CDlgRecog : public QDialog {
 public:
  explicit CDlgRecog(QWidget* parent = nullptr);
  ~CDlgRecog() override;

  void SetIniFile(CKRSettings* settings);
  void OnBnClickedBtnInit();
  void OnOK();
  void OnCancel();
  // The data type from the six boxes.
  int GetLearningDataType() const;

  CKRSettings* m_pSettings = nullptr;
  CKRLearning* m_pLearning = nullptr;  // the document's main learner, or null
  int m_nNotifyTarget = 0;             // dispatcher id of the opener, 0 none
  int m_nNotifyFlags = 0;
  KRRecogValues m_values;

  QCheckBox* TypeBox(int id) const;
  QCheckBox* RealtimeBox() const { return m_pRealtime; }

 protected:
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 private:
  void ShowValues();

  std::unique_ptr<KRSliderGrid<KRRecogValues>> m_pGrid;
  QCheckBox* m_pRealtime;
  QCheckBox* m_pType[6];
  bool m_bShowing = false;
};

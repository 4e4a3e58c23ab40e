#pragma once
// CDlgLearning: the learning settings dialog (325, "学習の設定") on one
// parameter set: learner kind, colour space and statistic, sub-region kind
// and count, and the feature kinds (a checkable list with their dimension
// counts and the total). CDlgLearningFeature (327, "特徴量設定") edits the
// feature switches as a string of fourteen digits.
//
// On the settings store (m_pSettings set) OK stores and saves the set; a
// modal opener leaves m_pSettings null, copies its own set into m_param and
// takes it back after OK.

#include "foundation/learn_param.h"

#include <QDialog>

class CKRSettings;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

inline constexpr int IDC_LEARNING_FEATURES = 1207;
inline constexpr int IDC_LEARNING_TOTAL = 1193;
inline constexpr int IDC_LEARNING_SETUP = 1018;
inline constexpr int IDC_LEARNING_FEATURE_TEXT = 1209;

class CDlgLearning : public QDialog {
 public:
  explicit CDlgLearning(QWidget* parent = nullptr);

  void SetIniFile(CKRSettings* settings);
  // Takes the controls into m_param; false (with the error box) when no
  // feature kind is marked.
  bool ValidateAndGetValue();
  void UpdateFeatureCountEach();
  void UpdateControlDisp();
  void UpdateFeatureCount();
  void OnCbnSelchangeComboRegionCount();
  void OnBnClickedBtnSetup();
  void OnOK();
  void OnCancel();

  CKRSettings* m_pSettings = nullptr;
  int m_nNotifyTarget = 0;
  int m_nNotifyFlags = 0;
  CLearnParam m_param;

  QListWidget* FeatureList() const { return m_pFeatures; }
  QComboBox* Combo(int id) const;
  QLabel* TotalText() const { return m_pTotal; }

 protected:
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }
  // Runs the feature string dialog; its result.
  virtual int RunFeatureDialog(class CDlgLearningFeature& dialog);

 private:
  std::vector<bool> Marks() const;

  QComboBox* m_pMode;
  QComboBox* m_pColor;
  QComboBox* m_pStatistic;
  QComboBox* m_pRegionType;
  QComboBox* m_pRegionCount;
  QListWidget* m_pFeatures;
  QLabel* m_pTotal;
  bool m_bShowing = false;
};

class CDlgLearningFeature : public QDialog {
 public:
  explicit CDlgLearningFeature(QWidget* parent = nullptr);
  // Shows the switch string of m_param (call after setting it).
  void OnInitDialog();
  void OnOK();

  CLearnParam m_param;
  QLineEdit* Edit() const { return m_pEdit; }

 protected:
  void accept() override { OnOK(); }

 private:
  QLineEdit* m_pEdit;
};

#pragma once
// CDlgRecogTest: the recognition-rate test dialog (322, "識別率テスト"). Staff
// choose image folders, an item master and a learning-result file (kept in
// the application profile), build a list of parameter sets with the variant
// generators, mark the sets to test and press "開始": the test runs on worker
// threads while the dialog stays open, and list 1211 shows, per finished set,
// its name, its rank-1 rate and its strict rate. "キャンセル" stops a running
// test, or closes the dialog and posts WM_KR_START_THREAD to the opener.

#include "foundation/learn_param.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class CKRSettings;
class KRRecogTest;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSettings;

inline constexpr int IDC_RT_FOLDERS = 1220;
inline constexpr int IDC_RT_PARAMS = 1194;
inline constexpr int IDC_RT_RESULTS = 1211;
inline constexpr int IDC_RT_STATUS = 1034;
inline constexpr int IDC_RT_COUNT = 1208;

class CDlgRecogTest : public QDialog {
 public:
  // profile: the application profile to use (null: QSettings("VANTO", "Miravel")).
  explicit CDlgRecogTest(QWidget* parent = nullptr, QSettings* profile = nullptr);
  ~CDlgRecogTest() override;

  // Reads the profile and puts the store's set into the list.
  void OnInitDialog();

  void AddImageDir(const QString& path);
  void OnBnClickedBtnAddImageDir();
  void OnBnClickedBtnDeleteImageDir();
  void OnBnClickedBtnItemMaster();
  void OnBnClickedBtnLearningResult();
  void OnBnClickedBtnParamSetup();
  void OnBnClickedBtnParamInvert();
  void OnBnClickedBtnParamSort();
  void OnBnClickedBtnParamAdd();
  void OnBnClickedBtnParamDelete();
  void OnBnClickedBtnParamClear();
  void AddFlippedParams(int first, int end);
  void OnBnClickedBtnParamStatistic();
  void OnBnClickedBtnParamRegion();
  void OnBnClickedBtnParamAllType();
  void UpdateParamList();
  void UpdateParamCount();
  void OnOK();
  void OnCancel();

  bool IsRunning() const { return m_bRunning; }
  // Waits for a running test to end (tests and the destructor).
  void WaitForEnd();

  CKRSettings* m_pSettings = nullptr;
  int m_nNotifyTarget = 0;
  int m_nNotifyFlags = 0;
  std::vector<CLearnParam> m_arrParam;

  QListWidget* Folders() const { return m_pFolders; }
  QListWidget* Params() const { return m_pParams; }
  QListWidget* Results() const { return m_pResults; }
  QLineEdit* ItemMasterEdit() const { return m_pItemMaster; }
  QLineEdit* LearningResultEdit() const { return m_pLearningResult; }
  QComboBox* FlipCountCombo() const { return m_pFlips; }
  QCheckBox* OnlyOnBox() const { return m_pOnlyOn; }
  QLabel* StatusText() const { return m_pStatus; }

 protected:
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }
  // The folder browser; empty when cancelled.
  virtual QString ChooseFolder(const QString& initial);
  // Runs the learning settings dialog on param; true after OK.
  virtual bool EditParam(CLearnParam& param);

 private:
  bool CheckSelected();
  void AppendSets(const std::vector<CLearnParam>& sets);
  void WriteFolders();
  std::vector<CLearnParam> MarkedSets() const;
  void OnTestEnded(int result);
  void SetControlsEnabled(bool enable);

  QSettings* m_pProfile;
  std::unique_ptr<QSettings> m_ownProfile;
  QListWidget* m_pFolders;
  QLineEdit* m_pItemMaster;
  QLineEdit* m_pLearningResult;
  QCheckBox* m_pOptions[4];
  QComboBox* m_pRange[4];  // 1039, 1040, 1044, 1045
  QComboBox* m_pStep;
  QComboBox* m_pFlips;
  QComboBox* m_pWorkers;
  QCheckBox* m_pOnlyOn;
  QListWidget* m_pParams;
  QLabel* m_pCount;
  QLabel* m_pStatus;
  QProgressBar* m_pProgress;
  QListWidget* m_pResults;
  std::vector<QWidget*> m_lockedWhileRunning;

  int m_nDispatcherId = 0;
  std::unique_ptr<KRRecogTest> m_pTest;
  std::unique_ptr<class KRDispatchedProgressBar> m_pBar;
  std::unique_ptr<class KRDialogOwnerSink> m_pSink;
  std::atomic<bool> m_bCancel{false};
  std::thread m_runner;
  bool m_bRunning = false;
};

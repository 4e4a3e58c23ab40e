#pragma once
// CDlgCreateLearning: the learning-result creation dialog (316,
// "学習結果の作成"). It loads the stored samples of one terminal and a range
// of months, lists the items with samples and the samples of the selected
// item, lets staff correct, exclude, move and delete samples, select
// training samples automatically, save the samples back, import, export,
// write a summary and train and install a learning result.
//
// Loading, saving, import, export, summary and training run on a worker
// thread behind the wait display while the dialog is disabled; their
// results are applied on the user-interface thread.

#include "learningtools/learning_result_store.h"
#include "learningtools/ui/result_list_ctrl.h"
#include "model/result_list_map.h"
#include "shell/ui/kr_wnd.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class CKRClientData;
class CKRSettings;
class CResultItemListBox;
class QComboBox;
class QPushButton;

inline constexpr int IDC_CL_RESULTS = 1019;
inline constexpr int IDC_CL_ITEMS = 1020;
inline constexpr int IDC_CL_TERMINAL = 1241;
inline constexpr int IDC_CL_MONTH = 1307;
inline constexpr int IDC_CL_IMPORT = 1026;

class CDlgCreateLearning : public QDialog, public KRCommandTarget {
 public:
  explicit CDlgCreateLearning(QWidget* parent = nullptr);
  ~CDlgCreateLearning() override;

  // After the opener has set the members: columns, terminal box, month
  // button, the first load and the lists.
  void OnInitDialog();
  void SetTerminalCode(const QString& code);
  bool LoadResultList();
  void UpdateControlDisp();
  void UpdateItemList();
  void OnLbnSelchangeListItems();
  void SetFeatureItem();
  void UpdateResultListHeader();

  // ----- Commands -----
  void OnBnClickedBtnOpen();
  void OnCbnSelchangeComboTerminalCode(int index);
  void OnBnClickedButtonMonth();
  void OnBnClickedBtnIncludeResult();
  void OnBnClickedBtnIncludeResultRev();
  void OnBnClickedBtnExcludeResult();
  void OnBnClickedBtnExcludeResultRev();
  void OnBnClickedBtnMoveResult();
  void OnBnClickedBtnDeleteResult();
  void OnIncludeItems();
  void OnExcludeItems();
  void OnMoveItems();
  void OnDeleteItems();
  void OnBnClickedBtnReset();
  void OnBnClickedBtnAutoSelect();
  void OnBnClickedBtnSaveResult();
  bool ImportResultList();
  bool ExportResultList();
  void OnBnClickedBtnSaveSummary();
  void OnBnClickedBtnLearningResultFile();
  void OnBnClickedBtnSetup();
  void OnOK() {}
  void OnCancel();

  void OnCommand(int id, int code) override;

  // Set by the opener.
  CKRClientData* m_pData = nullptr;
  CKRSettings* m_pSettings = nullptr;
  int m_nOwnerTarget = 0;
  int m_nRestartFlags = 0;
  QStringList m_terminals;  // own code first, then the children offered
  QString m_strStartMonth, m_strEndMonth;

  CKRResultListMap m_results;
  // The terminal and months m_results were loaded from; empty until a load
  // succeeds. A save writes only over the range its samples came from.
  QString m_loadedTerminal, m_loadedStartMonth, m_loadedEndMonth;
  bool m_bLoaded = false;
  // The keys of the samples the store holds as the dialog knows it (after
  // the load, after each save): a save deletes only those the edit removed.
  KRSampleKeys m_loadedKeys;
  QString m_strTerminal;
  QString m_strItemCode;
  std::vector<KRResultColumn> m_columns;

  CResultListCtrl* ResultList() const { return m_pResultList; }
  CResultItemListBox* ItemList() const { return m_pItemList; }
  QComboBox* TerminalBox() const { return m_pTerminal; }
  QPushButton* MonthButton() const { return m_pMonth; }
  QPushButton* ImportButton() const { return m_pImport; }

  // Test seams: the item picker (the picked item's code, empty when
  // cancelled), the month dialogs (false when cancelled) and the fault hooks
  // of the file save.
  std::function<QString(const CKRItemList&)> m_pickItem;
  std::function<bool(QString& month, const QString& title)> m_pickMonth;
  KRFileSaveHooks m_saveHooks;

 protected:
  void reject() override { OnCancel(); }
  void accept() override { OnOK(); }
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool OwnTerminal() const;
  // Rule of the commands that change a terminal's stored data.
  bool CheckTerminal();
  bool RequireOwnTerminal();
  CKRResultList* SelectedList();
  void FlagCommand(int command);
  QString PickItem();
  QString ItemName(const QString& code) const;
  bool SetItemEnable(int enable);
  // Runs work on a worker thread behind the wait display; the dialog is
  // disabled meanwhile and events keep flowing. The work moves the display's
  // bar (0 to range) through the sink it is given.
  void RunWaiting(const std::function<void(mv::ProgressSink&)>& work, int range = 100);
  // Detaches both lists from the samples, moves them into into and forgets
  // that anything was loaded.
  void ReleaseSamples(CKRResultListMap& into);
  void ShowResultListMenu(const QPoint& at);
  void ShowItemListMenu(const QPoint& at);

  CResultListCtrl* m_pResultList;
  CResultItemListBox* m_pItemList;
  QComboBox* m_pTerminal;
  QPushButton* m_pMonth;
  QPushButton* m_pImport;
  QString m_strImageFolder;
  int m_nItemRowToKeep = -1;  // the item row selected when a reload began
  std::unique_ptr<class KRJobThread> m_pWorker;
};

// Fills a new dialog as the main screen's command does: document data,
// settings, owner and restart flags 3, the own terminal, the terminal list
// (own code and the children that answer) and the current month.
void KRPrepareCreateLearning(CDlgCreateLearning& dlg, CKRClientData* data, CKRSettings* settings, int ownerTarget);

#pragma once
// The child terminal dialogs of the environment settings screen.
//
// CDlgChildInfo (352, "子機の設定"): the parent's children in a list, the
// selected one's terminal code (digits only, at most 5) and folder in edits;
// add, delete, connection test. It edits a copy of the screen's child table
// (RunChildInfoDialog hands it back only on OK). The user and password
// edits (the password masked), the local folder, the folder browser, the
// connection release, the sync type and the child count buttons are built
// hidden, as the terminal has always had them.
//
// CDlgChildCount (353, "子機の数"): a number of children from 0 to 9.

#include "housekeeping/child_table.h"

#include <QDialog>

class CDlgSyncType;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

inline constexpr int IDD_CHILD_INFO = 352;
inline constexpr int IDC_CHILD_LIST = 1249;
inline constexpr int IDC_CHILD_CODE = 1241;
inline constexpr int IDC_CHILD_FOLDER = 1232;
inline constexpr int IDC_CHILD_USER = 1233;
inline constexpr int IDC_CHILD_PASSWORD = 1234;
inline constexpr int IDC_CHILD_LOCAL_FOLDER = 1239;
inline constexpr int IDC_CHILD_REFERENCE = 1226;
inline constexpr int IDC_CHILD_SYNC_TYPE = 1229;
inline constexpr int IDC_CHILD_COUNT_BUTTON = 1228;
inline constexpr int IDC_CHILD_CHECK = 1225;
inline constexpr int IDC_CHILD_CANCEL_CONNECTION = 1227;
inline constexpr int IDC_CHILD_ADD = 1230;
inline constexpr int IDC_CHILD_DELETE = 1231;

inline constexpr int IDD_CHILD_COUNT = 353;
inline constexpr int IDC_CHILD_COUNT_COMBO = 1251;

class CDlgChildCount : public QDialog {
 public:
  explicit CDlgChildCount(QWidget* parent = nullptr);

  void OnInitDialog();
  void OnOK();

  int m_nCount = 0;
  QComboBox* Combo() const { return m_pCombo; }

 protected:
  void showEvent(QShowEvent* event) override;
  void accept() override { OnOK(); }

 private:
  QComboBox* m_pCombo;
  bool m_bInitialized = false;
};

class CDlgChildInfo : public QDialog {
 public:
  explicit CDlgChildInfo(QWidget* parent = nullptr);

  void OnInitDialog();
  void UpdateControlDisp(int index);
  bool GetValuesAndValidate(int index);
  int GetMaxTerminalCode() const { return m_children.GetMaxTerminalCode(); }
  void OnOK();
  void OnLbnSelchangeListChildNo();
  void OnEnKillfocusEditTm();
  void OnBnClickedButtonAddChild();
  void OnBnClickedButtonDeleteChild();
  void OnBnClickedButtonCheck();
  void OnBnClickedButtonReference();
  void OnBnClickedButtonCancel();
  void OnBnClickedButtonSyncType();
  void OnBnClickedButtonChildCount();

  // Set by the caller before the dialog runs; read back after OK. The
  // current child starts at the first one.
  KRChildTable m_children;

  QListWidget* List() const { return m_pList; }
  QLineEdit* Edit(int id) const;
  QPushButton* Button(int id) const;

 protected:
  // The two sub-dialogs, run modally; their result codes.
  virtual int RunChildCountDialog(CDlgChildCount& dialog);
  virtual int RunSyncTypeDialog(CDlgSyncType& dialog);
  void showEvent(QShowEvent* event) override;
  void accept() override { OnOK(); }

 private:
  void FillList();
  void SelectRow(int row);
  void SetEntryText(int index);

  QListWidget* m_pList;
  QLineEdit* m_pCode;
  QLineEdit* m_pFolder;
  QLineEdit* m_pUser;
  QLineEdit* m_pPassword;
  QLineEdit* m_pLocal;
  bool m_bInitialized = false;
};

// The child setting button's dialog on the screen's child table: true after
// OK, with the table replaced by the dialog's; on Cancel the table stays.
bool RunChildInfoDialog(QWidget* parent, KRChildTable& children);

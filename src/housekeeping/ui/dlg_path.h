#pragma once
// The two dialogs of the restore.
//
// CDlgPath (347, "フォルダの選択"): a folder with its user and password
// (the password masked); the caller sets the texts and an optional title,
// and reads the texts back after OK. The connection buttons (test 1225,
// give up 1227) are shown with m_nShowConnect.
//
// CDlgRestore (366, "リストア"): the backups found, one chosen after a
// confirmation.

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QListWidget;
class QPushButton;

inline constexpr int IDD_PATH = 347;
inline constexpr int IDC_PATH_FOLDER = 1232;
inline constexpr int IDC_PATH_USER = 1233;
inline constexpr int IDC_PATH_PASSWORD = 1234;
inline constexpr int IDC_PATH_REFERENCE = 1226;
inline constexpr int IDC_PATH_CHECK = 1225;
inline constexpr int IDC_PATH_CANCEL_CONNECTION = 1227;

inline constexpr int IDD_RESTORE = 366;
inline constexpr int IDC_RESTORE_LIST = 1280;

class CDlgPath : public QDialog {
 public:
  explicit CDlgPath(QWidget* parent = nullptr);

  void OnInitDialog();
  void UpdateControlDisp();
  void OnOK();
  void OnBnClickedButtonReference();
  void OnBnClickedButtonCheck();
  void OnBnClickedButtonCancel();

  QString m_strPath;
  QString m_strUser;
  QString m_strPassword;  // never logged
  QString m_strTitle;
  int m_nShowConnect = 1;

  QLineEdit* FolderEdit() const { return m_pFolder; }
  QLineEdit* UserEdit() const { return m_pUser; }
  QLineEdit* PasswordEdit() const { return m_pPassword; }
  QPushButton* Button(int id) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void accept() override { OnOK(); }

 private:
  QLineEdit* m_pFolder;
  QLineEdit* m_pUser;
  QLineEdit* m_pPassword;
  bool m_bInitialized = false;
};

class CDlgRestore : public QDialog {
 public:
  explicit CDlgRestore(QWidget* parent = nullptr);

  void OnInitDialog();
  void OnOK();

  QStringList m_arrEntry;
  int m_nIndex = -1;

  QListWidget* List() const { return m_pList; }

 protected:
  void showEvent(QShowEvent* event) override;
  void accept() override { OnOK(); }

 private:
  QListWidget* m_pList;
  bool m_bInitialized = false;
};

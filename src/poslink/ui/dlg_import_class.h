#pragma once
// CDlgImportClass: the class selection dialog (template 374, "対象とする部門を
// 選択してください"). The opener hands it a department list (code, name and
// chosen flag per row) and may set the row height of the list; the user
// selects any number of rows, and after OK the opener reads the indices of
// the selected rows. The caption counts the selected rows and all rows.

#include <QDialog>

#include <vector>

class CClassListBox;
class CKRItemList;
class QPushButton;

inline constexpr int IDD_IMPORT_CLASS = 374;
inline constexpr int IDC_IMPORT_CLASS_LIST = 1020;
inline constexpr int IDC_IMPORT_CLASS_SELECT_ALL = 1307;
inline constexpr int IDS_SELECT_CLASS = 40375;  // "部門を選択してください。"

class CDlgImportClass : public QDialog {
 public:
  explicit CDlgImportClass(QWidget* parent = nullptr);
  ~CDlgImportClass() override;

  // Fills the list from the class list (once, when the dialog is first
  // shown): one row per department, selected by its chosen flag.
  void OnInitDialog();
  void OnLbnSelChange();
  void OnLbnDblclkListItems();
  // Every row takes the select-all state, which then flips: the first click
  // selects all rows, the second none, whatever was selected in between.
  void OnBnClickedButtonSelectAll();
  // Closes with OK when a row is selected; otherwise says 40375 and stays.
  void OnOK();
  // The result: the selected rows, ascending.
  void GetSelectedItem();
  void UpdateWindowText();

  CKRItemList* m_pClassList = nullptr;  // the opener's
  std::vector<int> m_arrSelectedItem;   // after OK: the selected rows
  CClassListBox* m_lstItems;            // row height 100 unless the opener sets one
  int m_nSelectAll = 1;
  QString m_strCaption;

 protected:
  void showEvent(QShowEvent* event) override;
  void accept() override { OnOK(); }
  void reject() override;

 private:
  std::vector<int> SelectedRows() const;

  QPushButton* m_pSelectAll;
  bool m_bInitialized = false;
};

#pragma once
// CDlgLinkType: the item-master link dialog (template 375, "商品マスタ連携")
// of the environment settings screen's link-type detail button. It edits how
// the item master of a TEC-FSC-XML POS is taken over: only the items on the
// register's preset keys (mode bit 0), only the items of chosen departments
// (mode bit 1), and which departments, chosen in the class selection dialog
// from the department master in the link folder's "posprog.lzh".

#include <QDialog>
#include <QString>

class CDlgImportClass;
class QCheckBox;
class QPushButton;

inline constexpr int IDD_LINK_TYPE = 375;
inline constexpr int IDC_LINK_TYPE_CLASS = 1311;        // mode bit 1
inline constexpr int IDC_LINK_TYPE_CHOOSE_CLASS = 1307;
inline constexpr int IDC_LINK_TYPE_PRESET_KEYS = 1312;  // mode bit 0
inline constexpr int KR_CLASS_LIST_ROW_HEIGHT = 32;

class CDlgLinkType : public QDialog {
 public:
  explicit CDlgLinkType(QWidget* parent = nullptr);
  ~CDlgLinkType() override;

  // The check boxes from the mode; the choose button only for "TEC-FSC-XML".
  // Runs when the dialog is first shown.
  void OnInitDialog();
  // The mode from the two check boxes (other bits dropped), then closes.
  void OnOK();
  // Reads the departments and lets the user choose; after OK in the class
  // dialog m_strClassCode holds the chosen codes. Failures show an error box
  // and keep the codes.
  void OnBnClickedButtonChooseClass();

  // Filled by the opener; m_nMode and m_strClassCode are read back after OK.
  int m_nMode = 0;
  QString m_strClassCode;
  QString m_strLinkTypeName;
  QString m_strLinkPath;
  QString m_strLinkUser;
  QString m_strLinkPassword;  // never logged

  QCheckBox* ClassCheck() const { return m_pClass; }
  QCheckBox* PresetKeysCheck() const { return m_pPresetKeys; }
  QPushButton* ChooseButton() const { return m_pChoose; }

 protected:
  // Runs the class selection dialog modally; its result code.
  virtual int RunImportClassDialog(CDlgImportClass& dialog);
  void showEvent(QShowEvent* event) override;
  void accept() override { OnOK(); }

 private:
  QCheckBox* m_pClass;
  QCheckBox* m_pPresetKeys;
  QPushButton* m_pChoose;
  bool m_bInitialized = false;
};

// What the environment settings screen's link-type detail button does
// between suspending and restoring the frame's cursor hiding: runs the
// dialog on the screen's values; after OK, mode and classCodes take the
// dialog's and the result is true.
bool RunLinkTypeDialog(QWidget* parent, int& mode, QString& classCodes, const QString& linkTypeName,
                       const QString& linkPath, const QString& linkUser, const QString& linkPassword);

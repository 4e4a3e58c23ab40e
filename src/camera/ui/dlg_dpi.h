#pragma once
// The two pick lists of the video cameras: CDlgDPI (the capture resolution)
// and CDlgCamera (the connected camera). The opener fills the list and the
// current index, runs the dialog and reads the picked index after IDOK.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class QComboBox;

inline constexpr int IDC_COMBO_DPI = 1238;
inline constexpr int IDC_COMBO_CAMERA = 1239;

// One combo of lines, the current one marked, OK only with a choice.
class CDlgPickList : public QDialog {
 public:
  // Fills the combo (the current index's line marked) and selects the
  // current index (nothing for -1).
  void OnInitDialog();
  // OnInitDialog, then the dialog's own loop: IDOK or IDCANCEL.
  int DoModal();
  // Without a choice: the error box, and the dialog stays open. Otherwise
  // the index takes the choice and the dialog ends with IDOK.
  void OnOK();
  void OnCancel();
  QComboBox* Combo() const { return m_pCombo; }

  // In: the current entry (-1 none); out: the picked one.
  int m_nIndex = -1;

 protected:
  CDlgPickList(const QString& caption, int comboId, int errorTextId);
  virtual QStringList Lines() const = 0;
  void reject() override { OnCancel(); }

 private:
  QComboBox* m_pCombo;
  int m_nErrorTextId;
};

class CDlgDPI : public CDlgPickList {
 public:
  CDlgDPI();
  // (width, height) in the order the camera reports them.
  std::vector<std::pair<int, int>> m_arrResolution;

 protected:
  QStringList Lines() const override;
};

class CDlgCamera : public CDlgPickList {
 public:
  CDlgCamera();
  QStringList m_arrDeviceName;

 protected:
  QStringList Lines() const override;
};

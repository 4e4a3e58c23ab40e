#pragma once
// CDlgEject: lists the removable drives of the terminal (USB memory sticks,
// by their mount points) and takes the one the user picks off the system so
// that it can be pulled out safely.

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

inline constexpr int IDC_EJECT_LIST = 1268;
inline constexpr int IDC_EJECT_BUTTON = 1269;

class CDlgEject : public QDialog {
 public:
  explicit CDlgEject(QWidget* parent = nullptr);
  ~CDlgEject() override;

  // Refills the list with the removable drives, keeping the selected line
  // (the last line when the list became shorter).
  void UpdateControlDisp();
  // Ejects the selected drive and tells the user how it went.
  void OnBnClickedButtonEject();

  QListWidget* List() const { return m_pList; }
  QPushButton* EjectButton() const { return m_pEject; }
  QPushButton* CloseButton() const { return m_pClose; }

  QStringList m_arrDrive;

 private:
  QListWidget* m_pList;
  QPushButton* m_pEject;
  QPushButton* m_pClose;
};

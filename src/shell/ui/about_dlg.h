#pragma once
// CAboutDlg: the program's name, version, legal notice, date and library
// line, read from the program's version information.

#include <QDialog>

class QLabel;

inline constexpr int IDC_ABOUT_NAME = 1035;
inline constexpr int IDC_ABOUT_VERSION = 1036;
inline constexpr int IDC_ABOUT_COPYRIGHT = 1037;
inline constexpr int IDC_ABOUT_DATE = 1038;
inline constexpr int IDC_ABOUT_LIBRARY = 1039;

// The platform the program runs on, as the library line names it.
QString KRPlatformName();

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  // The text of a control of the box (empty for another id).
  QString Text(int id) const;

 private:
  QLabel* m_pLabel[5];
};

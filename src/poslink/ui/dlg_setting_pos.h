#pragma once
// CDlgSettingPos: the POS link settings dialog (template 379, "POS連携設定")
// of the main frame's menu command 32965 "POS設定(&A)...". It shows what it
// derives from the settings and stores nothing: the terminal number as the
// checked radio button, the numeric hosts of the account folder and of the
// link folder in the two rows of four boxes, and the link type as the only
// entry of its list. Every control but OK and Cancel is disabled, so that no
// input can be made and then silently dropped.

#include "poslink/setting_pos_values.h"

#include <QDialog>

#include <array>

class CKRSettings;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

inline constexpr int IDD_SETTING_POS = 379;
inline constexpr int IDC_SETTING_POS_LINK_TYPE = 1315;
inline constexpr int IDC_SETTING_POS_TERMINAL_COUNT = 1326;
// Radio buttons of terminals 1 to 5.
inline constexpr std::array<int, 5> IDC_SETTING_POS_TERMINAL = {1312, 1313, 1314, 1316, 1325};
// First of the four boxes of each address.
inline constexpr int IDC_SETTING_POS_ACCOUNT_IP = 1317;
inline constexpr int IDC_SETTING_POS_LINK_IP = 1321;

class CDlgSettingPos : public QDialog {
 public:
  explicit CDlgSettingPos(QWidget* parent = nullptr);
  ~CDlgSettingPos() override;

  // Takes the terminal number and the two host addresses from the settings
  // (only the pointer is kept when settings is null) and shows them.
  void SetIniFile(CKRSettings* settings);

  // What SetIniFile derived.
  int m_nTerminalNo = 1;
  mv::pos::HostAddress m_arrAccountIp{};
  mv::pos::HostAddress m_arrLinkIp{};

 private:
  void ShowValues(const QString& linkType);

  CKRSettings* m_pSettings = nullptr;
  QComboBox* m_pLinkType;
  QComboBox* m_pTerminalCount;
  std::array<QRadioButton*, 5> m_pTerminal{};
  std::array<QLineEdit*, 4> m_pAccountIp{};
  std::array<QLineEdit*, 4> m_pLinkIp{};
};

// The main frame's OnSettingPos: builds the dialog on the settings store,
// runs it modally and keeps nothing of it.
void ShowSettingPosDialog(QWidget* parent, CKRSettings* settings);

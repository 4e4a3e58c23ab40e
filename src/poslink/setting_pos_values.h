#pragma once
// What the POS link settings dialog shows of the settings: the terminal
// number and the numeric hosts of the account folder's and the link folder's
// shares. The dialog only shows them; nothing here writes a setting.

#include <QString>

#include <array>

class CKRSettings;

namespace mv::pos {

using HostAddress = std::array<int, 4>;

// TERMINAL_CODE as "%d" reads it (blanks, a sign, then digits; the rest is
// ignored), limited to 1..5; 1 when it does not begin with a number.
int TerminalNumberFromCode(const QString& code);

// The host of a share folder ("\\host\share\..." or "//host/share/...") read
// as "%d.%d.%d.%d". Four zeros when the folder is not on a share, the host is
// not four such numbers, or a number lies outside 0..255.
HostAddress ShareHostAddress(const QString& folder);

struct PosSettingValues {
  int terminalNumber = 1;
  HostAddress accountHost{};  // ACCOUNT_PATH
  HostAddress linkHost{};     // the link folder (the command line's in link mode)
  QString linkType;           // the link type (the command line's in link mode)
};

PosSettingValues ReadPosSettingValues(const CKRSettings& settings);

}  // namespace mv::pos

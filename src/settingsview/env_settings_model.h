#pragma once
// The values of the environment settings screen without its widgets: what
// the screen shows for a settings store (UpdateDisp), the rules its values
// must pass before a save, and how they go back into the store.
//
//   EnvSettingsModel model;
//   EnvValues v = model.UpdateDisp(settings, CKRUtility::GetLanguage());
//   ... the screen edits v ...
//   EnvCheck check = model.ValidateAndGetValues(v, settings);  // nothing stored on failure
//
// Three decisions differ from a plain copy of the controls:
//   - a stored link type the combo does not offer ("MVPOS", "VINX", ...) is
//     shown as an extra entry of its own name and saved as it was, so a save
//     does not end the link; an empty or unknown stored type (a fresh
//     terminal has none) means no link and is saved as "連携しない";
//   - a command-line link override is shown, never saved: LINK_TYPE,
//     LINK_PATH and the bits 0x10 and 0x20 of LINK_POS keep their stored
//     values unless the user changed those controls;
//   - each child's last synchronisation date travels with its child.

#include "housekeeping/child_table.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class CKRSettings;

namespace mv::env {

// What the controls of the screen hold. Check boxes and radio buttons keep
// their raw state (a stored 5 stays 5 until tapped); a combo's index is -1
// while it has no selection.
struct EnvValues {
  // Tm
  QString terminalCode;
  int parent = 0;  // radio 1200
  int child = 0;   // radio 1201
  KRChildTable children;  // each child with its own last sync date
  int backupAtStart = 0;  // 1202
  int backupAtExit = 0;   // 1203
  QString backupPath, backupUser, backupPassword;
  // Pos
  int checkPrevAccount = 0;  // 1221
  int gatherAccount = 0;     // 1222
  QString accountPath, accountUser, accountPassword;
  int linkAtStart = 0;  // 1228, LINK_POS bit 0x10
  int linkWait = 0;     // 1226, LINK_POS bit 0x20
  QStringList linkTypeEntries;
  int linkTypeIndex = -1;
  QString linkPath, linkUser, linkPassword;
  int importMode = 0;
  QString importClassCode;
  // Tax
  int taxType = 0;           // the TAX_TYPE of the checked radio: 1268 1, 1270 2, 1269 3; 0 none
  QString taxRate;           // the edit's text
  int taxRoundType = -1;     // 1272..1274 as 0..2; -1 none
  int taxItemRoundType = -1; // 1275..1277 as 0..2; -1 none
  // Disp
  int showName = 0, showPrice = 0, showCount = 0, showSumPrice = 0;  // 1247..1250
  int wallpaperTimeIndex = -1;   // combo 1251
  int showClose = 0;             // 1252
  int showShutdown = 0;          // 1253
  int showRecognizeFile = 0;     // 1246
  int customerDisplayIndex = -1; // combo 1254
  // Provide
  int provideLinkIndex = -1;   // combo 1285: 0 "連携しない", 1 "連携する"
  int provideAtStart = 0;      // 1286
  int provideRegistIndex = -1; // combo 1287: 0 "登録しない", 1 "登録する"
  QString corpCode, providePassword, url;

  // The link type combo's current text (empty without a selection).
  QString LinkTypeText() const;
};

// The outcome of the rules: rule 0 when all hold, else the first rule that
// failed with the group to show, the message and the control to focus.
struct EnvCheck {
  int rule = 0;
  int group = -1;
  QString message;
  int focusId = 0;
  bool ok() const { return rule == 0; }
};

// The link type names the combo offers besides the "none" entry.
inline const QString kLinkTypeStandard = QStringLiteral("STANDARD");
inline const QString kLinkTypeTecFscXml = QStringLiteral("TEC-FSC-XML");
inline const QString kLinkTypeNone = QStringLiteral("連携しない");

// The "none" entry of the link type combo: "連携しない" in Japanese (language
// 0), "None" otherwise.
QString LinkTypeNoneText(int language);
// The combo's entries: none, "STANDARD", "TEC-FSC-XML".
QStringList LinkTypeEntries(int language);

// The other combos' entries, from the string table.
QStringList WallpaperTimeEntries();
QStringList CustomerDisplayEntries();
QStringList ProvideLinkEntries();
QStringList ProvideRegistEntries();

// SUB_WINDOW_WAIT_WALLPAPER_TIME (ms) and the wallpaper delay combo.
int WallpaperTimeIndexOf(int milliseconds);
int WallpaperTimeOfIndex(int index, int keep);
// CUSTOMER_DISPLAY_TYPE and the customer display combo.
int CustomerDisplayIndexOf(int type);
int CustomerDisplayTypeOfIndex(int index);

// The tax rate as the screen reads it: a number at the start of the text
// (leading blanks skipped, "." as the decimal point whatever the locale,
// anything after the number ignored); none when no finite number starts it.
std::optional<double> ReadTaxRate(const QString& text);
// The tax rate as the edit shows it: two decimals, "8.00".
QString FormatTaxRate(double rate);

class EnvSettingsModel {
 public:
  // The values the screen shows for the store; remembers them so that a
  // later store can tell which link controls the user changed.
  EnvValues UpdateDisp(const CKRSettings& settings, int language);

  // The rules 1 to 11 on the values, first failure first.
  EnvCheck Validate(const EnvValues& values, const CKRSettings& settings) const;
  // Copies the values into the store (call after Validate passed).
  void Store(const EnvValues& values, CKRSettings& settings);
  // Validate, then Store when every rule holds; nothing is stored otherwise.
  EnvCheck ValidateAndGetValues(const EnvValues& values, CKRSettings& settings);

  // What the stored LINK_TYPE, LINK_PATH and LINK_POS become for these
  // values over the store as it is now.
  QString SavedLinkType(const EnvValues& values, const CKRSettings& settings) const;
  QString SavedLinkPath(const EnvValues& values, const CKRSettings& settings) const;
  int SavedLinkPos(const EnvValues& values, const CKRSettings& settings) const;

 private:
  EnvValues m_shown;
};

}  // namespace mv::env

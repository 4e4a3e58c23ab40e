/*
 * Turns a settings store into the values the screen shows, checks the edited values and writes
 * them back. UpdateDisp decodes flags and codes into check states and combo indexes and keeps a
 * copy in m_shown. The Saved functions compare edited values with that copy, so a link setting the
 * user left alone keeps its stored value even if an override was displayed. Validate judges those
 * same results, and Store writes them and renews the copy. UpdateDisp therefore has to run before
 * the other model methods can tell a change from an untouched control.
 */
#include "settingsview/env_settings_model.h"

#include "settingsview/env_settings_ids.h"

#include "shell/string_table.h"

#include "foundation/kr_constants.h"
#include "foundation/settings.h"

#include <charconv>
#include <cmath>
#include <string>

namespace mv::env {

namespace {

// Milliseconds by combo index, in the order of WallpaperTimeEntries: index 2 is 300000, five
// minutes. The two conversion functions hard-code the length 4, so a new entry means changing the
// table, the texts and both functions.
constexpr int kWallpaperTimes[] = {0, 60000, 300000, 1800000};

bool IsOffered(const QString& type) { return type == kLinkTypeStandard || type == kLinkTypeTecFscXml; }

// Accepts the "none" entry in either language, and also the empty text that a combo without a
// selection gives.
bool IsNoneText(const QString& text) {
  return text == LinkTypeNoneText(0) || text == LinkTypeNoneText(1) || text.isEmpty();
}

// What a stored link type means here: a type the system knows keeps its
// name; an empty or unknown one is no link at all. A fresh terminal has no
// type stored, and a POS link must never start from that.
QString KnownTypeOrNone(const QString& type) {
  return !type.isEmpty() && KR_LINK_TYPE_NAMES.contains(type) ? type : kLinkTypeNone;
}

EnvCheck Fail(int rule, int group, const QString& message, int focusId) { return {rule, group, message, focusId}; }

}  // namespace

// QStringList::value returns an empty string for an index outside the list, so -1 is harmless
// here.
QString EnvValues::LinkTypeText() const { return linkTypeEntries.value(linkTypeIndex); }

QString LinkTypeNoneText(int language) {
  return language == 0 ? kLinkTypeNone : QStringLiteral("None");
}

QStringList LinkTypeEntries(int language) {
  return {LinkTypeNoneText(language), kLinkTypeStandard, kLinkTypeTecFscXml};
}

QStringList WallpaperTimeEntries() {
  // The string numbers skip 40382, so they cannot be produced by counting up from the first.
  return {LoadKRString(40379), LoadKRString(40380), LoadKRString(40381), LoadKRString(40383)};
}
// The order is that of types 2, 0, 1, which CustomerDisplayIndexOf and CustomerDisplayTypeOfIndex
// rely on.
QStringList CustomerDisplayEntries() { return {LoadKRString(40403), LoadKRString(40401), LoadKRString(40402)}; }
QStringList ProvideLinkEntries() { return {LoadKRString(40422), LoadKRString(40421)}; }
QStringList ProvideRegistEntries() { return {LoadKRString(40424), LoadKRString(40423)}; }

int WallpaperTimeIndexOf(int milliseconds) {
  for (int i = 0; i < 4; ++i) {
    if (kWallpaperTimes[i] == milliseconds) return i;
  }
  // A time missing from the table shows as the first entry: a stored 120000 gives index 0, and a
  // later Store writes 0.
  return 0;
}

int WallpaperTimeOfIndex(int index, int keep) { return index >= 0 && index < 4 ? kWallpaperTimes[index] : keep; }

// Types 2, 0 and 1 become indexes 0, 1 and 2. A type outside 0 to 2 counts as 2, so it lands on
// index 0. CustomerDisplayTypeOfIndex is the inverse and gives 2 for a missing selection.
int CustomerDisplayIndexOf(int type) {
  if (type < 0 || type > 2) type = 2;
  return type == 2 ? 0 : type == 0 ? 1 : 2;
}

int CustomerDisplayTypeOfIndex(int index) {
  switch (index) {
    case 1: return 0;
    case 2: return 1;
    default: return 2;
  }
}

// Reads the number by hand-skipping blanks and one plus sign, then parsing with from_chars, which
// ignores the locale. " +8.5%" gives 8.5, as the rest after the number is dropped. "+-5" keeps its
// plus sign and so yields no value.
std::optional<double> ReadTaxRate(const QString& text) {
  const std::string bytes = text.toStdString();
  const char* first = bytes.data();
  const char* last = first + bytes.size();
  while (first < last && (*first == ' ' || *first == '\t' || *first == '\n' || *first == '\r' || *first == '\v' ||
                          *first == '\f')) {
    ++first;
  }
  // from_chars takes no leading plus sign, a %lf reading does.
  if (first < last && *first == '+' && first + 1 < last && *(first + 1) != '-') ++first;
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  // from_chars reports 1e999 as out of range but accepts "inf" and "nan", which is why the finite
  // test is needed too.
  if (error != std::errc() || end == first || !std::isfinite(value)) return std::nullopt;
  return value;
}

QString FormatTaxRate(double rate) { return QString::number(rate, 'f', 2); }

EnvValues EnvSettingsModel::UpdateDisp(const CKRSettings& s, int language) {
  EnvValues v;
  v.terminalCode = s.TERMINAL_CODE;
  v.parent = s.IS_PARENT;
  v.child = s.IS_PARENT == 0 ? 1 : 0;

  v.children = KRChildTable::FromSettings(s);

  // IS_BACKUP holds two flags: 1 for start, 2 for exit, so 3 checks both boxes. Store adds them up
  // again the same way.
  v.backupAtStart = (s.IS_BACKUP & 1) != 0 ? 1 : 0;
  v.backupAtExit = (s.IS_BACKUP & 2) != 0 ? 1 : 0;
  v.backupPath = s.BACKUP_PATH;
  v.backupUser = s.BACKUP_USER;
  v.backupPassword = s.BACKUP_PASSWORD;

  v.checkPrevAccount = s.IS_CHECK_PREV_ACCOUNT;
  v.gatherAccount = s.IS_GATHER_ACCOUNT;
  v.accountPath = s.ACCOUNT_PATH;
  v.accountUser = s.ACCOUNT_USER;
  v.accountPassword = s.ACCOUNT_PASSWORD;
  // Command-line flags are merged for display only; SavedLinkPos keeps them out of the stored
  // value while the boxes are unchanged.
  const int linkBits = s.LINK_POS | s.m_nCmdLinkFlags;
  v.linkAtStart = (linkBits & 0x10) != 0 ? 1 : 0;
  v.linkWait = (linkBits & 0x20) != 0 ? 1 : 0;

  v.linkTypeEntries = LinkTypeEntries(language);
  // The type and path come from getters here, while SavedLinkType and SavedLinkPath go back to the
  // raw LINK_TYPE and LINK_PATH fields, so a displayed override does not become a stored one.
  const QString type = s.GetLinkType();
  if (IsOffered(type)) {
    v.linkTypeIndex = static_cast<int>(v.linkTypeEntries.indexOf(type));
  } else if (KnownTypeOrNone(type) == kLinkTypeNone || type == LinkTypeNoneText(language)) {
    v.linkTypeIndex = 0;
  } else {
    // A type the combo does not offer keeps its own entry.
    v.linkTypeEntries.append(type);
    v.linkTypeIndex = static_cast<int>(v.linkTypeEntries.size()) - 1;
  }
  v.linkPath = s.GetLinkPath();
  v.linkUser = s.LINK_USER;
  v.linkPassword = s.LINK_PASSWORD;
  v.importMode = s.IMPORT_ITEM_MASTER_MODE;
  v.importClassCode = s.IMPORT_ITEM_MASTER_CLASS_CODE;

  v.taxType = s.TAX_TYPE >= 1 && s.TAX_TYPE <= 3 ? s.TAX_TYPE : 0;
  v.taxRate = FormatTaxRate(s.TAX_RATE);
  // An out-of-range rounding code becomes -1, leaving no radio checked; Store turns -1 into 0.
  v.taxRoundType = s.TAX_ROUND_TYPE >= 0 && s.TAX_ROUND_TYPE <= 2 ? s.TAX_ROUND_TYPE : -1;
  v.taxItemRoundType = s.TAX_ITEM_ROUND_TYPE >= 0 && s.TAX_ITEM_ROUND_TYPE <= 2 ? s.TAX_ITEM_ROUND_TYPE : -1;

  v.showName = s.SHOW_NAME;
  v.showPrice = s.SHOW_PRICE;
  v.showCount = s.SHOW_COUNT;
  v.showSumPrice = s.SHOW_SUM_PRICE;
  v.wallpaperTimeIndex = WallpaperTimeIndexOf(s.SUB_WINDOW_WAIT_WALLPAPER_TIME);
  v.showClose = s.SHOW_CLOSE_BUTTON;
  v.showShutdown = s.SHOW_CLOSE_BUTTON == 0 ? 1 : 0;
  v.showRecognizeFile = s.SHOW_RECOGNIZE_FILE_BUTTON;
  v.customerDisplayIndex = CustomerDisplayIndexOf(s.CUSTOMER_DISPLAY_TYPE);

  v.provideLinkIndex = (s.PROVIDE_SERVICE_TYPE & 0x1) != 0 ? 1 : 0;
  v.provideAtStart = (s.PROVIDE_SERVICE_TYPE & 0x10) != 0 ? 1 : 0;
  v.provideRegistIndex = (s.PROVIDE_SERVICE_TYPE & 0x20) != 0 ? 1 : 0;
  v.corpCode = s.CORP_CODE;
  v.providePassword = s.PROVIDE_SERVICE_PASSWORD;
  v.url = s.URL;

  // The copy must be taken after the last field is filled, since it is the baseline for detecting
  // edits to the link values.
  m_shown = v;
  return v;
}

// With LINK_TYPE "STANDARD" and "TEC-FSC-XML" shown by an override, an untouched combo still saves
// "STANDARD". The entry lists are compared as well as the text, so values built with another list
// count as changed.
QString EnvSettingsModel::SavedLinkType(const EnvValues& v, const CKRSettings& s) const {
  const QString text = v.LinkTypeText();
  // Untouched: what is stored stays (an override shown is not saved), named
  // as the combo showed it when it meant no link.
  if (text == m_shown.LinkTypeText() && v.linkTypeEntries == m_shown.linkTypeEntries) {
    return KnownTypeOrNone(s.LINK_TYPE);
  }
  if (IsOffered(text)) return text;
  if (IsNoneText(text)) return kLinkTypeNone;
  // An extra entry of a type the combo does not offer, chosen again.
  return text;
}

QString EnvSettingsModel::SavedLinkPath(const EnvValues& v, const CKRSettings& s) const {
  return v.linkPath == m_shown.linkPath ? s.LINK_PATH : v.linkPath;
}

// Bit 1 is derived from the type to be saved; 0x10 and 0x20 follow the boxes only where their
// on/off state changed. With type "STANDARD", stored LINK_POS 0x10 and command-line flag 0x20,
// both boxes show checked, and an untouched save gives 0x11: the 0x20 is not stored.
int EnvSettingsModel::SavedLinkPos(const EnvValues& v, const CKRSettings& s) const {
  int pos = SavedLinkType(v, s) != kLinkTypeNone ? 1 : 0;
  const auto bit = [&](int state, int shown, int mask) {
    if ((state != 0) == (shown != 0)) return s.LINK_POS & mask;
    return state != 0 ? mask : 0;
  };
  pos |= bit(v.linkAtStart, m_shown.linkAtStart, 0x10);
  pos |= bit(v.linkWait, m_shown.linkWait, 0x20);
  return pos;
}

// Rules run in group order and stop at the first failure, so the result names one control to
// focus. Neither the store nor m_shown is altered.
EnvCheck EnvSettingsModel::Validate(const EnvValues& v, const CKRSettings& s) const {
  if (v.terminalCode.isEmpty()) {
    return Fail(1, GROUP_TM, QStringLiteral("端末コードを入力してください。"), IDC_ENV_TERMINAL_CODE);
  }
  if ((v.backupAtStart != 0 || v.backupAtExit != 0) && v.backupPath.isEmpty()) {
    return Fail(2, GROUP_TM, QStringLiteral("バックアップフォルダを入力してください。"), IDC_ENV_BACKUP_PATH);
  }
  // The link rules judge what the save would store.
  const QString type = SavedLinkType(v, s);
  const int linkPos = SavedLinkPos(v, s);
  // linkPos can be nonzero without a link type, because 0x10 or 0x20 alone is enough; the account
  // folder is then still required. The link folder is demanded only for "TEC-FSC-XML".
  if (linkPos != 0 && v.accountPath.isEmpty()) {
    return Fail(3, GROUP_POS, QStringLiteral("会計データフォルダを入力してください。"), IDC_ENV_ACCOUNT_PATH);
  }
  if (linkPos != 0 && SavedLinkPath(v, s).isEmpty() && type == kLinkTypeTecFscXml) {
    return Fail(4, GROUP_POS, QStringLiteral("連携フォルダを入力してください。"), IDC_ENV_LINK_PATH);
  }
  if (v.taxRate.isEmpty()) {
    return Fail(5, GROUP_TAX, QStringLiteral("税率を入力シてください。"), IDC_ENV_TAX_RATE);
  }
  // Only the leading number is judged, so "8abc" passes as 8. Both bounds are inclusive: 0 and 100
  // pass, 100.01 fails rule 8.
  const std::optional<double> rate = ReadTaxRate(v.taxRate);
  if (!rate) return Fail(6, GROUP_TAX, QStringLiteral("税率を正しく入力してください。"), IDC_ENV_TAX_RATE);
  if (*rate < 0) {
    return Fail(7, GROUP_TAX, QStringLiteral("税率は %1 以上で入力してください。").arg(0), IDC_ENV_TAX_RATE);
  }
  if (*rate > 100) {
    return Fail(8, GROUP_TAX, QStringLiteral("税率は %1 以下で入力してください。").arg(100), IDC_ENV_TAX_RATE);
  }
  // A terminal that is not a parent skips these three rules, even with the link switched on.
  if (v.provideLinkIndex == 1 && v.parent != 0) {
    if (v.corpCode.isEmpty()) {
      return Fail(9, GROUP_PROVIDE, QStringLiteral("企業コードを入力してください。"), IDC_ENV_CORP_CODE);
    }
    if (v.providePassword.isEmpty()) {
      return Fail(10, GROUP_PROVIDE, QStringLiteral("パスワードを入力してください。"), IDC_ENV_PROVIDE_PASSWORD);
    }
    if (v.url.isEmpty()) return Fail(11, GROUP_PROVIDE, QStringLiteral("URLを入力してください。"), IDC_ENV_URL);
  }
  return {};
}

void EnvSettingsModel::Store(const EnvValues& v, CKRSettings& s) {
  // The link values first: they are judged against the store as it was.
  const QString linkType = SavedLinkType(v, s);
  const QString linkPath = SavedLinkPath(v, s);
  const int linkPos = SavedLinkPos(v, s);

  s.TERMINAL_CODE = v.terminalCode;
  s.IS_PARENT = v.parent;
  v.children.ToSettings(s);

  s.IS_BACKUP = (v.backupAtStart != 0 ? 1 : 0) + (v.backupAtExit != 0 ? 2 : 0);
  s.BACKUP_PATH = v.backupPath;
  s.BACKUP_USER = v.backupUser;
  s.BACKUP_PASSWORD = v.backupPassword;
  s.IS_CHECK_PREV_ACCOUNT = v.checkPrevAccount;
  s.IS_GATHER_ACCOUNT = v.gatherAccount;
  s.ACCOUNT_PATH = v.accountPath;
  s.ACCOUNT_USER = v.accountUser;
  s.ACCOUNT_PASSWORD = v.accountPassword;
  s.LINK_POS = linkPos;
  s.LINK_TYPE = linkType;
  s.LINK_PATH = linkPath;
  s.LINK_USER = v.linkUser;
  s.LINK_PASSWORD = v.linkPassword;
  s.IMPORT_ITEM_MASTER_MODE = v.importMode;
  s.IMPORT_ITEM_MASTER_CLASS_CODE = v.importClassCode;

  s.TAX_TYPE = v.taxType >= 1 && v.taxType <= 3 ? v.taxType : 0;
  // The fallback to the stored rate matters only when Store is called without a passed Validate,
  // since rule 6 already refuses unreadable text.
  s.TAX_RATE = ReadTaxRate(v.taxRate).value_or(s.TAX_RATE);
  s.TAX_ROUND_TYPE = v.taxRoundType >= 0 && v.taxRoundType <= 2 ? v.taxRoundType : 0;
  s.TAX_ITEM_ROUND_TYPE = v.taxItemRoundType >= 0 && v.taxItemRoundType <= 2 ? v.taxItemRoundType : 0;

  s.SHOW_NAME = v.showName;
  s.SHOW_PRICE = v.showPrice;
  s.SHOW_COUNT = v.showCount;
  s.SHOW_SUM_PRICE = v.showSumPrice;
  // Without a selection the index is -1 and the stored time is kept.
  s.SUB_WINDOW_WAIT_WALLPAPER_TIME = WallpaperTimeOfIndex(v.wallpaperTimeIndex, s.SUB_WINDOW_WAIT_WALLPAPER_TIME);
  // showShutdown is not written: UpdateDisp derives it from this one field, so an edit there must
  // also change showClose.
  s.SHOW_CLOSE_BUTTON = v.showClose;
  s.SHOW_RECOGNIZE_FILE_BUTTON = v.showRecognizeFile;
  s.CUSTOMER_DISPLAY_TYPE = CustomerDisplayTypeOfIndex(v.customerDisplayIndex);

  // Rebuilt from these three values alone, unlike LINK_POS. Link on, start on and registration off
  // give 0x11; an index of -1 counts as off.
  s.PROVIDE_SERVICE_TYPE =
      (v.provideLinkIndex == 1 ? 0x1 : 0) | (v.provideAtStart != 0 ? 0x10 : 0) | (v.provideRegistIndex == 1 ? 0x20 : 0);
  s.CORP_CODE = v.corpCode;
  s.PROVIDE_SERVICE_PASSWORD = v.providePassword;
  s.URL = v.url;
  // What the screen shows is now what the store holds (or, for an untouched
  // override, what it keeps): later changes are judged against it.
  m_shown = v;
}

EnvCheck EnvSettingsModel::ValidateAndGetValues(const EnvValues& v, CKRSettings& s) {
  const EnvCheck check = Validate(v, s);
  // On a failed rule both the store and the baseline stay as they were, so the user can correct
  // the value and save again.
  if (check.ok()) Store(v, s);
  return check;
}

}  // namespace mv::env

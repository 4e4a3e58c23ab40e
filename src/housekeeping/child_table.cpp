/*
 * Copies the child terminals between the parallel CHILD_* lists of the settings and a vector
 * holding one entry per child, and edits that vector. FromSettings builds the table, the editing
 * methods change it in memory, and ToSettings rewrites the lists. New codes come from the largest
 * leading number in the table, so they depend on the entries present at the time of the call.
 */
#include "housekeeping/child_table.h"

#include "foundation/kr_constants.h"
#include "foundation/settings.h"

#include <QDir>

#include <algorithm>

namespace {

// The leading decimal digits of a code as a number (0 without any); long
// digit runs stop growing instead of overflowing.
int LeadingNumber(const QString& code) {
  long long value = 0;
  for (const QChar c : code) {
    if (!c.isDigit() || c.unicode() > '9') break;
    // The cap is applied after each digit, so the product stays far inside long long and the
    // result fits an int, even with the 1 that NextTerminalCode adds.
    value = std::min<long long>(value * 10 + (c.unicode() - '0'), 1000000000LL);
  }
  return static_cast<int>(value);
}

template <typename T>
T At(const QList<T>& list, int i, const T& def) {
  return i < list.size() ? list[i] : def;
}

}  // namespace

QString KRDefaultChildLocalPath() {
  QString home = QDir::homePath();
  while (home.endsWith(QLatin1Char('/'))) home.chop(1);
  return home + KR_DEFAULT_ROOT_FOLDER;
}

KRChildTable KRChildTable::FromSettings(const CKRSettings& s) {
  KRChildTable table;
  // CHILD_COUNT decides the number of entries: shorter lists are filled up with defaults, longer
  // ones are cut, and a negative count gives an empty table.
  for (int i = 0; i < std::max(s.CHILD_COUNT, 0); ++i) {
    KRChildEntry e;
    e.terminalCode = At(s.CHILD_TERMINAL_CODE, i, QString());
    e.path = At(s.CHILD_PATH, i, QString());
    e.user = At(s.CHILD_USER, i, QString());
    e.password = At(s.CHILD_PASSWORD, i, QString());
    e.syncType = At(s.CHILD_SYNC_TYPE, i, kNewChildSyncType);
    e.localPath = At(s.CHILD_LOCAL_PATH, i, QString());
    e.lastRecogSyncDate = At(s.CHILD_LAST_RECOG_SYNC_DATE, i, QString());
    table.children.push_back(e);
  }
  return table;
}

void KRChildTable::ToSettings(CKRSettings& s) const {
  s.CHILD_COUNT = Count();
  s.CHILD_TERMINAL_CODE.clear();
  s.CHILD_PATH.clear();
  s.CHILD_USER.clear();
  s.CHILD_PASSWORD.clear();
  s.CHILD_SYNC_TYPE.clear();
  s.CHILD_LOCAL_PATH.clear();
  s.CHILD_LAST_RECOG_SYNC_DATE.clear();
  for (const KRChildEntry& e : children) {
    s.CHILD_TERMINAL_CODE << e.terminalCode;
    s.CHILD_PATH << e.path;
    s.CHILD_USER << e.user;
    s.CHILD_PASSWORD << e.password;
    s.CHILD_SYNC_TYPE << e.syncType;
    s.CHILD_LOCAL_PATH << e.localPath;
    s.CHILD_LAST_RECOG_SYNC_DATE << e.lastRecogSyncDate;
  }
}

int KRChildTable::GetMaxTerminalCode() const {
  int max = 1;
  for (const KRChildEntry& e : children) max = std::max(max, LeadingNumber(e.terminalCode));
  return max;
}

QString KRChildTable::SetTerminalCode(int index, const QString& text) {
  if (!IsValid(index)) return {};
  QString code = text.trimmed();
  // The child's old code is still in the table here and counts: clearing the largest code, 5,
  // yields 6.
  if (code.isEmpty()) code = NextTerminalCode();
  children[static_cast<size_t>(index)].terminalCode = code;
  return code;
}

int KRChildTable::Add(const QString& localPath) {
  KRChildEntry e;
  e.terminalCode = NextTerminalCode();
  e.syncType = kNewChildSyncType;
  e.localPath = localPath;
  children.push_back(e);
  current = Count() - 1;
  return current;
}

int KRChildTable::Delete(int index) {
  if (!IsValid(index)) return current;
  children.erase(children.begin() + index);
  // Deleting index 2 of three children leaves two, so min(2, 1) selects index 1.
  current = children.empty() ? -1 : std::min(index, Count() - 1);
  return current;
}

void KRChildTable::SetCount(int count) {
  count = std::max(count, 0);
  children.resize(static_cast<size_t>(count));  // new entries: empty texts, sync type 15
}

int KRChildTable::FindDuplicate() const {
  for (int i = 0; i < Count(); ++i) {
    for (int j = i + 1; j < Count(); ++j) {
      // Texts are compared, not numbers, so "3" and "03" differ. Two empty codes are equal, as
      // after SetCount adds two children.
      if (children[static_cast<size_t>(i)].terminalCode == children[static_cast<size_t>(j)].terminalCode) return j;
    }
  }
  return -1;
}

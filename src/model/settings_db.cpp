// Database connection settings: the terminal's own database and the database
// of each child terminal, read from the child's own settings file over its
// share.

#include "model/kr_database.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "platform/ini_file.h"

namespace {

// Buffer of the profile reads of a child's settings.
constexpr int kChildChars = 1024;

const QString kSection = QStringLiteral("DATABASE");

QString childPath(const CKRSettings& s, int index) {
  return index >= 0 && index < s.CHILD_PATH.size() ? s.CHILD_PATH.at(index) : QString();
}

// One value of section DATABASE of child index's settings file.
QString childValue(const CKRSettings& s, int index, const QString& key, const QString& def) {
  const QString folder = childPath(s, index);
  if (folder.isEmpty()) return def;
  QString dir = CKRUtility::MapSharePath(folder);
  if (dir.isEmpty()) return def;
  dir.replace(u'\\', u'/');
  while (dir.size() > 1 && dir.endsWith(u'/')) dir.chop(1);
  mv::IniFile ini(dir + u'/' + KR_SETTINGS_INI_NAME);
  if (!ini.load()) return def;
  return ini.readString(kSection, key, def, kChildChars);
}

}  // namespace

QString CKRSettings::GetTerminalMasterDbName(int index) const {
  return childValue(*this, index, QStringLiteral("MASTER_DB_NAME"), QStringLiteral("Miravel"));
}

QString CKRSettings::GetTerminalDatabasePath(int index) const {
  const QString name = GetTerminalMasterDbName(index);
  // The name comes from another machine's file and becomes part of a path:
  // it has to be a plain name.
  if (name.isEmpty() || name == QStringLiteral("..") || name.contains(u'/') || name.contains(u'\\')) {
    CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("CKRSettings::GetTerminalDatabasePath"),
                         QStringLiteral("child %1: database name refused").arg(index));
    return {};
  }
  QString folder = index >= 0 && index < CHILD_LOCAL_PATH.size() ? CHILD_LOCAL_PATH.at(index) : QString();
  while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\'))) folder.chop(1);
  return folder + u'/' + name + QStringLiteral(".fdb");
}

QString CKRSettings::GetTerminalDbServerName(int index) const {
  const QString server = childValue(*this, index, QStringLiteral("SERVER_NAME"), QStringLiteral("localhost")).trimmed();
  if (server.isEmpty() || server.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
    // The child's "this machine" is the host of its share.
    const QString path = childPath(*this, index);
    // "\\host\share..." (or with "/"): the characters up to the separator
    // after the first two.
    const bool unc = path.startsWith(QStringLiteral("\\\\")) || path.startsWith(QStringLiteral("//"));
    if (unc) {
      qsizetype end = -1;
      for (qsizetype i = 2; i < path.size() && end < 0; ++i) {
        if (path[i] == u'\\' || path[i] == u'/') end = i;
      }
      if (end >= 0) return path.mid(2, end - 2);
    }
  }
  return server;
}

QString CKRSettings::GetTerminalDbUserName(int index) const {
  return childValue(*this, index, QStringLiteral("USER_NAME"), QStringLiteral("SYSDBA"));
}

QString CKRSettings::GetTerminalDbPassword(int index) const {
  return childValue(*this, index, QStringLiteral("PASSWORD"), QStringLiteral("cobaltfin"));
}

KRDatabase KRDatabase::FromSettings(const CKRSettings& settings) {
  return KRDatabase(settings.SERVER_NAME, settings.GetDatabasePath(), settings.USER_NAME, settings.PASSWORD);
}

KRDatabase KRDatabase::ForChildTerminal(const CKRSettings& settings, int index) {
  return KRDatabase(settings.GetTerminalDbServerName(index), settings.GetTerminalDatabasePath(index),
                    settings.GetTerminalDbUserName(index), settings.GetTerminalDbPassword(index));
}

// The standard item-master files ("PLUFUPDT*.csv", "PLUDELTA*.csv"): taken in
// time-stamp order, each applied, saved and archived in turn.

#include "poslink/import_archive.h"
#include "poslink/plu_standard.h"
#include "poslink/pos_file.h"
#include "poslink/pos_import.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace mv::pos {

namespace {

const QString kContext = QStringLiteral("CKRClientDoc::ImportItemMasterStandard");

struct ImportFileEntry {
  QString source;   // in the link folder
  QString work;     // in the temporary folder
  QString archive;  // in the import archive
  QString name;
  QString stamp;
  bool fullUpdate = false;
};

std::vector<ImportFileEntry> FindEntries(const ImportEnv& env, const QString& linkFolder) {
  std::vector<ImportFileEntry> entries;
  for (const QString& tag : {KR_POS_FILE_FUPDT, KR_POS_FILE_DELTA}) {
    QStringList paths;
    CKRUtility::FindFilesByPattern(paths, LinkFile(linkFolder, QStringLiteral("PLU%1*.csv").arg(tag)));
    for (const QString& path : paths) {
      const QFileInfo info(path);
      if (!info.isFile() || !IsStandardPluName(info.fileName())) continue;
      ImportFileEntry e;
      e.source = path;
      e.name = info.fileName();
      e.work = env.tmpDir + u'/' + e.name;
      e.archive = env.importArchiveDir + u'/' + e.name;
      e.stamp = StandardPluStamp(e.name);
      e.fullUpdate = tag == KR_POS_FILE_FUPDT;
      entries.push_back(std::move(e));
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ImportFileEntry& a, const ImportFileEntry& b) { return a.stamp < b.stamp; });
  return entries;
}

QString FileNameSuffix(const QString& name) { return QStringLiteral("\nFileName : ") + name; }

}  // namespace

int ImportItemMasterStandard(const ImportEnv& env, ItemMasterSlot& master, const QString& linkFolder,
                             int encoding, QString& messages) {
  KRLogScope scope(KR_LOG_DEBUG, kContext);
  if (!CKRUtility::IsDirExist(linkFolder)) {
    ReportFailure(messages, kContext, env.text(KR_MSG_FOLDER_MISSING) + QStringLiteral("\nPath : ") + linkFolder);
    return 0;
  }
  const std::vector<ImportFileEntry> entries = FindEntries(env, linkFolder);
  if (entries.empty()) {
    ReportFailure(messages, kContext, env.text(KR_MSG_NO_MASTER_FILE));
    return 0;
  }
  QDir().mkpath(env.tmpDir);
  QDir().mkpath(env.importArchiveDir);
  for (const ImportFileEntry& e : entries) CKRUtility::CopyFileRetry(e.source, e.work);

  bool backedUp = false;  // one generation backup per import, before its first save
  for (const ImportFileEntry& e : entries) {
    QByteArray bytes;
    QString systemError;
    const PosReadStatus read = ReadPosFile(e.work, bytes, &systemError);
    if (read == PosReadStatus::TooLarge) {
      ReportFailure(messages, kContext, env.text(KR_MSG_FILE_READ_FAILED) + FileNameSuffix(e.name));
      return 0;
    }
    if (read != PosReadStatus::Ok) {
      if (!systemError.isEmpty()) CKRLogManager::Write(KR_LOG_ERROR, kContext, systemError);
      ReportFailure(messages, kContext, env.text(KR_MSG_FILE_OPEN_FAILED) + QStringLiteral("\nPath : ") + e.work);
      return 0;
    }
    StandardPluFile file = ParseStandardPlu(bytes, encoding);
    // An unusable file is archived and leaves the link folder at once; a
    // usable one once its changes are saved.
    if (file.status != PosFileStatus::Ok) ArchiveAndRemovePosFile(e.work, e.archive, e.source);
    switch (file.status) {
      case PosFileStatus::Empty:
        ReportFailure(messages, kContext, env.text(KR_MSG_FILE_READ_FAILED) + FileNameSuffix(e.name));
        return 0;
      case PosFileStatus::BadFormat:
        ReportFailure(messages, kContext, env.text(KR_MSG_FILE_FORMAT_UNKNOWN) + FileNameSuffix(e.name));
        return 0;
      case PosFileStatus::CountMismatch:
        ReportFailure(messages, kContext, env.text(KR_MSG_FILE_COUNT_MISMATCH) + FileNameSuffix(e.name));
        return 0;
      case PosFileStatus::Ok:
        break;
    }
    // Only the rows of the file change unit: the items it does not name are
    // already in the terminal's.
    if (env.posPricesInHundredths) {
      for (PluRow& row : file.rows) row.item.m_dUnitPrice /= 100.0;
    }

    if (!ApplyPosFile(env, master, file.rows, e.fullUpdate, FullUpdateCount::Items, !backedUp, kContext,
                      messages)) {
      return 0;  // the file stays in the link folder for the next import
    }
    backedUp = true;
    ArchiveAndRemovePosFile(e.work, e.archive, e.source);
  }
  return 1;
}

}  // namespace mv::pos

// The TERAOKA item-master files ("TMPLU<stamp>.csv"): archived when found,
// applied one after another in name order, each saved as it is applied.

#include "poslink/import_archive.h"
#include "poslink/plu_teraoka.h"
#include "poslink/pos_file.h"
#include "poslink/pos_import.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mv::pos {

namespace {

const QString kContext = QStringLiteral("CKRClientDoc::ImportItemMasterTeraoka");

struct TeraokaFile {
  QString path;
  bool archived = false;  // its copy in the import archive was written
};

QString PathSuffix(const QString& path) { return QStringLiteral("\nPath : ") + path; }

// Once a file is dealt with (applied and saved, or unusable) it leaves the
// link folder, but only when its archive copy exists.
void RemoveFromLinkFolder(const TeraokaFile& f) {
  if (!f.archived) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("%1 stays in the link folder").arg(f.path));
  } else if (!CKRUtility::DeleteFileRetry(f.path)) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("cannot delete %1").arg(f.path));
  }
}

}  // namespace

int ImportItemMasterTeraoka(const ImportEnv& env, ItemMasterSlot& master, const QString& linkFolder,
                            QString& messages) {
  KRLogScope scope(KR_LOG_DEBUG, kContext);
  if (!CKRUtility::IsDirExist(linkFolder)) {
    ReportFailure(messages, kContext, env.text(KR_MSG_FOLDER_MISSING) + PathSuffix(linkFolder));
    return 0;
  }
  QDir().mkpath(env.importArchiveDir);
  QStringList found;
  CKRUtility::FindFilesByPattern(found, LinkFile(linkFolder, KR_POS_FILE_TERAOKA_PLU_PATTERN));
  std::vector<TeraokaFile> files;
  for (const QString& path : found) {
    const QFileInfo info(path);
    if (!info.isFile()) continue;
    // Every match is archived, also those of other names.
    const bool archived = CKRUtility::CopyFileRetry(path, env.importArchiveDir + u'/' + info.fileName());
    if (!archived) CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("archive copy failed: %1").arg(path));
    if (IsTeraokaPluName(info.fileName())) files.push_back({path, archived});
  }
  if (files.empty()) {
    ReportFailure(messages, kContext, env.text(KR_MSG_NO_MASTER_FILE));
    return 0;
  }
  std::sort(files.begin(), files.end(), [](const TeraokaFile& a, const TeraokaFile& b) { return a.path < b.path; });

  bool backedUp = false;  // one generation backup per import, before its first save
  int applied = 0;
  bool failed = false;    // a file failed with a message
  auto fail = [&](const QString& text) {
    ReportFailure(messages, kContext, text);
    failed = true;
  };
  for (const TeraokaFile& f : files) {
    QByteArray bytes;
    QString systemError;
    const PosReadStatus read = ReadPosFile(f.path, bytes, &systemError);
    if (read == PosReadStatus::TooLarge) {
      fail(env.text(KR_MSG_FILE_READ_FAILED) + PathSuffix(f.path));
      continue;
    }
    if (read != PosReadStatus::Ok) {
      if (!systemError.isEmpty()) CKRLogManager::Write(KR_LOG_ERROR, kContext, systemError);
      fail(env.text(KR_MSG_FILE_OPEN_FAILED) + PathSuffix(f.path));
      continue;
    }
    TeraokaPluFile file = ParseTeraokaPlu(bytes);
    CKRLogManager::Write(KR_LOG_INFO, kContext,
                         QStringLiteral("Import Master for TERAOKA : %1\n%2").arg(f.path, file.logText));
    if (file.status != PosFileStatus::Ok || file.rows.empty()) RemoveFromLinkFolder(f);
    switch (file.status) {
      case PosFileStatus::Empty:
        fail(env.text(KR_MSG_FILE_READ_FAILED) + PathSuffix(f.path));
        continue;
      case PosFileStatus::BadFormat:
        fail(env.text(KR_MSG_FILE_FORMAT_UNKNOWN) + PathSuffix(f.path));
        continue;
      case PosFileStatus::CountMismatch:
        fail(env.text(KR_MSG_FILE_COUNT_MISMATCH) + PathSuffix(f.path));
        continue;
      case PosFileStatus::Ok:
        break;
    }
    if (file.rows.empty()) continue;  // nothing to apply, nothing said

    if (!ApplyPosFile(env, master, file.rows, file.fullUpdate, FullUpdateCount::Rows, !backedUp, kContext,
                      messages)) {
      return 0;  // this file and the later ones stay in the link folder for the next import
    }
    backedUp = true;
    RemoveFromLinkFolder(f);
    ++applied;
  }
  return applied > 0 && !failed ? 1 : 0;
}

}  // namespace mv::pos

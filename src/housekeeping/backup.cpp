/*
 * Saves the program's settings, database, master data and images into a folder named after the
 * day, and copies such a folder back. RunBackup takes the locks, connects the share, resolves the
 * location, deletes the day's completion mark and then drives runStep through the steps. The
 * outcomes of the copies gather in one FolderCopyResult, and the mark is written again only while
 * that result shows no failure. Old day folders are pruned after that, sparing the newest marked
 * one. RestoreBackup accepts only a marked folder and gathers its results in the same way.
 */
#include "housekeeping/backup.h"

#include "housekeeping/cleanup.h"
#include "housekeeping/progress_steps.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "foundation/share_connection.h"
#include "model/progress.h"
#include "platform/clock.h"
#include "platform/durable_file.h"
#include "shell/string_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSqlQuery>

#include <algorithm>
#include <functional>
#include <mutex>

namespace mv {
namespace {

const QString kContext = QStringLiteral("CKRClientDoc::InitDocBackup");
const QString kRestoreContext = QStringLiteral("CKRMainView::OnRestore");
// "This backup is not complete and cannot be restored."
constexpr int kMsgIncompleteBackup = 40510;
// In a day folder: the backup written into it ran without a failed copy.
const QString kCompleteMark = QStringLiteral(".backup-complete");
const QString kAskAdmin = QStringLiteral("\n\nシステム管理者にお問い合わせください。");
// Must match the cases of runStep: a higher number falls into its default branch and copies
// nothing. The last step also writes the mark and prunes, so these follow all copies.
constexpr int kSteps = 6;
// 600000 ms, ten minutes for nbackup to finish once it has started; after that it is killed.
constexpr int kNbackupTimeoutMs = 10 * 60 * 1000;

// Turns away a second backup from another thread of this process; the lock file in RunBackup does
// the same between processes.
std::mutex g_oneBackup;

// kWaitTimeout stands for "no stop requested", which is also the answer when env has no stop
// object. Any other value is handed to the caller as waitResult.
int poll(const BackupEnv& env) { return env.stop ? env.stop->poll() : kWaitTimeout; }

// A file the step copies when it exists.
void copyIfPresent(const QString& source, const QString& target, FolderCopyOptions options, FolderCopyResult& total,
                   int mode = -1) {
  // A missing source adds nothing to total, so it does not count as a failure and does not keep
  // the backup from being marked complete.
  if (!QFileInfo(source).isFile()) return;
  options.fileMode = mode;
  total.add(CopyOneFile(source, target, options));
}

// Runs one statement in a session and transaction of its own. The chain ends at the first call
// that fails, so Commit is reached only after a successful Exec. The error text is read while the
// session still exists, and error may be null.
bool execStatement(const KRDatabase& database, const QString& sql, QString* error) {
  KRDbSession session(database);
  QSqlQuery q;
  const bool ok = session.Open() && session.Begin() && session.Prepare(q, sql) && session.Exec(q) && session.Commit();
  if (!ok && error) *error = session.LastErrorDetail().isEmpty() ? session.LastError() : session.LastErrorDetail();
  return ok;
}

// The database file, copied while the database is in backup mode and then
// made consistent; the previous copy stays until the new one is complete.
void backupDatabase(const QString& source, const QString& target, const KRDatabase& database, const BackupEnv& env,
                    FolderCopyOptions options, FolderCopyResult& total) {
  // Logged as a warning only: total stays as it was, so the other steps alone decide whether the
  // day becomes complete.
  if (!QFileInfo(source).isFile()) {
    CKRLogManager::Write(KR_LOG_WARNING, kContext, QStringLiteral("no database file to back up: ") + source);
    return;
  }
  // Records a failure that has no copy result of its own as one failed file, which makes
  // total.ok() false and withholds the completion mark.
  auto fail = [&](const QString& text) {
    FolderCopyResult r;
    r.failed = 1;
    r.firstError = text;
    total.add(r);
    CKRLogManager::Write(KR_LOG_ERROR, kContext, text);
  };
  QString error;
  // In backup mode Firebird leaves the main database file unchanged and sends new writes to a
  // separate delta file, so the file can be copied while others work with the database.
  if (!execStatement(database, QStringLiteral("ALTER DATABASE BEGIN BACKUP"), &error)) {
    return fail(QStringLiteral("cannot put the database into backup mode: ") + error);
  }
  // The copy is built beside its target, so the later rename stays within one folder. A leftover
  // from an interrupted run is deleted first.
  const QString fresh = target + QStringLiteral(".new");
  QFile::remove(fresh);
  const FolderCopyResult copied = CopyOneFile(source, fresh, options);
  QString endError;
  // Runs whether or not the copy succeeded and before any return below; otherwise the database
  // would stay in backup mode and its delta file would keep growing.
  const bool ended = execStatement(database, QStringLiteral("ALTER DATABASE END BACKUP"), &endError);
  // No return here: a good copy is still fixed and renamed. The recorded failure alone keeps the
  // day from being marked complete.
  if (!ended) fail(QStringLiteral("cannot end the backup mode of the database: ") + endError);
  if (!copied.ok()) {
    total.add(copied);
    QFile::remove(fresh);
    return;
  }
  // A raw copy still carries the backup state of the moment it was taken and has to be set back to
  // normal before the file can serve as a database. env may supply another function for this.
  const auto fix = env.fixDatabaseCopy ? env.fixDatabaseCopy : FixDatabaseCopyWithNbackup;
  if (!fix(fresh, &error)) {
    QFile::remove(fresh);
    return fail(QStringLiteral("cannot fix the database copy: ") + error);
  }
  // POSIX rename replaces an existing target in one step, so a failure up to here leaves the
  // previous copy in place.
  if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(target).constData()) != 0) {
    QFile::remove(fresh);
    return fail(QStringLiteral("cannot rename the database copy to ") + target);
  }
  // Added only once the file has its final name; the failures to fix or rename add their own entry
  // instead.
  total.add(copied);
}

// The six steps of BACKUP_TYPE into the day folder.
void runStep(int step, const CKRSettings& s, const QString& day, const KRDatabase& database, const BackupEnv& env,
             const FolderCopyOptions& files, FolderCopyResult& total) {
  // A bit mask. For example 20 (4 + 16) with DB_USED copies the database once in step 3 and the
  // item images in step 4, while step 6 copies nothing. Without DB_USED the same value copies the
  // item master file, the item images and the recognition data folder.
  const int type = s.BACKUP_TYPE;
  FolderCopyOptions mirror = files;
  mirror.mirror = true;
  mirror.newerOnly = true;
  FolderCopyOptions topLevel = mirror;
  topLevel.topLevelOnly = true;
  auto mirrorInto = [&](const QString& source, const QString& target, const FolderCopyOptions& o) {
    total.add(CopyFolder(source, target, o));
  };
  switch (step) {
    case 1:
      if (type & 1) {
        // Octal 0600 asks for a copy that only its owner can read and write.
        copyIfPresent(s.GetIniPath(), day + QStringLiteral("/Miravel.ini"), files, total, 0600);
        copyIfPresent(CKRUtility::GetWallPaperFile(), day + u'/' + KR_FILE_WALL_PAPER, files, total);
      }
      break;
    case 2:
      if (type & 2) copyIfPresent(CKRUtility::GetCalibrationFile(), day + u'/' + KR_FILE_CALIBRATION, files, total);
      break;
    case 3:
      // With a database, either bit is enough, and both together still cause a single copy.
      if (s.DB_USED && (type & (4 | 16))) {
        backupDatabase(s.GetDatabasePath(), day + u'/' + s.MASTER_DB_NAME + QStringLiteral(".fdb"), database, env,
                       files, total);
      } else if (!s.DB_USED && (type & 4)) {
        copyIfPresent(CKRUtility::GetItemMasterFile(), day + u'/' + KR_FILE_ITEM_MASTER, files, total);
      }
      break;
    case 4:
      if (type & 4) mirrorInto(CKRUtility::GetItemImagesDir(), day + KR_DIR_ITEM_IMAGES, mirror);
      break;
    case 5:
      if (type & 8) mirrorInto(CKRUtility::GetShapeMatchDir(), day + KR_DIR_SHAPE_MATCH, mirror);
      break;
    case 6:
      if ((type & 16) && !s.DB_USED) {
        // Top level only, because the image and check-out folders below it in the day folder have
        // bits of their own (32, 64, 128).
        mirrorInto(CKRUtility::GetRecogDataDir(), day + KR_DIR_RECOG_DATA, topLevel);
        if (s.RECOG_CANDIDATE_TYPE != 0) {
          mirrorInto(CKRUtility::GetRecogCandidateDir(), day + KR_DIR_RECOG_CANDIDATE, topLevel);
        }
      }
      if (type & 32) mirrorInto(CKRUtility::GetRecogImagesDir(), day + KR_DIR_RECOG_DATA + KR_DIR_RECOG_IMAGES, mirror);
      if (type & 64) {
        mirrorInto(CKRUtility::GetRecogItemImagesDir(), day + KR_DIR_RECOG_DATA + KR_DIR_RECOG_ITEM_IMAGES, mirror);
      }
      if (type & 128) {
        mirrorInto(CKRUtility::GetRecogCheckOutDir(), day + KR_DIR_RECOG_DATA + KR_DIR_RECOG_CHECKOUT, mirror);
      }
      break;
    default:
      break;
  }
}

// Creates one folder level (its parent must exist, so an absent share mount
// is not replaced by local folders).
bool createOneLevel(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir()) return true;
  return QDir(info.absolutePath()).exists() && QDir().mkdir(path);
}

// The newest day folder of the location that holds the completion mark
// ("" when none does).
QString newestCompleteDay(const QString& root) {
  // Names of the form yyyyMMdd sort as text in date order, so descending order puts the newest day
  // first and the first marked one is the answer.
  QStringList days = ListBackupDays(root);
  std::sort(days.begin(), days.end(), std::greater<QString>());
  for (const QString& day : days) {
    if (QFileInfo(root + u'/' + day + u'/' + kCompleteMark).isFile()) return day;
  }
  return {};
}

// Lets a failure outside the copy functions, such as a mark that cannot be written, count like a
// failed file.
void noteFailure(FolderCopyResult& total, const QString& text) {
  FolderCopyResult r;
  r.failed = 1;
  r.firstError = text;
  total.add(r);
}

// Makes locations comparable and ready for appending "/name": "/mnt/bak//" becomes "/mnt/bak". The
// size check keeps a lone "/" from becoming empty.
QString trimmedLocation(QString path) {
  path = path.trimmed();
  while (path.size() > 1 && (path.endsWith(u'\\') || path.endsWith(u'/'))) path.chop(1);
  return path;
}

}  // namespace

// Runs "nbackup -F" on the copy and waits for it, so the calling thread can be blocked for
// minutes. Returns true only after a normal exit with code 0; error may be null and is left alone
// on success.
bool FixDatabaseCopyWithNbackup(const QString& copy, QString* error) {
  QProcess process;
  // Error output is merged into standard output, so the single readAll below also catches
  // nbackup's messages.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral("nbackup"), {QStringLiteral("-F"), copy});
  if (!process.waitForStarted(30000)) {
    if (error) *error = QStringLiteral("nbackup: ") + process.errorString();
    return false;
  }
  if (!process.waitForFinished(kNbackupTimeoutMs)) {
    process.kill();
    // Gives the killed process up to five seconds to end, so that it is not still running when the
    // QProcess object is destroyed.
    process.waitForFinished(5000);
    if (error) *error = QStringLiteral("nbackup did not finish");
    return false;
  }
  const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
  // The exit status is tested as well because the exit code means nothing after a crash.
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    if (error) *error = QStringLiteral("nbackup -F failed (%1): %2").arg(process.exitCode()).arg(output.left(1024));
    return false;
  }
  return true;
}

// A stop is looked for before the start and between steps, never inside one, so a long copy
// finishes first. The early returns for a running backup, a failed connection or an absent folder
// come before the day folder's contents are touched.
BackupResult RunBackup(const CKRSettings& settings, const BackupEnv& env) {
  KRLogScope scope(KR_LOG_INFO, kContext);
  BackupResult result;
  if (const int index = poll(env); index != kWaitTimeout) {
    result.ok = true;  // stopped before it began
    result.waitResult = index;
    return result;
  }
  ProgressSteps bar(env.progress);
  // logDetail goes to the log only, while message also reaches the caller. The stop object is
  // polled once more so that a stop that arrived meanwhile is passed on.
  auto fail = [&](const QString& message, const QString& logDetail = {}) {
    result.errorText = message;
    CKRLogManager::Write(KR_LOG_ERROR, kContext, message + logDetail);
    result.waitResult = poll(env);
    return result;
  };

  const QString location = trimmedLocation(settings.BACKUP_PATH);
  if (location.isEmpty()) return fail(QStringLiteral("バックアップフォルダが設定されていません。") + kAskAdmin);

  std::unique_lock<std::mutex> one(g_oneBackup, std::try_to_lock);
  // The folder must exist before QLockFile can create its file in it. tryLock(0) does not wait.
  // Both locks are held until the function returns, and the share object, declared after them, is
  // destroyed before they are released.
  QDir().mkpath(CKRUtility::GetLogBackupDir());
  QLockFile running(CKRUtility::GetLogBackupDir() + QStringLiteral("/backup.lock"));
  if (!one.owns_lock() || !running.tryLock(0)) return fail(QStringLiteral("バックアップは既に実行中です。"));

  // Given up on every way out, an exception from a step included.
  KRShareConnection share(location, kContext);
  // Without both a user and a password no connection is made, and the location is used as it is
  // already reachable.
  if (!settings.BACKUP_USER.isEmpty() && !settings.BACKUP_PASSWORD.isEmpty()) {
    QString error;
    if (!share.Connect(settings.BACKUP_USER, settings.BACKUP_PASSWORD, error)) {
      return fail(QStringLiteral("バックアップフォルダへの接続に失敗しました。") + kAskAdmin,
                  (error.isEmpty() ? QString() : u'\n' + error) + QStringLiteral("\nPath : ") + location);
    }
  }

  const QString root = CKRUtility::MapSharePath(location);
  // The date is taken once, so a backup that runs past midnight stays in the folder of the day it
  // began.
  result.dayFolder = root + u'/' + clock().now().toString(QStringLiteral("yyyyMMdd"));
  // The empty root has to be tested first: dayFolder would then be "/yyyyMMdd", directly under the
  // file system root.
  if (root.isEmpty() || !createOneLevel(root) || !createOneLevel(result.dayFolder)) {
    share.Cancel();
    return fail(QStringLiteral("バックアップフォルダが存在しません。") + kAskAdmin,
                QStringLiteral("\nPath : ") + location);
  }
  FolderCopyOptions files;
  files.logFile = DayLogPath(CKRUtility::GetLogBackupDir());
  PruneDayLogs(CKRUtility::GetLogBackupDir(), settings.MAX_LOG_SIZE);

  // The day folder is about to change: it is complete again only when this
  // backup ends without a failed copy.
  const QString mark = result.dayFolder + u'/' + kCompleteMark;
  // remove also returns false when there was no mark, as in the first backup of a day; only a mark
  // that is still there counts as a failure.
  if (!QFile::remove(mark) && QFileInfo::exists(mark)) noteFailure(result.copies, QStringLiteral("cannot delete ") + mark);

  const KRDatabase database = env.database ? *env.database : KRDatabase::FromSettings(settings);
  for (int step = 1; step <= kSteps; ++step) {
    if (const int index = poll(env); index != kWaitTimeout) {
      // The mark is already deleted, so a day stopped here cannot be restored until a later backup
      // of the same day runs to its end.
      share.Cancel();
      result.waitResult = index;
      return result;
    }
    runStep(step, settings, result.dayFolder, database, env, files, result.copies);
    if (step == kSteps) {
      QString error;
      // A mark that cannot be written becomes a failure itself, so the run then ends with an error
      // text.
      if (result.copies.ok() &&
          !writeFileDurably(mark, clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss\r\n")).toUtf8(), {},
                            &error)) {
        noteFailure(result.copies, error);
      }
      // Generations are kept by count whether or not this one is complete
      // (a copy that keeps failing must not let the location grow without
      // end), but the newest complete one stays whatever its age.
      result.newestComplete = newestCompleteDay(root);
      // newestComplete was looked up after the mark was written, so a successful run protects its
      // own folder here, and a failed one protects the last good day.
      result.prunedGenerations = PruneDayGenerations(root, settings.BACKUP_DAYS, result.newestComplete);
    }
    bar.Step();
  }
  share.Cancel();
  result.waitResult = poll(env);
  if (!result.copies.ok()) {
    result.errorText = QStringLiteral("バックアップできなかったファイルがあります。（%1件）\n%2")
                           .arg(result.copies.failed)
                           .arg(result.copies.firstError);
    // arg applies to the literal only, not to the text joined before it, so a percent sign in a
    // file name within errorText is left alone. The two-argument form fills both places at once,
    // for the same reason.
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         result.errorText + QStringLiteral("\nPath : %1\nnewest complete backup: %2")
                                                .arg(result.dayFolder,
                                                     result.newestComplete.isEmpty() ? QStringLiteral("none")
                                                                                     : result.newestComplete));
    return result;
  }
  result.ok = true;
  return result;
}

// Returns bare names, not paths, in the order GetSubDirs gives; newestCompleteDay sorts them
// itself.
QStringList ListBackupDays(const QString& location) {
  QStringList dirs;
  CKRUtility::GetSubDirs(dirs, trimmedLocation(location));
  QStringList days;
  for (const QString& dir : dirs) {
    const QString name = QFileInfo(dir).fileName();
    if (IsDayName(name)) days << name;
  }
  return days;
}

bool IsCompleteBackupDay(const QString& dayFolder) {
  const QString day = CKRUtility::MapSharePath(trimmedLocation(dayFolder));
  // An empty path answers false at once; otherwise the mark would be looked for in the file system
  // root.
  return !day.isEmpty() && QFileInfo(day + u'/' + kCompleteMark).isFile();
}

// Copies a day folder back over the program's files. refused separates a restore that never began
// from one in which some files failed.
RestoreResult RestoreBackup(const QString& dayFolder, const CKRSettings& settings, ProgressSink* progress) {
  KRLogScope scope(KR_LOG_INFO, kRestoreContext);
  RestoreResult result;
  const QString day = CKRUtility::MapSharePath(trimmedLocation(dayFolder));
  auto refuse = [&](const QString& text) {
    result.refused = true;
    result.errorText = text;
    CKRLogManager::Write(KR_LOG_ERROR, kRestoreContext, text + QStringLiteral("\nPath : ") + dayFolder);
    return result;
  };
  if (day.isEmpty() || !QFileInfo(day).isDir()) return refuse(QStringLiteral("バックアップフォルダが存在しません。") + kAskAdmin);
  // Both checks stand before the first copy, so a refused restore leaves the local files as they
  // were.
  if (!IsCompleteBackupDay(day)) return refuse(LoadKRString(kMsgIncompleteBackup));

  FolderCopyOptions files;
  files.logFile = DayLogPath(CKRUtility::GetLogBackupDir());
  // Unlike runStep, newerOnly is not set here: a restore has to put older files back over newer
  // ones.
  FolderCopyOptions mirror = files;
  mirror.mirror = true;
  FolderCopyOptions topLevel = mirror;
  topLevel.topLevelOnly = true;
  FolderCopyResult& total = result.copies;
  auto mirrorInto = [&](const QString& source, const QString& target, const FolderCopyOptions& o) {
    total.add(CopyFolder(source, target, o));
  };
  const QString data = day + KR_DIR_RECOG_DATA;
  // BACKUP_TYPE is not consulted: single files the backup did not save are skipped by
  // copyIfPresent. The list must hold kRestoreSteps entries, since a missing one would be an empty
  // std::function that throws when called.
  const std::function<void()> steps[kRestoreSteps] = {
      [&] {
        copyIfPresent(day + QStringLiteral("/Miravel.ini"), settings.GetIniPath(), files, total, 0600);
        copyIfPresent(day + u'/' + KR_FILE_WALL_PAPER, CKRUtility::GetWallPaperFile(), files, total);
      },
      [&] { copyIfPresent(day + u'/' + KR_FILE_CALIBRATION, CKRUtility::GetCalibrationFile(), files, total); },
      [&] { copyIfPresent(day + u'/' + KR_FILE_ITEM_MASTER, CKRUtility::GetItemMasterFile(), files, total); },
      [&] { mirrorInto(day + KR_DIR_ITEM_IMAGES, CKRUtility::GetItemImagesDir(), mirror); },
      [&] { mirrorInto(day + KR_DIR_SHAPE_MATCH, CKRUtility::GetShapeMatchDir(), mirror); },
      [&] {
        mirrorInto(data + KR_DIR_RECOG_IMAGES, CKRUtility::GetRecogImagesDir(), mirror);
        mirrorInto(data + KR_DIR_RECOG_ITEM_IMAGES, CKRUtility::GetRecogItemImagesDir(), mirror);
        mirrorInto(data + KR_DIR_RECOG_CHECKOUT, CKRUtility::GetRecogCheckOutDir(), mirror);
        // Top level only, as the three folders below it have just been handled by their own calls.
        mirrorInto(data, CKRUtility::GetRecogDataDir(), topLevel);
      },
  };
  ProgressSteps bar(progress);
  // A failed step does not end the loop; the remaining ones still run, and total keeps the count
  // and the first error for the message below.
  for (const auto& step : steps) {
    step();
    bar.Step();
  }
  result.ok = total.ok();
  if (!result.ok) {
    result.errorText = QStringLiteral("リストアできなかったファイルがあります。（%1件）\n%2").arg(total.failed).arg(total.firstError);
    CKRLogManager::Write(KR_LOG_ERROR, kRestoreContext, result.errorText);
  }
  return result;
}

}  // namespace mv

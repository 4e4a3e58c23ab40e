#pragma once
// Backup and restore of a terminal: the core of CKRClientDoc::InitDocBackup
// (and so of the backup worker) and of the main screen's restore command.
//
// A backup copies, by the bits of BACKUP_TYPE, the settings file and the
// wallpaper, the calibration file, the item master or the database, and the
// picture, shape-matching and recognition-data folders into the day folder
// "yyyyMMdd" of the backup location (a second backup on the same day updates
// the same folder; terminals sharing a location share it). Folders are
// mirrored with FolderCopy, copying only what changed. The database file is
// copied while the database is in backup mode (ALTER DATABASE BEGIN BACKUP /
// END BACKUP) and the copy is made consistent with "nbackup -F". Copies of
// files that hold passwords get mode 0600. A backup without any failed copy
// marks its day folder complete (".backup-complete"). After every backup
// that ran to its end the day folders beyond the newest BACKUP_DAYS are
// deleted, except the newest complete one, and only folders named by
// exactly eight digits: a copy that keeps failing neither lets the location
// grow without end nor costs the last good backup. One backup runs at a
// time.

#include "housekeeping/folder_copy.h"
#include "model/kr_database.h"
#include "platform/event.h"

#include <QString>
#include <QStringList>

#include <functional>

class CKRSettings;

namespace mv {

class ProgressSink;
class StopEventSet;

struct BackupEnv {
  ProgressSink* progress = nullptr;  // moved on six times from where it stands
  StopEventSet* stop = nullptr;      // polled before each step
  // The database backed up with DB_USED; unset: KRDatabase::FromSettings.
  const KRDatabase* database = nullptr;
  // Makes a file-system copy of the database usable; empty: "nbackup -F".
  std::function<bool(const QString& copy, QString* error)> fixDatabaseCopy;
};

struct BackupResult {
  bool ok = false;
  int waitResult = kWaitTimeout;  // the stop event that ended the run, or kWaitTimeout
  QString errorText;              // the message for the user (also logged)
  QString dayFolder;              // the day folder written
  FolderCopyResult copies;        // every file and folder copy of the run
  int prunedGenerations = 0;
  QString newestComplete;         // the newest day folder marked complete ("" when none)
  bool stopped() const { return waitResult != kWaitTimeout; }
};

// Runs one backup. True when it ran to its end without a failed copy, or was
// stopped before it began; false when it failed or was stopped part-way.
BackupResult RunBackup(const CKRSettings& settings, const BackupEnv& env = {});

// "nbackup -F <copy>" with an argument list; false with its output on failure.
bool FixDatabaseCopyWithNbackup(const QString& copy, QString* error);

// The day folders of a backup location ("yyyyMMdd" names), in name order.
QStringList ListBackupDays(const QString& location);

// Whether a day folder holds the mark of a backup that ended without a
// failed copy (a day whose copy failed, or that a backup is writing now,
// does not).
bool IsCompleteBackupDay(const QString& dayFolder);

struct RestoreResult {
  bool ok = false;
  bool refused = false;  // nothing was copied: no such folder, or not a complete backup
  QString errorText;
  FolderCopyResult copies;
};

// The restore moves the bar on this many times.
inline constexpr int kRestoreSteps = 6;

// Copies a complete backup day folder back over the terminal's files, in
// the six steps of the backup: the settings file and wallpaper, the
// calibration file, the item master (each when present), mirrors of the
// picture and the shape-matching folders, then of the tray-photograph,
// region-image and checkout folders and the top level of the
// recognition-data folder. The database and the candidate folder are not
// restored. A folder the backup lacks is left alone. A day folder that is
// not complete is refused: mirroring a partial picture folder over the live
// one would delete what the failed copy missed.
RestoreResult RestoreBackup(const QString& dayFolder, const CKRSettings& settings, ProgressSink* progress = nullptr);

}  // namespace mv

#pragma once
// FolderCopy: the program's own copy of a folder tree for the housekeeping
// (parent/child synchronisation, backup, restore), without a shell or an
// outside copy tool.
//
// Each file is written under a temporary name beside its target and renamed
// into place once complete, with the source's modification and access times
// and permission bits, so a copy that fails leaves the old target file as it
// was. Symbolic links and other special entries of the source are skipped and
// logged, never followed. A mirror deletes what the target has and the source
// lacks only after every copy of the run succeeded, and never works on the
// data root, its parents, "/" or the home folder.
//
// Two files count as the same when their sizes agree and their modification
// times differ by at most the tolerance (two seconds by default: some file
// systems keep times that coarsely).
//
// Every file call goes through the mv::FileOps seam (platform/durable_file.h),
// so tests can fail the k-th write, fsync or rename.

#include <QString>

namespace mv {

struct FolderCopyOptions {
  // Delete the target's entries that the source lacks. With topLevelOnly only
  // files of the top level are deleted; with a pattern only files whose
  // names match it (in both cases never a folder).
  bool mirror = false;
  // Keep a target file that is newer than its source.
  bool newerOnly = false;
  // Only the files of the source's top level; sub-folders are not copied.
  bool topLevelOnly = false;
  // Wildcards ("*", "?", case ignored) a file name must match; empty: every
  // file. Folder names are not filtered.
  QString pattern;
  // Skip a file whose target has its size and time (false: copy every file,
  // as a put-back must).
  bool skipSame = true;
  // Seconds two modification times may differ and still be equal.
  int timeToleranceSec = 2;
  // Sync each copied file to disk before it is renamed into place (costly
  // for many small files).
  bool syncFiles = false;
  // Sync the target's file system once after the copies, before a mirror
  // deletes anything and before the run reports success.
  bool syncAtEnd = true;
  // Threads that list folders and copy files side by side.
  int threads = 4;
  // Permission bits of every copy (0600 for files that hold passwords); -1
  // keeps the source's.
  int fileMode = -1;
  // The day log that receives the run's report line and the skipped entries;
  // empty: none.
  QString logFile;
  // A mirror never targets this folder or one of its parents; empty: the
  // program's data root (CKRUtility::GetRootDir).
  QString protectedRoot;
  // When set, a mirror target must lie inside this folder, and the folder
  // must hold "Miravel.ini" (a child terminal's data folder).
  QString markerRoot;
};

struct FolderCopyResult {
  long long copied = 0;
  long long skipped = 0;  // unchanged, older than the target, or special entries
  long long deleted = 0;  // entries a mirror removed
  long long failed = 0;   // files or folders that could not be copied or deleted
  long long bytes = 0;    // bytes copied
  bool sourceMissing = false;  // nothing to copy: the source folder does not exist
  bool refused = false;        // the mirror target was refused; nothing was done
  bool extrasKept = false;     // a mirror kept its extras because a copy failed
  QString firstError;

  bool ok() const { return failed == 0 && !refused; }
  // Adds another run's counts; the first error stays the first one seen.
  void add(const FolderCopyResult& other);
  // "copied 3, skipped 1, deleted 0, failed 0" and the first error.
  QString summary() const;
};

// Copies the tree below source into target (created as needed). Share paths
// ("\\host\share\...") are mapped to their mount points.
FolderCopyResult CopyFolder(const QString& source, const QString& target, const FolderCopyOptions& options = {});

// Copies one file under the same rules (temporary name, times, newerOnly,
// tolerance, fileMode, syncFiles); a missing source is a failure.
FolderCopyResult CopyOneFile(const QString& source, const QString& target, const FolderCopyOptions& options = {});

// Why a mirror may not write into target (empty when it may): "/", the home
// folder, the protected root or one of its parents, a target that overlaps
// the source, a target outside markerRoot or a markerRoot without
// "Miravel.ini".
QString CheckMirrorTarget(const QString& source, const QString& target, const FolderCopyOptions& options);

// ----- Day logs of the copies ("Log/SyncParent", "Log/Backup") -----

// folder + "/" + today ("yyyyMMdd") + ".log", today from mv::clock().
QString DayLogPath(const QString& logFolder);
// Deletes the oldest day logs ("yyyyMMdd.log"; other names are kept) so that
// with the day's own file at most maxLogs remain; nothing when maxLogs < 1.
void PruneDayLogs(const QString& logFolder, int maxLogs);
// Appends "yyyy-MM-dd HH:mm:ss text" and a line end to the log file (UTF-8),
// creating its folder and the file as needed.
void AppendDayLog(const QString& logFile, const QString& text);

}  // namespace mv

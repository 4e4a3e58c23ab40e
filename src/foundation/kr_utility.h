#pragma once
// CKRUtility: stateless helper functions used throughout the program.
// The class is implemented in several files, one per group below.

#include "foundation/monitor_info.h"

#include <QByteArray>
#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <ctime>
#include <thread>
#include <vector>

namespace mv {
class TextFile;
}

class CKRUtility {
 public:
  CKRUtility() = delete;

  // ===== Texts, CSV, SQL quoting, text files (kr_utility_text.cpp) =====

  // Modes and encodings of OpenTextFile.
  enum { FILE_MODE_READ = 0, FILE_MODE_WRITE = 1, FILE_MODE_APPEND = 2 };
  enum { ENCODING_UTF8 = 1, ENCODING_UNICODE = 2 };

  // Splits one CSV line into trimmed fields. An empty line or separator
  // leaves the list as it was; otherwise the list is emptied first. A field
  // that begins with the quote runs to the quote that is followed by the
  // separator; a doubled quote inside it is one quote character and never
  // ends the field. Without such a closing quote the field runs to the next
  // single quote (or to the end) and ends the line.
  static void SplitCsvLine(const QString& line, QStringList& list, const QString& separator = QStringLiteral(","),
                           const QString& quote = QStringLiteral("\""));
  // The writer side of SplitCsvLine: the value in quotes, every quote inside
  // doubled. Every CSV writer of the program quotes its text fields with
  // this so that SplitCsvLine reads them back unchanged (values keep their
  // content except blanks at either end, which the reader trims).
  static QString QuoteCsvField(const QString& value, const QString& quote = QStringLiteral("\""));
  // Katakana (full- and half-width, with the half-width voicing marks) to
  // hiragana; everything else unchanged.
  static QString ToHiragana(const QString& text);
  // Half-width letters, digits, ",", ".", "-" and half-width katakana to
  // their full-width forms; everything else unchanged.
  static QString ToFullWidth(const QString& text);
  // How many leading characters fit in byteCount bytes of the ANSI code page
  // (CP932), each character converted alone.
  static int GetCharCountInBytes(const QString& text, int byteCount);
  // For widths 1..50: the last `width` characters of fifty "0" followed by
  // the text; empty for any other width.
  static QString PadZero(int width, const QString& text);
  static QString Utf8ToString(const QByteArray& utf8);
  // The UTF-8 bytes; data() is zero-terminated (the zero is not counted in
  // size()).
  static QByteArray StringToUtf8(const QString& text);
  // The SQL text literal: quotes doubled, wrapped in quotes. Database code
  // binds parameters instead; this serves texts that are shown or logged.
  static QString QuoteSql(const QString& text);
  // Opens a text file: mode FILE_MODE_READ (the file must exist, also for
  // unknown modes), FILE_MODE_WRITE (created or emptied) or FILE_MODE_APPEND
  // (created when missing); encoding ENCODING_UTF8 or anything else for
  // UTF-16LE. New UTF-16 and UTF-8 files start with their byte-order mark.
  // Share paths are mapped (MapSharePath).
  static bool OpenTextFile(mv::TextFile& file, const QString& path, int mode, int encoding);
  // "r", "w", "a+" ("r" for unknown modes).
  static QString GetFileModeText(int mode);
  // "UTF-8" for 1, "UNICODE" otherwise.
  static QString GetEncodingText(int encoding);

  // ===== end of texts =====


  // ===== Paths, dates, folders and files, network hosts, arithmetic,
  //       program information, stopwatch (kr_utility_files.cpp and others) =====

  // --- Path pieces (in place; "/" and "\" both separate) ---
  // Removes the last element and its separator; a root ("/", "C:/") stays.
  static void RemoveFileSpec(QString& path);
  // Keeps only the last element.
  static void StripPath(QString& path);
  // The file name without folder and extension.
  static void GetFileBaseName(QString& path);
  // The extension without its dot; empty when there is none.
  static void GetFileExt(QString& path);
  // The drive part ("C:"); empty for paths without one (every Linux path).
  static void GetDrive(QString& path);
  // The program file's folder without a trailing "/"; the folder set by
  // SetModuleDir when one is set.
  static QString GetModuleDir();
  // The drive of the program file: empty on Linux.
  static QString GetModuleDrive();
  // Points "the program's folder" elsewhere (tests); empty restores the real one.
  static void SetModuleDir(const QString& dir);

  // --- Network shares (foundation/share_path.h) ---
  // A share path "\\host\share\rest" or "//host/share/rest" names the mount
  // point <share root>/host/share/rest (shares are mounted by the system).
  // Other paths are returned unchanged. A share path whose "." or ".." parts
  // would leave the share root gives an empty text. The data-path getters
  // map their values, so every path they give can be opened directly.
  static QString MapSharePath(const QString& path);
  static bool IsSharePath(const QString& path);
  // The share root, process-wide; default "/mnt/miravel-shares". Setting an
  // empty text restores the default.
  static void SetShareRoot(const QString& root);
  static QString GetShareRoot();

  // --- Dates (local time, "now" from mv::clock()) ---
  static void GetNowTm(struct tm& t);
  // Adds days to the day of month and normalises the record (month and year
  // carry; weekday, day of year and daylight flag recomputed).
  static void AddDays(int days, struct tm& t);
  // "YYYYMMDD" or "YYYY?MM?DD" (any two separators) as that date at 00:00:00;
  // false (record untouched) for other lengths or a year < 0, month outside
  // 1..12 or day outside 1..31.
  static bool StringToDate(const QString& text, struct tm& t);
  // year * 10000 + month * 100 + day.
  static void DateToInt(const struct tm& t, int& value);
  static int DateToInt(const struct tm& t);
  // "%04d%02d%02d" and "%04d%02d%02d-%02d%02d%02d" of now.
  static QString GetTodayString();
  static QString GetNowString();
  // A printf format taking year, month (1-12), day ... (a format with other
  // conversions than integer ones, or too many, gives an empty text)
  static QString FormatToday(const QString& format);
  static QString FormatDate(const QString& format, const struct tm& t);
  // ... or year, month, day, hour, minute, second.
  static QString FormatNow(const QString& format);
  static QString FormatDateTime(const QString& format, const struct tm& t);

  // --- Folders and files (share paths mapped). On a share (a share path or
  //     a path below the share root), a numeric host that does not answer a
  //     ping is reported missing without touching the path, and the checks
  //     below up to CreateDir give up after a few seconds when the share does
  //     not answer. ---
  static bool IsDirectory(const QString& path);
  static bool IsDirExist(const QString& path);
  static bool IsFileExist(const QString& path);
  // Creates one folder (not its parents); true when it exists afterwards.
  static bool CreateDir(const QString& path);
  // Full paths of the folder's sub-folders, sorted by name; symbolic links to
  // folders are not listed. False (list left alone) when the folder does not
  // exist.
  static bool GetSubDirs(QStringList& list, const QString& folder);
  // Deletes the files of the folder, with recurse its sub-folders too, and
  // with removeFolder the folder itself. Symbolic links inside are deleted as
  // links, never followed. False when the folder cannot be listed (also when
  // it is itself a symbolic link, which is left alone), a sub-folder fails,
  // or the folder cannot be removed.
  static bool DeleteDir(const QString& folder, bool removeFolder, bool recurse);
  // Up to 5 attempts, 100 ms apart.
  static bool DeleteFileRetry(const QString& path);
  // Copies over the target (through a temporary file renamed into place);
  // up to 5 attempts, 50 ms apart. False when the source does not exist.
  static bool CopyFileRetry(const QString& source, const QString& target);
  // Moves, replacing the target (across file systems by copy and delete);
  // up to 5 attempts, 50 ms apart. False when the source does not exist.
  static bool MoveFileRetry(const QString& source, const QString& target);
  // FindFilesByPattern of folder + "/" + pattern.
  static bool FindFiles(QStringList& list, const QString& folder, const QString& pattern);
  // Appends the full path of every entry (folders included) whose name
  // matches the wildcards ("*", "?", case-insensitive; "*.*" matches every
  // name) of the last path element, sorted by name. The list is not emptied
  // first; true when it is not empty afterwards.
  static bool FindFilesByPattern(QStringList& list, const QString& wildcardPath);
  // The name matching of FindFilesByPattern: "*" and "?", case-insensitive,
  // "*.*" matching every name.
  static bool WildcardMatch(QStringView pattern, QStringView name);

  // --- Network hosts ---
  // For a share path longer than 8 characters: replaces the path by its host
  // and returns whether the host is a numeric IPv4 address; otherwise false
  // and the path unchanged.
  static bool GetUncIpHost(QString& path);
  // True when the text reads as an IPv4 address by inet_addr (the broadcast
  // address 255.255.255.255 gives false).
  static bool IsIpAddress(const QString& text);
  // One echo request (time-out 1000 ms) through the pinger seam (kr_ping.h);
  // true when a successful reply came. Status and echo time of the reply, 0
  // when none came.
  static bool Ping(const QString& address, unsigned long* status = nullptr, unsigned long* echoTimeMs = nullptr);

  // --- Arithmetic ---
  // Types 0, 1: tax included (price * rate / (100 + rate)); 2, 3: tax added
  // (price * rate / 100); 0 for a rate <= 0 or any other type.
  static void CalcTax(double price, double rate, int type, double& tax);
  static double CalcTax(double price, double rate, int type);
  // The target shrunk in width or height to the image's aspect ratio and
  // centred in it. An empty rectangle at the target's top-left when any of
  // the sizes is not positive.
  static QRect CalcFitRect(const QRect& target, int imageWidth, int imageHeight);
  static QRect GetFitRect(const QRect& target, int imageWidth, int imageHeight);
  // Appends the integer points of the segment from (x1, y1) to (x2, y2).
  static void GetLinePoints(int x1, int y1, int x2, int y2, std::vector<QPoint>& points);

  // --- Program and system information ---
  // Product version, copyright, product name and the program file's date
  // ("%Y-%m-%d"). A value that cannot be found is left unchanged.
  static bool GetVersionInfo(QString& version, QString& copyright, QString& productName, QString& fileDate);
  // The system's text for an errno value (0: the calling thread's errno), at
  // most 511 characters; its length, or 0 (text emptied) for an unknown code.
  static int FormatErrorMessage(int code, QString& text);
  static bool GetErrorMessage(QString& text, int code);

  // --- Stopwatch, written to the program log at level 3 ---
  // An empty context writes "CKRUtility::Trace".
  static void Trace(const QString& message, const QString& context = {});
  static void TraceStart(const QString& context = {});
  static void TraceLap(const QString& message, const QString& context = {});
  static void TraceEnd(const QString& context = {});

  // ===== end of paths and files =====


  // ===== Bootstrap ini and data folders (kr_utility_paths.cpp) =====
  // Every data folder and file hangs off one data root. "KRData.ini" beside
  // the program can move the root and some folders and files (section
  // DIRECTORY) and carries start-up switches (section SYSTEM). The file is
  // read afresh on every call, except LANGUAGE, which is read once.

  // The bootstrap file: MIRAVEL_SYSTEM_INI when set, else "KRData.ini"
  // beside the program.
  static QString GetSystemIniPath();
  static bool IsSingleInstance();
  static bool IsCloseOtherInstance();
  static int GetLanguage();
  static QString GetLanguageSuffix();
  static bool IsShutdownTest();
  static bool IsCaptureTest();
  // Relative file of a button picture (state 0 normal, 1 pressed, 2
  // disabled); callers put the program's folder in front.
  static QString GetButtonImageFile(int id, int state);
  static QStringList GetIndexKeys();
  static QStringList GetIndexLabels();
  static QString GetCachedModuleDrive();
  // Forgets the language and index lists kept since their first use (tests).
  static void ResetBootstrapCacheForTest();

  // Folders, without a trailing "/" (unless an override ends in two).
  static QString GetRootDir();
  static QString GetItemImagesDir();
  static QString GetShapeMatchDir();
  static QString GetRecogDataDir();
  static QString GetRecogImagesDir();
  static QString GetRecogImagesTmpDir();
  static QString GetRecogItemImagesDir();
  static QString GetRecogCheckOutDir();
  static QString GetRecogCandidateDir();
  static QString GetLogDir();
  static QString GetLogBackupDir();
  static QString GetLogSyncParentDir();
  static QString GetLogImportDir();
  static QString GetLinkParentDir();
  static QString GetTmpDir();
  static QString GetGroupDir();
  static QString GetBackupDir();
  static QString GetProvideServiceDir();
  static QString GetProvideServiceDownloadDir();
  static QString GetProvideServiceBackupDir();
  static QString GetProvideServiceUploadDir();

  // Files. The builders that take name parts or a sub-folder answer an empty
  // path when one of them contains a "/" (or a sub-folder is "." or ".."), so
  // that outside input cannot lead a path out of its folder.
  static QString GetLinkParentStartFile();
  static QString GetItemImageTmpFile();
  static QString GetShapeMatchFile();
  static QString GetItemMasterFile();
  static QString GetCalibrationFile();
  static QString GetWallPaperFile();
  static QString GetWallPaperTmpFile();
  static QString GetSplashImageFile();
  // The item picture; the temporary one for an empty code.
  static QString GetItemImageFile(const QString& code);

  // Learning results by learner kind; a kind outside the table has an empty
  // name and extension, and every learning-result path of it is empty.
  static QString GetLearningResultName(int kind);
  static QString GetLearningResultExt(int kind);
  static QString GetLearningResultFile(int kind);
  static QString MakeLearningResultFile(const QString& folder, int kind);
  static QString GetLearningResultSubFile(int kind);
  static QString MakeLearningResultSubFile(const QString& folder, int kind);
  static QString GetLearningResultFilter(int kind);

  static QString GetRecogItemFile(const QString& name1, const QString& name2);
  static QString MakeRecogItemFile(const QString& folder, const QString& name1, const QString& name2);
  static QString GetRecogCandidateFile(const QString& name1, const QString& name2);
  static QString MakeRecogCandidateFile(const QString& folder, const QString& name1,
                                        const QString& name2);
  static QString GetRecogItemImageFile(const QString& name1, const QString& subDir,
                                       const QString& name2, int n1, int n2, int n3,
                                       const QString& ext);
  static QString MakeRecogItemImageFile(const QString& name1, const QString& subDir,
                                        const QString& name2, int n1, int n2, int n3,
                                        const QString& ext, const QString& folder);
  static QString MakeRecogItemImagePattern(const QString& name1, const QString& subDir,
                                           const QString& name2, int n1, int n2, int n3,
                                           const QString& ext, const QString& folder);
  static QString GetRecogImageFile(const QString& name1, const QString& subDir,
                                   const QString& name2, const QString& ext, bool bTmp,
                                   int number);
  static QString GetRecogCheckOutTextFile(const QString& name1, const QString& subDir,
                                          const QString& name2, int number);
  static QString GetRecogCheckOutImageFile(const QString& name1, const QString& subDir,
                                           const QString& name2, int number);
  // name2 also names the sub-folder.
  static QString GetRecogTimeFile(const QString& name1, const QString& name2);
  // The captured picture in the temporary folder, named after the current time
  // (or after at, so that a name and a time stamp taken together agree).
  static QString GetCaptureTmpFile();
  static QString GetCaptureTmpFile(const QDateTime& at);

  // Append the matching sample (candidate) files; an empty name part matches
  // anything. True when the list is non-empty afterwards.
  static bool FindRecogItemFiles(QStringList& list, const QString& name1, const QString& name2);
  static bool FindRecogItemFilesIn(QStringList& list, const QString& name1, const QString& name2,
                                   const QString& folder);
  static bool FindRecogCandidateFiles(QStringList& list, const QString& name1,
                                      const QString& name2);
  static bool FindRecogCandidateFilesIn(QStringList& list, const QString& name1,
                                        const QString& name2, const QString& folder);

  // ===== end of data folders =====


  // ===== System services (kr_utility_system.cpp) =====
  // Each service goes through a replaceable seam (foundation/system_services.h)
  // so that tests run without touching the machine. None of them logs, except a
  // wait that hits its bound.

  // One entry of the monitor table: the monitor seam's record.
  using MonitorInfo = mv::MonitorInfo;
  static constexpr unsigned MONITORINFOF_PRIMARY = mv::kMonitorPrimary;
  static constexpr int MONITOR_TABLE_SIZE = 4;

  // An opened removable volume: the block device and where it is mounted.
  struct VolumeHandle {
    QString device;
    QString mountPoint;
    bool IsValid() const { return !device.isEmpty(); }
  };

  // Starts a program with an argument list (never a shell line) in the data
  // root; with bWait, blocks until it has ended. bShow has no effect here.
  // True when the program was started.
  static bool RunCommand(const QString& program, const QStringList& args, bool bWait, bool bShow);
  // Starts the on-screen keyboard program (not waiting).
  static bool ShowScreenKeyboard();
  // A program line: the program and its arguments, split at blanks (double
  // quotes keep blanks in a word), never run by a shell. Empty gives the
  // default, "onboard".
  static void SetScreenKeyboardProgram(const QString& program);
  static QString GetScreenKeyboardProgram();
  // Opens a file in the settings editor (not waiting), the path as its last
  // argument. The editor is a program line as above; when none is set,
  // $VISUAL, then $EDITOR, then xdg-open.
  static bool EditFile(const QString& path);
  static void SetSettingsEditorProgram(const QString& program);
  static QString GetSettingsEditorProgram();
  // Reads the keyboard and editor program lines from the bootstrap ini
  // ([SYSTEM] SCREEN_KEYBOARD, SETTINGS_EDITOR); absent keys give the defaults.
  static void LoadProgramSettings();
  static bool Is64BitOS();
  // Powers the machine off; every shutdown type asks for an orderly power-off.
  static bool ExitWindowsMV(int type);

  // Processor list: the numbers of the processors the process may use.
  static void InitCpuList();
  static std::vector<int> GetCpuList();
  static bool SetThreadAffinityAllCpus(std::thread::native_handle_type thread);
  // Pins the thread to the one processor; false for a negative number or
  // when the system refuses.
  static bool SetThreadAffinityCpu(std::thread::native_handle_type thread, int cpu);

  // Network shares are mounted by the system; connecting checks that the
  // mount point of the share is there and usable. The user and password are
  // not used here and are never stored.
  static bool ConnectNetworkPath(QString& strError, const QString& remotePath,
                                 const QString& user, const QString& password);
  static bool CancelNetworkPath(QString& strError, const QString& remotePath);

  // Removable drives: a "drive" is the mount point of a block device.
  static bool IsRemovableDrive(const QString& path);
  static void GetDriveLetters(QStringList& list);
  static VolumeHandle OpenVolume(const QString& drive);
  static bool LockVolume(const VolumeHandle& volume);
  static bool EjectVolume(const QString& drive);

  // Monitor table: ResetMonitorTable, then MonitorEnumProc for each monitor
  // (EnumMonitors does both from the installed monitor source). Entries past
  // the fourth are ignored.
  static void ResetMonitorTable();
  static bool MonitorEnumProc(const MonitorInfo& info);
  static int EnumMonitors();
  static int GetMonitorCount();
  static bool GetMonitorInfo(int index, MonitorInfo& info);
  // The first entry flagged primary; false when there is none.
  static bool GetPrimaryMonitorInfo(MonitorInfo& info);

  // ===== end of system services =====
};

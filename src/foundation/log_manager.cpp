// The program log.
//
// One process-wide mutex covers every write, so lines of different threads
// reach the file whole and none is lost to a busy file within the process.
// Between processes the file is locked (flock) for the one write() of a line;
// a process that finds it locked retries 7 times, 50 ms apart (pausing
// without the mutex), and then drops the line.

#include "foundation/log_manager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "platform/clock.h"

namespace {

constexpr int kOpenAttempts = 7;
constexpr int kOpenRetryPauseMs = 50;

struct LogState {
  std::mutex mutex;
  std::atomic<int> level{-1};    // -1 until Init
  std::atomic<bool> on{false};
  std::atomic<bool> testLog{false};
  QString folder;                // ends in "/"; guarded by mutex
  QString cameraName;            // guarded by mutex
  std::function<long long()> workingSet;  // guarded by mutex
};

LogState& state() {
  // Never destroyed: threads may still write while the process ends.
  static LogState* s = new LogState;
  return *s;
}

// Level filter, before any string or file work.
bool Passes(int level) {
  const LogState& s = state();
  const int configured = s.level.load();
  return s.on.load() && configured != -1 && level <= configured;
}

QString LevelText(int level) {
  switch (level) {
    case KR_LOG_NONE:
      return QStringLiteral("None   ");
    case KR_LOG_ERROR:
      return QStringLiteral("Error  ");
    case KR_LOG_WARNING:
      return QStringLiteral("Warning");
    case KR_LOG_INFO:
      return QStringLiteral("Info   ");
    case KR_LOG_DEBUG:
      return QStringLiteral("Debug  ");
    default:
      return QStringLiteral("Unknown");
  }
}

QString DateText(const QDateTime& now) {
  const QDate d = now.date();
  return QString::asprintf("%04d%02d%02d", d.year(), d.month(), d.day());
}

QString DailyLogPath(const QString& folder, const QDateTime& now) {
  return folder + DateText(now) + QStringLiteral(".log");
}

// The camera name becomes part of a file name: separators must not lead the
// test log elsewhere.
QString SafeNamePart(const QString& name) {
  QString out = name;
  for (QChar& c : out) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0) c = QLatin1Char('_');
  }
  return out;
}

QString TestLogPath(const QString& folder, const QString& cameraName, const QDateTime& now) {
  const QString camera = cameraName.isEmpty() ? QStringLiteral("NoCamera") : SafeNamePart(cameraName);
  return folder + QStringLiteral("Miravel_") + DateText(now) + QLatin1Char('_') + camera +
         QStringLiteral(".txt");
}

QByteArray Utf16Le(const QString& text) {
  QByteArray bytes;
  bytes.reserve(text.size() * 2);
  for (const QChar c : text) {
    bytes.append(static_cast<char>(c.unicode() & 0xFF));
    bytes.append(static_cast<char>(c.unicode() >> 8));
  }
  return bytes;
}

const QByteArray& Bom() {
  static const QByteArray bom("\xFF\xFE", 2);
  return bom;
}

bool WriteAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += n;
  }
  return true;
}

// Opens the file for appending and takes its lock; -1 when either fails.
int OpenLocked(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

long long ReadVmRssKB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QByteArray all = status.readAll();
  for (const QByteArray& line : all.split('\n')) {
    if (!line.startsWith("VmRSS:")) continue;
    const QByteArray value = line.mid(6).trimmed();  // "1234 kB"
    const qsizetype space = value.indexOf(' ');
    bool ok = false;
    const long long kb = (space < 0 ? value : value.left(space)).toLongLong(&ok);
    return ok ? kb : 0;
  }
  return 0;
}

long long WorkingSetLocked(LogState& s) {
  return s.workingSet ? s.workingSet() : ReadVmRssKB();
}

// The text of one line; the caller holds the mutex and has passed the filter.
QString FormatLocked(LogState& s, int level, const QString& text, const QDateTime& now) {
  const QDate d = now.date();
  const QTime t = now.time();
  QString line = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d ", d.year(), d.month(), d.day(),
                                   t.hour(), t.minute(), t.second());
  line += LevelText(level);
  if (s.level.load() == KR_LOG_DEBUG) {
    line += QLatin1Char(' ') + QString::number(WorkingSetLocked(s));
  }
  line += QLatin1Char(' ');
  QString message = text;
  message.replace(QLatin1Char('\n'), QLatin1Char(' '));
  line += message;
  line += QStringLiteral("\r\n");
  return line;
}

// Appends one line. Each attempt holds the process-wide mutex, so the lines
// of this process never meet at the file lock; only another process holding
// the file makes an attempt fail, and the pause before the next one is taken
// without the mutex, so that the other threads go on logging meanwhile.
bool Append(LogState& s, const QString& path, const QString& line) {
  const QByteArray text = Utf16Le(line);
  for (int attempt = 1;; ++attempt) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      const int fd = OpenLocked(path);
      if (fd >= 0) {
        QByteArray bytes;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size == 0) bytes = Bom();
        bytes += text;
        const bool written = WriteAll(fd, bytes);
        const bool closed = ::close(fd) == 0;  // also releases the lock
        return written && closed;
      }
    }
    if (attempt >= kOpenAttempts) return false;
    mv::sleeper().sleepMs(kOpenRetryPauseMs);
  }
}

// Writes one line to the daily log, the test log, or the daily log followed
// by the test log when that is switched on.
bool WriteTo(int level, const QString& text, bool daily, bool test) {
  if (!Passes(level)) return false;
  LogState& s = state();
  QString line;
  QString dailyPath;
  QString testPath;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!Passes(level)) return false;  // the log may have been reset meanwhile
    // One reading of the clock names the file and stamps the line, so a line
    // never lands in the file of another day than its time says.
    const QDateTime now = mv::clock().now();
    line = FormatLocked(s, level, text, now);
    if (daily) dailyPath = DailyLogPath(s.folder, now);
    if (test && (!daily || s.testLog.load())) testPath = TestLogPath(s.folder, s.cameraName, now);
  }
  if (!dailyPath.isEmpty() && !Append(s, dailyPath, line)) return false;
  return testPath.isEmpty() || Append(s, testPath, line);
}

// An empty file holding only the byte-order mark.
bool CreateEmptyLog(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST;
  const bool written = WriteAll(fd, Bom());
  return (::close(fd) == 0) && written;
}

// Keeps the newest `keep` daily logs. Only files named like the log's own
// dated files are counted and deleted; other ".log" files in the folder are
// left alone.
void DeleteOldLogs(const QString& folder, int keep) {
  static const QRegularExpression dated(QStringLiteral("^[0-9]{8}\\.log$"),
                                        QRegularExpression::CaseInsensitiveOption);
  const QStringList names = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::NoSort);
  QStringList logs;
  for (const QString& name : names) {
    if (dated.match(name).hasMatch()) logs.append(folder + name);
  }
  if (logs.size() <= keep) return;
  logs.sort(Qt::CaseSensitive);
  const qsizetype excess = logs.size() - keep;
  for (qsizetype i = 0; i < excess; ++i) QFile::remove(logs.at(i));
}

}  // namespace

bool CKRLogManager::Init(int level, const QString& folder, int keep) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.level.store(level < 0 ? 0 : (level > KR_LOG_DEBUG ? KR_LOG_DEBUG : level));

  // An empty folder would put the log at the file-system root: refused.
  if (folder.isEmpty()) {
    s.on.store(false);
    return false;
  }
  // The files are opened directly: a share path is mapped once here.
  QString dir = CKRUtility::MapSharePath(folder);
  if (dir.isEmpty()) {
    s.on.store(false);
    return false;
  }
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  if (!CKRUtility::IsDirExist(dir) && !CKRUtility::CreateDir(dir)) {
    s.on.store(false);
    return false;
  }
  s.folder = dir;

  const QString today = DailyLogPath(dir, mv::clock().now());
  if (!CKRUtility::IsFileExist(today) && !CreateEmptyLog(today)) return false;

  if (keep > 0) DeleteOldLogs(dir, keep);
  s.on.store(true);
  return true;
}

bool CKRLogManager::WriteStart(int level, const QString& context) {
  if (!Passes(level)) return false;
  return WriteLine(QLatin1Char('[') + context + QStringLiteral("] ") + KR_LOG_START, level);
}

bool CKRLogManager::WriteEnd(int level, const QString& context) {
  if (!Passes(level)) return false;
  return WriteLine(QLatin1Char('[') + context + QStringLiteral("] ") + KR_LOG_END, level);
}

bool CKRLogManager::Write(int level, const QString& context, const QString& message) {
  if (!Passes(level)) return false;
  return WriteLine(QLatin1Char('[') + context + QStringLiteral("] ") + message, level);
}

bool CKRLogManager::WriteLine(const QString& text, int level) {
  return WriteTo(level, text, /*daily=*/true, /*test=*/true);
}

bool CKRLogManager::WriteDailyLog(int level, const QString& text) {
  return WriteTo(level, text, /*daily=*/true, /*test=*/false);
}

bool CKRLogManager::WriteTestLog(int level, const QString& text) {
  return WriteTo(level, text, /*daily=*/false, /*test=*/true);
}

long long CKRLogManager::GetWorkingSetKB() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return WorkingSetLocked(s);
}

void CKRLogManager::SetTestLog(bool on) {
  state().testLog.store(on);
}

void CKRLogManager::SetLogCameraName(const QString& name) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.cameraName = name;
}

void CKRLogManager::ResetForTest() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.level.store(-1);
  s.on.store(false);
  s.testLog.store(false);
  s.folder.clear();
  s.cameraName.clear();
  s.workingSet = nullptr;
}

void CKRLogManager::SetWorkingSetSourceForTest(std::function<long long()> source) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.workingSet = std::move(source);
}

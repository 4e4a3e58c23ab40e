#pragma once
// Helpers shared by the housekeeping tests: a temporary data root, files with
// chosen times, tree listings, and a file seam that fails on demand.

#include "foundation/kr_utility.h"
#include "housekeeping/sample_rewrite.h"
#include "model/result.h"
#include "model/sample_writer_test_support.h"
#include "platform/clock.h"
#include "platform/durable_file.h"
#include "poslink/recog_item_for_master.h"

#include <QDateTime>
#include <QJsonObject>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace mvtest {

inline bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A stored sample of an item with `features` features.
inline CKRResult makeSample(const QString& terminal, const QString& when, int number, const QString& item,
                            int features = 3) {
  CKRResult r;
  r.m_strTerminalCode = terminal;
  r.m_strRecogDateTime = when;
  r.m_nRecogNumber = number;
  r.m_nItemNumber = 1;
  r.m_nDataType = 1;
  r.m_resultData = CKRResultData(item, 0.5);
  r.m_nRank = 1;
  r.m_arrFeature.assign(static_cast<size_t>(features), 0.5);
  return r;
}

// The item codes of a sample file's rows, in file order ("?" for a row
// without a key).
inline QStringList itemsIn(const QString& path) {
  mv::SampleFileLines lines;
  EXPECT_TRUE(mv::ReadSampleFileLines(path, lines, nullptr)) << path.toStdString();
  QStringList items;
  for (const QString& row : lines.rows) {
    mv::SampleRowKey key;
    items << (mv::ParseSampleRowKey(row, key) ? key.itemCode : QStringLiteral("?"));
  }
  return items;
}

// One sample record as the head office sends it, of terminal T9.
inline QJsonObject headOfficeRecord(const QString& item, int number, int features = 111) {
  QJsonObject o{{"TerminalCode", "T9"}, {"RecogdateTime", "20230101-101010"}, {"RecogNumber", number},
                {"RecogItemNumber", 1},  {"DataType", 1},                     {"RecogSubNumber", 0},
                {"ItemCode", item},      {"Rank", 1},                         {"Similarity", 2.5}};
  for (int i = 1; i <= features; ++i) o.insert(QString("Feature%1").arg(i), i);
  return o;
}

// A small grey JPEG picture.
inline QByteArray jpegBytes(int shade) {
  std::vector<uchar> bytes;
  cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC3, cv::Scalar(shade, shade, shade)), bytes);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Sets the modification (and access) time to seconds since 1970.
inline void setMtime(const QString& path, qint64 seconds) {
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = static_cast<time_t>(seconds);
  t[0].tv_nsec = t[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, AT_SYMLINK_NOFOLLOW);
}

inline qint64 mtimeOf(const QString& path) {
  struct stat st {};
  ::lstat(QFile::encodeName(path).constData(), &st);
  return st.st_mtim.tv_sec;
}

inline int modeOf(const QString& path) {
  struct stat st {};
  ::lstat(QFile::encodeName(path).constData(), &st);
  return static_cast<int>(st.st_mode & 07777);
}

// Every entry below root as "relative/path" -> content ("<dir>" for folders,
// "<link>" for links).
inline std::map<QString, QByteArray> tree(const QString& root) {
  std::map<QString, QByteArray> out;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info(path);
    const QString rel = QDir(root).relativeFilePath(path);
    if (info.isSymLink()) {
      out[rel] = "<link>";
    } else if (info.isDir()) {
      out[rel] = "<dir>";
    } else {
      out[rel] = readFile(path);
    }
  }
  return out;
}

// The entries in which two trees differ, for failure messages.
inline std::string treeDiff(const std::map<QString, QByteArray>& a, const std::map<QString, QByteArray>& b) {
  std::string out;
  for (const auto& [k, v] : a) {
    const auto it = b.find(k);
    if (it == b.end()) {
      out += " -" + k.toStdString();
    } else if (it->second != v) {
      out += " ~" + k.toStdString();
    }
  }
  for (const auto& [k, v] : b) {
    if (a.count(k) == 0) out += " +" + k.toStdString();
  }
  return out;
}

// A temporary data root: $HOME and the program folder point into a temporary
// folder, so every CKRUtility path lies below root().
class DataRoot {
 public:
  DataRoot() {
    QDir().mkpath(tmp_.path() + "/bin");
    oldHome_ = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(tmp_.path()));
    CKRUtility::SetModuleDir(tmp_.path() + "/bin");
    CKRUtility::ResetBootstrapCacheForTest();
    QDir().mkpath(root());
  }
  ~DataRoot() {
    CKRUtility::SetModuleDir(QString());
    CKRUtility::ResetBootstrapCacheForTest();
    qputenv("HOME", oldHome_);
  }
  QString root() const { return tmp_.path() + "/KRClientData"; }
  QString path(const QString& rel) const { return root() + "/" + rel; }
  // A folder beside the root (not inside it).
  QString outside(const QString& rel) const { return tmp_.path() + "/" + rel; }

 private:
  QTemporaryDir tmp_;
  QByteArray oldHome_;
};

// Installs a clock for the test's lifetime.
class ClockGuard {
 public:
  explicit ClockGuard(const QDateTime& now) : clock_(now) { mv::setClock(&clock_); }
  ~ClockGuard() { mv::setClock(nullptr); }
  mv::ManualClock& clock() { return clock_; }

 private:
  mv::ManualClock clock_;
};

// Pauses return at once for the test's lifetime.
class SleeperGuard {
 public:
  SleeperGuard() { mv::setSleeper(&sleeper_); }
  ~SleeperGuard() { mv::setSleeper(nullptr); }
  mv::RecordingSleeper& sleeper() { return sleeper_; }

 private:
  mv::RecordingSleeper sleeper_;
};

// Fails the k-th call (1-based) of one operation with an errno; with
// `from_k_on` every call from the k-th on (a full disk).
class FaultOps : public mv::FileOps {
 public:
  enum Op { None, Write, Fsync, Rename, Unlink, Open };
  FaultOps(Op op, int k, int err, bool fromKOn = false) : op_(op), k_(k), err_(err), fromKOn_(fromKOn) {}

  ssize_t write(int fd, const void* d, size_t n) override { return hit(Write) ? -1 : FileOps::write(fd, d, n); }
  // The in-kernel copy writes too.
  ssize_t copyFileRange(int in, int out, size_t n) override { return hit(Write) ? -1 : FileOps::copyFileRange(in, out, n); }
  int fsync(int fd) override { return hit(Fsync) ? -1 : FileOps::fsync(fd); }
  int rename(const char* a, const char* b) override { return hit(Rename) ? -1 : FileOps::rename(a, b); }
  int unlink(const char* p) override { return hit(Unlink) ? -1 : FileOps::unlink(p); }
  int open(const char* p, int f, mode_t m) override { return hit(Open) ? -1 : FileOps::open(p, f, m); }
  int calls() const { return calls_.load(); }
  bool fired() const { return fired_.load(); }

 private:
  bool hit(Op op) {
    if (op != op_) return false;
    const int n = ++calls_;
    if (n == k_ || (fromKOn_ && n > k_)) {
      fired_ = true;
      errno = err_;
      return true;
    }
    return false;
  }
  Op op_;
  int k_;
  int err_;
  bool fromKOn_;
  std::atomic<int> calls_{0};
  std::atomic<bool> fired_{false};
};

class OpsGuard {
 public:
  explicit OpsGuard(mv::FileOps* ops) { mv::setFileOps(ops); }
  ~OpsGuard() { mv::setFileOps(nullptr); }
};

inline const char* opName(FaultOps::Op op) {
  switch (op) {
    case FaultOps::Write: return "write";
    case FaultOps::Fsync: return "fsync";
    case FaultOps::Rename: return "rename";
    case FaultOps::Unlink: return "unlink";
    case FaultOps::Open: return "open";
    default: return "none";
  }
}

// A rewrite of a day file while another program has a region of samples
// open in it (kRegionRows samples, pauseMs apart): one that ends while the
// rewrite waits for the file's lock, and one held beyond the lock's wait
// (waitMs; 0: the program's own), which the rewrite must give up.
struct OpenRegionCase {
  const char* name;
  int pauseMs;
  int waitMs;
  bool rewritten;
};
inline constexpr int kRegionRows = 8;
inline constexpr OpenRegionCase kOpenRegionCases[] = {
    {"a region open while the rewrite runs", 20, 0, true},
    {"a region held beyond the lock's wait", 100, 200, false},
};

// One region of a tray's learning samples written by the sale worker's
// sample writer (for mvtest::OtherProgram: a child terminal selling).
inline bool WriteRegionAsTheSaleWorker(const QString& path, std::vector<CKRResult>& samples, int pauseMs,
                                       const std::function<void()>& opened) {
  RecogSampleFileSink sink(path);
  if (!sink.BeginRegion()) return false;
  for (size_t i = 0; i < samples.size(); ++i) {
    sink.Add(samples[i]);
    if (i == 0) opened();
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  sink.EndRegion();
  return true;
}

}  // namespace mvtest

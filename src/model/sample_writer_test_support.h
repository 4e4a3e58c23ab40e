#pragma once
// Tests: another program of ours in a process of its own (a child terminal
// selling into its day file, which a parent reaches through its share). On
// each request it stores one region's samples in a day file with the region
// writer it was given, and reports when the region is open (its first sample
// written, the file still held) and when it is closed. A rewrite of the file
// can so be run while a region is open.

#include "model/result.h"
#include "model/sample_file_lock.h"
#include "model/utf16_file.h"

#include <QString>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace mvtest {

// Writes the samples of one region into path, pauseMs after each; calls
// opened() once the first is written. False when a sample could not be
// stored.
using RegionWriter = std::function<bool(const QString& path, std::vector<CKRResult>& samples, int pauseMs,
                                        const std::function<void()>& opened)>;

// The sale worker's way with a region, in the model's terms: the file's locks
// (within the program, then between programs, an empty file made when none
// is there) and the file open from the first sample to the last.
inline bool WriteRegionUnderTheFileLocks(const QString& path, std::vector<CKRResult>& samples, int pauseMs,
                                         const std::function<void()>& opened) {
  const mv::SampleFileLock lock(path);
  const mv::SampleFileProgramLock shared(path, mv::SampleFileProgramLock::Missing::Create);
  if (shared.busy()) return false;
  mv::Utf16File file;
  if (!CKRResult::OpenRecogFile(file, path, mv::Utf16File::Mode::Append, 10)) return false;
  bool ok = true;
  for (size_t i = 0; i < samples.size(); ++i) {
    ok = samples[i].SaveRecogItem(&file) && ok;
    if (i == 0) opened();
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  return file.close() && ok;
}

// The stored results' way with a file: one row at a time, each appended by
// CKRResult::SaveRecogItemFile under the file's locks (and refused when
// another program keeps the file locked past the wait). opened() once the
// first row is stored.
inline bool WriteRowsAsTheResultStore(const QString& path, std::vector<CKRResult>& rows, int pauseMs,
                                      const std::function<void()>& opened) {
  bool ok = true;
  for (size_t i = 0; i < rows.size(); ++i) {
    ok = rows[i].SaveRecogItemFile(path) && ok;
    if (i == 0 && ok) opened();
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  return ok;
}

// Shortens the wait of the lock between programs (of this process) while it
// lives; zero: the default wait.
struct ProgramLockWait {
  explicit ProgramLockWait(std::chrono::milliseconds wait) { mv::SampleFileProgramLock::SetWaitForTest(wait); }
  ~ProgramLockWait() { mv::SampleFileProgramLock::SetWaitForTest(std::chrono::milliseconds(0)); }
  ProgramLockWait(const ProgramLockWait&) = delete;
  ProgramLockWait& operator=(const ProgramLockWait&) = delete;
};

class OtherProgram {
 public:
  // One region: rows samples of item, numbered from firstNumber, of the
  // terminal and date-time given, with `features` features.
  struct Region {
    QString path;
    QString terminal;
    QString dateTime;
    QString item;
    int firstNumber = 1;
    int rows = 1;
    int features = 3;
    int pauseMs = 0;
  };

  explicit OtherProgram(RegionWriter writer = WriteRegionUnderTheFileLocks) {
    if (::pipe(go_) != 0 || ::pipe(report_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(go_[1]);
      ::close(report_[0]);
      serve(writer);
    }
    ::close(go_[0]);
    ::close(report_[1]);
  }
  ~OtherProgram() {
    if (pid_ <= 0) return;
    ::close(go_[1]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(report_[0]);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  bool running() const { return pid_ > 0; }

  // Asks for a region and returns at once.
  bool Start(const Region& region) {
    Request r{};
    copy(r.path, sizeof r.path, region.path);
    copy(r.terminal, sizeof r.terminal, region.terminal);
    copy(r.dateTime, sizeof r.dateTime, region.dateTime);
    copy(r.item, sizeof r.item, region.item);
    r.firstNumber = region.firstNumber;
    r.rows = region.rows;
    r.features = region.features;
    r.pauseMs = region.pauseMs;
    return ::write(go_[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
  }
  // Waits until the region asked for is open; false when it could not be.
  bool WaitOpened() { return next() == 'o'; }
  // Waits until it is closed; whether every sample of it was stored.
  bool WaitClosed() { return next() == 'y'; }
  bool Open(const Region& region) { return Start(region) && WaitOpened(); }

 private:
  struct Request {
    char path[1024];
    char terminal[64];
    char dateTime[64];
    char item[64];
    int firstNumber;
    int rows;
    int features;
    int pauseMs;
  };

  static void copy(char* to, size_t size, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::strncpy(to, bytes.constData(), size - 1);
  }

  char next() {
    char c = 0;
    return ::read(report_[0], &c, 1) == 1 ? c : 0;
  }

  [[noreturn]] void serve(const RegionWriter& writer) {
    Request r{};
    while (::read(go_[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) {
      std::vector<CKRResult> samples;
      for (int i = 0; i < r.rows; ++i) {
        CKRResult s;
        s.m_strTerminalCode = QString::fromUtf8(r.terminal);
        s.m_strRecogDateTime = QString::fromUtf8(r.dateTime);
        s.m_nRecogNumber = r.firstNumber + i;
        s.m_nItemNumber = 1;
        s.m_nDataType = 1;
        s.m_nRank = 1;
        s.m_resultData.m_strItemCode = QString::fromUtf8(r.item);
        s.m_resultData.m_dDistance = 0.5;
        s.m_arrFeature.assign(static_cast<size_t>(r.features), 0.5);
        samples.push_back(s);
      }
      bool told = false;
      const bool stored = writer(QString::fromUtf8(r.path), samples, r.pauseMs, [&] {
        told = ::write(report_[1], "o", 1) == 1;
      });
      if (!told && ::write(report_[1], "-", 1) != 1) _exit(3);
      if (::write(report_[1], stored ? "y" : "n", 1) != 1) _exit(3);
    }
    _exit(0);
  }

  int go_[2] = {-1, -1};
  int report_[2] = {-1, -1};
  pid_t pid_ = -1;
};

}  // namespace mvtest

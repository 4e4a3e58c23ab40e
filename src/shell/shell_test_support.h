#pragma once
// Helpers of the shell's tests: a Qt core application with the UiDispatcher,
// and a temporary terminal (program folder with its bootstrap ini, data
// root, settings store, log, link and parent folders) with every seam
// replaced by its double and pauses that return at once.

#include "foundation/app_context.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "foundation/system_services.h"
#include "platform/clock.h"
#include "shell/seam_doubles.h"
#include "shell/ui_dispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace shelltest {

inline void EnsureApp() {
  static int argc = 1;
  static char name[] = "mv_shell_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  mv::UiDispatcher::Install();
}

// How long a wait for something that must happen may last before the test
// gives up on it: only a fault reaches it, a loaded machine never should. It
// measures nothing; a time that matters is measured in bench/. The workers
// run below normal priority, and beside a machine's worth of busy processes
// a calibration shot was seen to take over a minute.
inline constexpr int kHangGuardMs = 180000;

// Delivers posted events until done() or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = kHangGuardMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A gate a thread waits at while the test holds it closed (at most the hang
// guard, so that a test that fails never leaves its threads waiting).
class Gate {
 public:
  void Close() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = false;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(m_);
    ++waiting_;
    cv_.wait_for(lock, std::chrono::milliseconds(kHangGuardMs), [this] { return open_; });
    --waiting_;
  }
  // How many threads wait at it now.
  int Waiting() {
    std::lock_guard<std::mutex> lock(m_);
    return waiting_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = true;
  int waiting_ = 0;
};

inline void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(bytes) == bytes.size();
}

// A file as a POS puts its command files in place: written aside, then
// renamed over whatever is there under its name (a new file every time).
inline bool PosWrites(const QString& path, const QByteArray& bytes) {
  const QString aside = path + QStringLiteral(".pos");
  return WriteBytes(aside, bytes) &&
         std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()) == 0;
}

inline QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// A command file as a POS writes it: UTF-16LE with BOM, CR LF.
inline QByteArray PosFile(const QStringList& lines) {
  QString text = lines.join(QStringLiteral("\r\n"));
  if (!lines.isEmpty()) text += QStringLiteral("\r\n");
  QByteArray bytes("\xFF\xFE", 2);
  for (const QChar c : text) {
    bytes.append(static_cast<char>(c.unicode() & 0xFF));
    bytes.append(static_cast<char>(c.unicode() >> 8));
  }
  return bytes;
}

// A terminal in a temporary folder. The program folder holds KRData.ini
// (extra SYSTEM lines from the constructor); the data root and its folders
// are made by the settings store, which is installed for the test.
class Terminal {
 public:
  explicit Terminal(const QByteArray& systemLines = {}) {
    EnsureApp();
    program = dir_.path() + QStringLiteral("/bin");
    root = dir_.path() + QStringLiteral("/root");
    link = dir_.path() + QStringLiteral("/link");
    QDir().mkpath(program);
    QDir().mkpath(link);
    WriteBytes(program + QStringLiteral("/KRData.ini"),
               "[SYSTEM]\r\n" + systemLines + "[DIRECTORY]\r\nROOT_DIR=" + root.toUtf8() + "\r\n");
    CKRUtility::SetModuleDir(program);
    CKRUtility::ResetBootstrapCacheForTest();
    mv::setSleeper(&sleeper);
    settings = std::make_unique<CKRSettings>(1);
    SetKRSettings(settings.get());
    CKRLogManager::Init(KR_LOG_INFO, root + QStringLiteral("/Log"), 0);
    mv::setMessageBox(&messages);
    mv::setFileDialog(&files);
    mv::setSound(&sound);
    mv::setProgressDialog(&progress);
    mv::setChildWaitDialog(&childWait);
    mv::setPowerControl(&power);
    parent = CKRUtility::GetLinkParentDir();
  }
  ~Terminal() {
    mv::setPowerControl(nullptr);
    mv::setChildWaitDialog(nullptr);
    mv::setProgressDialog(nullptr);
    mv::setSound(nullptr);
    mv::setFileDialog(nullptr);
    mv::setMessageBox(nullptr);
    CKRLogManager::ResetForTest();
    SetKRSettings(nullptr);
    settings.reset();
    mv::setSleeper(nullptr);
    CKRUtility::SetModuleDir(QString());
    CKRUtility::ResetBootstrapCacheForTest();
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Link mode on the command line, with the temporary link folder.
  void LinkMode(const QString& type = QStringLiteral("MVPOS"), int flags = 0x31) {
    settings->m_nCmdLinkFlags = flags;
    settings->SetCmdLinkType(type);
    settings->SetCmdLinkPath(link);
  }

  QString InLink(const QString& name) const { return link + QLatin1Char('/') + name; }
  QString InParent(const QString& name) const { return parent + QLatin1Char('/') + name; }

  // Today's log lines so far.
  QStringList LogLines() const {
    const QDir logDir(root + QStringLiteral("/Log"));
    QStringList lines;
    for (const QString& name : logDir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
      const QByteArray bytes = ReadBytes(logDir.filePath(name));
      QString text;
      for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
        text.append(QChar(static_cast<char16_t>(static_cast<uchar>(bytes[i]) | (static_cast<uchar>(bytes[i + 1]) << 8))));
      }
      lines.append(text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts));
    }
    return lines;
  }
  bool LogHas(const QString& part) const {
    for (const QString& line : LogLines()) {
      if (line.contains(part)) return true;
    }
    return false;
  }
  int LogCount(const QString& part) const {
    int n = 0;
    for (const QString& line : LogLines()) n += line.contains(part) ? 1 : 0;
    return n;
  }

  QString program;
  QString root;
  QString link;
  QString parent;
  mv::RecordingSleeper sleeper;
  std::unique_ptr<CKRSettings> settings;
  mv::RecordingMessageBox messages;
  mv::ScriptedFileDialog files;
  mv::RecordingSound sound;
  mv::RecordingProgressDialog progress;
  mv::ScriptedChildWaitDialog childWait;
  mv::FakePowerControl power;

 private:
  QTemporaryDir dir_;
};

}  // namespace shelltest

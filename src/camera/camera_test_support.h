#pragma once
// Helpers of the camera tests: the program log in a temporary folder, the
// simulated devices and a zero-time sleeper installed for one test, and a
// recording owner for the workers.

#include "camera/camera_devices.h"
#include "camera/camera_owner.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "platform/ini_file.h"
#include "platform/clock.h"
#include "platform/text_file.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace camtest {

// Sanitizer builds run several times slower: real-time bounds stretch with
// them, and rates are only measured in plain builds.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
inline constexpr int kTimeScale = 5;
#else
inline constexpr bool kSanitized = false;
inline constexpr int kTimeScale = 1;
#endif

// The log at information level in a temporary folder, on a fixed day.
class LogCapture {
 public:
  LogCapture() : clock_(QDateTime(QDate(2024, 3, 5), QTime(9, 30))) {
    mv::setClock(&clock_);
    CKRLogManager::Init(KR_LOG_INFO, dir_.path() + QStringLiteral("/"), 0);
  }
  ~LogCapture() {
    CKRLogManager::ResetForTest();
    mv::setClock(nullptr);
  }
  // The messages of today's log (after the time and the level).
  QStringList lines() const {
    mv::TextFile file;
    QStringList out;
    if (!file.open(dir_.filePath(QStringLiteral("20240305.log")), mv::TextMode::Read, mv::TextEncoding::Utf16LE)) {
      return out;
    }
    QString line;
    while (file.readLine(line)) out << line.mid(28);  // "yyyy-MM-dd HH:mm:ss " + 7-character level + " "
    return out;
  }
  // The lines that contain text.
  QStringList matching(const QString& text) const { return lines().filter(text); }
  // The same with their level before them ("Warning [context] message").
  QStringList matchingWithLevel(const QString& text) const {
    mv::TextFile file;
    QStringList out;
    if (!file.open(dir_.filePath(QStringLiteral("20240305.log")), mv::TextMode::Read, mv::TextEncoding::Utf16LE)) {
      return out;
    }
    QString line;
    while (file.readLine(line)) out << line.mid(20);  // after "yyyy-MM-dd HH:mm:ss "
    return out.filter(text);
  }
  mv::ManualClock& clock() { return clock_; }

 private:
  QTemporaryDir dir_;
  mv::ManualClock clock_;
};

// A data root in a temporary folder: the program folder's "KRData.ini"
// points ROOT_DIR at it, so the settings and calibration files land there.
class TempDataRoot {
 public:
  TempDataRoot() {
    const QString program = dir.filePath(QStringLiteral("program"));
    QDir().mkpath(program);
    mv::IniFile bootstrap(program + QStringLiteral("/KRData.ini"));
    bootstrap.writeString(QStringLiteral("DIRECTORY"), QStringLiteral("ROOT_DIR"), dir.path());
    bootstrap.save();
    CKRUtility::SetModuleDir(program);
  }
  ~TempDataRoot() { CKRUtility::SetModuleDir(QString()); }
  QTemporaryDir dir;
};

// The simulated devices and a recording sleeper (moving the log's clock on)
// for one scope.
class SimScope {
 public:
  explicit SimScope(mv::ManualClock* clock = nullptr, const mv::CameraSimulationSettings& settings = {})
      : sleeper(clock), devices(settings) {
    mv::setSleeper(&sleeper);
    mv::setCameraDevices(&devices);
  }
  ~SimScope() {
    mv::setCameraDevices(nullptr);
    mv::setSleeper(nullptr);
  }
  mv::RecordingSleeper sleeper;
  mv::SimulatedCameraDevices devices;
};

// An owner that records what the workers send it.
class RecordingOwner : public KRCameraWorkerOwner {
 public:
  struct Post {
    int message;
    int wParam;
    bool second;
    bool operator==(const Post& o) const { return message == o.message && wParam == o.wParam && second == o.second; }
  };

  void PostToOwner(int message, int wParam, int) override { add({message, wParam, false}); }
  void PostToSecond(int message, int wParam, int) override { add({message, wParam, true}); }
  void ShowMessage(const QString& text, int timeMs) override {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_ << text;
    times_.push_back(timeMs);
  }
  void SetControlsVisible(bool visible) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_ << (visible ? QStringLiteral("visible") : QStringLiteral("hidden"));
  }
  void AskOkCancel(const std::shared_ptr<KRQuestion>& question) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      questions_ << question->Text();
    }
    if (answer) answer(*question);
  }

  std::vector<Post> posts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_;
  }
  // The posts as "message:wParam" in order (owner posts only).
  QStringList ownerPosts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    QStringList out;
    for (const Post& p : posts_) {
      if (!p.second) out << QStringLiteral("%1:%2").arg(p.message).arg(p.wParam);
    }
    return out;
  }
  QStringList texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }
  QStringList events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  QStringList questions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return questions_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    posts_.clear();
    texts_.clear();
    times_.clear();
    events_.clear();
    questions_.clear();
  }
  // How the clerk answers a question (synchronously); none: no answer.
  std::function<void(KRQuestion&)> answer;

 private:
  void add(const Post& p) {
    std::lock_guard<std::mutex> lock(mutex_);
    posts_.push_back(p);
  }
  mutable std::mutex mutex_;
  std::vector<Post> posts_;
  QStringList texts_;
  std::vector<int> times_;
  QStringList events_;
  QStringList questions_;
};

}  // namespace camtest

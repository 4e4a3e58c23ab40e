#pragma once
// Helpers of the link-folder watcher's tests: the POS's command files, an
// owner that records what the watcher posts (and the text a handler reads
// then), and a POS that writes a command in place.

#include "poslink/message_poster.h"

#include "foundation/kr_messages.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace watcher_test {

inline const QStringList kLinkFiles{"start.txt",  "master.txt", "capture.txt", "maintenance.txt",
                                    "camera.txt", "cancel.txt", "exit.txt",    "shutdown.txt"};
inline const std::vector<unsigned> kLinkMessages{WM_KR_LINK_START,       WM_KR_LINK_MASTER, WM_KR_LINK_CAPTURE,
                                                 WM_KR_LINK_MAINTENANCE, WM_KR_LINK_CAMERA, WM_KR_LINK_CANCEL,
                                                 WM_KR_LINK_EXIT,        WM_KR_LINK_SHUTDOWN};

// Waits up to 10 s for the condition.
inline bool waitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// The owner: collects the posted messages and, when given the link folder,
// the text of each message's file as its handler reads it at the post. Each
// message carries its place in the order the watcher learned of the files:
// one more than the message before. A message can be made a gate: the
// watcher is held in its post until the test opens it, so that whatever the
// test does meanwhile comes to its next look at once.
class Inbox {
 public:
  MessagePoster poster(const QString& folder = QString()) {
    return [this, folder](int message, long w, long l) {
      QByteArray text;
      if (!folder.isEmpty()) text = readCommand(folder, message);
      std::unique_lock<std::mutex> lock(mutex_);
      messages_.push_back(message);
      texts_.push_back(text);
      EXPECT_EQ(w, static_cast<long>(messages_.size()));
      EXPECT_EQ(l, 0);
      arrived_.notify_all();
      if (message == gate_) arrived_.wait(lock, [&] { return gate_ == 0; });
    };
  }
  void holdAt(int message) {
    std::lock_guard<std::mutex> lock(mutex_);
    gate_ = message;
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    gate_ = 0;
    arrived_.notify_all();
  }
  // The messages once there are at least count, or after 10 s.
  std::vector<int> waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return messages_.size() >= count; });
    return messages_;
  }
  std::vector<int> now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  std::vector<QByteArray> texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

 private:
  static QByteArray readCommand(const QString& folder, int message) {
    for (size_t i = 0; i < kLinkMessages.size(); ++i) {
      if (static_cast<int>(kLinkMessages[i]) != message) continue;
      QFile f(folder + u'/' + kLinkFiles[static_cast<qsizetype>(i)]);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    return {};
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<int> messages_;
  std::vector<QByteArray> texts_;
  int gate_ = 0;
};

// A POS that writes its command in place: it opens the file (making it, or
// emptying the one there), writes the first part of the text, and after
// between() the rest, then closes it. On a share the file's creation and
// its text reach the terminal apart.
inline void PosWritesInPlace(const QString& path, const QByteArray& text, const std::function<void()>& between) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path.toStdString();
  const qsizetype half = text.size() / 2;
  EXPECT_EQ(::write(fd, text.constData(), static_cast<size_t>(half)), half);
  between();
  EXPECT_EQ(::write(fd, text.constData() + half, static_cast<size_t>(text.size() - half)), text.size() - half);
  ::close(fd);
}

}  // namespace watcher_test

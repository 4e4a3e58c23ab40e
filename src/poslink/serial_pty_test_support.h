#pragma once
// The serial line tests' register: a pseudo-terminal pair, and the
// application object the port's notifiers want, as the program has.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace poslink_test {

inline void EnsureCoreApplication() {
  static int argc = 1;
  static char name[] = "poslink_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) static QCoreApplication app(argc, argv);
}

// A pseudo-terminal pair made by socat: the program's end ("port") and the
// register's end, which the test reads. socat is started without QProcess:
// the thread checker would lose the starting thread's locks for the rest of
// a program run after a fork there.
class PtyPair {
 public:
  PtyPair() {
    port_ = dir_.filePath("port");
    const QString registerEnd = dir_.filePath("register");
    const QByteArray a = "pty,raw,echo=0,link=" + QFile::encodeName(port_);
    const QByteArray b = "pty,raw,echo=0,link=" + QFile::encodeName(registerEnd);
    char* argv[] = {const_cast<char*>("socat"), const_cast<char*>(a.constData()), const_cast<char*>(b.constData()),
                    nullptr};
    if (::posix_spawnp(&socat_, "socat", nullptr, nullptr, argv, environ) != 0) socat_ = -1;
    QElapsedTimer timer;
    timer.start();
    while (!(QFile::exists(port_) && QFile::exists(registerEnd)) && timer.elapsed() < 5000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fd_ = ::open(QFile::encodeName(registerEnd).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd_ >= 0) {
      termios t{};
      ::tcgetattr(fd_, &t);
      ::cfmakeraw(&t);
      ::tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~PtyPair() {
    if (fd_ >= 0) ::close(fd_);
    if (socat_ > 0) {
      ::kill(socat_, SIGTERM);
      ::waitpid(socat_, nullptr, 0);
    }
  }
  bool ready() const { return fd_ >= 0; }
  const QString& port() const { return port_; }

  // Reads until count bytes came or nothing more comes for quietMs.
  QByteArray read(qint64 count, int quietMs = 1000) {
    QByteArray got;
    QElapsedTimer quiet;
    quiet.start();
    char buffer[65536];
    while (got.size() < count && quiet.elapsed() < quietMs) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        got.append(buffer, n);
        quiet.restart();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    return got;
  }

 private:
  QTemporaryDir dir_;
  pid_t socat_ = -1;
  QString port_;
  int fd_ = -1;
};

}  // namespace poslink_test

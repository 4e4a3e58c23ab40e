#pragma once
// The single-instance rule of the terminal: the first start of the program
// holds a lock file in the user's runtime folder and listens on a local
// socket; a later start finds the lock taken, asks the first one (over the
// socket) to come to the front, and ends.

#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

class KRSingleInstance {
 public:
  // Empty arguments: the defaults below.
  explicit KRSingleInstance(const QString& lockPath = {}, const QString& serverName = {});
  ~KRSingleInstance();
  KRSingleInstance(const KRSingleInstance&) = delete;
  KRSingleInstance& operator=(const KRSingleInstance&) = delete;

  // True when another instance holds the lock (it has been asked to come to
  // the front); otherwise this instance now holds it and listens.
  bool OpenFirstInstance();
  // Asks the running instance to come to the front; false when none
  // answered within timeoutMs.
  bool ActivateFirstInstance(int timeoutMs = 2000);
  // Gives the lock and the socket up (safe to call again).
  void Release();
  bool IsHeld() const;

  // Runs on the UI thread when a later start asks this one to come forward.
  std::function<void()> m_onActivate;

  // "<runtime folder>/Miravel.lock" and "Miravel-<uid>".
  static QString DefaultLockPath();
  static QString DefaultServerName();

 private:
  void OnConnection();

  QString m_strLockPath;
  QString m_strServerName;
  std::unique_ptr<QLockFile> m_lock;
  std::unique_ptr<QLocalServer> m_server;
};

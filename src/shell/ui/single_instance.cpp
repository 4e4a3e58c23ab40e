/*
 * Lets one running program per lock path own a QLockFile and a local socket server.
 * OpenFirstInstance tries the lock: the winner starts listening, and a loser sends one short text
 * line to the winner's socket. On the winner's side OnConnection reads that line and calls
 * m_onActivate, which needs a running event loop. Release, also run by the destructor, undoes
 * both.
 */
#include "shell/ui/single_instance.h"

#include "foundation/log_manager.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace {
// The newline ends the message, so the receiver can tell a complete request from a partial one.
const QByteArray kActivate("activate\n");
QString Ctx(const char* method) { return QStringLiteral("CKRClientApp::") + QLatin1String(method); }
}  // namespace

QString KRSingleInstance::DefaultLockPath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  return folder + QStringLiteral("/Miravel.lock");
}

QString KRSingleInstance::DefaultServerName() { return QStringLiteral("Miravel-%1").arg(::getuid()); }

KRSingleInstance::KRSingleInstance(const QString& lockPath, const QString& serverName)
    : m_strLockPath(lockPath.isEmpty() ? DefaultLockPath() : lockPath),
      m_strServerName(serverName.isEmpty() ? DefaultServerName() : serverName) {}

KRSingleInstance::~KRSingleInstance() { Release(); }

bool KRSingleInstance::IsHeld() const { return m_lock != nullptr && m_lock->isLocked(); }

bool KRSingleInstance::OpenFirstInstance() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OpenFirstInstance"));
  // A second QLockFile on the same path would find this instance's own lock and report another
  // instance, so a repeated call stops here.
  if (IsHeld()) return false;
  auto lock = std::make_unique<QLockFile>(m_strLockPath);
  // Stale only when the program that made it no longer runs, never by age:
  // the first instance may run for months.
  lock->setStaleLockTime(0);
  if (!lock->tryLock(0)) {
    if (lock->error() == QLockFile::LockFailedError) {
      // The outcome is ignored: the lock alone decides, so the caller gets true even when the
      // holder doesn't answer in time.
      ActivateFirstInstance();
      return true;
    }
    // No lock can be made at all (folder missing or not writable): run, but
    // say why the rule is not kept.
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("OpenFirstInstance"),
                         QStringLiteral("the instance lock %1 cannot be made").arg(m_strLockPath));
    // Here false comes without a lock: IsHeld() stays false and no server listens.
    return false;
  }
  m_lock = std::move(lock);
  m_server = std::make_unique<QLocalServer>();
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left by a crash would make listen fail: the lock is ours.
  QLocalServer::removeServer(m_strServerName);
  if (!m_server->listen(m_strServerName)) {
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("OpenFirstInstance"),
                         QStringLiteral("later starts cannot reach this one: %1").arg(m_server->errorString()));
  }
  QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] { OnConnection(); });
  return false;
}

void KRSingleInstance::OnConnection() {
  // One signal may stand for several waiting connections, so the queue is emptied.
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
      if (socket->bytesAvailable() > 64) {
        socket->abort();
        return;
      }
      // A partial line stays buffered, and the next readyRead tries again.
      if (!socket->canReadLine()) return;
      const QByteArray line = socket->readLine(64);
      socket->disconnectFromServer();
      if (line == kActivate && m_onActivate) m_onActivate();
    });
  }
}

bool KRSingleInstance::ActivateFirstInstance(int timeoutMs) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("ActivateFirstInstance"));
  QLocalSocket socket;
  socket.connectToServer(m_strServerName);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kActivate);
  // True means the bytes were written to the socket, not that the other instance has acted on
  // them.
  const bool sent = socket.waitForBytesWritten(timeoutMs);
  socket.disconnectFromServer();
  return sent;
}

void KRSingleInstance::Release() {
  // The socket goes before the lock. In the other order a new start could take the lock and listen
  // under the same name, and close() here could then remove its socket file.
  if (m_server != nullptr) {
    m_server->close();
    m_server.reset();
  }
  if (m_lock != nullptr) {
    m_lock->unlock();
    m_lock.reset();
  }
}

#include "poslink/file_change_notify_thread.h"

#include "poslink/pos_messages.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "platform/durable_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <tuple>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

const QString kContext = QStringLiteral("CKRFileChangeNotifyThread::Calc");

// The names in a folder; false when it cannot be read.
bool listNames(const QString& folder, std::set<QString>& names) {
  names.clear();
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return false;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) names.insert(QFile::decodeName(entry->d_name));
  const bool ok = errno == 0;
  ::closedir(dir);
  return ok;
}

QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Closes an inotify descriptor on every way out of a pass.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool IsNetworkFileSystem(const QString& folder) {
  struct statfs info {};
  if (::statfs(QFile::encodeName(folder).constData(), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x517BUL:      // SMB
    case 0x6969UL:      // NFS
    case 0x65735546UL:  // FUSE
    case 0x01021997UL:  // 9P
    case 0x00C36400UL:  // Ceph
    case 0x5346414FUL:  // AFS
    case 0x73757245UL:  // Coda
      return true;
    default:
      return false;
  }
}

CKRFileChangeNotifyThread::CKRFileChangeNotifyThread() = default;

CKRFileChangeNotifyThread::~CKRFileChangeNotifyThread() { QuitAndWait(); }

void CKRFileChangeNotifyThread::SetWatch(const QString& folder, const QStringList& names,
                                         const std::vector<unsigned>& messages, MessagePoster poster, WatchMode mode) {
  m_strFolder = folder;
  m_arrFilePath.clear();
  QString base = folder;
  while (base.size() > 1 && (base.endsWith(u'/') || base.endsWith(u'\\'))) base.chop(1);
  for (const QString& name : names) m_arrFilePath.append(base + u'/' + name);
  m_arrPresent.assign(static_cast<size_t>(names.size()), 0);
  m_arrIdentity.assign(static_cast<size_t>(names.size()), FileIdentity{});
  m_arrMessage = messages;
  m_arrMessage.resize(static_cast<size_t>(names.size()), 0);
  m_poster = std::move(poster);
  m_mode = mode;
}

bool CKRFileChangeNotifyThread::Stop(int timeoutMs) {
  if (!IsThreadCreated()) return true;
  // The loop answers a stop with the done signal both inside a pass and
  // while it waits for the next start.
  m_evDone.reset();
  m_evStop.set();
  return m_evDone.wait(timeoutMs) == 0;
}

bool CKRFileChangeNotifyThread::ChoosePolling() const {
  switch (m_mode) {
    case WatchMode::Notify:
      return false;
    case WatchMode::Poll:
      return true;
    case WatchMode::Auto:
      break;
  }
  return IsNetworkFileSystem(CKRUtility::MapSharePath(m_strFolder));
}

bool CKRFileChangeNotifyThread::ReadIdentity(const QString& path, FileIdentity& identity, PlacedAt* placed) {
  struct statx info {};
  if (mv::fileOps().statx(QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
                          STATX_INO | STATX_BTIME | STATX_MTIME | STATX_CTIME | STATX_SIZE, &info) != 0) {
    return false;
  }
  if (placed != nullptr) *placed = PlacedAt(info.stx_ctime.tv_sec, info.stx_ctime.tv_nsec);
  identity = FileIdentity{};
  identity.device = (static_cast<unsigned long long>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  identity.inode = info.stx_ino;
  if (info.stx_mask & STATX_BTIME) {
    // The birth time tells a new file from an old one even when the inode
    // number is reused; what happens to the file afterwards does not count.
    identity.bornSec = info.stx_btime.tv_sec;
    identity.bornNsec = info.stx_btime.tv_nsec;
  } else {
    identity.modifiedSec = info.stx_mtime.tv_sec;
    identity.modifiedNsec = info.stx_mtime.tv_nsec;
    identity.size = static_cast<long long>(info.stx_size);
  }
  return true;
}

bool CKRFileChangeNotifyThread::AnotherFileAppeared(const std::set<QString>& names) const {
  const size_t count = std::min({static_cast<size_t>(m_arrFilePath.size()), m_arrPresent.size(), m_arrIdentity.size()});
  for (size_t i = 0; i < count; ++i) {
    if (m_arrPresent[i] == 0) continue;
    const QString path = CKRUtility::MapSharePath(m_arrFilePath[static_cast<qsizetype>(i)]);
    if (names.count(QFileInfo(path).fileName()) == 0) continue;
    FileIdentity now;
    if (ReadIdentity(path, now) && !(now == m_arrIdentity[i])) return true;
  }
  return false;
}

bool CKRFileChangeNotifyThread::Look(bool reachable, const NotificationOrder* notified) {
  ++m_nLooks;
  // One reachability check per look: for a share with a numeric host it is
  // the one ping of this wake.
  if (!reachable && !CKRUtility::IsDirExist(m_strFolder)) return false;
  const QString folder = CKRUtility::MapSharePath(m_strFolder);
  std::set<QString> names;
  if (!listNames(folder, names)) return false;
  const size_t count = std::min<size_t>(m_arrFilePath.size(), m_arrPresent.size());
  m_arrIdentity.resize(count);
  const auto placeAmong = [notified](const QString& name) {
    if (notified == nullptr) return 0;
    const auto at = notified->find(name);
    return at == notified->end() ? 0 : at->second;
  };
  // The files that appeared (one gone before its time could be read goes
  // last).
  std::vector<Appearance> appeared;
  constexpr PlacedAt kUnknown{std::numeric_limits<long long>::max(), 0};
  for (size_t i = 0; i < count; ++i) {
    const QFileInfo file(CKRUtility::MapSharePath(m_arrFilePath[static_cast<qsizetype>(i)]));
    const bool inFolder = file.absolutePath() == QFileInfo(folder).absoluteFilePath();
    const bool present = inFolder ? names.count(file.fileName()) > 0 : file.exists();
    bool appears = present && m_arrPresent[i] == 0;
    FileIdentity identity;
    PlacedAt placed = kUnknown;
    // Another file under a name that stayed is a new appearance in both
    // modes: polling sees no removals, and a file renamed over one still
    // there (the POS's next start.txt over the last one, which the terminal
    // keeps after a failed hand-over) is no removal to inotify either. A file
    // gone again between the listing and this check keeps the identity it had.
    if (present && ReadIdentity(file.absoluteFilePath(), identity, &placed)) {
      appears = appears || !(identity == m_arrIdentity[i]);
      m_arrIdentity[i] = identity;
    }
    if (appears) appeared.push_back({placed, placeAmong(file.fileName()), i});
    m_arrPresent[i] = present ? 1 : 0;
  }
  PostInOrder(appeared);
  return true;
}

void CKRFileChangeNotifyThread::PostInOrder(std::vector<Appearance>& appeared) {
  const auto key = [this](const Appearance& a) {
    // Of the same time: those whose notifications were read, in their order;
    // then the others (their notifications are still to come, or the look
    // polled), the first-when-unordered file first.
    const bool unordered = a.notified == 0;
    const bool first = static_cast<int>(a.index) == m_nFirstWhenUnordered;
    return std::make_tuple(a.placed, unordered, a.notified, !first, a.index);
  };
  std::sort(appeared.begin(), appeared.end(),
            [&](const Appearance& a, const Appearance& b) { return key(a) < key(b); });
  for (const Appearance& a : appeared) {
    ++m_nPosted;
    if (m_poster && a.index < m_arrMessage.size()) m_poster(static_cast<int>(m_arrMessage[a.index]), m_nPosted, 0);
  }
}

void CKRFileChangeNotifyThread::ReportFailure(Step step, const QString& reason) {
  QString text = PosLinkText(KR_MSG_WATCH_FAILED);
  if (step == Step::Retry) text += reason;
  text += QStringLiteral("\n\n") + PosLinkText(KR_MSG_CONTACT_ADMIN);
  SetErrorText(text);
  const QString suffix = step == Step::First ? QStringLiteral(" : first")
                         : step == Step::Wait ? QStringLiteral(" : wait")
                                              : QStringLiteral(" : retry");
  QString line = text + suffix;
  if (step != Step::Retry && !reason.isEmpty()) line += QStringLiteral(" (") + reason + u')';
  CKRLogManager::Write(KR_LOG_ERROR, kContext, line + QStringLiteral(" Path : ") + m_strFolder);
  m_nFailures.fetch_add(1);
}

CKRFileChangeNotifyThread::PassEnd CKRFileChangeNotifyThread::WatchWithNotify(mv::Event* const* handles, int count,
                                                                             bool recovering) {
  std::span<mv::Event* const> events(handles, static_cast<size_t>(count));
  PassEnd end;
  Descriptor notify;
  notify.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const QByteArray folder = QFile::encodeName(CKRUtility::MapSharePath(m_strFolder));
  // File names made, removed or renamed; and the folder itself going away.
  constexpr uint32_t kMask =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (notify.fd < 0 || folder.isEmpty() || ::inotify_add_watch(notify.fd, folder.constData(), kMask) < 0) {
    end.failed = Step::First;
    end.reason = systemText(errno);
    return end;
  }
  end.armed = true;
  ++m_nArms;
  if (recovering) Look();
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const int woke = mv::WaitAny(events, mv::Readable{notify.fd}, mv::kInfinite);
    if (woke >= 0 && woke < count) {
      end.eventIndex = woke;
      return end;
    }
    if (woke != count) {
      end.failed = Step::Wait;
      return end;
    }
    bool watchLost = false;
    // The order of this wake's notifications; lost with an overflow.
    NotificationOrder notified;
    int notifications = 0;
    bool overflow = false;
    for (;;) {
      const ssize_t n = ::read(notify.fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) watchLost = true;
        if (event->mask & IN_Q_OVERFLOW) overflow = true;
        if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
          notified[QFile::decodeName(event->name)] = ++notifications;
        }
        // A watched file removed is certainly absent, whatever the next look
        // can see of the folder.
        if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) && event->len > 0) {
          const QString name = QFile::decodeName(event->name);
          for (qsizetype i = 0; i < m_arrFilePath.size() && static_cast<size_t>(i) < m_arrPresent.size(); ++i) {
            if (QFileInfo(m_arrFilePath[i]).fileName() == name) m_arrPresent[static_cast<size_t>(i)] = 0;
          }
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (overflow) notified.clear();
    Look(false, &notified);
    if (watchLost) {
      end.failed = Step::Retry;
      end.reason = QStringLiteral("\n") + QStringLiteral("the folder was removed or moved");
      return end;
    }
  }
}

CKRFileChangeNotifyThread::PassEnd CKRFileChangeNotifyThread::WatchWithPolling(mv::Event* const* handles, int count,
                                                                              bool recovering) {
  std::span<mv::Event* const> events(handles, static_cast<size_t>(count));
  PassEnd end;
  std::set<QString> last;
  if (!CKRUtility::IsDirExist(m_strFolder) || !listNames(CKRUtility::MapSharePath(m_strFolder), last)) {
    end.failed = Step::First;
    end.reason = QStringLiteral("the folder cannot be read");
    return end;
  }
  end.armed = true;
  ++m_nArms;
  if (recovering) Look();
  std::set<QString> now;
  for (;;) {
    const int woke = mv::WaitAny(events, std::max(m_nPollIntervalMs, 1));
    if (woke != mv::kWaitTimeout) {
      end.eventIndex = woke;
      return end;
    }
    if (!CKRUtility::IsDirExist(m_strFolder) || !listNames(CKRUtility::MapSharePath(m_strFolder), now)) {
      end.failed = Step::Wait;
      end.reason = QStringLiteral("the folder cannot be read");
      return end;
    }
    if (now != last || AnotherFileAppeared(now)) {
      Look(true);
      last.swap(now);
    }
  }
}

int CKRFileChangeNotifyThread::Calc(int count, mv::Event* const* handles) {
  struct CountEnd {
    std::atomic<int>& ends;
    ~CountEnd() { ends.fetch_add(1); }
  } countEnd{m_nPassEnds};
  std::span<mv::Event* const> events(handles, static_cast<size_t>(count));
  const int polled = mv::WaitAny(events, 0);
  if (polled != mv::kWaitTimeout) return polled;
  SetErrorText(QString());
  int backoff = std::max(m_nBackoffFirstMs, 1);
  bool recovering = false;
  for (;;) {
    const bool polling = ChoosePolling();
    m_bPolling.store(polling);
    const PassEnd end =
        polling ? WatchWithPolling(handles, count, recovering) : WatchWithNotify(handles, count, recovering);
    if (end.eventIndex >= 0) return end.eventIndex;
    ReportFailure(end.failed, end.reason);
    if (end.armed) backoff = std::max(m_nBackoffFirstMs, 1);
    const int woke = mv::WaitAny(events, backoff);
    if (woke != mv::kWaitTimeout) return woke;
    backoff = std::min(backoff * 2, std::max(m_nBackoffMaxMs, backoff));
    recovering = true;
  }
}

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
  m_arrTracked.assign(static_cast<size_t>(names.size()), Tracked{});
  m_lastNames.clear();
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

CKRFileChangeNotifyThread::Clock::duration CKRFileChangeNotifyThread::PollInterval() const {
  return std::chrono::milliseconds(std::max(m_nPollIntervalMs, 1));
}

bool CKRFileChangeNotifyThread::FileState::SameFile(const FileState& other) const {
  return folder.SameFolder(other.folder) && inode == other.inode && hasBirth == other.hasBirth &&
         bornSec == other.bornSec && bornNsec == other.bornNsec;
}

bool CKRFileChangeNotifyThread::FileState::SameText(const FileState& other) const {
  return SameFile(other) && size == other.size && modifiedSec == other.modifiedSec &&
         modifiedNsec == other.modifiedNsec;
}

bool CKRFileChangeNotifyThread::ReadState(const QString& path, FileState& state, PlacedAt& placed) const {
  struct statx info {};
  // A polled share's client keeps a file's size and times a while (CIFS a
  // second, NFS longer, FUSE a second): a file still being written would
  // look as if it stood. Its server is asked instead; the fresh size also
  // lets the handler read the whole text. A local file system answers
  // from the file itself either way.
  const int flags = AT_SYMLINK_NOFOLLOW | (m_bPolling.load() ? AT_STATX_FORCE_SYNC : 0);
  if (mv::fileOps().statx(QFile::encodeName(path).constData(), flags,
                          STATX_INO | STATX_BTIME | STATX_MTIME | STATX_CTIME | STATX_SIZE, &info) != 0) {
    return false;
  }
  placed = PlacedAt(info.stx_ctime.tv_sec, info.stx_ctime.tv_nsec);
  state = FileState{};
  state.folder = m_watched;
  state.inode = info.stx_ino;
  // The birth time tells a new file from an old one even when the inode
  // number is reused.
  const mv::BirthTime born = mv::BirthOf(info);
  state.hasBirth = born.known;
  state.bornSec = born.sec;
  state.bornNsec = born.nsec;
  state.size = static_cast<long long>(info.stx_size);
  state.modifiedSec = info.stx_mtime.tv_sec;
  state.modifiedNsec = info.stx_mtime.tv_nsec;
  return true;
}

std::optional<CKRFileChangeNotifyThread::Seen> CKRFileChangeNotifyThread::Elsewhere() const {
  const auto now = mv::ReadFolderIdentity(CKRUtility::MapSharePath(m_strFolder));
  if (!now) return Seen::Gone;
  if (!now->SameMount(m_watched)) return Seen::Moved;
  return std::nullopt;
}

bool CKRFileChangeNotifyThread::Waiting(size_t index) const {
  if (index >= m_arrPresent.size() || m_arrPresent[index] == 0) return false;
  const Tracked& t = m_arrTracked[index];
  return t.last && !(t.posted && t.posted->SameText(*t.last));
}

std::optional<CKRFileChangeNotifyThread::Clock::time_point> CKRFileChangeNotifyThread::NextStand() const {
  std::optional<Clock::time_point> next;
  for (size_t i = 0; i < m_arrTracked.size(); ++i) {
    if (!Waiting(i)) continue;
    const Clock::time_point stands = m_arrTracked[i].lastSince + PollInterval();
    if (!next || stands < *next) next = stands;
  }
  return next;
}

CKRFileChangeNotifyThread::Seen CKRFileChangeNotifyThread::Look(bool reachable, const NotificationOrder* completed,
                                                               bool onlyOnChange) {
  m_lookedAt = Clock::now();
  if (!onlyOnChange) ++m_nLooks;
  // One reachability check per look: for a share with a numeric host it is
  // the one ping of this wake.
  if (!reachable && !CKRUtility::IsDirExist(m_strFolder)) return Seen::Unreachable;
  const Clock::time_point now = Clock::now();
  const QString folder = CKRUtility::MapSharePath(m_strFolder);
  if (const auto elsewhere = Elsewhere()) return *elsewhere;
  std::set<QString> names;
  if (!listNames(folder, names)) return Elsewhere().value_or(Seen::Unreachable);
  const size_t count = std::min<size_t>(m_arrFilePath.size(), m_arrPresent.size());
  std::vector<std::optional<FileState>> states(count);
  std::vector<PlacedAt> placed(count);
  bool changed = names != m_lastNames;
  for (size_t i = 0; i < count; ++i) {
    const QFileInfo file(CKRUtility::MapSharePath(m_arrFilePath[static_cast<qsizetype>(i)]));
    const bool inFolder = file.absolutePath() == QFileInfo(folder).absoluteFilePath();
    const bool listed = inFolder ? names.count(file.fileName()) > 0 : file.exists();
    FileState state;
    if (listed && ReadState(file.absoluteFilePath(), state, placed[i])) states[i] = state;
    const Tracked& t = m_arrTracked[i];
    const bool same =
        states[i] ? m_arrPresent[i] != 0 && t.last && t.last->SameText(*states[i]) : m_arrPresent[i] == 0;
    changed = changed || !same || Waiting(i);
  }
  // A mount between the first check and the listing: what was read is
  // another folder's, which must neither post nor forget anything.
  if (const auto elsewhere = Elsewhere()) return *elsewhere;
  if (onlyOnChange) {
    if (!changed) return Seen::Unchanged;
    ++m_nLooks;
  }
  m_lastNames.swap(names);
  const auto completedAt = [completed](const QString& name) {
    if (completed == nullptr) return 0;
    const auto at = completed->find(name);
    return at == completed->end() ? 0 : at->second;
  };
  std::vector<Appearance> appeared;
  for (size_t i = 0; i < count; ++i) {
    Tracked& t = m_arrTracked[i];
    if (!states[i]) {
      // Gone from this folder: what was known of it there goes with it. What
      // is known of another folder's file (the share before it was
      // unmounted) stays for its return.
      if (t.last && t.last->folder.SameFolder(m_watched)) t.last.reset();
      if (t.posted && t.posted->folder.SameFolder(m_watched)) t.posted.reset();
      m_arrPresent[i] = 0;
      continue;
    }
    const FileState& state = *states[i];
    m_arrPresent[i] = 1;
    const bool unchanged = t.last && t.last->SameText(state);
    if (!unchanged) {
      t.last = state;
      t.lastSince = now;
    }
    if (t.posted && t.posted->SameText(state)) continue;
    const int notified = completedAt(QFileInfo(m_arrFilePath[static_cast<qsizetype>(i)]).fileName());
    const bool stood = unchanged && now - t.lastSince >= PollInterval();
    if (notified == 0 && !stood) continue;  // its text may still be on its way
    t.posted = state;
    appeared.push_back({placed[i], notified, i});
  }
  PostInOrder(appeared);
  return Seen::Looked;
}

void CKRFileChangeNotifyThread::PostInOrder(std::vector<Appearance>& appeared) {
  const auto key = [this](const Appearance& a) {
    // Of the same time: those a notification of the look completed, in the
    // order of those notifications; then the others (their completion is
    // still to be read, or they stood, or the look polled), the
    // first-when-unordered file first.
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

void CKRFileChangeNotifyThread::ReportOutOfSight() {
  if (m_bOutOfSight) {
    // A moment is ordinary; long enough that the POS's commands wait on it,
    // it is an error the technician must see.
    if (!m_bOutOfSightTooLong && Clock::now() - m_outOfSightSince >= std::chrono::milliseconds(m_nOutOfSightErrorMs)) {
      m_bOutOfSightTooLong = true;
      CKRLogManager::Write(KR_LOG_ERROR, kContext,
                           QStringLiteral("the link folder has been out of sight for %1 s: the POS's commands cannot "
                                          "be served. Path : %2")
                               .arg(m_nOutOfSightErrorMs / 1000)
                               .arg(m_strFolder));
    }
    return;
  }
  m_bOutOfSight = true;
  m_bOutOfSightTooLong = false;
  m_outOfSightSince = Clock::now();
  SetErrorText(PosLinkText(KR_MSG_WATCH_FAILED) + QStringLiteral("\n\n") + PosLinkText(KR_MSG_CONTACT_ADMIN));
  CKRLogManager::Write(KR_LOG_WARNING, kContext,
                       QStringLiteral("the link folder is out of sight (not there, or its share's host does not "
                                      "answer); looked for every %1 ms. Path : %2")
                           .arg(m_nPollIntervalMs)
                           .arg(m_strFolder));
  m_nFailures.fetch_add(1);
}

CKRFileChangeNotifyThread::PassEnd CKRFileChangeNotifyThread::EndedBy(Ending ending, Step step, const QString& reason) {
  PassEnd end;
  end.ending = ending;
  end.failed = step;
  end.reason = reason;
  return end;
}

CKRFileChangeNotifyThread::Ending CKRFileChangeNotifyThread::EndingOf(Seen elsewhere) {
  return elsewhere == Seen::Gone ? Ending::OutOfSight : Ending::Moved;
}

void CKRFileChangeNotifyThread::SetUp() {
  ++m_nArms;
  if (!m_bOutOfSight) return;
  m_bOutOfSight = false;
  SetErrorText(QString());
  CKRLogManager::Write(KR_LOG_INFO, kContext, QStringLiteral("the link folder is back. Path : ") + m_strFolder);
}

void CKRFileChangeNotifyThread::Removed(const QString& name) {
  // A watched file removed is certainly absent, whatever the next look can
  // see of the folder; a file made under its name afterwards is another.
  for (qsizetype i = 0; i < m_arrFilePath.size() && static_cast<size_t>(i) < m_arrPresent.size(); ++i) {
    if (QFileInfo(m_arrFilePath[i]).fileName() != name) continue;
    m_arrPresent[static_cast<size_t>(i)] = 0;
    m_arrTracked[static_cast<size_t>(i)] = Tracked{};
  }
}

bool CKRFileChangeNotifyThread::ReadNotifications(int fd, NotificationOrder& completed) {
  alignas(inotify_event) char buffer[8192];
  bool watchLost = false;
  bool overflow = false;
  int notifications = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) watchLost = true;
      if (event->mask & IN_Q_OVERFLOW) overflow = true;
      if (event->len == 0) continue;
      const QString name = QFile::decodeName(event->name);
      if (event->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) {
        completed[name] = ++notifications;
      } else {
        // Made, written to or removed after what completed it before: the
        // text there now is not complete yet, or not there.
        completed.erase(name);
      }
      if (event->mask & (IN_DELETE | IN_MOVED_FROM)) Removed(name);
    }
  }
  // Lost with an overflow: the files stand their poll interval instead.
  if (overflow) completed.clear();
  return watchLost;
}

CKRFileChangeNotifyThread::PassEnd CKRFileChangeNotifyThread::WatchWithNotify(mv::Event* const* handles, int count) {
  std::span<mv::Event* const> events(handles, static_cast<size_t>(count));
  Descriptor notify;
  notify.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notify.fd < 0) return EndedBy(Ending::Failed, Step::First, systemText(errno));
  const QByteArray folder = QFile::encodeName(CKRUtility::MapSharePath(m_strFolder));
  // File names made, removed or renamed, texts written and closed; and the
  // folder itself going away.
  constexpr uint32_t kMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (::inotify_add_watch(notify.fd, folder.constData(), kMask) < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return EndedBy(Ending::OutOfSight);
    return EndedBy(Ending::Failed, Step::First, systemText(err));
  }
  // The watch is set up, and what the folder holds is reported.
  if (const Seen seen = Look(true); seen == Seen::Moved || seen == Seen::Gone) return EndedBy(EndingOf(seen));
  SetUp();
  PassEnd end;
  end.armed = true;
  Clock::time_point nextCheck = Clock::now() + PollInterval();
  for (;;) {
    // Wakes for a notification, for the next check of the path, and when
    // a file waiting to stand has stood (unless a look since then found it
    // still waiting: its folder did not answer, which the next check sees).
    Clock::time_point until = nextCheck;
    if (const auto stands = NextStand(); stands && *stands > m_lookedAt && *stands < until) until = *stands;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    const int woke = mv::WaitAny(events, mv::Readable{notify.fd}, static_cast<int>(std::max<long long>(left, 0)));
    if (woke >= 0 && woke < count) {
      end.eventIndex = woke;
      return end;
    }
    if (woke != count && woke != mv::kWaitTimeout) {
      end.failed = Step::Wait;
      return end;
    }
    bool watchLost = false;
    Seen seen = Seen::Unchanged;
    if (woke == count) {
      NotificationOrder completed;
      watchLost = ReadNotifications(notify.fd, completed);
      seen = Look(false, &completed);
    } else if (NextStand()) {
      seen = Look(false);
    }
    if (seen == Seen::Moved || seen == Seen::Gone) {
      end.ending = EndingOf(seen);
      return end;
    }
    if (watchLost || Clock::now() >= nextCheck) {
      nextCheck = Clock::now() + PollInterval();
      if (const auto elsewhere = Elsewhere()) {
        end.ending = EndingOf(*elsewhere);
        return end;
      }
      if (watchLost) {
        end.failed = Step::Retry;
        end.reason = QStringLiteral("\n") + QStringLiteral("the watch of the folder was lost");
        return end;
      }
    }
  }
}

CKRFileChangeNotifyThread::PassEnd CKRFileChangeNotifyThread::WatchWithPolling(mv::Event* const* handles, int count) {
  std::span<mv::Event* const> events(handles, static_cast<size_t>(count));
  switch (const Seen seen = Look(true)) {
    case Seen::Moved:
    case Seen::Gone:
      return EndedBy(EndingOf(seen));
    case Seen::Unreachable:
      return EndedBy(Ending::Failed, Step::First, QStringLiteral("the folder cannot be read"));
    default:
      break;
  }
  SetUp();
  PassEnd end;
  end.armed = true;
  for (;;) {
    const int woke = mv::WaitAny(events, std::max(m_nPollIntervalMs, 1));
    if (woke != mv::kWaitTimeout) {
      end.eventIndex = woke;
      return end;
    }
    // One reachability check per poll: for a share with a numeric host, its
    // one ping.
    if (!CKRUtility::IsDirExist(m_strFolder)) {
      end.ending = Ending::OutOfSight;
      return end;
    }
    switch (const Seen seen = Look(true, nullptr, true)) {
      case Seen::Moved:
      case Seen::Gone:
        end.ending = EndingOf(seen);
        return end;
      case Seen::Unreachable:
        end.failed = Step::Wait;
        end.reason = QStringLiteral("the folder cannot be read");
        return end;
      default:
        break;
    }
  }
}

CKRFileChangeNotifyThread::PassEnd CKRFileChangeNotifyThread::Watch(mv::Event* const* handles, int count) {
  // The folder now at the path; a share whose host does not answer is out
  // of sight too.
  if (!CKRUtility::IsDirExist(m_strFolder)) return EndedBy(Ending::OutOfSight);
  const auto folder = mv::ReadFolderIdentity(CKRUtility::MapSharePath(m_strFolder));
  if (!folder) return EndedBy(Ending::OutOfSight);
  m_watched = *folder;
  // Chosen for each folder: a share mounted later may be a network file
  // system where the mount point was not.
  const bool polling = ChoosePolling();
  m_bPolling.store(polling);
  return polling ? WatchWithPolling(handles, count) : WatchWithNotify(handles, count);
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
  m_bOutOfSight = false;
  int backoff = std::max(m_nBackoffFirstMs, 1);
  for (;;) {
    const PassEnd end = Watch(handles, count);
    if (end.eventIndex >= 0) return end.eventIndex;
    int pause = 0;
    switch (end.ending) {
      case Ending::Moved:
        // Mounted, unmounted, mounted again or made anew: the watch moves to
        // the folder there now at once (after a poll interval when it moved
        // again while it was being set up, so that a path that never reads
        // the same twice is not set up without a pause).
        CKRLogManager::Write(KR_LOG_INFO, kContext,
                             QStringLiteral("another folder is at the path now: the watch moves to it. Path : ") +
                                 m_strFolder);
        if (end.armed) continue;
        pause = std::max(m_nPollIntervalMs, 1);
        break;
      case Ending::OutOfSight:
        // Looked for again every poll interval, however long it is away.
        ReportOutOfSight();
        pause = std::max(m_nPollIntervalMs, 1);
        break;
      case Ending::Failed:
        ReportFailure(end.failed, end.reason);
        if (end.armed) backoff = std::max(m_nBackoffFirstMs, 1);
        pause = backoff;
        backoff = std::min(backoff * 2, std::max(m_nBackoffMaxMs, backoff));
        break;
    }
    const int woke = mv::WaitAny(events, pause);
    if (woke != mv::kWaitTimeout) return woke;
  }
}

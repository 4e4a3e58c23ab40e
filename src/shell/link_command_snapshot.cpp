#include "shell/link_command_snapshot.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "platform/durable_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace mv {

namespace {

constexpr unsigned int kFileMask = STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME;

LinkFileIdentity FromStatx(const struct statx& info, const std::optional<FolderIdentity>& folder) {
  LinkFileIdentity identity;
  identity.folder = folder;
  identity.device = (static_cast<unsigned long long>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  identity.inode = info.stx_ino;
  const BirthTime born = BirthOf(info);
  identity.hasBirth = born.known;
  identity.bornSec = born.sec;
  identity.bornNsec = born.nsec;
  identity.size = static_cast<long long>(info.stx_size);
  identity.modifiedSec = info.stx_mtime.tv_sec;
  identity.modifiedNsec = info.stx_mtime.tv_nsec;
  identity.changedSec = info.stx_ctime.tv_sec;
  identity.changedNsec = info.stx_ctime.tv_nsec;
  return identity;
}

}  // namespace

bool LinkFileIdentity::SameFile(const LinkFileIdentity& other) const {
  // Seen in two folders, or one of them by a record that kept only the
  // device: the folders by what both know.
  const bool sameFolder = folder && other.folder ? folder->SameFolder(*other.folder) : device == other.device;
  if (!sameFolder || inode != other.inode) return false;
  // A record that kept no birth time compares by the inode alone.
  return !hasBirth || !other.hasBirth || (bornSec == other.bornSec && bornNsec == other.bornNsec);
}

bool LinkFileIdentity::SameState(const LinkFileIdentity& other) const {
  return SameFile(other) && size == other.size && modifiedSec == other.modifiedSec &&
         modifiedNsec == other.modifiedNsec && changedSec == other.changedSec && changedNsec == other.changedNsec;
}

bool SameState(const std::optional<LinkFileIdentity>& a, const std::optional<LinkFileIdentity>& b) {
  if (!a || !b) return !a && !b;
  return a->SameState(*b);
}

std::optional<LinkFileIdentity> ReadLinkFileIdentity(const QString& path) {
  const QString mapped = CKRUtility::MapSharePath(path);
  if (mapped.isEmpty()) return std::nullopt;
  struct statx info {};
  if (fileOps().statx(QFile::encodeName(mapped).constData(), AT_SYMLINK_NOFOLLOW, kFileMask, &info) != 0) {
    return std::nullopt;
  }
  const qsizetype slash = mapped.lastIndexOf(u'/');
  const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : mapped.left(slash);
  return FromStatx(info, ReadFolderIdentity(folder));
}

LinkCommandSnapshot LinkCommandSnapshot::Take(const QString& folder) {
  LinkCommandSnapshot snapshot;
  const QString mapped = CKRUtility::MapSharePath(folder);
  if (mapped.isEmpty()) return snapshot;
  // The folder at the path before and after the files are read: a mount or
  // an unmount meanwhile must not mix two folders in one snapshot.
  const std::optional<FolderIdentity> before = ReadFolderIdentity(mapped);
  if (!before) return snapshot;
  const LinkCommandFile* files = LinkCommandFiles();
  for (int i = 0; i < kLinkCommandFileCount; ++i) {
    struct statx info {};
    const QByteArray path = QFile::encodeName(mapped + QLatin1Char('/') + *files[i].name);
    if (fileOps().statx(path.constData(), AT_SYMLINK_NOFOLLOW, kFileMask, &info) == 0) {
      snapshot.m_files[static_cast<size_t>(i)] = FromStatx(info, before);
    }
  }
  const std::optional<FolderIdentity> after = ReadFolderIdentity(mapped);
  if (!after || !after->SameMount(*before)) return LinkCommandSnapshot{};
  snapshot.m_folder = before;
  return snapshot;
}

LinkCommandSnapshot LinkCommandSnapshot::InFolder(const std::optional<FolderIdentity>& folder) {
  LinkCommandSnapshot snapshot;
  snapshot.m_folder = folder;
  return snapshot;
}

int LinkCommandSnapshot::IndexOf(int mask) {
  const LinkCommandFile* files = LinkCommandFiles();
  for (int i = 0; i < kLinkCommandFileCount; ++i) {
    if (files[i].mask == mask) return i;
  }
  return -1;
}

std::optional<LinkFileIdentity> LinkCommandSnapshot::Seen(int mask) const {
  const int i = IndexOf(mask);
  return i < 0 ? std::nullopt : m_files[static_cast<size_t>(i)];
}

bool LinkCommandSnapshot::StillHolds(int mask, const QString& path) const {
  const std::optional<LinkFileIdentity> seen = Seen(mask);
  const std::optional<LinkFileIdentity> now = ReadLinkFileIdentity(path);
  return seen && now && now->SameState(*seen);
}

LinkCommandSnapshot LinkCommandSnapshot::WithFileOf(int mask, const LinkCommandSnapshot& later) const {
  return WithFile(mask, later.Seen(mask));
}

LinkCommandSnapshot LinkCommandSnapshot::WithFile(int mask, const std::optional<LinkFileIdentity>& file) const {
  LinkCommandSnapshot merged = *this;
  const int i = IndexOf(mask);
  if (i >= 0) merged.m_files[static_cast<size_t>(i)] = file;
  if (!merged.m_folder && file) merged.m_folder = file->folder;
  return merged;
}

LinkCommandSnapshot LinkCommandSnapshot::OwnAndServed(int mask, const LinkCommandSnapshot& served) const {
  LinkCommandSnapshot consumed = *this;
  const int own = IndexOf(mask);
  for (int i = 0; i < kLinkCommandFileCount; ++i) {
    if (i == own) continue;
    // The served file as it was served: removed only while it is still so
    // (written again since, it is the POS's next command, which this one
    // answers no more than it leaves its serve open).
    std::optional<LinkFileIdentity>& file = consumed.m_files[static_cast<size_t>(i)];
    const std::optional<LinkFileIdentity>& servedFile = served.m_files[static_cast<size_t>(i)];
    if (file && servedFile && file->SameFile(*servedFile)) {
      file = servedFile;
    } else {
      file.reset();
    }
  }
  return consumed;
}

bool LinkCommandSnapshot::CommandWrittenSince(const LinkCommandSnapshot& before) const {
  // A folder out of sight, or another one at the path (an empty mount
  // point, another share), says nothing of the POS's commands.
  if (!m_folder || !before.m_folder || !m_folder->SameFolder(*before.m_folder)) return false;
  const LinkCommandFile* files = LinkCommandFiles();
  for (int i = 0; i < kLinkCommandFileCount; ++i) {
    if (files[i].mask == KR_LINK_FILE_CANCEL) continue;
    const std::optional<LinkFileIdentity>& now = m_files[static_cast<size_t>(i)];
    if (now && !SameState(now, before.m_files[static_cast<size_t>(i)])) return true;
  }
  return false;
}

bool ServedLinkCommands::IsServed(int mask, const LinkFileIdentity& file) const {
  const int i = LinkCommandSnapshot::IndexOf(mask);
  if (i < 0) return false;
  const Entry& entry = m_entries[static_cast<size_t>(i)];
  if (!entry.file || !entry.file->SameFile(file)) return false;
  return !entry.complete || entry.file->SameState(file);
}

void ServedLinkCommands::Serve(int mask, const LinkFileIdentity& file) {
  const int i = LinkCommandSnapshot::IndexOf(mask);
  if (i < 0) return;
  Entry& entry = m_entries[static_cast<size_t>(i)];
  entry.file = file;
  entry.complete = false;
}

void ServedLinkCommands::Complete(int mask, const std::optional<LinkFileIdentity>& consumed, bool removed) {
  const int i = LinkCommandSnapshot::IndexOf(mask);
  if (i < 0) return;
  Entry& entry = m_entries[static_cast<size_t>(i)];
  if (removed) {
    // Gone: whatever comes under the name now is a new command, even a file
    // that takes its inode.
    if (!entry.file || !consumed || entry.file->SameFile(*consumed)) entry = Entry{};
    return;
  }
  // Answered and left (written again since, or out of reach): only the
  // state it was answered in is that command.
  if (entry.file && consumed && entry.file->SameFile(*consumed)) {
    entry.file = consumed;
    entry.complete = true;
  }
}

LinkCommandSnapshot ServedLinkCommands::Files() const {
  LinkCommandSnapshot files;
  const LinkCommandFile* commands = LinkCommandFiles();
  for (int i = 0; i < kLinkCommandFileCount; ++i) {
    files = files.WithFile(commands[i].mask, m_entries[static_cast<size_t>(i)].file);
  }
  return files;
}

int LinkCommandFileMaskOf(int msg) {
  const int i = msg - WM_KR_LINK_START;
  if (i < 0 || i >= kLinkCommandFileCount) return 0;
  return LinkCommandFiles()[i].mask;
}

}  // namespace mv

#include "shell/link_command_snapshot.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "platform/durable_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace mv {

std::optional<LinkFileIdentity> ReadLinkFileIdentity(const QString& path) {
  const QString mapped = CKRUtility::MapSharePath(path);
  if (mapped.isEmpty()) return std::nullopt;
  struct statx info {};
  if (fileOps().statx(QFile::encodeName(mapped).constData(), AT_SYMLINK_NOFOLLOW,
                      STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME, &info) != 0) {
    return std::nullopt;
  }
  LinkFileIdentity identity;
  identity.device = (static_cast<unsigned long long>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  identity.inode = info.stx_ino;
  identity.size = static_cast<long long>(info.stx_size);
  identity.modifiedSec = info.stx_mtime.tv_sec;
  identity.modifiedNsec = info.stx_mtime.tv_nsec;
  identity.changedSec = info.stx_ctime.tv_sec;
  identity.changedNsec = info.stx_ctime.tv_nsec;
  return identity;
}

LinkCommandSnapshot LinkCommandSnapshot::Take(const QString& folder) {
  LinkCommandSnapshot snapshot;
  if (folder.isEmpty()) return snapshot;
  const LinkCommandFile* files = LinkCommandFiles();
  for (int i = 0; i < kLinkCommandFileCount; ++i) {
    snapshot.m_files[static_cast<size_t>(i)] = ReadLinkFileIdentity(folder + QLatin1Char('/') + *files[i].name);
  }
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
  return seen.has_value() && ReadLinkFileIdentity(path) == seen;
}

LinkCommandSnapshot LinkCommandSnapshot::WithFileOf(int mask, const LinkCommandSnapshot& later) const {
  LinkCommandSnapshot merged = *this;
  const int i = IndexOf(mask);
  if (i >= 0) merged.m_files[static_cast<size_t>(i)] = later.m_files[static_cast<size_t>(i)];
  return merged;
}

LinkCommandSnapshot LinkCommandSnapshot::OwnAndServed(int mask, const LinkCommandSnapshot& served) const {
  LinkCommandSnapshot consumed = *this;
  const int own = IndexOf(mask);
  for (int i = 0; i < kLinkCommandFileCount; ++i) {
    std::optional<LinkFileIdentity>& file = consumed.m_files[static_cast<size_t>(i)];
    if (i != own && file != served.m_files[static_cast<size_t>(i)]) file.reset();
  }
  return consumed;
}

int LinkCommandFileMaskOf(int msg) {
  const int i = msg - WM_KR_LINK_START;
  if (i < 0 || i >= kLinkCommandFileCount) return 0;
  return LinkCommandFiles()[i].mask;
}

}  // namespace mv

/*
 * Turns statx's answer about a path or an open descriptor into a FolderIdentity. Both readers
 * request the same fields and share one conversion, so their results compare directly; a failed
 * call or a non-directory gives nullopt.
 */
#include "platform/folder_identity.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace mv {

namespace {

std::optional<FolderIdentity> FromStatx(const struct statx& info) {
  if (!S_ISDIR(info.stx_mode)) return std::nullopt;
  FolderIdentity identity;
  // Major 8, minor 1 gives 8 * 2^32 + 1 = 34359738369; no two pairs share a number.
  identity.device = (static_cast<unsigned long long>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  identity.inode = info.stx_ino;
  const BirthTime born = BirthOf(info);
  identity.hasBirth = born.known;
  identity.bornSec = born.sec;
  identity.bornNsec = born.nsec;
  return identity;
}

constexpr unsigned int kMask = STATX_TYPE | STATX_INO | STATX_BTIME;

}  // namespace

BirthTime BirthOf(const struct statx& info) {
  BirthTime born;
  if ((info.stx_mask & STATX_BTIME) != 0 && (info.stx_btime.tv_sec != 0 || info.stx_btime.tv_nsec != 0)) {
    born = BirthTime{true, info.stx_btime.tv_sec, info.stx_btime.tv_nsec};
  }
  return born;
}

std::optional<FolderIdentity> ReadFolderIdentity(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  struct statx info {};
  if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, kMask, &info) != 0) return std::nullopt;
  return FromStatx(info);
}

std::optional<FolderIdentity> ReadFolderIdentity(int folderFd) {
  struct statx info {};
  // Negative values are turned away first: AT_FDCWD is one, and with an empty path it would name
  // the working directory.
  if (folderFd < 0 || ::statx(folderFd, "", AT_EMPTY_PATH, kMask, &info) != 0) return std::nullopt;
  return FromStatx(info);
}

QString FolderIdentityText(const FolderIdentity& identity) {
  QString text = QStringLiteral("%1:%2").arg(identity.device).arg(identity.inode);
  // Nanoseconds are padded to nine digits, so 100 s and 5 ns reads 100.000000005, not 100.5.
  if (identity.hasBirth) text += QStringLiteral(":%1.%2").arg(identity.bornSec).arg(identity.bornNsec, 9, 10, QLatin1Char('0'));
  return text;
}

}  // namespace mv

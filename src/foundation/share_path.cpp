/*
 * Turns share paths into local paths below one process-wide root, and finds the mount point a path
 * belongs to. The root sits behind a mutex and is handed out as a copy, so a path is built from
 * one consistent root even while another thread sets it. shareLocationOf also accepts what
 * mapSharePath returned, as long as the root is the same.
 */
#include "foundation/share_path.h"

#include <QStringList>

#include <mutex>

namespace mv {
namespace {

struct ShareRootState {
  std::mutex mutex;
  QString root;
};

ShareRootState& rootState() {
  // Never destroyed: threads may still map paths while the process ends.
  static ShareRootState* state = new ShareRootState;
  return *state;
}

bool isSep(QChar c) { return c == u'/' || c == u'\\'; }

QString withoutTrailingSeps(const QString& folder) {
  QString out = folder;
  while (out.size() > 1 && isSep(out.back())) out.chop(1);
  return out;
}

// The host and share names of "host/share/rest" (any separators).
void hostAndShare(QStringView rest, ShareLocation& location, const QString& root) {
  // For "srv//data/x" the host is "srv", the run of separators is skipped, and the mount point
  // becomes root/srv/data.
  qsizetype i = 0;
  while (i < rest.size() && !isSep(rest[i])) ++i;
  location.host = rest.left(i).toString();
  while (i < rest.size() && isSep(rest[i])) ++i;
  qsizetype end = i;
  while (end < rest.size() && !isSep(rest[end])) ++end;
  const QStringView share = rest.mid(i, end - i);
  // A "." or ".." here would name the host folder or the root itself, so mountPoint stays empty.
  if (!location.host.isEmpty() && !share.isEmpty() && share != u"." && share != u"..") {
    location.mountPoint = root + u'/' + location.host + u'/' + share.toString();
  }
}

}  // namespace

void setShareRoot(const QString& root) {
  ShareRootState& s = rootState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.root = root.isEmpty() ? QString() : withoutTrailingSeps(root);
}

QString shareRoot() {
  ShareRootState& s = rootState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.root.isEmpty() ? QString::fromLatin1(kDefaultShareRoot) : s.root;
}

bool isSharePath(const QString& path) {
  return path.size() >= 3 && isSep(path.at(0)) && isSep(path.at(1)) && !isSep(path.at(2));
}

QString mapSharePath(const QString& path) {
  if (!isSharePath(path)) return path;
  QString rest = path.mid(2);
  rest.replace(u'\\', u'/');
  // Whole parts are compared, so a name such as "a..b" passes.
  for (const QString& part : rest.split(u'/')) {
    if (part == QLatin1String("..")) return QString();
  }
  return shareRoot() + u'/' + rest;
}

bool shareLocationOf(const QString& path, ShareLocation& location) {
  location = ShareLocation{};
  const QString root = shareRoot();
  if (isSharePath(path)) {
    hostAndShare(QStringView(path).mid(2), location, root);
    return true;
  }
  // A mapped path: below the share root.
  if (path.size() > root.size() + 1 && path.startsWith(root) && path.at(root.size()) == u'/') {
    // The test for "/" right after the root keeps out a sibling folder whose name merely begins
    // like the root.
    hostAndShare(QStringView(path).mid(root.size() + 1), location, root);
    return !location.host.isEmpty();
  }
  return false;
}

}  // namespace mv

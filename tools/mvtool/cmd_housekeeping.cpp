// mvtool copy-tree SRC DST [--mirror] [--newer] [--top] [--pattern P] [--log FILE]
//   Copies a folder tree as the housekeeping does (temporary names, kept
//   times, links skipped; a mirror deletes extras only after every copy
//   succeeded) and prints the counts.
// mvtool backup ROOT [--to LOCATION] [--now yyyy-MM-ddTHH:mm:ss]
//   Backs up the data root ROOT as its settings ask (BACKUP_PATH, BACKUP_TYPE,
//   BACKUP_DAYS of its Miravel.ini); --to names another location (without
//   the settings' account).
// mvtool sync-children ROOT [--now yyyy-MM-ddTHH:mm:ss]
//   Brings the children of the parent terminal ROOT into step as its
//   settings ask (SYNC_TYPE and the child table of its Miravel.ini).
// mvtool cleanup ROOT [--now yyyy-MM-ddTHH:mm:ss]
//   Runs the three clean-ups of old images, samples and checkout folders on
//   ROOT as its settings ask, with "now" as given.

#include "subcommand.h"

#include "foundation/settings.h"
#include "housekeeping/backup.h"
#include "housekeeping/cleanup.h"
#include "housekeeping/folder_copy.h"
#include "housekeeping/parent_sync.h"
#include "model/kr_database.h"
#include "platform/clock.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <memory>

namespace {

int copyTree(const QStringList& arguments) {
  QStringList args = arguments;
  mv::FolderCopyOptions options;
  options.mirror = mvtool::takeFlag(args, QStringLiteral("--mirror"));
  options.newerOnly = mvtool::takeFlag(args, QStringLiteral("--newer"));
  options.topLevelOnly = mvtool::takeFlag(args, QStringLiteral("--top"));
  options.pattern = mvtool::takeOption(args, QStringLiteral("--pattern"));
  options.logFile = mvtool::takeOption(args, QStringLiteral("--log"));
  if (args.size() != 2 || args[0].startsWith(QStringLiteral("--")) || args[1].startsWith(QStringLiteral("--"))) {
    mvtool::err(QStringLiteral("usage: mvtool copy-tree SRC DST [--mirror] [--newer] [--top] [--pattern P] [--log FILE]\n"));
    return 2;
  }
  const mv::FolderCopyResult r = mv::CopyFolder(args[0], args[1], options);
  mvtool::out(r.summary() + (r.sourceMissing ? QStringLiteral(" (no source folder)") : QString()) +
              (r.extrasKept ? QStringLiteral(" (extras kept)") : QString()) + u'\n');
  return r.ok() ? 0 : 1;
}

// "--now" as a fixed clock for the command's lifetime.
class NowOption {
 public:
  bool take(QStringList& args, const char* command) {
    const QString now = mvtool::takeOption(args, QStringLiteral("--now"));
    if (now.isEmpty()) return true;
    const QDateTime t = QDateTime::fromString(now, Qt::ISODate);
    if (!t.isValid()) {
      mvtool::err(QStringLiteral("mvtool %1: --now takes yyyy-MM-ddTHH:mm:ss\n").arg(QLatin1String(command)));
      return false;
    }
    clock_ = std::make_unique<mv::ManualClock>(t);
    mv::setClock(clock_.get());
    return true;
  }
  ~NowOption() {
    if (clock_) mv::setClock(nullptr);
  }

 private:
  std::unique_ptr<mv::ManualClock> clock_;
};

// ROOT as the data root with its settings loaded; false after a usage error.
bool rootArgument(const QStringList& args, const char* command, QString& root) {
  if (args.size() != 1 || args[0].startsWith(QStringLiteral("--")) || !QFileInfo(args[0]).isDir()) {
    mvtool::err(QStringLiteral("usage: mvtool %1 ROOT [options] (ROOT: an existing data root)\n")
                    .arg(QLatin1String(command)));
    return false;
  }
  root = QDir::cleanPath(QFileInfo(args[0]).absoluteFilePath());
  return true;
}

// Takes --now and ROOT, points the data root at ROOT and loads its settings,
// then runs work with them; 2 after a usage error.
int onDataRoot(QStringList args, const char* command, const std::function<int(CKRSettings&)>& work) {
  NowOption now;
  QString root;
  if (!now.take(args, command) || !rootArgument(args, command, root)) return 2;
  const mvtool::DataRootScope scope(root);
  if (!scope.ok()) {
    mvtool::err(QStringLiteral("mvtool %1: ").arg(QLatin1String(command)) + scope.error() + u'\n');
    return 1;
  }
  CKRSettings settings(0);
  settings.Load();
  return work(settings);
}

int backup(const QStringList& arguments) {
  QStringList args = arguments;
  const QString to = mvtool::takeOption(args, QStringLiteral("--to"));
  return onDataRoot(args, "backup", [&](CKRSettings& settings) {
    if (!to.isEmpty()) {
      settings.BACKUP_PATH = QFileInfo(to).absoluteFilePath();
      settings.BACKUP_USER.clear();
      settings.BACKUP_PASSWORD.clear();
    }
    const mv::BackupResult r = mv::RunBackup(settings);
    mvtool::out(QStringLiteral("%1: %2, %3 older day folders deleted\n")
                    .arg(r.dayFolder.isEmpty() ? QStringLiteral("backup") : r.dayFolder, r.copies.summary())
                    .arg(r.prunedGenerations));
    if (!r.ok) mvtool::err(r.errorText + u'\n');
    return r.ok ? 0 : 1;
  });
}

int cleanup(const QStringList& arguments) {
  return onDataRoot(arguments, "cleanup", [](CKRSettings& settings) {
    QString error;
    bool ok = true;
    // As the shut-down runs them: each only when its setting asks for it.
    if (settings.RECOG_IMAGES_BACKUP_DAYS > 0) ok = mv::DeleteOldRecogImages(settings, nullptr, &error) && ok;
    if (settings.RECOG_ITEM_BACKUP_DAYS > 0 || settings.RECOG_ITEM_BACKUP_DATA_COUNT > 0 ||
        settings.RECOG_CANDIDATE_BACKUP_DAYS > 0) {
      ok = mv::DeleteOldRecogData(settings, KRDatabase::FromSettings(settings), nullptr, &error) && ok;
    }
    if (settings.RECOG_CHECKOUT_BACKUP_DAYS > 0) ok = mv::DeleteOldCheckoutData(settings, nullptr, &error) && ok;
    mvtool::out(ok ? QStringLiteral("clean-up done\n") : QStringLiteral("clean-up failed: ") + error + u'\n');
    return ok ? 0 : 1;
  });
}

int syncChildren(const QStringList& arguments) {
  return onDataRoot(arguments, "sync-children", [](CKRSettings& settings) {
    mv::SyncInputs in;
    in.settings = &settings;
    in.database = KRDatabase::FromSettings(settings);
    const mv::SyncResult r = mv::SyncChildren(in);
    if (r.checkFailed) {
      mvtool::err(QStringLiteral("mvtool sync-children: a child is not ready; nothing was copied\n"));
      return 1;
    }
    auto list = [](const std::vector<int>& children) {
      QStringList out;
      for (int n : children) out << QString::number(n);
      return out.isEmpty() ? QStringLiteral("none") : out.join(u',');
    };
    mvtool::out(QStringLiteral("handed over: %1; failed: %2\n").arg(list(r.handedOver), list(r.failedChildren)));
    return r.ok && r.failedChildren.empty() ? 0 : 1;
  });
}

const mvtool::Registration regCopy{QStringLiteral("copy-tree"),
                                   QStringLiteral("copy-tree SRC DST [--mirror] [--newer] [--top] [--pattern P] [--log FILE]"),
                                   &copyTree};
const mvtool::Registration regBackup{QStringLiteral("backup"), QStringLiteral("backup ROOT [--to LOCATION] [--now yyyy-MM-ddTHH:mm:ss]"),
                                     &backup};
const mvtool::Registration regSync{QStringLiteral("sync-children"),
                                   QStringLiteral("sync-children ROOT [--now yyyy-MM-ddTHH:mm:ss]"), &syncChildren};
const mvtool::Registration regCleanup{QStringLiteral("cleanup"),
                                      QStringLiteral("cleanup ROOT [--now yyyy-MM-ddTHH:mm:ss]"), &cleanup};

}  // namespace

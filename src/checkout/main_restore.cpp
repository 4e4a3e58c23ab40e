#include "checkout/main_restore.h"

#include "checkout/main_rules.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "housekeeping/backup.h"
#include "shell/string_table.h"

#include <QDir>

namespace {

const QString kContext = QStringLiteral("CKRMainView::OnRestore");
constexpr unsigned kIconError = 0x10;
constexpr unsigned kIconInformation = 0x40;

QString WithAdmin(int id) { return LoadKRString(id) + QStringLiteral("\n\n") + LoadKRString(40241); }

QString TrimmedFolder(QString folder) {
  while (folder.size() > 1 && (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))) folder.chop(1);
  return folder;
}

}  // namespace

KRRestoreReport KRRunRestore(const KRRestoreEnv& env) {
  KRLogScope scope(3, kContext);
  KRRestoreReport report;
  const CKRSettings& s = *env.settings;
  KRBackupFolderChoice choice{TrimmedFolder(s.GetBackupPath()), s.BACKUP_USER, s.GetBackupPassword()};
  if (!env.chooseFolder || !env.chooseFolder(choice)) return report;
  choice.folder = TrimmedFolder(choice.folder);
  if (choice.folder.isEmpty()) {
    const QString text = WithAdmin(40252);
    env.message(text, kIconError);
    CKRLogManager::Write(KR_LOG_ERROR, kContext, text);
    report.outcome = KRRestoreOutcome::NoFolder;
    return report;
  }
  auto connect = env.connect ? env.connect : [](QString& e, const QString& f, const QString& u, const QString& p) {
    return CKRUtility::ConnectNetworkPath(e, f, u, p);
  };
  auto disconnect = env.disconnect ? env.disconnect
                                   : [](QString& e, const QString& f) { return CKRUtility::CancelNetworkPath(e, f); };
  const bool share = !choice.user.isEmpty() && !choice.password.isEmpty();
  if (share) {
    QString error;
    if (!connect(error, choice.folder, choice.user, choice.password)) {
      env.message(WithAdmin(40253), kIconError);
      QString logged = WithAdmin(40253);
      if (!error.isEmpty()) logged += QStringLiteral("\n%1").arg(error);
      logged += QStringLiteral("\nPath : %1").arg(choice.folder);
      CKRLogManager::Write(KR_LOG_ERROR, kContext, logged);
      report.outcome = KRRestoreOutcome::ConnectFailed;
      return report;
    }
  }

  QStringList dirs;
  CKRUtility::GetSubDirs(dirs, choice.folder);
  const std::vector<KRGeneration> generations = KRRestoreGenerations(dirs);
  QStringList labels;
  for (const KRGeneration& g : generations) labels << g.label;
  const int chosen = env.chooseGeneration ? env.chooseGeneration(labels) : -1;
  if (chosen >= 0 && chosen < static_cast<int>(generations.size())) {
    report.generation = generations[chosen].path;
    if (!env.stopWorkers()) {
      // A worker still writes the files the restore would replace.
      CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("workers did not stop: nothing restored."));
      env.restartWorkers();
      report.outcome = KRRestoreOutcome::WorkersBusy;
    } else {
      if (env.progress) env.progress(true, 0);
      const mv::RestoreResult r = mv::RestoreBackup(report.generation, s);
      if (env.progress) env.progress(true, 6);
      report.failedCopies = r.copies.failed;
      report.outcome = r.ok ? KRRestoreOutcome::Restored : KRRestoreOutcome::RestoredWithErrors;
      QString text = LoadKRString(40358);
      unsigned icon = kIconInformation;
      if (!r.ok) {
        text = r.errorText + QStringLiteral("\n\n") + text;
        icon = kIconError;
      }
      if (env.progress) env.progress(false, 6);
      env.message(text, icon);
      env.closeProgram();
    }
  }
  if (share) {
    QString error;
    if (!disconnect(error, choice.folder)) CKRLogManager::Write(KR_LOG_ERROR, kContext, error);
  }
  return report;
}

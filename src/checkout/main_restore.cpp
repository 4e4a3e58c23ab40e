#include "checkout/main_restore.h"

#include "checkout/main_rules.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "housekeeping/backup.h"
#include "model/progress.h"
#include "shell/string_table.h"

#include <QDir>

#include <functional>
#include <vector>

namespace {

const QString kContext = QStringLiteral("CKRMainView::OnRestore");
constexpr unsigned kIconError = 0x10;
constexpr unsigned kIconInformation = 0x40;
constexpr int kMsgIncompleteBackup = 40510;  // "a backup that did not complete cannot be restored"
constexpr int kIncompleteLabel = 40511;      // after the date of such a backup in the list

QString WithAdmin(int id) { return LoadKRString(id) + QStringLiteral("\n\n") + LoadKRString(40241); }

QString TrimmedFolder(QString folder) {
  while (folder.size() > 1 && (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))) folder.chop(1);
  return folder;
}

// The bar of the restore, moved through the command's progress callback;
// shown at 0 from the start.
class RestoreProgress : public mv::ProgressSink {
 public:
  explicit RestoreProgress(const std::function<void(bool, int)>& show) : show_(show) {
    if (show_) show_(true, 0);
  }
  ~RestoreProgress() override {
    if (show_) show_(false, position_);
  }
  RestoreProgress(const RestoreProgress&) = delete;
  RestoreProgress& operator=(const RestoreProgress&) = delete;
  bool usable() const override { return static_cast<bool>(show_); }
  int position() const override { return position_; }
  int upper() const override { return mv::kRestoreSteps; }
  void setPosition(int position) override {
    position_ = position;
    show_(true, position);
  }

 private:
  const std::function<void(bool, int)>& show_;
  int position_ = 0;
};

// The list is offered until a complete generation or nothing is chosen: a
// day whose backup failed, or that a backup is writing now, is refused and
// the list shown again.
int ChooseCompleteGeneration(const KRRestoreEnv& env, const QStringList& labels, const std::vector<bool>& complete) {
  if (!env.chooseGeneration) return -1;
  for (;;) {
    const int chosen = env.chooseGeneration(labels);
    if (chosen < 0 || chosen >= static_cast<int>(complete.size())) return -1;
    if (complete[static_cast<size_t>(chosen)]) return chosen;
    env.message(LoadKRString(kMsgIncompleteBackup), kIconError);
  }
}

// Copies the chosen generation back with the workers stopped; the program
// closes after anything was copied, and the workers start again when the
// generation was refused (nothing copied).
void Restore(const KRRestoreEnv& env, KRRestoreReport& report) {
  mv::RestoreResult r;
  {
    RestoreProgress bar(env.progress);
    r = mv::RestoreBackup(report.generation, *env.settings, &bar);
  }
  report.failedCopies = r.copies.failed;
  if (r.refused) {
    env.message(r.errorText, kIconError);
    env.restartWorkers();
    report.outcome = KRRestoreOutcome::Refused;
    return;
  }
  report.outcome = r.ok ? KRRestoreOutcome::Restored : KRRestoreOutcome::RestoredWithErrors;
  QString text = LoadKRString(40358);
  unsigned icon = kIconInformation;
  if (!r.ok) {
    text = r.errorText + QStringLiteral("\n\n") + text;
    icon = kIconError;
  }
  env.message(text, icon);
  env.closeProgram();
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
  std::vector<bool> complete;
  QStringList labels;
  for (const KRGeneration& g : generations) {
    complete.push_back(mv::IsCompleteBackupDay(g.path));
    labels << (complete.back() ? g.label : g.label + LoadKRString(kIncompleteLabel));
  }
  const int chosen = ChooseCompleteGeneration(env, labels, complete);
  if (chosen >= 0) {
    report.generation = generations[chosen].path;
    if (!env.stopWorkers()) {
      // A worker still writes the files the restore would replace.
      CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("workers did not stop: nothing restored."));
      env.restartWorkers();
      report.outcome = KRRestoreOutcome::WorkersBusy;
    } else {
      Restore(env, report);
    }
  }
  if (share) {
    QString error;
    if (!disconnect(error, choice.folder)) CKRLogManager::Write(KR_LOG_ERROR, kContext, error);
  }
  return report;
}

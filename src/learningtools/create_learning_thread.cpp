/*
 * Turns the learning samples into up to three trained learners, a main one and two subs, and puts
 * them into use. Calc runs CreateLearning and then decides about the progress bar and the return
 * value. CreateLearning reads the samples, trains the learners in role order, saves each to a
 * temporary file, and only then installs them in the client data and moves the files onto the
 * result files. A success flag shared by its lambdas decides whether files move and which text and
 * buttons the owner gets. The stop events are polled between steps, where kWaitTimeout means that
 * none has fired.
 */
#include "learningtools/create_learning_thread.h"

#include "engine/learning_minor.h"
#include "engine/learning_nearest.h"
#include "foundation/app_context.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "learningtools/learners.h"
#include "learningtools/worker_owner_sink.h"
#include "model/kr_database.h"
#include "model/result_list_map.h"
#include "platform/clock.h"
#include "shell/client_data.h"
#include "shell/string_table.h"
#include "shell/ui_dispatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace {

const QString kContext = QStringLiteral("CKRCreateLearningThread::CreateLearning");

constexpr int kIdsReflectFailed = 40042;  // "学習結果の反映に失敗しました。"
constexpr int kIdsNoLearningData = 40043; // "学習データがありません。"
constexpr int kIdsReading = 40044;        // "学習結果を読み込んでいます ..."
constexpr int kIdsReflected = 40045;      // "学習結果を反映しました。"
constexpr int kIdsReadFailed = 40049;     // "学習結果の読み込みに失敗しました。"
constexpr int kIdsAnalysing = 40050;      // "学習結果を解析しています ..."
constexpr int kIdsReflecting = 40051;     // "学習結果を反映しています ..."

// Each learner (and the reading) owns this span of the bar.
constexpr int kProgressSpan = 100;
constexpr int kReturnWhenDoneMs = 1000;

// Indexed by role, then by 0 for trained or 1 for saved. The bytes are UTF-8, so readers go
// through QString::fromUtf8.
const char* const kLogTexts[3][2] = {
    {"学習結果 作成終了", "学習結果 保存終了"},
    {"学習結果 補助１ 作成終了", "学習結果 補助１ 保存終了"},
    {"学習結果 補助２ 作成終了", "学習結果 補助２ 保存終了"},
};

// A stamp of the run's clock for the timed log lines.
class RunClock {
 public:
  // m_mark is initialised from m_start, so m_start has to stay declared before it.
  RunClock() : m_start(std::chrono::steady_clock::now()), m_mark(m_start) {}
  // Seconds since the start.
  double Total() const { return Seconds(m_start); }
  // Seconds since the last mark; the mark moves to now.
  double Lap() {
    // The lap is read before the mark moves. Marks at 2 s and 5 s give a lap of 3 s, while Total
    // still counts from the start.
    const double s = Seconds(m_mark);
    m_mark = std::chrono::steady_clock::now();
    return s;
  }

 private:
  static double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  }
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_mark;
};

void LogTimed(const QString& step, double seconds) {
  // asprintf reads %s as UTF-8. The temporary from toUtf8 lives until the end of the whole
  // expression, so the pointer stays valid for the call.
  CKRLogManager::Write(KR_LOG_DEBUG, kContext, QString::asprintf("■%s■:%.2lf[s]", step.toUtf8().constData(), seconds));
}

// A temporary model file no other run uses: the kind's result name, the
// role, the process and the run, with the kind's extension.
QString UniqueTmpFile(int kind, int role) {
  // Counts calls, not runs of the thread, so each learner gets its own number. The atomic
  // increment keeps two threads of one process apart, and the process id keeps two processes
  // apart. Role 1 in process 1234 on the first call gives a name ending in "Sub_1234_1_1" before
  // the extension.
  static std::atomic<unsigned> runs{0};
  const QString folder = CKRUtility::GetTmpDir();
  QDir().mkpath(folder);
  const QString name = CKRUtility::GetLearningResultName(kind) + (role == 0 ? QString() : QStringLiteral("Sub"));
  return QStringLiteral("%1/%2_%3_%4_%5.%6")
      .arg(folder, name)
      .arg(static_cast<qint64>(getpid()))
      .arg(++runs)
      .arg(role)
      .arg(CKRUtility::GetLearningResultExt(kind));
}

// The default factory behind m_fnNewLearner. Kind 3 is nearest neighbour, and every other value,
// unknown ones included, falls to the minor learner.
std::unique_ptr<CKRLearning> NewLearner(int kind, int /*role*/) {
  if (kind == 3) return std::make_unique<CKRLearningNearestNeighbor>();
  return std::make_unique<CKRLearningMinor>();
}

// A learner of this run, trained and saved to its temporary file.
struct Built {
  // Index into wanted, kinds and kLogTexts: 0 is the main learner, 1 and 2 are the subs.
  int role = 0;
  int kind = 0;
  std::unique_ptr<CKRLearning> learner;
  QString tmpFile;
};

}  // namespace

CKRCreateLearningThread::CKRCreateLearningThread() : m_fnNewLearner(NewLearner) {}

// Waits for the worker before the members go away, since a running Calc still uses them.
CKRCreateLearningThread::~CKRCreateLearningThread() { QuitAndWait(); }

int CKRCreateLearningThread::Calc(int count, mv::Event* const* handles) {
  KRRunEndSignal runEnd(m_evRunEnd);
  CKRUtility::SetThreadAffinityAllCpus(pthread_self());
  const int result = CreateLearning(count, handles);
  // With a usable bar that need not be kept, a fresh poll replaces CreateLearning's result, so the
  // 0 of a reported failure does not reach the caller. The bar is hidden only when no stop is
  // pending.
  if (m_pProgress != nullptr && m_pProgress->usable() && m_bKeepProgress == 0) {
    const int polled = KRWorkerPoll(count, handles);
    if (polled == mv::kWaitTimeout) m_pProgress->Show(false);
    return polled;
  }
  return result;
}

int CKRCreateLearningThread::CreateLearning(int count, mv::Event* const* handles) {
  KRLogScope scope(KR_LOG_INFO, kContext);
  KRWorkerOwnerSink* const sink = m_pSink;
  KRWorkerProgressBar* const bar = m_pProgress;
  auto poll = [count, handles] { return KRWorkerPoll(count, handles); };

  KR_RETURN_IF_STOPPED(count, handles);
  if (m_pClientData == nullptr || m_pSettings == nullptr) return poll();
  // What the run reads of the settings, taken once.
  const CLearnParam param = m_pSettings->m_learnParam;
  const bool dbUsed = m_pSettings->DB_USED != 0;
  const KRDatabase database = KRDatabase::FromSettings(*m_pSettings);
  const int featureCount = param.GetFeatureLength();
  // Each flag adds one span however large its nonzero value is. Loading, main and first sub give n
  // = 3 and a bar from 0 to 300.
  const int n = (m_bLoadData != 0) + (m_bMain != 0) + (m_bSub1 != 0) + (m_bSub2 != 0) + (m_bAutoGroup != 0) +
                (m_bUserGroup != 0);
  // Reports a failure that ends the run before any training. Without a sink it only returns 0, and
  // the callers return its value as their own.
  auto showFailure = [&](const QString& text) -> int {
    if (sink != nullptr) {
      KR_RETURN_IF_STOPPED(count, handles);
      sink->SetText(text);
      sink->ShowButton(KROwnerButton::Back, true);
      sink->ShowButton(KROwnerButton::Correct, false);
      sink->ShowButton(KROwnerButton::Reflect, true);
    }
    return 0;
  };

  if (sink != nullptr) {
    KR_RETURN_IF_STOPPED(count, handles);
    sink->ShowButton(KROwnerButton::Back, false);
    sink->ShowButton(KROwnerButton::Correct, false);
    sink->ShowButton(KROwnerButton::Reflect, false);
  }
  // Only the CSV route can be refused here, because the database route needs no file list. The
  // check comes before the bar is set up.
  if (!dbUsed && m_bLoadData != 0 && m_arrDataFile.isEmpty()) {
    return showFailure(LoadKRString(kIdsReflectFailed) + QStringLiteral("\n") + LoadKRString(kIdsNoLearningData));
  }
  if (bar != nullptr && bar->usable()) {
    KR_RETURN_IF_STOPPED(count, handles);
    bar->SetRange(0, kProgressSpan * n);
    bar->setPosition(0);
  }
  if (sink != nullptr) {
    KR_RETURN_IF_STOPPED(count, handles);
    sink->SetText(LoadKRString(kIdsReading));
  }
  KR_RETURN_IF_STOPPED(count, handles);
  RunClock clock;
  LogTimed(QStringLiteral("学習結果作成開始"), 0.0);

  // Wraps the same events that poll looks at, so that the reading and the training can be stopped
  // in the middle and not just between steps.
  mv::EventStopSet stop(std::vector<mv::Event*>(handles, handles + count));
  CKRResultListMap samples;
  if (m_bLoadData != 0) {
    samples.m_pProgress = bar;
    samples.m_nProgressSpan = kProgressSpan;
    samples.m_pStopEvents = &stop;
    // Preset to "no stop", so that after a failed read any other value means a stop ended it. Only
    // a real read error is logged and shown.
    samples.m_dwWaitResult = mv::kWaitTimeout;
    const bool read = dbUsed ? samples.LoadFromDB(nullptr, nullptr, database, featureCount, QString(), 0, false,
                                                  nullptr, nullptr, QString())
                             : samples.LoadCsv(m_arrDataFile, featureCount, param.MAX_LEARNING_DATA_DAYS);
    if (!read) {
      if (samples.m_dwWaitResult != mv::kWaitTimeout) return samples.m_dwWaitResult;
      CKRLogManager::Write(KR_LOG_ERROR, kContext,
                           QStringLiteral("the samples could not be read: %1").arg(samples.m_strError));
      return showFailure(LoadKRString(kIdsReadFailed));
    }
    samples.m_pProgress = nullptr;
    samples.m_pStopEvents = nullptr;
  }
  LogTimed(QStringLiteral("データ読み込み終了"), clock.Lap());

  KR_RETURN_IF_STOPPED(count, handles);
  if (sink != nullptr) {
    KR_RETURN_IF_STOPPED(count, handles);
    sink->SetText(LoadKRString(kIdsAnalysing));
  }
  KR_RETURN_IF_STOPPED(count, handles);

  // Training: each learner is saved to its temporary file.
  bool success = true;
  std::vector<Built> built;
  // Also runs after successful moves. A name that is already gone just makes QFile::remove return
  // false, which is ignored.
  auto removeTmpFiles = [&built] {
    for (const Built& b : built) QFile::remove(b.tmpFile);
  };
  // Installs what was built (under the install lock); with moveFiles also
  // the files, in role order, each move checked.
  auto install = [&](bool moveFiles) {
    // Works in two passes under one lock. A learner that fails to install does not keep the others
    // from being tried, but it keeps every file where it is. In the second pass a failed move ends
    // the work, and files moved before it stay moved.
    std::lock_guard<std::mutex> lock(KRLearningInstallLock());
    for (const Built& b : built) {
      QString why;
      if (!KRInstallTrainedLearner(*m_pClientData, b.role, *b.learner, b.tmpFile, &why)) {
        CKRLogManager::Write(KR_LOG_ERROR, kContext, why);
        success = false;
      }
    }
    if (!moveFiles || !success) return;
    for (const Built& b : built) {
      const QString target =
          b.role == 0 ? CKRUtility::GetLearningResultFile(b.kind) : CKRUtility::GetLearningResultSubFile(b.kind);
      if (target.isEmpty() || !CKRUtility::MoveFileRetry(b.tmpFile, target)) {
        CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("cannot move %1 onto %2").arg(b.tmpFile, target));
        success = false;
        return;
      }
      if (b.role == 0 && m_nOwnerId != 0) {
        // The name and the settings store belong to the user-interface
        // thread. The model file is good now: the next start must not set it
        // aside for an earlier failure.
        CKRClientData* data = m_pClientData;
        const QString name = QFileInfo(target).fileName();
        // The lambda holds copies of the pointer and the name, so it refers to no local of this
        // function. A failure to clear the setting is logged and leaves success as it was.
        mv::UiDispatcher::RunOnUi(m_nOwnerId, [data, name] {
          data->m_strLearningResultName = name;
          if (CKRSettings* live = KRSettings(); live != nullptr && !live->ClearDeleteLearning()) {
            CKRLogManager::Write(KR_LOG_ERROR, kContext,
                                 QStringLiteral("DELETE_LEARNING could not be cleared in the settings file"));
          }
        });
      }
      LogTimed(QString::fromUtf8(kLogTexts[b.role][1]), clock.Lap());
    }
  };
  // A stop or quit after training began: what was built is installed (as
  // each learner would have been right after its training), no file moves.
  auto endEarly = [&](int polled) {
    // Installing comes before the removal because each install is handed the temporary file's
    // path. The stop's value is returned whatever the install gives.
    install(false);
    removeTmpFiles();
    return polled;
  };
  const int wanted[3] = {m_bMain, m_bSub1, m_bSub2};
  const int kinds[3] = {param.LEARNING_RECOGNIZE_MODE, param.LEARNING_RECOGNIZE_MODE_SUB_1,
                        param.LEARNING_RECOGNIZE_MODE_SUB_2};
  for (int role = 0; role < 3; ++role) {
    if (role > 0) {
      const int polled = poll();
      if (polled != mv::kWaitTimeout) return endEarly(polled);
    }
    // After one failure the remaining roles are not trained, though the loop still polls for a
    // stop before each sub.
    if (wanted[role] == 0 || !success) continue;
    Built b;
    b.role = role;
    b.kind = kinds[role];
    b.tmpFile = UniqueTmpFile(b.kind, role);
    b.learner = m_fnNewLearner(b.kind, role);
    b.learner->m_learnParam = param;
    b.learner->m_nLearnerKind = b.kind;
    b.learner->m_nRole = role;
    b.learner->m_pProgress = bar;
    b.learner->m_nProgressSpan = kProgressSpan;
    b.learner->m_pStopEvents = &stop;
    // Same preset as for the samples: it lets the failure branch below tell a stopped training
    // from a failed one.
    b.learner->m_dwWaitResult = mv::kWaitTimeout;
    bool ok = b.learner->Train(samples, nullptr) == 1;
    if (ok) ok = b.learner->Save(b.tmpFile) == 1;
    // The learner is installed later, so it must not keep pointing at the stop set, which is a
    // local of this function.
    b.learner->m_pProgress = nullptr;
    b.learner->m_pStopEvents = nullptr;
    if (!ok) {
      // This learner is not in the built list yet, so removeTmpFiles would miss its file.
      QFile::remove(b.tmpFile);
      if (b.learner->m_dwWaitResult != mv::kWaitTimeout) return endEarly(b.learner->m_dwWaitResult);
      CKRLogManager::Write(KR_LOG_ERROR, kContext,
                           QStringLiteral("learner %1 (kind %2) failed: %3").arg(role).arg(b.kind).arg(b.learner->GetLastError()));
      // Learners built earlier are kept. If the main one succeeds and the first sub fails, the
      // main one is still installed in memory, but no file moves and the owner sees the failure
      // text.
      success = false;
      continue;
    }
    built.push_back(std::move(b));
    LogTimed(QString::fromUtf8(kLogTexts[role][0]), clock.Lap());
    if (role > 0) {
      const int polled = poll();
      if (polled != mv::kWaitTimeout) return endEarly(polled);
    }
  }

  // The last point where a stop keeps the result files unchanged; nothing polls during the install
  // and the moves.
  const int beforeMoves = poll();
  if (beforeMoves != mv::kWaitTimeout) return endEarly(beforeMoves);
  const bool moveFiles = success && m_bSave != 0;
  if (moveFiles && m_bMain != 0 && sink != nullptr) sink->SetText(LoadKRString(kIdsReflecting));
  install(moveFiles);
  removeTmpFiles();
  LogTimed(QStringLiteral("すべての学習結果作成終了"), clock.Total());

  if (sink != nullptr) {
    KR_RETURN_IF_STOPPED(count, handles);
    // By now success also covers failed installs and failed moves, not just training. Reflect is
    // offered again only after a failure.
    sink->SetText(LoadKRString(success ? kIdsReflected : kIdsReflectFailed));
    sink->ShowButton(KROwnerButton::Back, true);
    sink->ShowButton(KROwnerButton::Correct, false);
    sink->ShowButton(KROwnerButton::Reflect, !success);
    KR_RETURN_IF_STOPPED(count, handles);
    if (m_bReturnWhenDone != 0) {
      // Leaves the result text on show for a second before the Back button is pressed for the
      // user.
      mv::sleeper().sleepMs(kReturnWhenDoneMs);
      sink->ClickBackButton();
    }
  }
  return poll();
}

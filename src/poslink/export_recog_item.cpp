#include "poslink/export_recog_item.h"

#include "poslink/client_doc_pos.h"
#include "poslink/owed_sale_recovery.h"

#include "engine/learning.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "platform/clock.h"
#include "platform/durable_file.h"
#include "platform/steady_clock.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/shell_seams.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

const QString kContext = QStringLiteral("CKRExportRecogItemThread::ExportRecogItem");
// How long a sale on the screen waits for the POS to take its result before
// its trays are settled and the sale waits held, and how often it looks. A
// POS that writes its next command first (the next customer's start.txt) is
// given a little while to take the result after it, so that its next
// command is not held up for long by a result it gave up on.
constexpr int kPosTakeWaitMs = 10000;
constexpr int kPosMovedOnWaitMs = 500;
constexpr int kPosTakePollMs = 20;
// How long a sale waits for the link folder its customer's command came from
// (a share remounted, gone a moment) before the clerk is told to try again.
constexpr int kLinkFolderWaitMs = 30000;
constexpr int kLinkFolderPollMs = 100;
const QString kDispErrorContext = QStringLiteral("CKRExportRecogItemThread::UpdateDispError");

// The trays as sold, sharing their pictures: nobody writes into a tray's
// picture in place, and a camera tray's is 4.7 MB.
std::vector<CKRResultList> SharedCopies(const std::vector<CKRResultList>& trays) {
  std::vector<CKRResultList> copies(trays.size());
  for (size_t i = 0; i < trays.size(); ++i) trays[i].CopyShared(copies[i]);
  return copies;
}

// The text shown for message m: its own text, then the second line 40241
// unless the message stands alone.
QString ErrorTextOf(int messageId) {
  QString text = PosLinkText(messageId);
  if (messageId != KR_MSG_PREVIOUS_SALE_LEFT && messageId != KR_MSG_RESULT_FAILED) {
    text += QStringLiteral("\n") + PosLinkText(KR_MSG_CONTACT_ADMIN);
  }
  return text;
}

bool IsLinkFolderFamily(SaleFamily family) {
  return family == SaleFamily::OwnLink || family == SaleFamily::Teraoka || family == SaleFamily::LinkFolderRecords;
}

bool IsAccountFolderFamily(SaleFamily family) {
  return family == SaleFamily::Tec || family == SaleFamily::AccountRecords;
}

QString DateTimeText(const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMdd-HHmmss")); }

// The record of a sale the journal knows: the one a sale carried over from
// before the start was read from, else the one its numbers and day name.
OwedSaleId OwedIdOf(const SaleJournal& journal, const SaleKey& key) {
  if (const std::optional<OwedSaleId> carried = journal.OwedIdOf(key)) return *carried;
  return OwedSaleId::Of(journal.SaleStamp(key), journal.FirstNumber(key));
}

// The end of a sale, on the UI thread: everything it needs is copied in, so
// it does not depend on the worker's run any more.
struct Settlement {
  CKRClientDoc* doc = nullptr;
  CKRSettings* liveSettings = nullptr;
  ExportOwnerSink* sink = nullptr;
  SaleJournal* journal = nullptr;
  OwedSaleStore* owed = nullptr;
  DailyCleanupHook* cleanup = nullptr;
  mv::Clock* clock = nullptr;
  std::vector<SaleKey> keys;
  ExportRunRequest request;
  bool linkMode = false;
  int errorMessageTime = 0;
  int recognizeMode = 0;
  int realtimeLearning = 0;
  QStringList learningCodes;
  DailyCleanupRequest cleanupRequest;
  std::shared_ptr<const CKRSettings> cleanupSettings;
  std::function<bool()> isRealtimeLearningRunning;
  std::function<void()> releaseStart;

  void Run() {
    if (!doc->m_ImageFileQueue.empty()) {
      TakeNextQueuedImage();
      return;
    }
    // Forgotten first: a tray of a held sale keeps its pictures when it is
    // cleared, and these sales are finished.
    ForgetSales();
    Log(QStringLiteral("clear resultlist."));
    doc->ClearResultList();
    Log(QStringLiteral("switch view."));
    sink->SwitchView(linkMode && request.captureMode == 0 ? KR_VIEW_LINK_WAIT : KR_VIEW_MAIN);
    Log(QStringLiteral("check realtime learning."));
    DailyCleanup();
    RequestRealtimeLearning();
    // The buttons last: a press they allow finds the trays cleared and the
    // worker free.
    Log(QStringLiteral("update control disp."));
    ReleaseAfterPostedCalls(request.ownerKind == 1);
  }

  // The view switch above is posted, not done: a start taken before it lands
  // would be switched away and its tray left unseen. The start is released
  // (and the buttons restored) behind it in the same queue.
  void ReleaseAfterPostedCalls(bool restoreButtons) {
    ExportOwnerSink* const owner = sink;
    sink->RunOnUiThread([owner, release = releaseStart, restoreButtons] {
      release();
      if (restoreButtons) owner->RestoreButtons();
    });
  }

  void TakeNextQueuedImage() {
    const QString path = doc->m_ImageFileQueue.front();
    // Every tray of the sale leaves the screen: the next file is a sale of
    // its own, and undo must not bring a sold tray back.
    ForgetSales();
    Log(QStringLiteral("clear resultlist."));
    doc->ClearResultList();
    doc->m_EditHistMan.Clear();
    CKRResultList& current = doc->GetCurrentResultList();
    bool loaded = true;
    {
      std::lock_guard<std::recursive_mutex> lock(current.m_csImage);
      current.Clear(true);
      if (liveSettings != nullptr) {
        current.m_pExtractRegionParam = &liveSettings->m_extractRegionParam;
        current.m_pSplitRegionParam = &liveSettings->m_splitRegionParam;
        current.m_pShapeMatchParam = &liveSettings->m_shapeMatchParamArr;
        current.m_pLearnParam = &liveSettings->m_learnParam;
      }
      if (request.ownerKind == 1) loaded = current.SetImageFile(path, request.imageSourceFlag);
    }
    // The path leaves the queue either way: a picture that cannot be set
    // would stop every later press at the same place.
    doc->m_ImageFileQueue.pop_front();
    if (!loaded) {
      CKRLogManager::Write(KR_LOG_ERROR, kContext, PosLinkText(KR_MSG_IMAGE_NOT_SET) + QStringLiteral("\n\n") + path);
      sink->ShowMessageFor(ErrorTextOf(KR_MSG_IMAGE_NOT_SET), KR_LABEL_PICTURE_ERROR, errorMessageTime);
      sink->Beep(MB_ICONERROR);
      releaseStart();
      sink->RestoreButtons();
      return;
    }
    // The recognition screen starts on the next picture when it is shown:
    // the worker must be free by then.
    releaseStart();
    sink->SwitchView(KR_VIEW_RECOGNIZE);
  }

  // Settled: nothing of these sales is owed any more.
  void ForgetSales() {
    for (const SaleKey& key : keys) {
      const OwedSaleId id = OwedIdOf(*journal, key);
      journal->Forget(key);
      owed->Remove(id);
    }
  }

  void DailyCleanup() {
    const QDateTime now = clock->now();
    const QDateTime last = QDateTime::fromSecsSinceEpoch(doc->m_tHousekeepingDate.load());
    if (now.date() == last.date()) return;
    // The sweep competes with the learner for the sample archive: later.
    if (isRealtimeLearningRunning && isRealtimeLearningRunning()) return;
    if (cleanupRequest.Any()) {
      // The day counts as cleaned up only once a clean-up ran: another sale
      // worker of the day may still have one.
      if (cleanup == nullptr) {
        CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("no daily clean-up is wired; the day stays to be cleaned up"));
        return;
      }
      if (!cleanup->StartDailyCleanup(cleanupRequest, cleanupSettings)) {
        CKRLogManager::Write(KR_LOG_WARNING, kContext, QStringLiteral("daily clean-up busy; asked again later"));
        return;
      }
    }
    doc->m_tHousekeepingDate.store(now.toSecsSinceEpoch());
  }

  void RequestRealtimeLearning() {
    if (request.captureMode != 0 || realtimeLearning == 0) return;
    if (recognizeMode != 0 && recognizeMode != 3) return;
    const std::shared_ptr<CKRLearning> learner = doc->Learning(recognizeMode);
    if (learner && learner->IsRealtimeLearningNeeded(learningCodes) != 0) sink->StartThread(KR_THREAD_LEARNING_PLAIN);
  }

  static void Log(const QString& step) { CKRLogManager::Write(KR_LOG_DEBUG, kContext, step); }
};

}  // namespace

namespace {
std::atomic<SaleWriters*> g_saleWriters{nullptr};
}  // namespace

SaleWriters& DefaultSaleWriters() {
  static SaleWriters real;
  SaleWriters* installed = g_saleWriters.load();
  return installed != nullptr ? *installed : real;
}

void SetSaleWriters(SaleWriters* writers) { g_saleWriters.store(writers); }

SaleJournal& SharedSaleJournal() {
  static SaleJournal journal;
  return journal;
}

KRHeldTrays& SharedHeldTrays() {
  static SaleJournalHeldTrays trays(SharedSaleJournal());
  return trays;
}

void InstallSaleJournal(CKRClientDoc& doc) {
  doc.m_pHeldTrays = &SharedHeldTrays();
  doc.m_steps.FinishHeldSales = [](CKRClientDoc& document) {
    CKRSettings settings(0);
    settings = document.Settings();
    RecordingExportOwnerSink quiet;
    ExportRunServices services(&settings, &document, &quiet);
    // The link folder as the session leaves it: a command of the POS there
    // still counts for a result it read and left.
    services.app = document.m_pApp;
    FinishHeldSalesAtEnd(services);
  };
  doc.m_steps.FinishOwedSales = [](CKRClientDoc& document) {
    CKRSettings settings(0);
    settings = document.Settings();
    RecordingExportOwnerSink quiet;
    ExportRunServices services(&settings, &document, &quiet);
    services.liveSettings = &document.Settings();
    services.app = document.m_pApp;
    FinishOwedSalesAtStart(services, nullptr);
    // What this start and any start killed before its box was answered
    // have to tell; gone once it was shown.
    OwedSaleStore& store = DefaultOwedSaleStore();
    const QStringList notices = store.Notices();
    if (notices.isEmpty()) return;
    mv::messageBox().ShowMessage(notices.join(QStringLiteral("\n\n")), MB_ICONERROR);
    store.RemoveNotices();
  };
  doc.m_steps.KeepResultsThePosHandled = [](CKRClientDoc& document, const mv::LinkCommandSnapshot& commands) {
    KeepHeldResultsThePosHandled(document.Settings().GetLinkPath(), commands);
  };
}

void KeepHeldResultsThePosHandled(const QString& linkFolder, const mv::LinkCommandSnapshot& commands,
                                  SaleJournal& journal, OwedSaleStore& owed) {
  for (const std::shared_ptr<const SaleJournal::HeldSale>& held : journal.HeldSales()) {
    const SaleKey& key = held->key;
    if (SaleFamilyOf(held->linkType) != SaleFamily::OwnLink || !journal.ResultMark(key) ||
        journal.IsResultTaken(key)) {
      continue;
    }
    const std::optional<mv::LinkCommandSnapshot> before = journal.CommandsBeforeResult(key);
    if (!before || !commands.CommandWrittenSince(*before)) continue;
    const OwedSaleId id = OwedIdOf(journal, key);
    // One a take-back made void meanwhile stays void.
    if (ResultTextCustody(linkFolder, owed).KeepHandled(id)) journal.MarkResultTaken(key);
  }
}

namespace {

QString RefusalOf(SaleJournal::Holding holding) {
  switch (holding) {
    case SaleJournal::Holding::AtPos:
      return PosLinkText(KR_MSG_CORRECTION_SALE_AT_POS);
    case SaleJournal::Holding::PartAtRegister:
      return PosLinkText(KR_MSG_CORRECTION_SALE_PART_AT_REGISTER);
    case SaleJournal::Holding::Recorded:
      return PosLinkText(KR_MSG_CORRECTION_SALE_RECORDED);
    case SaleJournal::Holding::None:
      break;
  }
  return QString();
}

}  // namespace

QString HeldTrayCorrectionRefusal(const CKRClientData& doc, const SaleJournal& journal) {
  TrayIdentity tray;
  {
    std::lock_guard<std::recursive_mutex> lock(doc.m_csResultListArr);
    const int index = doc.m_nResultListIndex.load();
    if (index < 0 || index >= static_cast<int>(doc.m_ResultListArr.size())) return QString();
    const CKRResultList& current = doc.m_ResultListArr[static_cast<size_t>(index)];
    std::lock_guard<std::recursive_mutex> image(current.m_csImage);
    tray = TrayIdentity::Of(current);
  }
  return RefusalOf(journal.HoldingOfTray(tray));
}

QString HeldTrayAdditionRefusal(const CKRClientData& doc, const SaleJournal& journal) {
  std::vector<TrayIdentity> trays;
  {
    std::lock_guard<std::recursive_mutex> lock(doc.m_csResultListArr);
    const int count = std::min(doc.m_nResultListCount.load(), static_cast<int>(doc.m_ResultListArr.size()));
    for (int i = 0; i < count; ++i) {
      const CKRResultList& list = doc.m_ResultListArr[static_cast<size_t>(i)];
      std::lock_guard<std::recursive_mutex> image(list.m_csImage);
      if (!list.empty()) trays.push_back(TrayIdentity::Of(list));
    }
  }
  // The furthest recorded of them says why (the POS's sale before the
  // terminal's own files).
  SaleJournal::Holding furthest = SaleJournal::Holding::None;
  for (const TrayIdentity& tray : trays) furthest = std::max(furthest, journal.HoldingOfTray(tray));
  return RefusalOf(furthest);
}

KRExportRun::KRExportRun(const ExportRunRequest& request, ExportRunServices& services, mv::StopEventSet& stop)
    : request_(request),
      services_(services),
      stop_(stop),
      settings_(*services.settings),
      doc_(*services.doc),
      sink_(*services.sink),
      journal_(services.journal ? *services.journal : SharedSaleJournal()),
      owed_(services.owed ? *services.owed : DefaultOwedSaleStore()),
      writers_(services.writers ? *services.writers : DefaultSaleWriters()),
      share_(services.share ? *services.share : *[] {
        static PosShareLayer real;
        return &real;
      }()),
      clock_(services.clock ? *services.clock : mv::clock()),
      sleeper_(services.sleeper ? *services.sleeper : mv::sleeper()) {}

KRExportRun::~KRExportRun() {
  // A run that ended before the hand-over began (stop, quit) leaves no
  // record of a sale nobody got.
  if (owedWritten_ && !handOverBegun_) DropUnsoldSale();
}

int KRExportRun::Poll() { return stop_.poll(); }

int KRExportRun::EndWith(int poll) {
  ReleaseStart();
  return poll;
}

KRExportRun::End KRExportRun::Polled() {
  const int poll = Poll();
  if (poll != mv::kWaitTimeout) return EndWith(poll);
  return std::nullopt;
}

void KRExportRun::Log(const QString& step) const { CKRLogManager::Write(KR_LOG_DEBUG, kContext, step); }

void KRExportRun::ReleaseStart() {
  if (released_) return;
  released_ = true;
  if (services_.releaseStart) services_.releaseStart();
}

KRExportRun::End KRExportRun::ReportError(int messageId, const QString& detail) {
  if (quietFailures_) {
    // Logged only; the sale's later steps are still tried.
    LogLeftScreenStepFailed(PosLinkText(messageId) + detail);
    return std::nullopt;
  }
  errorText_ = ErrorTextOf(messageId);
  // The clerk must know that the POS has the sale: the trays are not to be
  // sold again, only finished with another press of the account button.
  const SaleJournal::Holding holding = journal_.HoldingOf(key_);
  if (holding == SaleJournal::Holding::AtPos || holding == SaleJournal::Holding::PartAtRegister) {
    const bool whole = holding == SaleJournal::Holding::AtPos;
    errorText_ += QStringLiteral("\n") + PosLinkText(whole ? KR_MSG_SALE_AT_POS : KR_MSG_SALE_PART_AT_REGISTER);
  }
  CKRLogManager::Write(KR_LOG_ERROR, kContext, errorText_ + detail);
  DropUnsoldSale();
  CancelConnection();
  UpdateDispError(errorText_);
  return Poll();
}

void KRExportRun::UpdateDispError(const QString& text) {
  CKRLogManager::Write(KR_LOG_DEBUG, kDispErrorContext, QStringLiteral("update disp error."));
  sink_.ShowMessage(text, KR_LABEL_PICTURE_ERROR);
  sink_.ShowProgress(false);
  sink_.Beep(MB_ICONERROR);
  sink_.UpdateImage();
  sleeper_.sleepMs(settings_.ERROR_MESSAGE_TIME);
  sink_.HideMessage();
  // The trays stay: a start from here on is a retry of this sale.
  ReleaseStart();
  sink_.RestoreButtons();
  // The main screen's live picture, by its own rule: in link mode a sale
  // that failed after its customer was answered leaves it off.
  if (request_.ownerKind == 0) sink_.ResumeLive();
  sink_.UpdateImage();
}

int KRExportRun::Run() {
  struct Counted {
    SaleJournal& journal;
    explicit Counted(SaleJournal& j) : journal(j) { journal.BeginRun(); }
    ~Counted() { journal.EndRun(); }
  } counted(journal_);
  if (End end = Polled()) return *end;
  start_ = clock_.now();
  stamp_ = DateTimeText(start_);
  errorText_.clear();
  sink_.RefreshTitle();
  if (End end = Polled()) return *end;

  linkMode_ = settings_.IsLinkMode();
  // The sales are copied before the folder check: the journal knows them by
  // their trays, and a sale the POS has already got needs no POS folder.
  CopySales();
  // The next customer is handed over first: a held sale whose take came
  // after its wait has its numbers and only its own steps to make, after it.
  for (Sale& sale : sales_) {
    sale.afterHandOver = sale.leftScreen && SaleFamilyOf(sale.held->linkType) == SaleFamily::OwnLink &&
                         journal_.ResultMark(sale.held->key) && !journal_.IsResultTaken(sale.held->key);
  }
  KeepHandledResultsOfHeldSales();
  std::stable_partition(sales_.begin(), sales_.end(), [](const Sale& sale) { return !sale.afterHandOver; });
  for (Sale& sale : sales_) {
    // Made void meanwhile: this run's result took its result back.
    if (sale.afterHandOver && journal_.HoldingOf(sale.held->key) == SaleJournal::Holding::None) continue;
    BeginSale(sale);
    if (End end = SellOne()) return *end;
    if (leftScreen_) {
      // Not the screen's to settle: forgotten once finished, else kept for
      // the next run.
      FinishLeftSale();
      keys_.pop_back();
      continue;
    }
    if (awaiting_) {
      // Its trays leave the screen with the others; the sale stays held
      // until the POS takes its result (a later run, the end of the session
      // or the next start finishes it).
      keys_.pop_back();
      continue;
    }
    CountLearnedSamples();
  }
  if (End end = Polled()) return *end;
  ShowFinished();
  Settle();
  return Poll();
}

int KRExportRun::FinishHeldSales() {
  endOfSession_ = true;
  start_ = clock_.now();
  stamp_ = DateTimeText(start_);
  linkMode_ = settings_.IsLinkMode();
  int unfinished = 0;
  for (std::shared_ptr<const SaleJournal::HeldSale>& held : journal_.HeldSales()) {
    Sale sale;
    sale.held = std::move(held);
    sale.leftScreen = true;
    BeginSale(sale);
    if (SellOne()) {
      LogUnfinished(QStringLiteral("the session ended first"));
      return unfinished + 1;
    }
    if (!FinishLeftSale()) ++unfinished;
  }
  return unfinished;
}

KRExportRun::End KRExportRun::SellOne() {
  // A sale whose trays left the screen hands nothing over again: the POS
  // has it, or the register has the part it took, and the rest of a serial
  // stream must not open the next customer's stream.
  const bool handOver = handsOver_ && !leftScreen_;
  Log(QStringLiteral("check folder."));
  if (handOver && !handedOver_) {
    if (End end = CheckFolder()) return end;
  }
  if (End end = Polled()) return end;
  Log(QStringLiteral("export account data."));
  if (End end = TakeNumbers()) return end;
  if (handOver) {
    // Stopped now, the POS never gets the sale, and its record goes with
    // the run.
    if (!handedOver_) {
      if (End end = Polled()) return end;
    }
    if (End end = HandOver()) return end;
  }
  if (OwesPosTake()) {
    ResultTextCustody::Fate fate = ResultTextCustody::Fate::Waiting;
    if (End end = AwaitResultTaken(fate)) return end;
    if (fate == ResultTextCustody::Fate::Waiting || fate == ResultTextCustody::Fate::Unknown) {
      awaiting_ = true;
      LogAwaitingPos(fate == ResultTextCustody::Fate::Unknown);
      return std::nullopt;
    }
    if (fate == ResultTextCustody::Fate::NeverPlaced) {
      // A sale carried over a kill before its result was put in place,
      // whose folder was out of sight at the start: the POS never got it.
      CKRLogManager::Write(KR_LOG_WARNING, kContext,
                           QStringLiteral("the result of the sale with recognition numbers %1 never reached the link "
                                          "folder: nothing of it is recorded")
                               .arg(NumbersText()));
      owed_.Remove(OwedId(), true);
      mv::fileOps().unlink(QFile::encodeName(Custody().PreparedPath()).constData());
      fate = ResultTextCustody::Fate::TakenBack;
    }
    if (fate == ResultTextCustody::Fate::TakenBack) {
      // The take-back dropped its record and logged it: nothing of it stays.
      voided_ = true;
      journal_.Forget(key_);
      return std::nullopt;
    }
    journal_.MarkResultTaken(key_);
  }
  quietFailures_ = leftScreen_;
  // A sale that hands nothing over is the terminal's own from here on.
  if (End end = EnsureOwedRecord()) return end;
  End end = FinishLocalSteps();
  quietFailures_ = false;
  return end;
}

// A sale whose trays left the screen, finished as far as it can be. Once its
// own steps are all written it is forgotten (a rest of a serial stream is
// never sent: the register took the next customer's since). A step still
// missing is logged with the numbers and tried again by the next sale run,
// or at the end of the session, which gives up on it. True when nothing is
// missing.
bool KRExportRun::FinishLeftSale() {
  if (voided_) return true;
  if (awaiting_) return false;  // kept until the POS takes its result, or the start takes it back
  if ((endOfSession_ || recovering_) && IsRegisterShareOnly()) {
    const RegisterUnits units =
        LogRegisterShare(endOfSession_ ? QStringLiteral("the session ends") : QStringLiteral("the program ended"));
    // Nobody at the counter saw it happen: the register is to be checked.
    if (recovering_) NotifyRegisterShare(units);
  }
  const QStringList missing = MissingSteps();
  if (missing.isEmpty()) {
    journal_.Forget(key_);
    owed_.Remove(OwedId());
    return true;
  }
  QString why = missing.join(QStringLiteral(", ")) + QStringLiteral(" missing");
  if (recovering_) {
    why += QStringLiteral("; tried again at the next start");
    Notify(PosLinkText(KR_MSG_OWED_STEPS_FAILED).replace(QStringLiteral("%s"), NumbersText()) + QStringLiteral("\n(") +
           missing.join(QStringLiteral(", ")) + u')');
  } else if (!endOfSession_) {
    why += QStringLiteral("; tried again with the next sale");
  } else {
    if (const std::optional<SaleJournal::SerialProgress> serial = journal_.SerialAccepted(key_);
        serial && handsOver_ && !handedOver_) {
      why += QStringLiteral(" (the register has %1 bytes of it, the rest was not sent)").arg(serial->bytes);
    }
    why += QStringLiteral("; tried again at the next start");
  }
  LogUnfinished(why);
  return false;
}

QStringList KRExportRun::MissingSteps() const {
  QStringList missing;
  auto numbersWithout = [this](SaleJournal::TrayStep step) {
    const std::vector<bool> done = journal_.TraySteps(key_, step);
    QStringList numbers;
    for (size_t i = 0; i < done.size(); ++i) {
      if (!done[i]) numbers.append(QString::number(first_ + static_cast<int>(i)));
    }
    return numbers.join(QStringLiteral(" "));
  };
  struct {
    bool asked;
    SaleJournal::TrayStep step;
    const char* name;
  } const steps[] = {
      {handsOver_, SaleJournal::TrayStep::Statistics, "statistics"},
      {!trainingMode_, SaleJournal::TrayStep::Results, "results"},
      {makeSamples_, SaleJournal::TrayStep::Samples, "samples"},
  };
  for (const auto& s : steps) {
    if (!s.asked) continue;
    const QString numbers = numbersWithout(s.step);
    if (!numbers.isEmpty()) missing.append(QStringLiteral("%1 of %2").arg(QLatin1String(s.name), numbers));
  }
  return missing;
}

void KRExportRun::LogUnfinished(const QString& why) const {
  CKRLogManager::Write(KR_LOG_ERROR, kContext,
                       QStringLiteral("the sale with recognition numbers %1 (%2) is left unfinished: %3")
                           .arg(NumbersText(), WhyFinishedFromCopy(), why));
}

// Statistics, stored results and learning samples, each under its tray's
// number.
KRExportRun::End KRExportRun::FinishLocalSteps() {
  if (handsOver_) {
    if (End end = WriteStatistics()) return end;
  }
  if (End end = StoreResults()) return end;
  if (End end = Polled()) return end;
  GatherLearningCodes();
  if (End end = Polled()) return end;
  if (End end = MakeSamples()) return end;
  return Polled();
}

// The held sales first, each as it was recorded (those whose trays all left
// the screen before those still on it); then the screen's other trays as a
// new sale. Run sells those still waiting for the POS's take last.
void KRExportRun::CopySales() {
  sales_.clear();
  Sale rest;
  std::vector<TrayIdentity> aside;
  {
    // The trays on the screen and those set aside, at one moment.
    std::lock_guard<std::recursive_mutex> lock(doc_.m_csResultListArr);
    doc_.GetResultListArr(rest.trays);
    doc_.VisitTraysAside([&](const CKRResultList& tray) { aside.push_back(TrayIdentity::Of(tray)); });
  }
  std::vector<Sale> onScreen;
  for (std::shared_ptr<const SaleJournal::HeldSale>& held : journal_.HeldSales()) {
    // Its trays wait aside while the clerk is in the maintenance menu: they
    // have not left the screen, and the sale is finished when they are back
    // (the menu's own captures sell nothing of it).
    const auto parked = [&](const TrayIdentity& tray) { return held->key.HasTray(tray); };
    if (std::any_of(aside.begin(), aside.end(), parked)) continue;
    // The held sale is sold from its copy: its trays leave the new sale.
    auto itsOwn = [&](const CKRResultList& tray) { return held->key.HasTray(TrayIdentity::Of(tray)); };
    const auto itsTrays = std::remove_if(rest.trays.begin(), rest.trays.end(), itsOwn);
    Sale sale;
    sale.leftScreen = itsTrays == rest.trays.end();
    rest.trays.erase(itsTrays, rest.trays.end());
    sale.held = std::move(held);
    (sale.leftScreen ? sales_ : onScreen).push_back(std::move(sale));
  }
  for (Sale& sale : onScreen) sales_.push_back(std::move(sale));
  if (!sales_.empty() && rest.trays.empty()) return;
  rest.master = CopyItemMasterForSale(doc_);
  sales_.push_back(std::move(rest));
}

void KRExportRun::BeginSale(Sale& sale) {
  leftScreen_ = sale.leftScreen;
  if (sale.held) {
    trays_ = SharedCopies(sale.held->trays);
    master_ = sale.held->master;
    key_ = sale.held->key;
    handsOver_ = sale.held->handsOver;
    captureMode_ = sale.held->captureMode;
    trainingMode_ = sale.held->trainingMode;
    makeSamples_ = sale.held->makeSamples;
    linkType_ = sale.held->linkType;
  } else {
    trays_ = std::move(sale.trays);
    master_ = std::move(sale.master);
    key_ = SaleKey::Of(trays_, master_);
    handsOver_ = request_.captureMode == 0 && !request_.learningMode;
    captureMode_ = request_.captureMode;
    trainingMode_ = request_.trainingMode;
    makeSamples_ = settings_.MAKE_MASTER_DATA != 0;
    linkType_ = settings_.GetLinkType();
    LogAbandoned(journal_.AbandonChanged(key_));
  }
  family_ = SaleFamilyOf(linkType_);
  keys_.push_back(key_);
  const SaleJournal::Holding holding = journal_.HoldingOf(key_);
  held_ = holding != SaleJournal::Holding::None;
  triedBefore_ = held_;
  heldAtPos_ = holding == SaleJournal::Holding::AtPos || holding == SaleJournal::Holding::PartAtRegister;
  handedOver_ = journal_.IsHandedOver(key_);
  first_ = -1;
  prepared_ = PreparedRecord();
  prepareFailure_.reset();
  saleStamp_ = journal_.SaleStamp(key_);
  owedWritten_ = false;
  handOverBegun_ = false;
  owedFailure_.reset();
  resultMark_.reset();
  recordedMark_.reset();
  awaiting_ = false;
  voided_ = false;
  answered_ = mv::LinkCommandSnapshot();
  beforeResult_.reset();
  if (leftScreen_) {
    CKRLogManager::Write(KR_LOG_WARNING, kContext,
                         QStringLiteral("the sale with recognition numbers %1 is finished as it was recorded (%2)")
                             .arg(NumbersText(), WhyFinishedFromCopy()));
  }
}

QString KRExportRun::WhyFinishedFromCopy() const {
  if (recovering_) return QStringLiteral("the program ended before it was finished");
  return endOfSession_ ? QStringLiteral("the session ends") : QStringLiteral("its trays left the screen");
}

void KRExportRun::NoteRecorded(bool atPos) {
  if (held_ && (heldAtPos_ || !atPos)) return;
  auto sale = std::make_shared<SaleJournal::HeldSale>();
  sale->key = key_;
  sale->trays = SharedCopies(trays_);
  sale->master = master_;
  sale->handsOver = handsOver_;
  sale->captureMode = captureMode_;
  sale->trainingMode = trainingMode_;
  sale->makeSamples = makeSamples_;
  sale->linkType = linkType_;
  journal_.Hold(std::move(sale), atPos);
  held_ = true;
  heldAtPos_ = heldAtPos_ || atPos;
}

QString KRExportRun::NumbersText() const {
  const int first = journal_.FirstNumber(key_);
  if (first < 0) return QStringLiteral("none");
  return QStringLiteral("%1-%2").arg(first).arg(first + static_cast<int>(trays_.size()) - 1);
}

// A step of a sale whose trays left the screen failed: the staff are told
// which numbers miss it; the screen's trays are sold all the same.
void KRExportRun::LogLeftScreenStepFailed(const QString& error) {
  CKRLogManager::Write(KR_LOG_ERROR, kContext,
                       QStringLiteral("the sale with recognition numbers %1 (%2) could not be finished: %3")
                           .arg(NumbersText(), WhyFinishedFromCopy(), error));
}

// The clerk changed the trays after a failed attempt that recorded nothing
// (a held sale is never abandoned): the changed trays are a new sale, and the
// staff are told in the log which numbers the attempt left unused.
void KRExportRun::LogAbandoned(const std::vector<SaleJournal::Abandoned>& abandoned) {
  for (const SaleJournal::Abandoned& a : abandoned) {
    QString numbers = a.firstNumber < 0 ? QStringLiteral("none")
                                        : QStringLiteral("%1-%2").arg(a.firstNumber).arg(a.firstNumber + a.trays - 1);
    QString text = QStringLiteral("the trays changed after a failed attempt; they are sold anew and the attempt "
                                  "with recognition numbers %1 is abandoned")
                       .arg(numbers);
    if (a.serialBytes > 0) text += QStringLiteral(" (the register had received %1 bytes of it)").arg(a.serialBytes);
    CKRLogManager::Write(a.serialBytes > 0 ? KR_LOG_ERROR : KR_LOG_WARNING, kContext, text);
    owed_.Remove(OwedSaleId::Of(a.stamp, a.firstNumber), true);
  }
}

void KRExportRun::ForgetVoidedSales(const std::vector<OwedSaleId>& voided) {
  for (const std::shared_ptr<const SaleJournal::HeldSale>& held : journal_.HeldSales()) {
    const OwedSaleId id = OwedIdOf(journal_, held->key);
    if (std::find(voided.begin(), voided.end(), id) != voided.end()) journal_.Forget(held->key);
  }
}

bool KRExportRun::OwesPosTake() const {
  return family_ == SaleFamily::OwnLink && handsOver_ && journal_.ResultMark(key_).has_value() &&
         !journal_.IsResultTaken(key_);
}

ResultTextCustody KRExportRun::Custody() { return ResultTextCustody(settings_.GetLinkPath(), owed_, TargetFolder()); }

KRExportRun::End KRExportRun::AwaitResultTaken(ResultTextCustody::Fate& fate) {
  ResultTextCustody custody = Custody();
  const ResultTextMark mark = *journal_.ResultMark(key_);
  // A folder out of sight (one poll of a share that went away a moment) is
  // waited out as a result still there.
  auto undecided = [&fate] {
    return fate == ResultTextCustody::Fate::Waiting || fate == ResultTextCustody::Fate::Unknown;
  };
  auto look = [&] {
    fate = custody.FateOf(OwedId(), mark);
    if (undecided() && PosHandledResult(key_, leftScreen_)) fate = KeepHandled(custody, OwedId());
  };
  look();
  // Only the sale the clerk has just settled waits: it is its own hand-over
  // the POS is about to take.
  if (!undecided() || leftScreen_ || endOfSession_ || recovering_ || !linkMode_) return std::nullopt;
  Log(QStringLiteral("wait for the POS to take the result."));
  // The screen says what the terminal waits for: its trays and buttons are
  // gone, and taps do nothing until the sale is settled. A link folder out of
  // sight is said as such: the clerk can do something about it.
  int shown = 0;
  auto show = [&] {
    const int message =
        fate == ResultTextCustody::Fate::Unknown ? KR_MSG_AWAITING_LINK_FOLDER : KR_MSG_AWAITING_POS;
    if (message == shown) return;
    shown = message;
    sink_.ShowMessage(PosLinkText(message), KR_LABEL_PICTURE_NONE);
  };
  show();
  struct Hide {
    ExportOwnerSink& sink;
    ~Hide() { sink.HideMessage(); }
  } hide{sink_};
  // On the steady clock: a wall clock set back must not hold the sale, and
  // every POS command behind it, for as long as it was set back.
  const mv::SteadyClock& steady = mv::steadyClock();
  qint64 until = steady.nowMs() + kPosTakeWaitMs;
  bool movedOn = false;
  while (undecided() && steady.nowMs() < until) {
    if (!movedOn && PosMovedOn()) {
      movedOn = true;
      until = std::min(until, steady.nowMs() + kPosMovedOnWaitMs);
    }
    if (End end = Polled()) return end;
    sleeper_.sleepMs(kPosTakePollMs);
    look();
    if (undecided()) show();
  }
  return std::nullopt;
}

bool KRExportRun::PosHandledResult(const SaleKey& key, bool laterRun) const {
  const std::optional<mv::LinkCommandSnapshot> before = journal_.CommandsBeforeResult(key);
  if (!before || services_.app == nullptr) return false;
  // The run's own command is the one it was started for: of a later run it
  // came after the held sale's result (the handlers may have removed its
  // file since); of the sale's own run, it is one the sale answers.
  return (laterRun && request_.served.CommandWrittenSince(*before)) ||
         services_.app->LinkCommandFilesNow().CommandWrittenSince(*before);
}

ResultTextCustody::Fate KRExportRun::KeepHandled(ResultTextCustody& custody, const OwedSaleId& id) {
  return custody.KeepHandled(id) ? ResultTextCustody::Fate::Taken : ResultTextCustody::Fate::TakenBack;
}

void KRExportRun::KeepHandledResultsOfHeldSales() {
  for (const Sale& sale : sales_) {
    if (!sale.leftScreen || SaleFamilyOf(sale.held->linkType) != SaleFamily::OwnLink) continue;
    const SaleKey& key = sale.held->key;
    if (!journal_.ResultMark(key) || journal_.IsResultTaken(key) || !PosHandledResult(key, true)) continue;
    // One made void meanwhile is found so by its own turn.
    if (Custody().KeepHandled(OwedIdOf(journal_, key))) journal_.MarkResultTaken(key);
  }
}

bool KRExportRun::PosMovedOn() const {
  if (services_.app == nullptr) return false;
  const mv::LinkCommandSnapshot now = services_.app->LinkCommandFilesNow();
  // Another folder at the path says nothing of the POS.
  if (!now.Folder() || !answered_.Folder() || !now.Folder()->SameFolder(*answered_.Folder())) return false;
  for (int i = 0; i < mv::kLinkCommandFileCount; ++i) {
    const int mask = mv::LinkCommandFiles()[i].mask;
    if (now.Seen(mask) && !mv::SameState(now.Seen(mask), answered_.Seen(mask))) return true;
  }
  return false;
}

void KRExportRun::LogAwaitingPos(bool outOfSight) const {
  QString then;
  if (recovering_) {
    then = QStringLiteral("the sale stays owed until it does");
  } else if (endOfSession_) {
    then = QStringLiteral("the sale stays owed until the POS takes it or writes its next command");
  } else {
    then = QStringLiteral("the sale's own files are written once it has");
  }
  if (outOfSight) {
    CKRLogManager::Write(KR_LOG_WARNING, kContext,
                         QStringLiteral("the link folder cannot be looked into (not there, or another folder at its "
                                        "path): whether the POS took the result of the sale with recognition numbers "
                                        "%1 is not known; nothing of it is recorded or voided until it can be; %2")
                             .arg(NumbersText(), then));
    // Not only in the log: the clerk sees which sale waits, and why.
    if (!recovering_ && !endOfSession_) {
      sink_.ShowMessageFor(PosLinkText(KR_MSG_HELD_FOLDER_UNKNOWN).replace(QStringLiteral("%s"), NumbersText()),
                           KR_LABEL_PICTURE_ERROR, settings_.ERROR_MESSAGE_TIME);
    }
    return;
  }
  CKRLogManager::Write(KR_LOG_INFO, kContext,
                       QStringLiteral("the POS has not taken the result of the sale with recognition numbers %1 yet; %2")
                           .arg(NumbersText(), then));
}

void KRExportRun::Notify(const QString& text) {
  // On disk before the record it speaks of goes: a kill of this start (its
  // box still open, say) must not lose it.
  QString error;
  if (!owed_.AppendNotice(text, &error)) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("a notice for the technician could not be kept: ") + error);
  }
  if (notices_ != nullptr) notices_->append(text);
}

KRExportRun::End KRExportRun::CheckFolder() {
  if (IsAccountFolderFamily(family_)) {
    if (!AccountFamilyTakesPart(linkType_, settings_.GetAccountPath())) return std::nullopt;
    return CheckAccountFolder();
  }
  if (IsLinkFolderFamily(family_)) return CheckLinkFolder();
  return std::nullopt;
}

KRExportRun::End KRExportRun::ConnectFolder(const QString& folder, const QString& user, const QString& password,
                                            int failureMessage) {
  if (user.isEmpty() || password.isEmpty()) return std::nullopt;
  QString error;
  if (!share_.Connect(folder, user, password, error)) {
    QString detail;
    if (!error.isEmpty()) detail += QStringLiteral("\n") + error;
    return ReportError(failureMessage, detail + QStringLiteral("\nPath : ") + folder);
  }
  connected_ = folder;
  return std::nullopt;
}

KRExportRun::End KRExportRun::CheckAccountFolder() {
  const QString folder = settings_.GetAccountPath();
  if (End end = ConnectFolder(folder, settings_.GetAccountUser(), settings_.GetAccountPassword(),
                              KR_MSG_ACCOUNT_FOLDER_CONNECT_FAILED)) {
    return end;
  }
  if (!share_.FolderExists(folder)) return ReportError(KR_MSG_ACCOUNT_FOLDER_MISSING, QStringLiteral("\nPath : ") + folder);
  if (settings_.IS_CHECK_PREV_ACCOUNT != 0 && share_.HasFiles(folder, QStringLiteral("TM01*.TXT"))) {
    return ReportError(KR_MSG_PREVIOUS_SALE_LEFT, QString());
  }
  return std::nullopt;
}

KRExportRun::End KRExportRun::CheckLinkFolder() {
  const QString folder = settings_.GetLinkPath();
  if (folder.isEmpty()) return ReportError(KR_MSG_LINK_FOLDER_NOT_SET, QString());
  if (End end = ConnectFolder(folder, settings_.GetLinkUser(), settings_.GetLinkPassword(),
                              KR_MSG_LINK_FOLDER_CONNECT_FAILED)) {
    return end;
  }
  if (TargetFolder()) {
    // The customer's own folder, not whatever is at the path now.
    bool back = false;
    if (End end = AwaitLinkFolder(&back)) return end;
    if (!back) return ReportError(KR_MSG_LINK_FOLDER_AWAY, QStringLiteral("\nPath : ") + folder);
    return std::nullopt;
  }
  if (!share_.FolderExists(folder)) return ReportError(KR_MSG_LINK_FOLDER_MISSING, QStringLiteral("\nPath : ") + folder);
  return std::nullopt;
}

void KRExportRun::CancelConnection() {
  if (connected_.isEmpty()) return;
  QString error;
  if (!share_.Cancel(connected_, error)) CKRLogManager::Write(KR_LOG_ERROR, kContext, error);
  connected_.clear();
}

bool KRExportRun::MakeRecord(SaleRecordFile& record, PosFailure* failure) const {
  record = SaleRecordFile{};
  switch (family_) {
    case SaleFamily::Serial:
      return true;
    case SaleFamily::Tec:
    case SaleFamily::AccountRecords: {
      if (!AccountFamilyTakesPart(linkType_, settings_.GetAccountPath())) return true;
      const QString context = family_ == SaleFamily::Tec ? QStringLiteral("CKRClientDoc::ExportAccountDataTec")
                                                         : QStringLiteral("CKRClientDoc::ExportAccountDataStandard");
      return MakeTm01Record(trays_, KR_RECORD_ENCODING_ANSI, master_, MakeTm01FilePath(settings_.GetAccountPath(), first_),
                            settings_.DECIMAL_PLACES, context, record, failure);
    }
    case SaleFamily::LinkFolderRecords:
      return MakeTm01Record(trays_, KR_RECORD_ENCODING_ANSI, master_, MakeTm01FilePath(settings_.GetLinkPath(), first_),
                            settings_.DECIMAL_PLACES, QStringLiteral("CKRClientDoc::ExportAccountDataStandard"), record,
                            failure);
    case SaleFamily::Teraoka:
      record = MakeTeraokaRecord(trays_, master_,
                                 MakeRcvPluFilePath(settings_.GetLinkPath(), MakeRcvPluStamp(start_)));
      return true;
    case SaleFamily::OwnLink:
      record = MakeResultTextRecord(trays_, master_, settings_.GetLinkPath());
      return true;
  }
  return true;
}

KRExportRun::End KRExportRun::TakeNumbers() {
  first_ = recovering_ ? recovered_.firstNumber : journal_.FirstNumber(key_);
  if (first_ >= 0) {
    // A retry keeps the numbers it took, and the date they were taken on.
    if (saleStamp_.isEmpty()) saleStamp_ = stamp_;
    return std::nullopt;
  }
  if (recovering_ || leftScreen_ || endOfSession_) {
    // Finished as it was recorded, under the numbers it took: never under
    // new ones.
    LogLeftScreenStepFailed(QStringLiteral("its recognition numbers are not known"));
    return EndWith(Poll());
  }
  saleStamp_ = stamp_;
  // The record is written and synced under its temporary name while the
  // numbers are saved, and so is what the sale will owe the terminal; the
  // record is put in place only once both are durable.
  const bool prepare = handsOver_ && !handedOver_;
  auto alongside = [this, prepare](int first) {
    first_ = first;
    // An own-link result is prepared only in the folder it is for: while
    // another is at the path, it is prepared once its folder is back.
    if (prepare && (family_ != SaleFamily::OwnLink || Custody().FolderIsThere())) {
      SaleRecordFile record;
      PosFailure failure;
      if (!MakeRecord(record, &failure) ||
          (!record.path.isEmpty() && !writers_.PrepareRecord(record, prepared_, &failure))) {
        prepareFailure_ = failure;
        return;
      }
      if (family_ == SaleFamily::OwnLink && prepared_.Pending()) {
        resultMark_ = ResultTextMark::Of(prepared_.LocalTempPath());
      }
    }
    QString error;
    if (WriteOwedRecord(&error)) {
      owedWritten_ = true;
    } else {
      owedFailure_ = error;
    }
  };
  int first = 0;
  const int count = static_cast<int>(trays_.size());
  if (!writers_.TakeNumbers(settings_, count, &first, alongside)) {
    // The numbers are not taken: nothing of the sale may stay.
    if (owedWritten_) DropUnsoldSale();
    first_ = -1;
    return ReportError(handsOver_ ? KR_MSG_ACCOUNT_FILE_FAILED : KR_MSG_RESULT_FAILED,
                       QStringLiteral("\nthe recognition numbers could not be saved"));
  }
  first_ = first;
  journal_.RecordNumbers(key_, first_, saleStamp_);
  if (CKRSettings* live = services_.liveSettings) {
    const int last = first_ + count - 1;
    sink_.RunOnUiThread([live, last] { live->LAST_RECOG_NO = std::max(live->LAST_RECOG_NO, last); });
  }
  return std::nullopt;
}

bool KRExportRun::WriteOwedRecord(QString* error) {
  OwedSaleInfo sale;
  sale.firstNumber = first_;
  sale.terminalCode = settings_.TERMINAL_CODE;
  sale.runStamp = saleStamp_;
  sale.samplesDateTime = saleStamp_;
  sale.handsOver = handsOver_;
  sale.captureMode = captureMode_;
  sale.trainingMode = trainingMode_;
  sale.makeSamples = makeSamples_;
  sale.linkType = linkType_;
  sale.handedOver = handedOver_;
  if (prepared_.Pending()) {
    sale.recordPath = prepared_.LocalPath();
    sale.recordTemp = prepared_.LocalTempPath();
  }
  sale.resultMark = resultMark_;
  if (!owed_.Write(sale, trays_, master_, error)) return false;
  recordedMark_ = resultMark_;
  return true;
}

OwedSaleId KRExportRun::OwedId() const {
  if (recovering_) return recovered_;
  // A sale carried over from before the start keeps its record's name.
  if (const std::optional<OwedSaleId> carried = journal_.OwedIdOf(key_)) return *carried;
  return OwedSaleId::Of(saleStamp_, first_);
}

KRExportRun::End KRExportRun::EnsureOwedRecord() {
  if (owedFailure_) {
    const QString error = *owedFailure_;
    owedFailure_.reset();
    return ReportError(handsOver_ ? KR_MSG_CHECKOUT_FILE_FAILED : KR_MSG_RESULT_FAILED,
                       QStringLiteral("\nwhat the sale owes the terminal could not be saved: ") + error);
  }
  // A record of an earlier attempt is written again when this attempt's
  // result is another file: the start must know the one the POS may take.
  if (first_ < 0 || (owed_.Exists(OwedId()) && recordedMark_ == resultMark_)) return std::nullopt;
  QString error;
  if (WriteOwedRecord(&error)) {
    owedWritten_ = true;
    return std::nullopt;
  }
  return ReportError(handsOver_ ? KR_MSG_CHECKOUT_FILE_FAILED : KR_MSG_RESULT_FAILED,
                     QStringLiteral("\nwhat the sale owes the terminal could not be saved: ") + error);
}

void KRExportRun::DropUnsoldSale() {
  // Its record goes (durably) before the prepared record file does: a
  // record whose file is gone reads as a sale the POS took.
  if (first_ >= 0 && !handedOver_ && journal_.HoldingOf(key_) == SaleJournal::Holding::None) {
    owed_.Remove(OwedId(), true);
    owedWritten_ = false;
  }
  prepared_ = PreparedRecord();
}

KRExportRun::End KRExportRun::HandOver() {
  if (handedOver_) return std::nullopt;  // the POS has this sale already
  // The command files as they are before the POS can have the sale: what
  // it writes once it has is its next command.
  const bool linkFolder = IsLinkFolderFamily(family_) && services_.app != nullptr;
  answered_ = linkFolder ? services_.app->LinkCommandFilesNow() : mv::LinkCommandSnapshot{};
  End end = family_ == SaleFamily::Serial ? SendSerial() : PutRecordInPlace();
  if (end) return end;
  journal_.MarkHandedOver(key_);
  if (IsLinkFolderFamily(family_)) {
    HandBackLinkPicture();
    CancelConnection();
    // Only the start.txt this sale answers, the one served for its
    // customer, whatever landed in it before the sale went (its text written
    // after it was served); written again after the sale went, or made anew,
    // it is the POS's next command, left for its own message.
    if (linkFolder) {
      mv::LinkCommandSnapshot consumed = request_.served;
      const std::optional<mv::LinkFileIdentity> served = request_.served.Seen(KR_LINK_FILE_START);
      const std::optional<mv::LinkFileIdentity> then = (beforeResult_ ? *beforeResult_ : answered_).Seen(KR_LINK_FILE_START);
      if (served && then && then->SameFile(*served)) consumed = consumed.WithFile(KR_LINK_FILE_START, then);
      services_.app->StartLinkPos(false, true, KR_LINK_FILE_START, &consumed);
    }
  } else {
    CancelConnection();
  }
  return std::nullopt;
}

KRExportRun::End KRExportRun::SendSerial() {
  if (End end = EnsureOwedRecord()) return end;
  handOverBegun_ = true;
  SerialLineSettings line = SerialLineSettings::FromSettings(settings_);
  // The register took part of the held sale: the rest of that very stream,
  // through the port as it is set up now.
  qint64 accepted = 0;
  if (const std::optional<SaleJournal::SerialProgress> began = journal_.SerialAccepted(key_)) {
    line = line.WithUnitsOf(began->line);
    accepted = began->bytes;
  }
  // What the register has is saved as the stream goes, before anything
  // else: the statistics hold what it took, after a kill too, and a sale
  // killed before its first byte left leaves nothing to check.
  auto keepShare = [this, &line](qint64 bytes, bool whole, qint64 sending) {
    QString error;
    if (!owed_.WriteSerial(OwedId(), OwedSerial{line, bytes, whole, sending}, &error)) {
      CKRLogManager::Write(KR_LOG_ERROR, kContext,
                           QStringLiteral("what the register took of the sale with recognition numbers %1 (%2 bytes) "
                                          "could not be saved: %3")
                               .arg(NumbersText())
                               .arg(bytes)
                               .arg(error));
    }
  };
  SerialSendOptions options;
  options.acceptedBytes = &accepted;
  options.sleeper = &sleeper_;
  options.onProgress = [&keepShare](qint64 bytes, qint64 sending) { keepShare(bytes, false, sending); };
  PosFailure failure;
  const bool sent = writers_.SendSerial(trays_, master_, line, &failure, options);
  journal_.SetSerialAccepted(key_, line, accepted);
  if (accepted > 0) NoteRecorded(true);
  if (accepted > 0 || sent) keepShare(accepted, sent, 0);
  if (!sent) return ReportError(failure.messageId ? failure.messageId : KR_MSG_ACCOUNT_FILE_FAILED, failure.detail);
  return std::nullopt;
}

KRExportRun::End KRExportRun::PutRecordInPlace() {
  if (family_ == SaleFamily::OwnLink) return PutResultInPlace();
  PosFailure failure;
  if (!prepareFailure_ && !prepared_.Pending()) {
    SaleRecordFile record;
    if (!MakeRecord(record, &failure)) prepareFailure_ = failure;
    else if (record.path.isEmpty()) return std::nullopt;  // an account family that takes no part
    else if (!writers_.PrepareRecord(record, prepared_, &failure)) prepareFailure_ = failure;
  }
  if (End end = ReportPrepareFailure()) return end;
  if (!prepared_.Pending()) return std::nullopt;  // nothing to hand over
  if (End end = EnsureOwedRecord()) return end;
  handOverBegun_ = true;
  if (!writers_.CommitRecord(prepared_, &failure)) {
    return ReportError(failure.messageId ? failure.messageId : KR_MSG_ACCOUNT_FILE_FAILED, failure.detail);
  }
  NoteRecorded(true);
  return std::nullopt;
}

KRExportRun::End KRExportRun::ReportPrepareFailure() {
  if (!prepareFailure_) return std::nullopt;
  const PosFailure f = *prepareFailure_;
  prepareFailure_.reset();
  return ReportError(f.messageId ? f.messageId : KR_MSG_ACCOUNT_FILE_FAILED, f.detail);
}

KRExportRun::End KRExportRun::PutResultInPlace() {
  PosFailure failure;
  const auto commit = [this, &failure] {
    // The POS's commands the moment before it can have the result, in the
    // folder it goes to: one written since is its answer to it. Durable
    // like the record: after a power cut the start must still know it.
    if (services_.app != nullptr) {
      beforeResult_ = services_.app->LinkCommandFilesNow();
      QString error;
      if (!owed_.KeepCommandsBeforeResult(OwedId(), *beforeResult_, &error)) {
        CKRLogManager::Write(KR_LOG_ERROR, kContext,
                             QStringLiteral("the command files before the result of the sale with recognition numbers "
                                            "%1 could not be kept: %2")
                                 .arg(NumbersText(), error));
      }
    }
    return writers_.CommitRecord(prepared_, &failure);
  };
  // The folder can go between the look and the commit; a few rounds are
  // plenty, and an endless one must not hold the POS's commands.
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    if (End end = ReportPrepareFailure()) return end;
    if (!PreparedInTarget()) {
      bool back = false;
      if (End end = AwaitLinkFolder(&back)) return end;
      if (!back) return ReportError(KR_MSG_LINK_FOLDER_AWAY, QStringLiteral("\nPath : ") + settings_.GetLinkPath());
      if (!PrepareResultInTarget(&failure)) prepareFailure_ = failure;
      continue;
    }
    if (End end = EnsureOwedRecord()) return end;
    handOverBegun_ = true;
    bool away = false;
    // A result the POS has not taken is taken back before this one
    // replaces it.
    std::vector<OwedSaleId> voided;
    const bool committed =
        Custody().PutInPlace(prepared_.LocalTempPath(), *resultMark_, commit, &voided, &away);
    ForgetVoidedSales(voided);
    if (away) {
      // Nothing went anywhere: waited for again.
      handOverBegun_ = false;
      continue;
    }
    if (!committed) {
      return ReportError(failure.messageId ? failure.messageId : KR_MSG_ACCOUNT_FILE_FAILED, failure.detail);
    }
    journal_.SetResultMark(key_, *resultMark_, beforeResult_);
    NoteRecorded(true);
    return std::nullopt;
  }
  return ReportError(KR_MSG_LINK_FOLDER_AWAY, QStringLiteral("\nPath : ") + settings_.GetLinkPath());
}

std::optional<mv::FolderIdentity> KRExportRun::TargetFolder() const {
  if (family_ != SaleFamily::OwnLink) return std::nullopt;
  for (const int mask : {KR_LINK_FILE_START, KR_LINK_FILE_CAPTURE}) {
    const std::optional<mv::LinkFileIdentity> served = request_.served.Seen(mask);
    if (served && served->folder) return served->folder;
  }
  return std::nullopt;
}

bool KRExportRun::PreparedInTarget() {
  if (!prepared_.Pending() || !resultMark_) return false;
  // Where the prepared file lies now: in the target folder, or prepared
  // while another folder was at the path.
  return Custody().FolderIsThere() && ResultTextMark::Of(prepared_.LocalTempPath()) == resultMark_;
}

bool KRExportRun::PrepareResultInTarget(PosFailure* failure) {
  // One prepared in another folder stays there: removing it by its path
  // would reach into the folder now at the path.
  prepared_.Release();
  resultMark_.reset();
  SaleRecordFile record;
  if (!MakeRecord(record, failure) || !writers_.PrepareRecord(record, prepared_, failure)) return false;
  resultMark_ = ResultTextMark::Of(prepared_.LocalTempPath());
  return resultMark_.has_value();
}

KRExportRun::End KRExportRun::AwaitLinkFolder(bool* back) {
  ResultTextCustody custody = Custody();
  *back = custody.FolderIsThere();
  if (*back) return std::nullopt;
  const QString sale = first_ < 0 ? QStringLiteral("the customer's sale")
                                  : QStringLiteral("the sale with recognition numbers %1").arg(NumbersText());
  CKRLogManager::Write(KR_LOG_WARNING, kContext,
                       QStringLiteral("the link folder the customer's command came from is not at its path (not "
                                      "mounted, or another folder there): the result of %1 waits for it. Path : %2")
                           .arg(sale, settings_.GetLinkPath()));
  sink_.ShowMessage(PosLinkText(KR_MSG_AWAITING_LINK_FOLDER), KR_LABEL_PICTURE_NONE);
  struct Hide {
    ExportOwnerSink& sink;
    ~Hide() { sink.HideMessage(); }
  } hide{sink_};
  // Counted in pauses, not read off a clock: a clock set back must not
  // hold the sale.
  for (int waited = 0; !*back && waited < kLinkFolderWaitMs; waited += kLinkFolderPollMs) {
    if (End end = Polled()) return end;
    sleeper_.sleepMs(kLinkFolderPollMs);
    *back = custody.FolderIsThere();
  }
  CKRLogManager::Write(*back ? KR_LOG_INFO : KR_LOG_ERROR, kContext,
                       *back ? QStringLiteral("the link folder is back: the result goes into it")
                             : QStringLiteral("the link folder did not come back within %1 s; the sale is kept for "
                                              "another press")
                                   .arg(kLinkFolderWaitMs / 1000));
  return std::nullopt;
}

void KRExportRun::HandBackLinkPicture() {
  if (services_.app == nullptr) return;
  const QString named = services_.app->GetLinkStartFile();
  if (named.isEmpty()) return;
  QString picture;
  {
    CKRResultList& current = doc_.GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> lock(current.m_csImage);
    picture = current.GetTrayPictureFile();
  }
  // A failed copy is logged (40260) and the sale goes on.
  if (!picture.isEmpty()) writers_.CopyLinkPicture(picture, named, settings_.GetLinkPath());
}

KRExportRun::End KRExportRun::WriteStatistics() {
  std::vector<bool> written = journal_.TraySteps(key_, SaleJournal::TrayStep::Statistics);
  CheckoutDataParams params;
  params.terminalCode = settings_.TERMINAL_CODE;
  params.firstNumber = first_;
  params.today = SaleDate();
  PosFailure failure;
  // A serial sale the register took only part of is counted as the part it
  // took: the rest is never sent.
  const std::vector<CKRResultList> share = IsRegisterShareOnly() ? RegisterShare(written) : std::vector<CKRResultList>();
  const SaleTrays sold = share.empty() ? SaleTrays(trays_) : SaleTrays(share);
  const bool ok = writers_.WriteCheckoutData(sold, master_, params, &failure, &written);
  journal_.SetTraySteps(key_, SaleJournal::TrayStep::Statistics, written);
  if (std::find(written.begin(), written.end(), true) != written.end()) NoteRecorded(false);
  if (!ok) return ReportError(KR_MSG_CHECKOUT_FILE_FAILED, failure.detail);
  return std::nullopt;
}

KRExportRun::End KRExportRun::StoreResults() {
  Log(QStringLiteral("export resultlist."));
  if (trainingMode_) return std::nullopt;
  std::vector<bool> stored = journal_.TraySteps(key_, SaleJournal::TrayStep::Results);
  const int recordKind = captureMode_ != 0 ? 1 : 0;
  for (size_t i = 0; i < trays_.size(); ++i) {
    if (stored[i]) continue;
    const int number = first_ + static_cast<int>(i);
    const bool saved = recovering_ ? writers_.SaveMissingTrayResults(trays_[i], settings_, number, recordKind, saleStamp_)
                                   : writers_.SaveTrayResults(trays_[i], settings_, number, recordKind, saleStamp_);
    if (!saved) {
      return ReportError(KR_MSG_RESULT_FAILED, QStringLiteral("\nrecognition number %1").arg(first_ + static_cast<int>(i)));
    }
    stored[i] = true;
    journal_.SetTraySteps(key_, SaleJournal::TrayStep::Results, stored);
    NoteRecorded(false);
  }
  return std::nullopt;
}

void KRExportRun::GatherLearningCodes() {
  if (captureMode_ != 0 || trainingMode_) return;
  Log(QStringLiteral("get learning item code."));
  ForEachSoldItem(trays_, master_, [this](const CKRItem& item) { learningCodes_.append(item.GetItemCode()); });
}

KRExportRun::End KRExportRun::MakeSamples() {
  if (!makeSamples_) return std::nullopt;
  Log(QStringLiteral("export resultlist for master."));
  if (!linkMode_) {
    sink_.ShowMessage(PosLinkText(KR_MSG_PLEASE_WAIT), KR_LABEL_PICTURE_NONE);
    sink_.ShowProgress(true);
    sink_.UpdateImage();
  }
  std::vector<bool> made = journal_.TraySteps(key_, SaleJournal::TrayStep::Samples);
  int incomplete = -1;  // the number of the tray whose samples could not all be stored
  for (size_t i = 0; i < trays_.size(); ++i) {
    if (made[i]) continue;
    const int number = first_ + static_cast<int>(i);
    // An earlier try may have stored part of the tray's samples before it
    // was stopped (the session ended while it wrote them) or refused.
    const RecogSamplesOutcome outcome =
        recovering_ || triedBefore_
            ? writers_.MakeMissingSamples(trays_[i], settings_, number, saleStamp_, sink_.Progress(), &stop_)
            : writers_.MakeSamples(trays_[i], settings_, number, saleStamp_, sink_.Progress(), &stop_);
    if (outcome.stopPoll != mv::kWaitTimeout) return EndWith(outcome.stopPoll);
    if (!outcome.complete) {
      // The samples stored so far are the sale's: it is held, and the step
      // is tried again (without them) by the next run, the end of the
      // session or the next start.
      if (outcome.samples > 0) NoteRecorded(false);
      incomplete = number;
      break;
    }
    made[i] = true;
    journal_.SetTraySteps(key_, SaleJournal::TrayStep::Samples, made);
    NoteRecorded(false);
  }
  if (!linkMode_) {
    sink_.HideMessage();
    sink_.ShowProgress(false);
    sink_.UpdateImage();
  }
  if (incomplete >= 0) {
    return ReportError(KR_MSG_RESULT_FAILED,
                       QStringLiteral("\nrecognition number %1: learning samples not stored").arg(incomplete));
  }
  return std::nullopt;
}

void KRExportRun::ShowFinished() {
  if (linkMode_) return;
  Log(QStringLiteral("show finished message."));
  sink_.ShowMessage(PosLinkText(request_.captureMode == 0 ? KR_MSG_SALE_SENT : KR_MSG_LEARNING_DATA_MADE),
                    KR_LABEL_PICTURE_NONE);
  sink_.ShowProgress(false);
  sink_.Beep(MB_ICONINFORMATION);
  sink_.UpdateImage();
  sleeper_.sleepMs(settings_.FINISH_MESSAGE_TIME);
  sink_.HideMessage();
  if (request_.hasSubWindow) sink_.StartSubWindowLiveTimer(settings_.SUB_WINDOW_DISP_TIME);
}

void KRExportRun::CountLearnedSamples() {
  if (captureMode_ != 1) return;
  int learned = 0;
  for (const CKRResultList& tray : trays_) learned += tray.GetValidResultCount();
  doc_.m_nLearnCount.fetch_add(learned);
}

void KRExportRun::Settle() {
  Settlement settle;
  settle.doc = &doc_;
  settle.liveSettings = services_.liveSettings;
  settle.sink = &sink_;
  settle.journal = &journal_;
  settle.owed = &owed_;
  settle.cleanup = services_.cleanup;
  settle.clock = &clock_;
  settle.keys = keys_;
  settle.request = request_;
  settle.linkMode = linkMode_;
  settle.errorMessageTime = settings_.ERROR_MESSAGE_TIME;
  settle.recognizeMode = settings_.m_learnParam.LEARNING_RECOGNIZE_MODE;
  settle.realtimeLearning = settings_.m_learnParam.IS_REALTIME_LEARNING;
  settle.learningCodes = learningCodes_;
  settle.cleanupRequest.deleteRecogImages = settings_.RECOG_IMAGES_BACKUP_DAYS > 0;
  settle.cleanupRequest.deleteRecogData = settings_.RECOG_ITEM_BACKUP_DAYS > 0 ||
                                          settings_.RECOG_ITEM_BACKUP_DATA_COUNT > 0 ||
                                          settings_.RECOG_CANDIDATE_BACKUP_DAYS > 0;
  settle.cleanupRequest.deleteCheckoutData = settings_.RECOG_CHECKOUT_BACKUP_DAYS > 0;
  if (settle.cleanupRequest.Any()) {
    auto copy = std::make_shared<CKRSettings>(0);
    *copy = settings_;
    copy->m_learnParam.IS_REALTIME_LEARNING = 0;
    settle.cleanupSettings = std::move(copy);
  }
  settle.isRealtimeLearningRunning = services_.isRealtimeLearningRunning;
  settle.releaseStart = services_.releaseStart ? services_.releaseStart : [] {};
  // From here on the owner releases the start; nothing of the run follows.
  released_ = true;
  sink_.RunOnUiThread([settle]() mutable { settle.Run(); });
}

QDate KRExportRun::SaleDate() const {
  const QDate date = QDate::fromString(saleStamp_.left(8), QStringLiteral("yyyyMMdd"));
  return date.isValid() ? date : start_.date();
}

bool KRExportRun::IsRegisterShareOnly() const {
  // The trays left the screen, or the program ends: the rest of the stream
  // will never be sent.
  return family_ == SaleFamily::Serial && handsOver_ && !handedOver_ && (leftScreen_ || endOfSession_ || recovering_) &&
         journal_.SerialAccepted(key_).has_value();
}

KRExportRun::RegisterUnits KRExportRun::RegisterUnitsOf(const SaleJournal::SerialProgress& progress) const {
  RegisterUnits units;
  units.confirmed = SerialUnitsAccepted(trays_, master_, progress.line, progress.bytes, &units.cut);
  QStringList all;
  ForEachSoldItem(trays_, master_, [&](const CKRItem& item) { all.append(item.GetItemCode()); });
  // The write under way ends on a unit's end.
  const qsizetype atRegister =
      progress.sending > progress.bytes
          ? SerialUnitsAccepted(trays_, master_, progress.line, progress.sending).size()
          : units.confirmed.size();
  units.underWay = all.mid(units.confirmed.size(), atRegister - units.confirmed.size());
  units.notSent = all.mid(atRegister);
  return units;
}

std::vector<CKRResultList> KRExportRun::RegisterShare(std::vector<bool>& written) const {
  const std::optional<SaleJournal::SerialProgress> progress = journal_.SerialAccepted(key_);
  qsizetype units = progress ? RegisterUnitsOf(*progress).AtRegister() : 0;
  std::vector<CKRResultList> share(trays_.size());
  for (size_t i = 0; i < trays_.size(); ++i) {
    trays_[i].CopyShared(share[i]);
    bool any = false;
    // The units go in the order ForEachSoldItem sells them.
    for (CKRResult& region : share[i]) {
      if (region.IsExcluded() || master_.FindItem(region.GetItemCode()) == nullptr) continue;
      if (units > 0) {
        --units;
        any = true;
      } else {
        region.m_nDataType |= DATA_TYPE_EXCLUDED;
      }
    }
    // A tray the register took nothing of has nothing to count.
    if (!any && i < written.size()) written[i] = true;
  }
  return share;
}

KRExportRun::RegisterUnits KRExportRun::LogRegisterShare(const QString& why) const {
  const std::optional<SaleJournal::SerialProgress> progress = journal_.SerialAccepted(key_);
  if (!progress) return {};
  const RegisterUnits units = RegisterUnitsOf(*progress);
  const auto list = [](const QStringList& codes) { return codes.join(QStringLiteral(", ")); };
  const QString confirmed = QStringLiteral("%1 bytes; the units of %2%3")
                                .arg(progress->bytes)
                                .arg(units.confirmed.isEmpty() ? QStringLiteral("no whole item") : list(units.confirmed),
                                     units.cut ? QStringLiteral(" and part of the next") : QString());
  const QString lacking = units.notSent.isEmpty()
                              ? QStringLiteral("it lacks nothing")
                              : QStringLiteral("it lacks %1, which are not sent").arg(list(units.notSent));
  if (units.underWay.isEmpty()) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("%1 while the register has only part of the sale with recognition numbers %2 "
                                        "(%3); %4")
                             .arg(why, NumbersText(), confirmed, lacking));
  } else {
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("%1 while a write to the register was under way for the sale with recognition "
                                        "numbers %2: it confirmed %3; the units of %4 were under way and are counted "
                                        "as at the register, which most likely has them; %5")
                             .arg(why, NumbersText(), confirmed, list(units.underWay), lacking));
  }
  return units;
}

void KRExportRun::NotifyRegisterShare(const RegisterUnits& units) {
  const auto list = [](const QStringList& codes) {
    return codes.isEmpty() ? QStringLiteral("-") : codes.join(QStringLiteral(", "));
  };
  if (units.underWay.isEmpty()) {
    Notify(PosLinkText(KR_MSG_OWED_SALE_PART_AT_REGISTER)
               .replace(QStringLiteral("%s"), NumbersText() + QStringLiteral(": ") + list(units.confirmed)));
    return;
  }
  QString text = PosLinkText(KR_MSG_OWED_SALE_UNDER_WAY_AT_REGISTER);
  for (const QString& field : {NumbersText(), list(units.confirmed), list(units.underWay), list(units.notSent)}) {
    const qsizetype at = text.indexOf(QStringLiteral("%s"));
    if (at < 0) break;
    text.replace(at, 2, field);
  }
  Notify(text);
}

bool KRExportRun::FinishRecoveredSale(const OwedSaleId& id, std::shared_ptr<SaleJournal::HeldSale> held,
                                      QStringList* notices) {
  recovering_ = true;
  notices_ = notices;
  start_ = clock_.now();
  stamp_ = DateTimeText(start_);
  linkMode_ = settings_.IsLinkMode();
  Sale sale;
  sale.held = std::move(held);
  sale.leftScreen = true;
  recovered_ = id;
  BeginSale(sale);
  SellOne();
  const bool finished = FinishLeftSale();
  recovered_ = OwedSaleId();
  notices_ = nullptr;
  return finished;
}

int FinishHeldSalesAtEnd(ExportRunServices& services) {
  SaleJournal& journal = services.journal ? *services.journal : SharedSaleJournal();
  if (journal.RunsUnderWay() > 0) {
    // A worker that did not stop in time still sells: it keeps its sales,
    // and writing them here too could count them twice.
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("a sale worker is still running at the end of the session: its held sales "
                                        "are left to it"));
    return 0;
  }
  mv::EventStopSet never(std::vector<mv::Event*>{});
  const int unfinished = KRExportRun(ExportRunRequest{}, services, never).FinishHeldSales();
  // The trays are gone with the session: no attempt can be retried.
  journal.Clear();
  return unfinished;
}

int ExportRecogItem(const ExportRunRequest& request, ExportRunServices& services, mv::StopEventSet& stop,
                    QString* errorText) {
  KRExportRun run(request, services, stop);
  const int result = run.Run();
  if (errorText) *errorText = run.ErrorText();
  return result;
}

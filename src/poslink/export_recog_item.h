#pragma once
// The run of the sale hand-over worker (CKRExportRecogItemThread): one sale,
// from the account button to the next tray, as one call over injected
// services so that it runs without threads, widgets or a POS.
//
// In order: the POS folder is checked; the tray lists and the item master
// are copied (the master under its lock; every writer uses that copy); the
// recognition numbers are taken and saved durably before anything is
// written (the sale record is prepared meanwhile); the sale is handed over
// by the link type's family and is in the POS folder durably (or drained
// down the serial line) before anything tells the clerk it went; then the
// checkout statistics, the stored results and the learning samples, each
// under its tray's own number; the finished message; and last, on the UI
// thread where the image queue lives, the next queued image or the trays
// cleared and the start screen, the daily clean-up (handed to its own
// worker), the real-time learning request and the buttons.
//
// A sale that fails part-way keeps its trays; the clerk presses the account
// button again and the SaleJournal makes the retry do only what is missing:
// the same numbers, no second hand-over, no serial unit sent twice, no
// statistics, results or samples of a tray written twice. A crash leaves a
// gap in the numbers, never a number used twice. What the sale owes the
// terminal's own files is on disk (OwedSaleStore) before the POS gets it,
// and a sale the program did not live to finish is finished at the next
// start (OwedSaleRecovery), each step once; a sale the POS never got leaves
// nothing.
//
// An own-link sale's result goes only into the folder its customer's
// start.txt came from: while the folder at the link path is another one (a
// share not mounted, another one mounted there), the run waits for it with
// the screen saying so, and gives up after a while with the trays kept (the
// next press is a retry under the same numbers). Once part of the sale is
// recorded, the run finishes it as it was recorded, whatever the clerk did
// to its trays since; every other tray on the screen (the next tray, a slot
// emptied and filled again) is a sale of its own in the same run. A held
// sale whose trays all left the screen (back, cancel, the POS's next
// customer) is finished from its copy by the next run before the screen's
// trays are sold, and hands nothing over again (the rest of a serial stream
// would open the next customer's); a step of its own that fails there is
// logged with its numbers, does not hold up the screen's sale, and is tried
// again by the next run. The end of the session finishes every held sale's
// own steps it can and logs the rest.
//
// Every run ends with a poll of the stop set: 258, or 0/1 when stop or quit
// ended it early (nothing after that poll happens). Failures are shown on the
// owner and logged; they do not change the result.

#include "poslink/daily_cleanup_hook.h"
#include "poslink/export_owner_sink.h"
#include "poslink/owed_sale_store.h"
#include "poslink/result_text_custody.h"
#include "poslink/sale_journal.h"
#include "poslink/sale_records.h"
#include "poslink/sale_writers.h"

#include "model/progress.h"
#include "shell/link_command_snapshot.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CKRClientAppData;
class CKRClientData;
class CKRClientDoc;
class CKRSettings;

namespace mv {
class Clock;
class Sleeper;
}  // namespace mv

// What the owner tells the run when it starts it.
struct ExportRunRequest {
  int ownerKind = 1;          // 1 the recognition screen, 0 the main screen
  int captureMode = 0;        // 0 a sale, 1 learning capture, 2 item image capture
  bool trainingMode = false;  // CKRClientApp::m_bTrainingMode
  bool learningMode = false;  // CKRClientApp::m_bLearningMode
  int imageSourceFlag = 0;    // the recognition screen's source flag for the next queued image
  bool hasSubWindow = false;  // the customer sub-window exists
  // The command files the link-command handlers had served when the sale
  // was asked for (CKRClientAppData::ServedLinkCommands): the start.txt the
  // sale answers is the one served, not whatever is there when it is
  // handed over.
  mv::LinkCommandSnapshot served;
};

struct ExportRunServices {
  ExportRunServices() = default;
  // The required services; the others keep their defaults.
  ExportRunServices(CKRSettings* runSettings, CKRClientDoc* document, ExportOwnerSink* owner)
      : settings(runSettings), doc(document), sink(owner) {}

  CKRSettings* settings = nullptr;      // the run's own copy; required
  CKRClientDoc* doc = nullptr;          // required
  // The screens' store: the next queued tray points at its parameter sets
  // and it learns the numbers taken. Used on the UI thread only; may be null.
  CKRSettings* liveSettings = nullptr;
  CKRClientAppData* app = nullptr;      // the start.txt path and StartLinkPos; null: neither
  ExportOwnerSink* sink = nullptr;      // required
  DailyCleanupHook* cleanup = nullptr;  // null: the clean-up is logged as missing and the day stays due
  SaleJournal* journal = nullptr;       // null: SharedSaleJournal()
  OwedSaleStore* owed = nullptr;        // null: DefaultOwedSaleStore()
  SaleWriters* writers = nullptr;       // null: the real writers
  PosShareLayer* share = nullptr;       // null: the real share layer
  mv::Clock* clock = nullptr;           // null: mv::clock()
  mv::Sleeper* sleeper = nullptr;       // null: mv::sleeper()
  // Whether the main screen's real-time learning worker runs (state 2); any
  // thread. Empty: never.
  std::function<bool()> isRealtimeLearningRunning;
  // Called exactly once per run, when the owner may start the next one: on
  // the UI thread once the trays are settled, or on the worker when the run
  // ends early or fails (the trays stay, so a new start is a retry).
  std::function<void()> releaseStart;
};

// The writers of every run that is given none: the real ones, or a double a
// test installed (null: the real ones again). Any thread.
SaleWriters& DefaultSaleWriters();
void SetSaleWriters(SaleWriters* writers);

// The journal both sale workers of the program share.
SaleJournal& SharedSaleJournal();
// The shared journal as the screens ask it (CKRClientData::m_pHeldTrays).
KRHeldTrays& SharedHeldTrays();
// Wires the document to the shared journal: its held trays, and the end of
// the session's step that finishes the held sales (FinishHeldSalesAtEnd).
void InstallSaleJournal(CKRClientDoc& doc);

// The text that refuses a correction of the document's current tray, or ""
// when it may be corrected: the tray belongs to a sale already recorded.
QString HeldTrayCorrectionRefusal(const CKRClientData& doc, const SaleJournal& journal = SharedSaleJournal());
// The text that refuses a new tray beside the document's trays, or "" when
// one may be added: a held sale is sold exactly as it was recorded, so a
// tray gathered with it would be totalled with it on the screen yet sold
// alone.
QString HeldTrayAdditionRefusal(const CKRClientData& doc, const SaleJournal& journal = SharedSaleJournal());

class KRExportRun {
 public:
  KRExportRun(const ExportRunRequest& request, ExportRunServices& services, mv::StopEventSet& stop);
  ~KRExportRun();
  KRExportRun(const KRExportRun&) = delete;
  KRExportRun& operator=(const KRExportRun&) = delete;

  // CKRExportRecogItemThread::ExportRecogItem: one run.
  int Run();
  // The end of the session (FinishHeldSalesAtEnd); the number of held sales
  // left unfinished.
  int FinishHeldSales();
  // The start (OwedSaleRecovery): the own steps of a sale the store holds
  // under id, which the POS got (held: as recorded, numbers and hand-over
  // noted in the run's journal). notices gets what the technician must be
  // told. True when nothing of it is left to do.
  bool FinishRecoveredSale(const OwedSaleId& id, std::shared_ptr<SaleJournal::HeldSale> held, QStringList* notices);
  // The error text of the run ("" when it had none).
  const QString& ErrorText() const { return errorText_; }
  // CKRExportRecogItemThread::UpdateDispError: shows text on the owner (the
  // label with the error picture, a beep, ERROR_MESSAGE_TIME), hides it,
  // releases the start and gives the buttons back.
  void UpdateDispError(const QString& text);

 private:
  using End = std::optional<int>;

  int Poll();
  // Ends the run early with poll (releasing the start).
  int EndWith(int poll);
  End Polled();
  void Log(const QString& step) const;
  void ReleaseStart();
  // Reports message m (with 40241 as its second line unless it stands
  // alone), logs the detail, shows it and ends the run.
  End ReportError(int messageId, const QString& detail);

  // One sale of the run: a held one as recorded, or trays of the screen.
  struct Sale {
    std::shared_ptr<const SaleJournal::HeldSale> held;
    bool leftScreen = false;  // none of the held sale's trays is on the screen
    // Its trays left the screen while it waited for the POS to take its
    // result: finished after this run's hand-over.
    bool afterHandOver = false;
    std::vector<CKRResultList> trays;
    CKRItemList master;
  };

  void CopySales();
  void BeginSale(Sale& sale);
  End SellOne();
  End FinishLocalSteps();
  bool FinishLeftSale();
  // What the begun sale has not done yet of its own steps (statistics,
  // results, samples): per step the numbers of the trays without it.
  QStringList MissingSteps() const;
  void LogUnfinished(const QString& why) const;
  QString WhyFinishedFromCopy() const;
  // Part of the current sale is recorded (atPos: at the POS or the register).
  void NoteRecorded(bool atPos);
  // Logs the attempts given up and drops their records.
  void LogAbandoned(const std::vector<SaleJournal::Abandoned>& abandoned);
  QString NumbersText() const;
  // The day the begun sale's numbers were taken on.
  QDate SaleDate() const;
  void LogLeftScreenStepFailed(const QString& error);
  // The sale's record in the store, written before the POS can get the
  // sale (and before the own steps of a sale that hands nothing over).
  bool WriteOwedRecord(QString* error);
  // The begun sale's record in the store: the one being finished at the
  // start, else the one its numbers and their day name.
  OwedSaleId OwedId() const;
  End EnsureOwedRecord();
  // The sale will not reach the POS: its record goes (durably), before its
  // prepared record file does.
  void DropUnsoldSale();
  // A sale of the store: whether the POS got it (read off the POS folder),
  // and then its own steps. False when something of it is still owed.
  bool FinishOwedSale(const OwedSaleId& id, QStringList* notices);
  // The codes of a serial sale the register has only part of, in the order
  // they were sent: the units whose write came back; those of the write
  // under way when the program ended, which the register most likely has (a
  // kill right after a write leaves it there), so they count as its; and
  // the rest, never sent.
  struct RegisterUnits {
    QStringList confirmed;
    bool cut = false;  // part of the unit after them was confirmed too
    QStringList underWay;
    QStringList notSent;
    qsizetype AtRegister() const { return confirmed.size() + underWay.size(); }
  };
  RegisterUnits RegisterUnitsOf(const SaleJournal::SerialProgress& progress) const;
  // What the register took of a serial sale it has only part of: the trays
  // with every later unit left out (written marks the trays with none).
  std::vector<CKRResultList> RegisterShare(std::vector<bool>& written) const;
  bool IsRegisterShareOnly() const;
  // Names in the log the units the register has of such a sale, those that
  // were under way, and those it lacks (the rest is never sent); returns
  // them.
  RegisterUnits LogRegisterShare(const QString& why) const;
  // Tells the technician at the start which units of such a sale the
  // register has (confirmed or under way apart) and that the rest is not
  // sent.
  void NotifyRegisterShare(const RegisterUnits& units);
  // An own-link sale's own steps wait until the POS has taken its result:
  // whether the begun sale still has to know that.
  bool OwesPosTake() const;
  // Where the begun sale's result is: Taken also once the POS has handled
  // it (PosHandledResult), Unknown while the link folder is out of sight. A
  // sale still on the screen waits a while for the POS to take or handle it
  // (a moment more after a cancel.txt), the screen saying so; the others
  // look once. Ends the run when it is stopped meanwhile.
  End AwaitResultTaken(ResultTextCustody::Fate& fate);
  // The POS wrote a command since the begun sale answered its start.
  bool PosMovedOn() const;
  // The POS wrote a command other than cancel.txt (which answers the
  // customer on the screen) after the sale's result was put in place: it has
  // handled the result, taken away or left. laterRun: the sale was held by
  // an earlier run, so the command this run serves counts too.
  bool PosHandledResult(const SaleKey& key, bool laterRun) const;
  // Keeps the sale's result as handled: Taken, or TakenBack when a take-back
  // made the sale void first.
  ResultTextCustody::Fate KeepHandled(ResultTextCustody& custody, const OwedSaleId& id);
  // The held sales whose trays left the screen and whose results the POS
  // has handled since: final before this run's result can replace theirs.
  void KeepHandledResultsOfHeldSales();
  ResultTextCustody Custody();
  // The held sales whose results were taken back are void: forgotten.
  void ForgetVoidedSales(const std::vector<OwedSaleId>& voided);
  // outOfSight: the link folder could not be looked into.
  void LogAwaitingPos(bool outOfSight) const;
  // Tells the technician (at the start): kept on disk until it was shown.
  void Notify(const QString& text);
  End CheckFolder();
  End CheckAccountFolder();
  End CheckLinkFolder();
  // The folder the begun own-link sale's result must go to: the one its
  // customer's command came from (nothing: whatever folder is at the path).
  std::optional<mv::FolderIdentity> TargetFolder() const;
  // Waits while the folder at the link path is not the target, the screen
  // saying so; true once it is, false when it did not come back in time.
  // Ends the run when it is stopped meanwhile.
  End AwaitLinkFolder(bool* back);
  // The own-link sale's result prepared in the target folder (again, when
  // an earlier preparation lies in another folder); false with *failure.
  bool PrepareResultInTarget(PosFailure* failure);
  End ConnectFolder(const QString& folder, const QString& user, const QString& password, int failureMessage);
  void CancelConnection();
  End TakeNumbers();
  // The record of a file family for the run's first number; false with
  // *failure when it cannot be made. No record (true, path empty) for the
  // serial family and account families that take no part.
  bool MakeRecord(SaleRecordFile& record, PosFailure* failure) const;
  End HandOver();
  End SendSerial();
  End PutRecordInPlace();
  // The own link's result.txt into the folder its customer's command came
  // from (waited for while another is at the path).
  End PutResultInPlace();
  End ReportPrepareFailure();
  // The prepared result lies in the target folder, and that folder is at
  // the path.
  bool PreparedInTarget();
  void HandBackLinkPicture();
  End WriteStatistics();
  End StoreResults();
  void GatherLearningCodes();
  End MakeSamples();
  void ShowFinished();
  void CountLearnedSamples();
  void Settle();

  ExportRunRequest request_;
  ExportRunServices& services_;
  mv::StopEventSet& stop_;
  CKRSettings& settings_;
  CKRClientDoc& doc_;
  ExportOwnerSink& sink_;
  SaleJournal& journal_;
  OwedSaleStore& owed_;
  SaleWriters& writers_;
  PosShareLayer& share_;
  mv::Clock& clock_;
  mv::Sleeper& sleeper_;

  QDateTime start_;
  QString stamp_;
  SaleFamily family_ = SaleFamily::AccountRecords;
  QString linkType_;  // the begun sale's: a held sale keeps the one it was made with
  bool linkMode_ = false;
  std::vector<Sale> sales_;
  std::vector<SaleKey> keys_;  // of the sales begun
  // The begun sale: its trays, prices and what its run was asked to do.
  std::vector<CKRResultList> trays_;
  CKRItemList master_;
  SaleKey key_;
  bool handsOver_ = false;   // capture mode 0 and no learning mode
  int captureMode_ = 0;
  bool trainingMode_ = false;
  bool makeSamples_ = false;
  bool leftScreen_ = false;
  bool endOfSession_ = false;  // FinishHeldSales: every held sale from its copy
  bool recovering_ = false;    // FinishOwedSales: the sales the store holds
  QString saleStamp_;          // the begun sale's stored results and samples are dated so
  bool owedWritten_ = false;   // this run wrote the begun sale's record
  bool handOverBegun_ = false;
  std::optional<QString> owedFailure_;
  QStringList* notices_ = nullptr;  // FinishOwedSales: what the technician is told
  // A local step of a sale whose trays left the screen that fails is
  // logged, not shown, and the run goes on.
  bool quietFailures_ = false;
  bool handedOver_ = false;  // an earlier attempt handed the sale over
  bool held_ = false;        // the journal holds the sale as recorded
  bool heldAtPos_ = false;
  bool triedBefore_ = false;  // the journal held the sale when it began: an earlier try did part of it
  int first_ = -1;
  // The begun own-link sale's result as prepared, and as its record keeps
  // it.
  std::optional<ResultTextMark> resultMark_;
  std::optional<ResultTextMark> recordedMark_;
  bool awaiting_ = false;  // the begun sale's own steps wait for the POS to take its result
  bool voided_ = false;    // the begun sale's result was taken back: nothing of it is recorded
  OwedSaleId recovered_;  // FinishOwedSale: the record being finished
  // The command files the begun sale's hand-over answered.
  mv::LinkCommandSnapshot answered_;
  // The command files right before the begun own-link sale's result was put
  // in place.
  std::optional<mv::LinkCommandSnapshot> beforeResult_;
  QString connected_;        // the folder this run connected
  PreparedRecord prepared_;
  std::optional<PosFailure> prepareFailure_;
  QStringList learningCodes_;
  QString errorText_;
  bool released_ = false;
};

// The session's held own-link sales whose results the POS read and left,
// when a command of it other than cancel.txt (commands: the link folder as
// the command's message found it) came after them: handled, their sales
// final (their own steps are written by the next sale run or at the end of
// the session).
void KeepHeldResultsThePosHandled(const QString& linkFolder, const mv::LinkCommandSnapshot& commands,
                                  SaleJournal& journal = SharedSaleJournal(), OwedSaleStore& owed = DefaultOwedSaleStore());

// The end of the session, once the sale workers have stopped: every held
// sale's own steps (statistics, stored results, samples) are finished from
// its copy as far as they can be; nothing is handed over. Each sale left
// unfinished is logged with its recognition numbers and what it misses.
// Returns how many were left unfinished.
int FinishHeldSalesAtEnd(ExportRunServices& services);

// The run as one call; *errorText gets the run's error text.
int ExportRecogItem(const ExportRunRequest& request, ExportRunServices& services, mv::StopEventSet& stop,
                    QString* errorText = nullptr);

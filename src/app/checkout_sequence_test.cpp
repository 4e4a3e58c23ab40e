// Seeded sequences of what the clerk, the POS and the end of the session do
// at a checkout, through the program's real screens (main, recognition,
// correction, link-wait), its real link-command handlers and its real sale
// workers, offscreen on a demonstration root with the simulated camera: over
// a record-file POS, the link folder (start.txt, cancel.txt, master.txt,
// result.txt) and a serial register on a pseudo-terminal, one tray at a time
// and gathered trays. Recognise, 次のトレイ, 識別（ファイル） with several
// files, correct, undo, 登録 on either screen, retry, 戻る, 取消, the POS's
// start and cancel, a price import or an item taken off or put back on sale
// (now and then while a tray is being recognised), a graceful end and
// start, and a kill
// (the program's objects dropped with nothing of the end, its memory lost,
// and built again on the same data root) follow each other at random, with a
// failure injected now and then into a step of the hand-over. Now and then
// a step of the hand-over after the POS (or the register) got the sale
// fails on purpose: the clerk then presses 次のトレイ or 識別 beside the
// held sale, the prices change while it is on the screen, and on the own
// link the POS asks for its next customer.
//
// After every step the outcome is checked against the test's own account of
// the checkout (not the sale journal): every record the POS or the register
// got holds exactly the trays of one press of the current customer that it
// had not got before (a sale the register took part of: the rest of that
// very stream while its trays are on the screen, never after they left);
// no tray cancelled, dropped (戻る, 取消) or left unsettled reaches it or stays
// on the screen; each tray's total on the
// screen (and so the customer window's) is what that customer is charged
// for it; a start.txt the POS writes once is served. At the end, after a
// last graceful end, every tray that reached the POS has its statistics and
// timing line exactly once, and no other tray has any.
//
// MV_CHECKOUT_SEQUENCE_STEPS sets the number of steps per configuration.

#include "app/demo_root_test_support.h"
#include "app/doc_steps.h"

#include "checkout/checkout_screens.h"
#include "checkout/correct_view.h"
#include "checkout/main_view.h"
#include "checkout/recognize_view.h"
#include "poslink/export_recog_item.h"
#include "poslink/sale_writers.h"
#include "poslink/serial_pty_test_support.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "model/utf16_file.h"
#include "platform/ini_file.h"
#include "shell/client_doc.h"
#include "shell/link_command_snapshot.h"
#include "shell/seam_doubles.h"
#include "shell/shell_seams.h"
#include "shell/shell_test_support.h"
#include "shell/ui/client_app.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/screen_registry.h"
#include "shell/ui/ui_test_support.h"
#include "shell/ui_dispatcher.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>

namespace {

QString Pad13(const QString& code) { return CKRUtility::PadZero(13, code); }

// ----- The sale's writers, real, with a failure injected when armed -----

class FaultyWriters : public SaleWriters {
 public:
  // The steps a failure can be injected into; Serial fails after the
  // register took the first unit of a stream begun afresh.
  enum Step { Numbers, Prepare, Commit, Port, Serial, Statistics, Results, Samples, kSteps };
  static const char* Name(int step) {
    static const char* const names[] = {"numbers", "prepare", "commit", "port", "serial", "statistics", "results",
                                        "samples"};
    return names[step];
  }
  void Arm(int step) { armed_.store(step); }
  void Disarm() { armed_.store(-1); }
  int Armed() const { return armed_.load(); }

  bool TakeNumbers(CKRSettings& settings, int count, int* first, const std::function<void(int)>& alongside) override {
    if (Fires(Numbers)) return false;
    return SaleWriters::TakeNumbers(settings, count, first, alongside);
  }
  bool PrepareRecord(const SaleRecordFile& record, PreparedRecord& prepared, PosFailure* failure) override {
    if (Fires(Prepare)) return Failure(failure);
    return SaleWriters::PrepareRecord(record, prepared, failure);
  }
  bool CommitRecord(PreparedRecord& prepared, PosFailure* failure) override {
    if (Fires(Commit)) return Failure(failure);
    return SaleWriters::CommitRecord(prepared, failure);
  }
  bool SendSerial(SaleTrays trays, const CKRItemList& master, const SerialLineSettings& line, PosFailure* failure,
                  const SerialSendOptions& options) override {
    if (Fires(Port)) return Failure(failure);
    const qint64 before = options.acceptedBytes != nullptr ? *options.acceptedBytes : 0;
    if (before == 0 && Fires(Serial)) {
      // The register takes the first unit, then the line fails.
      std::vector<int> units;
      SerialSaleStream(trays, master, line, &units);
      if (!units.empty() && options.acceptedBytes != nullptr) {
        SerialLineSettings one = line;
        one.sendUnit = 1;
        QString first;
        ForEachSoldItem(trays, master, [&](const CKRItem& item) {
          if (first.isEmpty()) first = item.GetItemCode();
        });
        CKRResultList alone;
        alone.push_back(CKRResult());
        alone[0].m_resultData.m_strItemCode = first;
        qint64 sent = 0;
        SerialSendOptions firstOnly = options;
        firstOnly.acceptedBytes = &sent;
        SaleWriters::SendSerial(SaleTrays(&alone, 1), master, one, nullptr, firstOnly);
        *options.acceptedBytes = sent;
      }
      return Failure(failure);
    }
    return SaleWriters::SendSerial(trays, master, line, failure, options);
  }
  bool WriteCheckoutData(SaleTrays trays, const CKRItemList& master, const CheckoutDataParams& params,
                         PosFailure* failure, std::vector<bool>* written) override {
    if (Fires(Statistics)) return Failure(failure, KR_MSG_CHECKOUT_FILE_FAILED);
    return SaleWriters::WriteCheckoutData(trays, master, params, failure, written);
  }
  bool SaveTrayResults(CKRResultList& tray, CKRSettings& settings, int number, int kind, const QString& stamp) override {
    if (Fires(Results)) return false;
    return SaleWriters::SaveTrayResults(tray, settings, number, kind, stamp);
  }
  RecogSamplesOutcome MakeSamples(const CKRResultList& tray, const CKRSettings& settings, int number,
                                  const QString& dateTime, mv::ProgressSink* progress, mv::StopEventSet* stop) override {
    if (Fires(Samples)) {
      RecogSamplesOutcome stopped;
      stopped.stopPoll = 0;  // as when the stop event ends the samples
      return stopped;
    }
    return SaleWriters::MakeSamples(tray, settings, number, dateTime, progress, stop);
  }

 private:
  bool Fires(int step) {
    int expected = step;
    return armed_.compare_exchange_strong(expected, -1);
  }
  static bool Failure(PosFailure* failure, int id = KR_MSG_ACCOUNT_FILE_FAILED) {
    if (failure != nullptr) *failure = PosFailure{id, QStringLiteral("\ninjected")};
    return false;
  }
  std::atomic<int> armed_{-1};
};

using demotest::FilesUnder;
using demotest::NoCursor;
using demotest::NoProcesses;
using demotest::OneMonitor;

bool CopyTree(const QString& from, const QString& to) {
  QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString target = to + file.mid(from.size());
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!QFile::copy(file, target)) return false;
  }
  return true;
}

QString Utf16Text(const QString& path) { return mv::decodeUtf16File(shelltest::ReadBytes(path)); }

// ----- The test's own account of the checkout -----

enum class Family { Records, Link, Serial };

struct Config {
  const char* name;
  Family family;
  bool gathered;
  unsigned seed;
};
void PrintTo(const Config& c, std::ostream* os) { *os << c.name << ", seed " << c.seed; }

// A tray as the test knows it: what it sells (the codes of its sold breads,
// in order) and for whom, and how far the POS has it.
struct Tray {
  std::uint64_t id = 0;
  int customer = 0;
  enum class At { Nowhere, Register, Pos } at = At::Nowhere;
  QStringList codes;          // as last pressed (a held tray: as recorded)
  std::vector<double> prices; // charged: the prices it was recorded with
  // A tray of a sale the register took only part of, once that part is
  // final (its trays left the screen, or the session ended): the units the
  // register has, which are all its statistics count.
  bool registerShare = false;
  QStringList counted;
};

// A sale the register took part of: its trays and stream, and how much of it
// the register has.
struct PartlySent {
  std::vector<std::uint64_t> trays;
  QByteArray stream;
  qint64 accepted = 0;
};

class CheckoutSequence {
 public:
  CheckoutSequence(const Config& config, const QString& demoRoot, const QString& work)
      : config_(config), random_(config.seed), root_(work + QStringLiteral("/root")) {
    link_ = work + QStringLiteral("/link");
    pos_ = work + QStringLiteral("/pos");
    taken_ = work + QStringLiteral("/taken");
    QDir().mkpath(link_);
    QDir().mkpath(pos_);
    QDir().mkpath(taken_);
    EXPECT_TRUE(CopyTree(demoRoot, root_));
    EXPECT_TRUE(mv::IniFile::writeStringTo(root_ + QStringLiteral("/KRData.ini"), QStringLiteral("DIRECTORY"),
                                           QStringLiteral("ROOT_DIR"), root_));
    qputenv("MIRAVEL_SYSTEM_INI", QFile::encodeName(root_ + QStringLiteral("/KRData.ini")));
    CKRUtility::ResetBootstrapCacheForTest();
    scene_ = FilesUnder(demoRoot + QStringLiteral("/Demo/scene"), {QStringLiteral("tray_*.png")});
    Configure();
    SetSaleWriters(&writers_);
    mv::setMessageBox(&messages_);
    mv::setFileDialog(&files_);
  }
  ~CheckoutSequence() {
    StopApp();
    SetSaleWriters(nullptr);
    mv::setFileDialog(nullptr);
    mv::setMessageBox(nullptr);
    qunsetenv("MIRAVEL_SYSTEM_INI");
    CKRUtility::SetModuleDir(QString());
    CKRUtility::ResetBootstrapCacheForTest();
  }

  void Run(int steps) {
    ASSERT_NO_FATAL_FAILURE(StartApp());
    for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
      step_ = step;
      RandomStep();
    }
    if (::testing::Test::HasFailure()) return;
    // A last end with nothing failing: every held sale is finished.
    writers_.Disarm();
    Act("graceful end", [&] { StopApp(); });
    CheckDayFiles();
    // What the sequence did, for whoever reads the run.
    QStringList summary;
    for (const auto& [what, n] : done_) summary.append(QStringLiteral("%1 x%2").arg(QString::fromStdString(what)).arg(n));
    int sold = 0;
    for (const auto& [id, t] : trays_) sold += t.at != Tray::At::Nowhere;
    std::printf("   %s: %s; %d trays seen, %d at the POS, %d failures injected\n", config_.name,
                qPrintable(summary.join(QStringLiteral(", "))), static_cast<int>(trays_.size()), sold, injected_);
  }

 private:
  // ----- configuration and the program -----

  void Configure() {
    CKRSettings s(0);
    ASSERT_TRUE(s.Load());
    s.IS_GATHER_ACCOUNT = config_.gathered ? 1 : 0;
    s.ERROR_MESSAGE_TIME = 1;
    s.FINISH_MESSAGE_TIME = 1;
    s.SUB_WINDOW_DISP_TIME = 1;
    s.SHOW_RECOGNIZE_FILE_BUTTON = 1;
    s.IS_CHECK_PREV_ACCOUNT = 0;
    s.ACCOUNT_PATH = pos_;
    s.LINK_PATH = link_;
    switch (config_.family) {
      case Family::Records: s.LINK_TYPE = QStringLiteral("STANDARD"); break;
      case Family::Link:
        s.LINK_TYPE = QStringLiteral("MVPOS");
        s.LINK_POS = 0x21;
        break;
      case Family::Serial:
        s.LINK_TYPE = QStringLiteral("CASIO");
        s.COM_DEVICE = register_.port();
        s.COM_BAUD_RATE = 115200;
        break;
    }
    ASSERT_TRUE(s.Save());
  }

  void StartApp() {
    mv::TestApp();
    mv::UiDispatcher::Install();
    QStandardPaths::setTestModeEnabled(true);
    CKRUtility::SetModuleDir(root_ + QStringLiteral("/../bin"));
    CKRUtility::ResetBootstrapCacheForTest();
    mv::setMonitorSource(&monitors_);
    mv::setProcessTable(&processes_);
    KRClearScreenFactories();
    KRRegisterMainView();
    KRRegisterLinkWaitView();
    KRRegisterRecognizeView();
    KRRegisterCorrectView();
    KRAppWiring wiring;
    wiring.wireDocument = WireDocumentSteps;
    wiring.makeWatcher = [] { return std::make_unique<mv::FakeLinkFolderWatcher>(); };
    wiring.instanceLockPath = root_ + QStringLiteral("/../Miravel.lock");
    wiring.instanceServerName = QStringLiteral("mv-sequence-test-%1").arg(::getpid());
    app_ = std::make_unique<CKRClientApp>(QStringList{}, wiring);
    ASSERT_TRUE(app_->InitInstance());
    ASSERT_NE(Main(), nullptr);
    ASSERT_TRUE(shelltest::PumpUntil([&] { return Main()->IsCameraAvailable(); }, 30000))
        << "the simulated camera: " << LogTail().toStdString();
  }

  void StopApp() {
    if (app_ == nullptr) return;
    app_->ExitInstance();
    DropApp();
  }

  // What a kill (or a power cut) leaves: the disk as it was at that moment.
  // The session does not end (no held sale is finished), and whatever the
  // program kept in memory (the sale journal among it) is lost.
  void KillApp() {
    if (app_ == nullptr) return;
    Doc().m_steps.FinishHeldSales = nullptr;
    app_.reset();
    SharedSaleJournal().Clear();
    DropApp();
  }

  void DropApp() {
    app_.reset();
    KRClearScreenFactories();
    mv::setProcessTable(nullptr);
    mv::setMonitorSource(nullptr);
    CKRLogManager::ResetForTest();
    // Whatever was on the screen is gone: a tray not at the POS is never
    // sold; a held sale is finished at the end (after a kill, at the next
    // start), and the register never gets the rest of one it took part of.
    for (const PartlySent& p : partly_) CountRegisterShare(p);
    partly_.clear();
    lastShown_.clear();
  }

  static int Active() { return KRMainFrame() != nullptr ? KRMainFrame()->ActiveViewIndex() : -1; }
  template <typename View>
  static View* ViewAt(int index) {
    return dynamic_cast<View*>(CKRClientView::GetView(index));
  }
  static CKRMainView* Main() { return ViewAt<CKRMainView>(KR_VIEW_MAIN); }
  static CKRRecognizeView* Recognition() { return ViewAt<CKRRecognizeView>(KR_VIEW_RECOGNIZE); }
  static CKRCorrectView* Correction() { return ViewAt<CKRCorrectView>(KR_VIEW_CORRECT); }
  CKRClientDoc& Doc() const { return *app_->Document(); }
  CKRSettings& S() const { return *app_->m_pSettings; }
  int LinkTarget() const { return static_cast<mv::FakeLinkFolderWatcher*>(app_->PosWatcher())->watch.ownerId; }
  // The POS's start.txt is there: it asked for a customer not yet settled.
  bool StartPending() const { return QFile::exists(link_ + QStringLiteral("/start.txt")); }

  // Nothing is worked on: no capture, no recognition, no sale, no command
  // waiting.
  bool Idle() const {
    CKRMainView* main = Main();
    CKRRecognizeView* recognize = Recognition();
    if (main == nullptr || recognize == nullptr) return true;
    return !recognize->IsCalculating() && !main->Port().IsSaleBeingFinished() && !main->IsTrayCaptureUnderWay() &&
           !main->Workers().IsHandOverRunning();
  }
  void Settle(int timeoutMs = 60000) {
    // A capture just asked for starts on a worker and comes back through
    // the dispatcher: a few turns of the loop before idleness means anything.
    shelltest::PumpUntil([&] { return PosLooks(), false; }, 30);
    ASSERT_TRUE(shelltest::PumpUntil([&] { return PosLooks(), Idle(); }, timeoutMs)) << Where();
    shelltest::PumpUntil([&] { return PosLooks(), false; }, 30);
    ASSERT_TRUE(shelltest::PumpUntil([&] { return PosLooks(), Idle(); }, timeoutMs)) << Where();
  }
  // The own link's POS takes result.txt as a POS does, by renaming it away
  // into its own folder: at once, or, busy now and then, up to 1.5 s after
  // it appeared (the sale waits for it meanwhile).
  void PosLooks() {
    if (config_.family != Family::Link) return;
    const QString result = link_ + QStringLiteral("/result.txt");
    const std::optional<mv::LinkFileIdentity> seen = mv::ReadLinkFileIdentity(result);
    if (!seen) {
      resultSeen_.reset();
      return;
    }
    if (!mv::SameState(seen, resultSeen_)) {
      resultSeen_ = seen;
      resultSince_.start();
      resultDelayMs_ = std::uniform_int_distribution<int>(0, 3)(posRandom_) == 0
                           ? std::uniform_int_distribution<int>(1, 1500)(posRandom_)
                           : 0;
    }
    if (resultSince_.elapsed() < resultDelayMs_) return;
    const QString to = taken_ + QStringLiteral("/result_%1.txt").arg(++takenCount_, 6, 10, QLatin1Char('0'));
    if (::rename(QFile::encodeName(result).constData(), QFile::encodeName(to).constData()) == 0) resultSeen_.reset();
  }
  // The end of the session's log, for a failure's message.
  QString LogTail() const {
    QString text;
    for (const QString& f : FilesUnder(root_ + QStringLiteral("/Log"))) text += Utf16Text(f);
    return text.right(3000);
  }
  std::string Where() const {
    return "step " + std::to_string(step_) + " (" + action_ + "), active screen " + std::to_string(Active());
  }

  // ----- what the screen shows -----

  struct Shown {
    std::uint64_t id;
    QStringList codes;
    double amount;
    bool recognised;
  };
  std::vector<Shown> OnScreen() const {
    std::vector<Shown> shown;
    CKRClientDoc& doc = Doc();
    CKRItemList master;
    {
      std::lock_guard<std::recursive_mutex> lock(doc.m_ItemMaster.m_lock);
      master = doc.m_ItemMaster;
    }
    std::lock_guard<std::recursive_mutex> arr(doc.m_csResultListArr);
    const int count = std::min(doc.m_nResultListCount.load(), static_cast<int>(doc.m_ResultListArr.size()));
    for (int i = 0; i < count; ++i) {
      const CKRResultList& list = doc.m_ResultListArr[static_cast<size_t>(i)];
      std::lock_guard<std::recursive_mutex> image(list.m_csImage);
      std::lock_guard<std::recursive_mutex> results(list.m_csResults);
      if (list.empty() || list.m_nStage < RESULT_STAGE_RECOGNIZED) continue;
      // The amount the screens and the customer window paint for it.
      Shown s{list.m_nTrayId, {}, doc.PriceOf(list).amount, true};
      ForEachSoldItem(SaleTrays(&list, 1), master, [&](const CKRItem& item) { s.codes.append(item.GetItemCode()); });
      if (s.codes.isEmpty()) continue;
      shown.push_back(s);
    }
    return shown;
  }
  // Every recognised tray on the screen, whatever it sells (a tray whose
  // breads are all excluded sells nothing, yet it was taken and recognised).
  std::set<std::uint64_t> RecognisedTrays() const {
    std::set<std::uint64_t> ids;
    CKRClientDoc& doc = Doc();
    std::lock_guard<std::recursive_mutex> arr(doc.m_csResultListArr);
    const int count = std::min(doc.m_nResultListCount.load(), static_cast<int>(doc.m_ResultListArr.size()));
    for (int i = 0; i < count; ++i) {
      const CKRResultList& list = doc.m_ResultListArr[static_cast<size_t>(i)];
      std::lock_guard<std::recursive_mutex> image(list.m_csImage);
      if (!list.empty() && list.m_nStage >= RESULT_STAGE_RECOGNIZED) ids.insert(list.m_nTrayId);
    }
    return ids;
  }
  double PriceOf(const QString& code) const {
    CKRClientDoc& doc = Doc();
    std::lock_guard<std::recursive_mutex> lock(doc.m_ItemMaster.m_lock);
    const CKRItem* item = doc.m_ItemMaster.FindItem(code);
    return item != nullptr ? item->m_dUnitPrice : 0.0;
  }
  Tray& Known(const Shown& s) {
    auto it = trays_.find(s.id);
    if (it == trays_.end()) {
      Tray t;
      t.id = s.id;
      t.customer = customer_;
      it = trays_.emplace(s.id, t).first;
    }
    return it->second;
  }

  // ----- the POS's side -----

  // Each record the POS or the register got since the last look: the codes
  // it sells (padded to 13 digits) with the price of each (-1: not given).
  struct Record {
    QStringList codes;
    std::vector<double> prices;
  };
  std::vector<Record> PosRecords() {
    std::vector<Record> records;
    if (config_.family == Family::Records) {
      for (const QString& file : FilesUnder(pos_, {QStringLiteral("TM01*.TXT")})) {
        Record r;
        for (const QString& line : QString::fromLatin1(shelltest::ReadBytes(file)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
          r.codes.append(line.mid(3, 13));
          r.prices.push_back(line.mid(23, 6).toDouble());
        }
        records.push_back(r);
        QFile::remove(file);
      }
    } else if (config_.family == Family::Link) {
      // What it took, in order, and a result it had no time to take yet.
      QStringList results = FilesUnder(taken_, {QStringLiteral("result_*.txt")});
      std::sort(results.begin(), results.end());
      if (QFile::exists(link_ + QStringLiteral("/result.txt"))) results.append(link_ + QStringLiteral("/result.txt"));
      for (const QString& result : results) {
        Record r;
        const QByteArray bytes = shelltest::ReadBytes(result);
        for (const QString& line : QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
          r.codes.append(Pad13(line));
          r.prices.push_back(-1);
        }
        records.push_back(r);
        QFile::remove(result);
      }
    }
    return records;
  }
  static QByteArray StreamOf(const QStringList& codes) {
    QByteArray stream;
    for (const QString& code : codes) stream += "F" + Pad13(code).toLatin1() + "\r";
    return stream;
  }
  // The register's part of a sale whose rest it will never get: the whole
  // units it took, in the order they were sent.
  void CountRegisterShare(const PartlySent& p) {
    const qint64 unitBytes = StreamOf({QStringLiteral("1")}).size();
    qint64 units = p.accepted / unitBytes;
    for (std::uint64_t id : p.trays) {
      Tray& t = trays_[id];
      const qint64 take = std::min<qint64>(units, t.codes.size());
      t.registerShare = true;
      t.counted = t.codes.mid(0, take);
      units -= take;
    }
  }

  // A sale the POS (or the register) has is on the screen, as the last
  // look saw it.
  bool HeldShown() {
    return std::any_of(lastShown_.begin(), lastShown_.end(),
                       [&](const Shown& s) { return trays_[s.id].at != Tray::At::Nowhere; });
  }

  // ----- the steps -----

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  template <typename F>
  void Act(const char* name, F&& f) {
    action_ = name;
    ++done_[name];
    SCOPED_TRACE(Where());
    f();
    ASSERT_NO_FATAL_FAILURE(Settle());
    ASSERT_NO_FATAL_FAILURE(Check());
  }

  // One of the things the clerk, the POS or the terminal's end can do now,
  // each with its weight.
  void RandomStep() {
    const bool link = config_.family == Family::Link;
    const int active = Active();
    const bool recognising = active == KR_VIEW_RECOGNIZE;
    const bool mainShown = active == KR_VIEW_MAIN;
    const bool traysKept = mainShown && Doc().IsResultExist();
    // A sale the POS has is on the screen, its own steps not all made: the
    // POS asks for its next customer at once, and a kill now has something
    // to lose.
    const bool heldShown = HeldShown();
    struct Choice {
      int weight;
      const char* name;
      std::function<void()> act;
    };
    std::vector<Choice> choices;
    auto offer = [&](bool possible, int weight, const char* name, std::function<void()> act) {
      if (possible) choices.push_back({weight, name, std::move(act)});
    };
    offer(link && !StartPending(), heldShown ? 20 : 6, "start.txt", [&] { PosStart(); });
    // The POS sends new prices as the terminal takes its customer's tray.
    offer(link && !StartPending() && !heldShown, 1, "start.txt while the prices change", [&] {
      PosStart();
      PriceImport();
    });
    offer(link && StartPending(), 1, "cancel.txt", [&] { PosCancel(); });
    offer(mainShown && (!link || traysKept), 5, "識別", [&] { Main()->OnBnClickBtnRecognizeCamera(); });
    offer(mainShown && !link, 2, "識別（ファイル）", [&] { RecogniseFiles(); });
    offer(recognising && config_.gathered, 3, "次のトレイ", [&] { NextTray(); });
    offer(recognising, 3, "correct", [&] { CorrectFirstBread(); });
    offer(recognising, 2, "元に戻す", [&] { Recognition()->OnBnClickBtnUndo(); });
    offer(recognising || (traysKept && config_.gathered), 8, "登録", [&] { Account(); });
    offer((recognising || (traysKept && config_.gathered)) && !heldShown, 2, "held sale", [&] { HeldSale(); });
    offer(recognising, 2, "retry", [&] { Recognition()->OnBnClickBtnRetry(); });
    offer(recognising, 1, "戻る", [&] { Drop([] { Recognition()->OnBnClickBtnBack(); }); });
    offer(recognising, 1, "取消", [&] { Drop([] { Recognition()->OnBnClickBtnCancel(); }); });
    offer(traysKept, 1, "取消 (main)", [&] { Drop([] { Main()->OnBnClickBtnCancel(); }); });
    offer(link || mainShown, 1, "price import", [&] { PriceImport(); });
    offer(recognising || mainShown, 1, "off or on sale", [&] { SwitchOnSale(); });
    // The prices change while a tray is still being recognised (its
    // workers started with the old ones).
    offer(mainShown && (!link || traysKept), 2, "識別 while the prices change", [&] {
      Main()->OnBnClickBtnRecognizeCamera();
      if (Pick(2) == 0) {
        PriceImport();
      } else {
        SwitchOnSale();
      }
    });
    offer(true, 1, "graceful end and start", [&] {
      StopApp();
      StartApp();
    });
    offer(true, heldShown ? 6 : 1, "kill and start", [&] {
      KillApp();
      StartApp();
    });
    int total = 0;
    for (const Choice& c : choices) total += c.weight;
    int pick = Pick(total);
    for (Choice& c : choices) {
      if (pick < c.weight) {
        // These arm their failures and count their steps themselves.
        if (std::string(c.name) == "登録" || std::string(c.name) == "held sale") return c.act();
        return Act(c.name, c.act);
      }
      pick -= c.weight;
    }
  }

  // The POS asks for its next customer, once.
  void PosStart() {
    ++customer_;
    starting_ = true;
    beforeStart_ = RecognisedTrays();
    ASSERT_NO_FATAL_FAILURE(PosWrite(QStringLiteral("start.txt"), shelltest::PosFile({QString(), QStringLiteral("0")})));
    mv::UiDispatcher::Post(LinkTarget(), WM_KR_LINK_START);
  }

  // A command file as a POS puts it there: written aside, then renamed over
  // whatever the folder holds under its name.
  void PosWrite(const QString& name, const QByteArray& bytes) {
    const QString aside = link_ + QStringLiteral("/") + name + QStringLiteral(".part");
    ASSERT_TRUE(shelltest::WriteBytes(aside, bytes));
    ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(link_ + QStringLiteral("/") + name).constData()), 0);
  }

  // The clerk (or the POS) drops every tray on the screen: none of them is
  // shown or sold again.
  void Drop(const std::function<void()>& act) {
    for (const Shown& s : OnScreen()) dropped_.insert(s.id);
    act();
  }

  // The POS cancels its customer; it asks for the next one later.
  void PosCancel() {
    ++customer_;
    cancelling_ = true;
    for (const Shown& s : OnScreen()) dropped_.insert(s.id);
    ASSERT_NO_FATAL_FAILURE(PosWrite(QStringLiteral("cancel.txt"), shelltest::PosFile({})));
    mv::UiDispatcher::Post(LinkTarget(), WM_KR_LINK_CANCEL);
  }

  void RecogniseFiles() {
    QStringList chosen;
    const int n = 2 + Pick(2);
    for (int i = 0; i < n; ++i) chosen.append(scene_[Pick(static_cast<int>(scene_.size()))]);
    files_.QueueSelection(chosen);
    Main()->OnBnClickBtnRecognizeFile();
  }

  // 次のトレイ; the clerk takes the next tray at once, or settles the
  // gathered trays from the main screen first.
  void NextTray() {
    Recognition()->OnBnClickBtnNewTray();
    if (Active() == KR_VIEW_MAIN && Pick(2) == 0) Main()->OnBnClickBtnRecognizeCamera();
  }

  // False when the tray has no bread to touch.
  bool CorrectFirstBread() {
    CKRResultList& tray = Doc().GetCurrentResultList();
    if (tray.empty() || tray[0].m_ptArr.m_points.empty()) return false;
    cv::Rect box(tray[0].m_ptArr.m_points.front(), cv::Size(1, 1));
    for (const cv::Point& p : tray[0].m_ptArr.m_points) box |= cv::Rect(p, cv::Size(1, 1));
    Recognition()->OnStnClickImage(Recognition()->ImageToScreen(cv::Point(box.x + box.width / 2, box.y + box.height / 2)));
    if (Active() != KR_VIEW_CORRECT) return true;  // refused (held) or not a bread
    CKRCorrectView* correct = Correction();
    if (tray[0].m_listCandidate.size() >= 2) {
      correct->m_lstCandidate->m_setSelect = {1 + Pick(static_cast<int>(tray[0].m_listCandidate.size()) - 1)};
      correct->OnStnClickList();
    }
    if (Active() == KR_VIEW_CORRECT) correct->OnBnClickBtnBack();  // no change
    return true;
  }

  void PriceImport() {
    {
      CKRItemList master;
      {
        std::lock_guard<std::recursive_mutex> lock(Doc().m_ItemMaster.m_lock);
        master = Doc().m_ItemMaster;
      }
      for (CKRItem& item : master) item.m_dUnitPrice = 100 + 10 * Pick(30);
      if (config_.family == Family::Link) {
        // The POS's change list, then master.txt.
        QByteArray list = QStringLiteral("%1,0000\r\n").arg(master.size(), 5, 10, QLatin1Char('0')).toUtf8();
        for (const CKRItem& item : master) {
          list += QStringLiteral("1,%1,%2,%3\r\n").arg(item.GetItemCode(), item.GetItemName()).arg(item.m_dUnitPrice).toUtf8();
        }
        ASSERT_TRUE(shelltest::WriteBytes(link_ + QStringLiteral("/PLUDELTA%1.csv").arg(20260000 + step_), list));
        ASSERT_TRUE(shelltest::WriteBytes(link_ + QStringLiteral("/master.txt"), shelltest::PosFile({QString()})));
        mv::UiDispatcher::Post(LinkTarget(), WM_KR_LINK_MASTER);
      } else {
        const QString file = root_ + QStringLiteral("/../prices.csv");
        ASSERT_TRUE(master.SaveCsv(file));
        files_.QueueSelection({file});
        Doc().OnLoadItemMaster();
      }
    }
  }

  // An item taken off sale, or put back on sale, as the sales-item screen
  // and the learning dialog's switch do it: breads already on a tray stay
  // on it.
  void SwitchOnSale() {
    CKRClientDoc& doc = Doc();
    std::lock_guard<std::recursive_mutex> master(doc.m_ItemMaster.m_lock);
    std::lock_guard<std::recursive_mutex> sale(doc.m_ItemListForSale.m_lock);
    if (doc.m_ItemMaster.empty()) return;
    CKRItem& item = doc.m_ItemMaster[static_cast<size_t>(Pick(static_cast<int>(doc.m_ItemMaster.size())))];
    item.m_nEnableFlag = item.m_nEnableFlag != 0 ? 0 : 1;
    ASSERT_TRUE(doc.StoreItemMaster());
    doc.RecalcItemListForSale();
  }

  // 登録; failAt: the step of the hand-over that fails (-1: now and then
  // one at random).
  void Account(int failAt = -1) {
    const int active = Active();
    std::function<void()> press;
    if (active == KR_VIEW_RECOGNIZE) {
      press = [] { Recognition()->OnBnClickBtnAccount1(); };
    } else if (active == KR_VIEW_MAIN && config_.gathered && Doc().IsResultExist()) {
      press = [] { Main()->OnBnClickBtnAccount(1); };
    } else {
      return;
    }
    if (failAt >= 0 || Pick(3) == 0) {
      writers_.Arm(failAt >= 0 ? failAt : Pick(FaultyWriters::kSteps));
      ++injected_;
    }
    const int armed = writers_.Armed();
    Act("登録", [&] {
      pressed_ = true;
      startPendingAtPress_ = StartPending();
      press();
      // The hand-over fails and the POS, which got nothing, cancels its
      // customer and asks for the next one at once, while the terminal is
      // still showing the failure.
      const bool handOverFails =
          armed == FaultyWriters::Numbers || armed == FaultyWriters::Prepare || armed == FaultyWriters::Commit;
      if (config_.family == Family::Link && handOverFails && Pick(2) == 0) {
        ++done_["cancel.txt and start.txt at once"];
        PosCancel();
        PosStart();
        return;
      }
      // The POS writes its next start the moment the sale's start.txt went,
      // while the terminal may still be finishing the sale.
      if (config_.family == Family::Link && StartPending() && Pick(2) == 0) {
        shelltest::PumpUntil([&] { return PosLooks(), !QFile::exists(link_ + QStringLiteral("/start.txt")) || Idle(); },
                             60000);
        if (!QFile::exists(link_ + QStringLiteral("/start.txt")) && Pick(2) == 0) {
          ASSERT_NO_FATAL_FAILURE(NoteSale());
          PosStart();
        }
      }
    });
    writers_.Disarm();
  }

  // The POS (or the register) gets the sale and a later step of its
  // hand-over fails: the sale is held, its trays stay on the screen. The
  // clerk presses on beside it, the prices change while it is shown, and the
  // own link's POS asks for its next customer at once (none of the held
  // trays stays for that one).
  void HeldSale() {
    if (config_.gathered && Active() == KR_VIEW_RECOGNIZE) {
      // A sale of two trays or more, settled from either screen.
      if (OnScreen().size() < 2) {
        ASSERT_NO_FATAL_FAILURE(Act("次のトレイ", [&] {
          Recognition()->OnBnClickBtnNewTray();
          if (Active() == KR_VIEW_MAIN) Main()->OnBnClickBtnRecognizeCamera();
        }));
      }
      if (Active() == KR_VIEW_RECOGNIZE && Pick(2) == 0) {
        ASSERT_NO_FATAL_FAILURE(Act("次のトレイ", [&] { Recognition()->OnBnClickBtnNewTray(); }));
      }
    }
    std::vector<int> later = {FaultyWriters::Statistics, FaultyWriters::Results};
    if (config_.family == Family::Serial) later.push_back(FaultyWriters::Serial);
    ASSERT_NO_FATAL_FAILURE(Account(later[static_cast<size_t>(Pick(static_cast<int>(later.size())))]));
    if (!HeldShown()) return;  // it sold nothing
    ++done_["held sale"];
    ASSERT_NO_FATAL_FAILURE(PressBesideHeldSale());
    ASSERT_NO_FATAL_FAILURE(Act("price change beside a held sale", [&] {
      if (Pick(2) == 0) {
        PriceImport();
      } else {
        SwitchOnSale();
      }
    }));
    // The own link's POS has the sale and asks for its next customer.
    if (config_.family == Family::Link && !StartPending()) Act("start.txt", [&] { PosStart(); });
  }

  // 次のトレイ or 識別 (or a correction, with neither on the screen) beside
  // a held sale: refused, and the clerk is told why.
  void PressBesideHeldSale() {
    const size_t told = messages_.shown.size();
    bool pressed = true;
    if (Active() == KR_VIEW_RECOGNIZE && config_.gathered) {
      ASSERT_NO_FATAL_FAILURE(Act("次のトレイ on a held sale", [] { Recognition()->OnBnClickBtnNewTray(); }));
    } else if (Active() == KR_VIEW_MAIN) {
      ASSERT_NO_FATAL_FAILURE(Act("識別 on a held sale", [] { Main()->OnBnClickBtnRecognizeCamera(); }));
    } else if (Active() == KR_VIEW_RECOGNIZE) {
      ASSERT_NO_FATAL_FAILURE(Act("correct on a held sale", [&] { pressed = CorrectFirstBread(); }));
    } else {
      return;
    }
    if (!pressed) return;
    EXPECT_GT(messages_.shown.size(), told) << "the clerk was not told why the held sale takes nothing";
    EXPECT_TRUE(HeldShown()) << "the held sale left the screen on a press beside it";
  }

  // ----- the checks -----

  // The trays of the press: what the screen showed as the press came.
  void Check() {
    ASSERT_NO_FATAL_FAILURE(NoteSale());
    if (app_ == nullptr) return;  // the session ended: nothing on a screen
    const std::vector<Shown> shown = OnScreen();
    // Trays that left the screen: nothing of them reaches the POS any more.
    std::set<std::uint64_t> onScreen;
    for (const Shown& s : shown) onScreen.insert(s.id);
    for (auto it = partly_.begin(); it != partly_.end();) {
      if (std::none_of(it->trays.begin(), it->trays.end(), [&](std::uint64_t id) { return onScreen.count(id) != 0; })) {
        CountRegisterShare(*it);
        it = partly_.erase(it);
      } else {
        ++it;
      }
    }
    // Each tray shows what its customer is charged for it.
    for (const Shown& s : shown) {
      EXPECT_EQ(dropped_.count(s.id), 0u) << "tray " << s.id << " was dropped (戻る, 取消, cancel.txt) yet is shown";
      Tray& t = Known(s);
      if (t.at == Tray::At::Nowhere) {
        double expected = 0;
        for (const QString& code : s.codes) expected += PriceOf(code);
        EXPECT_NEAR(s.amount, expected, 0.005) << "tray " << s.id << " is shown at other prices than it is sold at";
        t.codes = s.codes;
      } else {
        double charged = 0;
        for (double p : t.prices) charged += p;
        EXPECT_NEAR(s.amount, charged, 0.005) << "held tray " << s.id << " is shown at other prices than it was sold at";
        EXPECT_EQ(s.codes, t.codes) << "held tray " << s.id << " shows other breads than it was sold with";
      }
      if (config_.family == Family::Link) {
        EXPECT_EQ(t.customer, customer_) << "tray " << s.id << " of customer " << t.customer
                                         << " is on the screen of customer " << customer_ << ": "
                                         << LogTail().toStdString();
      }
    }
    if (cancelling_) {
      cancelling_ = false;
      // (A start that followed it moves on from there.)
      if (!starting_) {
        EXPECT_EQ(Active(), KR_VIEW_LINK_WAIT) << "the cancel left the terminal elsewhere: " << LogTail().toStdString();
      }
      EXPECT_FALSE(QFile::exists(link_ + QStringLiteral("/cancel.txt"))) << "cancel.txt was not served";
    }
    // A sale the POS has takes no new tray: no tray of another sale is shown
    // beside one of it (the clerk would collect for both, the POS charge one).
    const auto held = [&](const Shown& s) { return trays_[s.id].at != Tray::At::Nowhere; };
    if (std::any_of(shown.begin(), shown.end(), held)) {
      EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), held))
          << "a tray was added to a sale the POS already has: " << LogTail().toStdString();
    }
    if (starting_) {
      // The start the POS wrote once is served: the new customer's tray is
      // recognised.
      starting_ = false;
      std::set<std::uint64_t> taken = RecognisedTrays();
      for (std::uint64_t id : beforeStart_) taken.erase(id);
      const bool served = !taken.empty();
      EXPECT_TRUE(served) << "start.txt of customer " << customer_ << ", written once, was not served: "
                          << LogTail().toStdString();
    }
    if (config_.family == Family::Link && QFile::exists(link_ + QStringLiteral("/error.txt"))) {
      ADD_FAILURE() << "error.txt: " << shelltest::ReadBytes(link_ + QStringLiteral("/error.txt")).toStdString();
      QFile::remove(link_ + QStringLiteral("/error.txt"));
    }
    pressed_ = false;
    lastShown_ = shown;
  }

  // What reached the POS or the register since the last look belongs to the
  // last press: the trays it showed that the POS did not have yet, after the
  // rest of a sale the register took part of (while that sale is still on
  // the screen).
  void NoteSale() {
    std::vector<Record> records = PosRecords();
    const QByteArray bytes = config_.family == Family::Serial ? register_.read(1 << 20, 50) : QByteArray();
    if (records.empty() && bytes.isEmpty()) return;
    ASSERT_TRUE(pressed_) << "the POS got something without a press";
    if (config_.family == Family::Link) {
      EXPECT_TRUE(startPendingAtPress_) << "a result.txt no start.txt asked for";
    }
    // The press's new sale: the trays shown that the POS has nothing of.
    std::vector<std::uint64_t> fresh;
    QStringList freshCodes;
    for (const Shown& s : lastShown_) {
      const Tray& t = trays_[s.id];
      if (t.at != Tray::At::Nowhere) continue;
      EXPECT_EQ(dropped_.count(s.id), 0u) << "tray " << s.id << " was dropped yet sold";
      fresh.push_back(s.id);
      freshCodes += s.codes;
      if (config_.family == Family::Link) {
        EXPECT_EQ(t.customer, customer_) << "tray " << s.id << " of customer " << t.customer << " sold to customer "
                                         << customer_;
      }
    }
    if (config_.family == Family::Serial) {
      QByteArray expected;
      for (const PartlySent& p : partly_) expected += p.stream.mid(p.accepted);
      const QByteArray freshStream = StreamOf(freshCodes);
      expected += freshStream;
      ASSERT_TRUE(expected.startsWith(bytes)) << "the register got " << bytes.toStdString() << " where only "
                                              << expected.toStdString() << " may come";
      qint64 left = bytes.size();
      for (auto it = partly_.begin(); it != partly_.end() && left > 0;) {
        const qint64 take = std::min<qint64>(left, it->stream.size() - it->accepted);
        it->accepted += take;
        left -= take;
        if (it->accepted == it->stream.size()) {
          for (std::uint64_t id : it->trays) trays_[id].at = Tray::At::Pos;
          it = partly_.erase(it);
        } else {
          ++it;
        }
      }
      if (left > 0) {
        for (std::uint64_t id : fresh) {
          Tray& t = trays_[id];
          t.prices.clear();
          for (const QString& code : t.codes) t.prices.push_back(PriceOf(code));
          t.at = left == freshStream.size() ? Tray::At::Pos : Tray::At::Register;
        }
        if (left < freshStream.size()) partly_.push_back(PartlySent{fresh, freshStream, left});
      }
      return;
    }
    ASSERT_EQ(records.size(), 1u) << "one record for one press";
    const Record& r = records[0];
    QStringList padded;
    for (const QString& code : freshCodes) padded.append(Pad13(code));
    ASSERT_EQ(r.codes, padded) << "the POS got other trays than the press's new ones";
    size_t line = 0;
    for (std::uint64_t id : fresh) {
      Tray& t = trays_[id];
      t.prices.clear();
      for (const QString& code : t.codes) {
        const double price = PriceOf(code);
        if (r.prices[line] >= 0) {
          EXPECT_NEAR(r.prices[line], std::floor(price + 0.5), 0.5) << "charged " << code.toStdString();
        }
        t.prices.push_back(price);
        ++line;
      }
      t.at = Tray::At::Pos;
    }
  }

  // The day's files: each tray the POS or the register has (part of) has
  // its statistics and timing line exactly once, holding what the POS or
  // the register has of it; no other tray has any.
  void CheckDayFiles() {
    std::multiset<QString> sold;
    for (const auto& [id, t] : trays_) {
      if (t.at == Tray::At::Nowhere) continue;
      QStringList padded;
      for (const QString& code : t.registerShare ? t.counted : t.codes) padded.append(Pad13(code));
      if (!padded.isEmpty()) sold.insert(padded.join(u' '));
    }
    std::multiset<QString> counted;
    std::map<int, int> numbers;
    static const QRegularExpression numbered(QStringLiteral("_(\\d+)\\.txt$"));
    for (const QString& file : FilesUnder(root_ + QStringLiteral("/RecogData/RecogCheckOut"), {QStringLiteral("Recog_*.txt")})) {
      QStringList codes;
      for (const QString& line : Utf16Text(file).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        codes.append(line.section(u',', 0, 0));
      }
      counted.insert(codes.join(u' '));
      const QRegularExpressionMatch m = numbered.match(file);
      if (m.hasMatch()) ++numbers[m.captured(1).toInt()];
    }
    std::map<int, int> timing;
    for (const QString& file : FilesUnder(root_ + QStringLiteral("/RecogData/RecogCheckOut"), {QStringLiteral("RecogTime_*.csv")})) {
      for (const QString& line : Utf16Text(file).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = line.section(u',', 0, 0).toInt(&ok);
        if (ok) ++timing[n];
      }
    }
    for (const auto& [n, c] : numbers) EXPECT_EQ(c, 1) << "statistics of number " << n;
    for (const auto& [n, c] : timing) EXPECT_EQ(c, 1) << "timing lines of number " << n;
    EXPECT_EQ(timing.size(), numbers.size());
    EXPECT_EQ(counted, sold) << "the statistics are not exactly the trays the POS got";
  }

  Config config_;
  std::mt19937 random_;
  QString root_, link_, pos_;
  // The own link's POS: where it puts what it takes, and when it takes the
  // result it sees (its own dice, so the sequence of a seed stays as it was).
  QString taken_;
  int takenCount_ = 0;
  std::mt19937 posRandom_{config_.seed + 1};
  std::optional<mv::LinkFileIdentity> resultSeen_;
  QElapsedTimer resultSince_;
  int resultDelayMs_ = 0;
  QStringList scene_;
  poslink_test::PtyPair register_;
  FaultyWriters writers_;
  mv::RecordingMessageBox messages_;
  mv::ScriptedFileDialog files_;
  mv::FakeMonitorSource monitors_{{OneMonitor()}};
  NoProcesses processes_;
  NoCursor cursor_;
  std::unique_ptr<CKRClientApp> app_;

  // Every tray seen, by its identity (unique in the process).
  std::map<std::uint64_t, Tray> trays_;
  std::vector<PartlySent> partly_;
  std::vector<Shown> lastShown_;
  std::set<std::uint64_t> dropped_;
  std::set<std::uint64_t> beforeStart_;  // the recognised trays when the POS's start came  // the trays 戻る, 取消 or cancel.txt took off the screen
  int customer_ = 1;
  bool starting_ = false;    // a start.txt was written in this step
  bool cancelling_ = false;  // a cancel.txt was written in this step
  bool pressed_ = false;   // the step pressed 登録
  bool startPendingAtPress_ = false;  // the POS's start.txt was there when 登録 was pressed
  int step_ = 0;
  std::string action_;
  std::map<std::string, int> done_;
  int injected_ = 0;
};

class CheckoutSequenceTest : public ::testing::TestWithParam<Config> {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir();
    ASSERT_TRUE(dir->isValid());
    const QString failure = demotest::MakeDemoRoot(
        dir->path() + QStringLiteral("/demo-root"),
        {QStringLiteral("--kinds"), QStringLiteral("4"), QStringLiteral("--per-kind"), QStringLiteral("4"),
         QStringLiteral("--trays"), QStringLiteral("6")});
    ASSERT_EQ(failure, QString()) << failure.toStdString();
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static inline QTemporaryDir* dir = nullptr;
};

int Steps() {
  bool ok = false;
  const int steps = qEnvironmentVariableIntValue("MV_CHECKOUT_SEQUENCE_STEPS", &ok);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr int kDefault = 40;  // the sanitizers run the program several times slower
#else
  constexpr int kDefault = 150;
#endif
  return ok && steps > 0 ? steps : kDefault;
}

TEST_P(CheckoutSequenceTest, EveryTrayInExactlyOneSale) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  CheckoutSequence sequence(GetParam(), dir->path() + QStringLiteral("/demo-root"), work.path());
  sequence.Run(Steps());
}

INSTANTIATE_TEST_SUITE_P(Families, CheckoutSequenceTest,
                         ::testing::Values(Config{"records_single", Family::Records, false, 11},
                                           Config{"records_gathered", Family::Records, true, 12},
                                           Config{"link_single", Family::Link, false, 13},
                                           Config{"link_gathered", Family::Link, true, 14},
                                           Config{"serial_single", Family::Serial, false, 15},
                                           Config{"serial_gathered", Family::Serial, true, 16}),
                         [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

}  // namespace

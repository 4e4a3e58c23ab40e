#pragma once
// Fixtures of the POS link tests: the item master of testdata/pos_master.csv
// and trays made of regions by item code.

#include "model/item.h"
#include "model/result_list.h"

#include "foundation/kr_utility.h"
#include "model/utf16_file.h"
#include "foundation/settings.h"
#include "platform/clock.h"
#include "platform/steady_clock.h"
#include "poslink/daily_cleanup_hook.h"
#include "poslink/export_owner_sink.h"
#include "poslink/export_recog_item.h"
#include "poslink/owed_sale_recovery.h"
#include "poslink/sale_journal.h"
#include "poslink/sale_writers.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']'; }
inline void PrintTo(const OwedSaleId& id, std::ostream* os) { *os << id.day.toStdString() << '/' << id.firstNumber; }

namespace poslink_test {

inline QString testData(const QString& name) { return QStringLiteral(MV_TESTDATA_DIR "/") + name; }

inline QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The text of every log file in the folder.
inline QString logText(const QString& folder) {
  QString text;
  QDirIterator it(folder, {QStringLiteral("*.log")}, QDir::Files);
  while (it.hasNext()) {
    mv::Utf16File file;
    QString part;
    if (file.open(it.next(), mv::Utf16File::Mode::Read) && file.readAll(part)) text += part;
  }
  return text;
}

// Items 4901 食パン 150, 123 メロンパン 98.5, 4902 "クリーム,パン" 99.99,
// 4903 (99 "a" and 漢字) 200, 4904 "Crème パン" 250, 4905 1.235,
// 4906 'バゲット "特"' 123.456, 4907 1234567, 4908 -5,
// 12345678901234567 10, 4909 12345678.
inline CKRItemList goldenMaster() {
  CKRItemList master;
  EXPECT_TRUE(master.LoadCsv(testData(QStringLiteral("pos_master.csv"))));
  EXPECT_EQ(master.size(), 11u);
  return master;
}

// A region chosen as code; "!" in front marks it excluded.
inline CKRResult region(const QString& spec) {
  CKRResult r;
  const bool excluded = spec.startsWith(u'!');
  r.m_resultData.m_strItemCode = excluded ? spec.mid(1) : spec;
  if (excluded) r.m_nDataType |= DATA_TYPE_EXCLUDED;
  return r;
}

inline CKRResultList tray(const QStringList& regions) {
  CKRResultList list;
  for (const QString& spec : regions) list.push_back(region(spec));
  return list;
}

// A tray as the screens hand it: a picture, and a region outlined on it per
// code, each with its cut-out and mask.
inline CKRResultList pictureTray(const QStringList& codes) {
  CKRResultList list = tray(codes);
  list.m_imgTray = cv::Mat(40, 60, CV_8UC3, cv::Scalar(200, 180, 160));
  int x = 1;
  for (CKRResult& r : list) {
    r.m_ptArr.m_points = {{x, 2}, {x + 10, 2}, {x + 10, 20}, {x, 20}};
    r.m_imgRegion = cv::Mat(18, 10, CV_8UC3, cv::Scalar(90, 120, 150));
    r.m_imgMask = cv::Mat(18, 10, CV_8UC1, cv::Scalar(255));
    r.m_resultData.m_dDistance = 10;
    x += 15;
  }
  return list;
}

// The sale of the golden files: an excluded and an unknown region in the
// first tray, every price case in the second, an all-excluded third tray.
inline std::vector<CKRResultList> goldenSale() {
  return {tray({"4901", "!123", "9999", "123", "4902"}),
          tray({"4903", "4904", "4905", "4906", "4907", "4908", "12345678901234567", "4909"}),
          tray({"!4901"})};
}

// The first numbers of the sales the store on the data root owes, in order.
inline std::vector<int> OwedFirstNumbers() {
  std::vector<int> numbers;
  for (const OwedSaleId& id : OwedSaleStore().List()) numbers.push_back(id.firstNumber);
  return numbers;
}

// A data root in a temporary folder: "KRData.ini" of a stand-in program
// folder points ROOT_DIR there, and the recognition checkout and item image
// folders exist, as the settings store makes them at start-up.
class DataRoot {
 public:
  DataRoot() {
    root_ = tmp_.path() + QStringLiteral("/root");
    const QString program = tmp_.path() + QStringLiteral("/program");
    QDir().mkpath(program);
    const QString ini = QStringLiteral("[DIRECTORY]\r\nROOT_DIR=%1\r\n").arg(root_);
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : ini) bytes.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    writeBytes(program + QStringLiteral("/KRData.ini"), bytes);
    CKRUtility::SetModuleDir(program);
    CKRUtility::ResetBootstrapCacheForTest();
    QDir().mkpath(CKRUtility::GetRecogCheckOutDir());
    QDir().mkpath(CKRUtility::GetRecogItemImagesDir());
  }
  ~DataRoot() {
    CKRUtility::SetModuleDir(QString());
    CKRUtility::ResetBootstrapCacheForTest();
  }
  DataRoot(const DataRoot&) = delete;
  DataRoot& operator=(const DataRoot&) = delete;
  const QString& root() const { return root_; }
  QString scratch() const { return tmp_.path(); }

 private:
  QTemporaryDir tmp_;
  QString root_;
};


// A clean-up hook that records what it was asked for; answers busy when told.
class RecordingCleanupHook : public DailyCleanupHook {
 public:
  bool StartDailyCleanup(const DailyCleanupRequest& request, std::shared_ptr<const CKRSettings> settings) override {
    std::lock_guard<std::mutex> lock(mutex_);
    requests.push_back(request);
    copies.push_back(std::move(settings));
    return !busy;
  }
  std::mutex mutex_;
  std::vector<DailyCleanupRequest> requests;
  std::vector<std::shared_ptr<const CKRSettings>> copies;
  bool busy = false;
};

// The real writers, except that the results, the samples and the serial line
// are recorded (as "results:<number>:<kind>:<first code>", "samples:<number>",
// "serial:<bytes accepted before>"), and any operation can be made to fail at
// its nth call. Every call is listed in order by name.
class ScriptedSaleWriters : public SaleWriters {
 public:
  // Operation names: numbers, prepare, commit, port (the serial line fails
  // before any byte), serial (after the first unit), picture, statistics,
  // results, samples.
  void FailNth(const QString& op, int nth) { failAt_[op] = calls_[op] + nth; }
  int Calls(const QString& op) const { return calls_.count(op) ? calls_.at(op) : 0; }
  QStringList log;
  // Real result storage (SaveRecogData) instead of recording it.
  bool realResults = false;
  // The real serial line (after the log entry) instead of a scripted port.
  bool realSerial = false;

  bool TakeNumbers(CKRSettings& settings, int count, int* first, const std::function<void(int)>& alongside) override {
    if (Fails("numbers")) return false;
    return SaleWriters::TakeNumbers(settings, count, first, alongside);
  }
  bool PrepareRecord(const SaleRecordFile& record, PreparedRecord& prepared, PosFailure* failure) override {
    if (Fails("prepare")) return Failure(failure);
    return SaleWriters::PrepareRecord(record, prepared, failure);
  }
  bool CommitRecord(PreparedRecord& prepared, PosFailure* failure) override {
    if (Fails("commit")) return Failure(failure);
    return SaleWriters::CommitRecord(prepared, failure);
  }
  bool SendSerial(SaleTrays trays, const CKRItemList& master, const SerialLineSettings& line, PosFailure* failure,
                  const SerialSendOptions& options) override {
    const qint64 before = options.acceptedBytes ? *options.acceptedBytes : 0;
    log.append(QStringLiteral("serial:%1").arg(before));
    if (Fails("port")) return Failure(failure);  // nothing accepted
    if (realSerial) {
      if (Fails("serial")) return SendFirstUnitThenFail(trays, master, line, failure, options);
      return SaleWriters::SendSerial(trays, master, line, failure, options);
    }
    const QByteArray stream = SerialSaleStream(trays, master, line);
    // As the real line tells its progress: before the write and after it.
    auto progress = [&](qint64 accepted, qint64 sending) {
      if (options.onProgress) options.onProgress(accepted, sending);
    };
    if (Fails("serial")) {
      // The port took the first unit before it failed.
      const qint64 taken = std::min<qint64>(stream.size(), before + 15);
      progress(before, stream.size());
      if (options.acceptedBytes) *options.acceptedBytes = taken;
      progress(taken, 0);
      return Failure(failure);
    }
    progress(before, stream.size());
    if (options.acceptedBytes) *options.acceptedBytes = stream.size();
    progress(stream.size(), 0);
    return true;
  }
  bool CopyLinkPicture(const QString& picture, const QString& named, const QString& folder) override {
    if (Fails("picture")) return false;
    return SaleWriters::CopyLinkPicture(picture, named, folder);
  }
  bool WriteCheckoutData(SaleTrays trays, const CKRItemList& master, const CheckoutDataParams& params,
                         PosFailure* failure, std::vector<bool>* written) override {
    if (Fails("statistics")) return Failure(failure, KR_MSG_CHECKOUT_FILE_FAILED);
    return SaleWriters::WriteCheckoutData(trays, master, params, failure, written);
  }
  bool SaveTrayResults(CKRResultList& tray, CKRSettings& settings, int number, int kind,
                       const QString& stamp) override {
    if (Fails("results")) return false;
    if (realResults) return SaleWriters::SaveTrayResults(tray, settings, number, kind, stamp);
    log.append(QStringLiteral("results:%1:%2:%3").arg(number).arg(kind).arg(tray.empty() ? QString() : tray[0].GetItemCode()));
    return true;
  }
  RecogSamplesOutcome MakeSamples(const CKRResultList&, const CKRSettings&, int number, const QString&,
                                  mv::ProgressSink*, mv::StopEventSet*) override {
    RecogSamplesOutcome outcome;
    if (Fails("samples")) {
      outcome.stopPoll = 0;  // as when the stop event ends the samples
      return outcome;
    }
    log.append(QStringLiteral("samples:%1").arg(number));
    outcome.samples = 8;
    return outcome;
  }
  // Nothing is stored here: every sample is missing.
  RecogSamplesOutcome MakeMissingSamples(const CKRResultList& tray, const CKRSettings& settings, int number,
                                         const QString& dateTime, mv::ProgressSink* progress,
                                         mv::StopEventSet* stop) override {
    return ScriptedSaleWriters::MakeSamples(tray, settings, number, dateTime, progress, stop);
  }

 private:
  bool Fails(const QString& op) {
    const int n = ++calls_[op];
    return failAt_.count(op) && failAt_[op] == n;
  }
  // The real port takes the first unit of a sale begun afresh, then fails.
  bool SendFirstUnitThenFail(SaleTrays trays, const CKRItemList& master, const SerialLineSettings& line,
                             PosFailure* failure, const SerialSendOptions& options) {
    QString first;
    ForEachSoldItem(trays, master, [&](const CKRItem& item) {
      if (first.isEmpty()) first = item.GetItemCode();
    });
    qint64 sent = 0;
    SerialSendOptions one = options;
    one.acceptedBytes = &sent;
    SaleWriters::SendSerial(std::vector<CKRResultList>{tray({first})}, master, line, nullptr, one);
    if (options.acceptedBytes) *options.acceptedBytes = sent;
    return Failure(failure);
  }
  static bool Failure(PosFailure* failure, int id = KR_MSG_ACCOUNT_FILE_FAILED) {
    if (failure) *failure = PosFailure{id, QStringLiteral("\ninjected")};
    return false;
  }
  std::map<QString, int> calls_;
  std::map<QString, int> failAt_;
};

// A share layer whose connection or folder check fails when told.
class ScriptedShareLayer : public PosShareLayer {
 public:
  bool refuseConnect = false;
  bool folderGone = false;
  QStringList log;
  bool Connect(const QString& folder, const QString&, const QString&, QString& error) override {
    if (refuseConnect) {
      error = QStringLiteral("host unreachable");
      return false;
    }
    log.append(QStringLiteral("connected:") + folder);
    return true;
  }
  bool Cancel(const QString& folder, QString&) override {
    log.append(QStringLiteral("cancel:") + folder);
    return true;
  }
  bool FolderExists(const QString& folder) override { return !folderGone && PosShareLayer::FolderExists(folder); }
};

// The POS of the own link ("MVPOS"), as a real one behaves: it takes
// "result.txt" by renaming it into a folder of its own (sale_1.txt,
// sale_2.txt, ...) once the file has been there takeAfterMs on the test's
// clock (never while takeAfterMs is negative). It looks whenever the program
// pauses (PosPacedSleeper) and whenever a test calls Look.
class ResultTakingPos {
 public:
  ResultTakingPos(mv::ManualClock& clock, QString link, QString folder)
      : clock_(clock), link_(std::move(link)), folder_(std::move(folder)) {
    QDir().mkpath(folder_);
  }
  int takeAfterMs = 0;
  void Look() {
    const QString result = link_ + QStringLiteral("/result.txt");
    const std::optional<ResultTextMark> mark = ResultTextMark::Of(result);
    if (!mark) {
      seen_.reset();
      return;
    }
    if (mark != seen_) {
      seen_ = mark;
      seenAt_ = clock_.now();
    }
    if (takeAfterMs < 0 || seenAt_.msecsTo(clock_.now()) < takeAfterMs) return;
    const QString to = folder_ + QStringLiteral("/sale_%1.txt").arg(Taken().size() + 1);
    if (std::rename(QFile::encodeName(result).constData(), QFile::encodeName(to).constData()) == 0) seen_.reset();
  }
  const QString& Folder() const { return folder_; }
  // What it took, in order.
  QStringList Taken() const {
    QStringList names = QDir(folder_).entryList({QStringLiteral("sale_*.txt")}, QDir::Files);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
      return a.mid(5).section(u'.', 0, 0).toInt() < b.mid(5).section(u'.', 0, 0).toInt();
    });
    return names;
  }
  QList<QByteArray> TakenBytes() const {
    QList<QByteArray> sales;
    for (const QString& name : Taken()) sales.append(readBytes(folder_ + QLatin1Char('/') + name));
    return sales;
  }

 private:
  mv::ManualClock& clock_;
  QString link_;
  QString folder_;
  std::optional<ResultTextMark> seen_;
  QDateTime seenAt_;
};

// The test's sleeper (recording the pauses and moving the clock and the
// steady clock on), after which the own link's POS looks at the link folder.
class PosPacedSleeper : public mv::Sleeper {
 public:
  PosPacedSleeper(mv::RecordingSleeper& sleeper, mv::ManualSteadyClock& steady, ResultTakingPos& pos)
      : sleeper_(sleeper), steady_(steady), pos_(pos) {}
  void sleepMs(int ms) override {
    sleeper_.sleepMs(ms);
    if (ms > 0) steady_.advanceMs(ms);
    pos_.Look();
  }

 private:
  mv::RecordingSleeper& sleeper_;
  mv::ManualSteadyClock& steady_;
  ResultTakingPos& pos_;
};

// A terminal that sells: the data root with its settings file (numbers at 41
// today), the document holding the golden master, the POS and link
// folders, a recording owner sink and clean-up hook, its own journal and
// scripted writers (real records and statistics, recorded results); the
// program's clock (2026-03-14 10:00:03) and sleeper replaced for the test.
class SaleTerminal {
 public:
  SaleTerminal() {
    mv::setClock(&clock);
    mv::setSteadyClock(&steady);
    mv::setSleeper(&posPaced);
    pos = data.scratch() + QStringLiteral("/pos");
    link = data.scratch() + QStringLiteral("/link");
    QDir().mkpath(pos);
    QDir().mkpath(link);
    settings.TERMINAL_CODE = QStringLiteral("7");
    settings.LINK_TYPE = QStringLiteral("STANDARD");
    settings.ACCOUNT_PATH = pos;
    settings.LINK_PATH = link;
    settings.LAST_RECOG_NO = 41;
    settings.m_learnParam.IS_REALTIME_LEARNING = 0;
    EXPECT_TRUE(settings.Save());
    EXPECT_TRUE(settings.SaveLastRecog());
    doc.m_ItemMaster = goldenMaster();
    doc.RecalcItemListForSale();
    doc.m_tHousekeepingDate.store(clock.now().toSecsSinceEpoch());
    app.m_pSettings = &settings;
  }
  ~SaleTerminal() {
    mv::setSleeper(nullptr);
    mv::setSteadyClock(nullptr);
    mv::setClock(nullptr);
  }
  SaleTerminal(const SaleTerminal&) = delete;
  SaleTerminal& operator=(const SaleTerminal&) = delete;

  // Puts trays onto the screen, each recognised at its own time.
  void SetTrays(std::vector<CKRResultList> trays) {
    doc.ClearResultList();
    for (size_t i = 0; i < trays.size(); ++i) {
      if (i > 0) doc.AddResultList();
      trays[i].m_tmRecog = clock.now().addSecs(-60 + static_cast<int>(i));
      trays[i].m_tmCheckout = clock.now();
      doc.m_ResultListArr[i] = trays[i];
    }
    doc.m_nResultListIndex.store(0);
  }

  // One run on a copy of the settings, as the worker's start takes it. The
  // command files in the link folder at the press are those the handlers
  // served (the customer's start.txt), unless served says which.
  int Sell(ExportRunRequest request = {}, SaleWriters* writers = nullptr, PosShareLayer* share = nullptr,
           mv::StopEventSet* stop = nullptr) {
    request.served = served ? *served : mv::LinkCommandSnapshot::Take(link);
    CKRSettings copy(0);
    copy = settings;
    ExportRunServices services(&copy, &doc, &sink);
    services.liveSettings = &settings;
    services.app = &app;
    services.cleanup = &cleanup;
    services.journal = &journal;
    services.writers = writers ? writers : &this->writers;
    services.share = share;
    services.isRealtimeLearningRunning = [this] { return learnerRunning; };
    services.releaseStart = [this] {
      sink.Note(QStringLiteral("release"));
      ++releases;
    };
    mv::EventStopSet none(std::vector<mv::Event*>{&stopEvent, &quitEvent});
    error.clear();
    return ExportRecogItem(request, services, stop ? *stop : none, &error);
  }

  // The end of the session, as the program's: its held sales finished on a
  // copy of the settings with the given writers (the program's own when
  // none). The number of held sales left unfinished.
  int FinishHeldAtEnd(SaleWriters* writers = nullptr) {
    CKRSettings copy(0);
    copy = settings;
    ExportRunServices services(&copy, &doc, &sink);
    services.journal = &journal;
    if (writers != nullptr) services.writers = writers;
    return FinishHeldSalesAtEnd(services);
  }

  // The next start, as the program's: a fresh journal, the trays gone, the
  // sales the store owes finished as far as the POS got them, and those still
  // waiting for the POS carried into the session's journal. notices gets what
  // the technician is told. How many are left unfinished.
  int NextStart(QStringList* notices = nullptr) {
    doc.ClearResultList();
    journal.Clear();
    CKRSettings copy(0);
    copy = settings;
    ExportRunServices start(&copy, &doc, &sink);
    start.liveSettings = &settings;
    start.journal = &journal;
    start.app = &app;
    return FinishOwedSalesAtStart(start, notices);
  }

  // The number the settings file holds.
  int FileNumber() const {
    CKRSettings s(0);
    s.Load();
    return s.LAST_RECOG_NO;
  }
  QStringList PosFiles() const { return QDir(pos).entryList(QDir::Files, QDir::Name); }
  QStringList LinkFiles() const { return QDir(link).entryList(QDir::Files, QDir::Name); }
  QString DayDir() const { return CKRUtility::GetRecogCheckOutDir() + QStringLiteral("/20260314"); }

  DataRoot data;
  mv::ManualClock clock{QDateTime(QDate(2026, 3, 14), QTime(10, 0, 3))};
  mv::RecordingSleeper sleeper{&clock};
  mv::ManualSteadyClock steady;
  // The POS of the own link, taking result.txt at the first pause after it
  // appears unless told otherwise.
  ResultTakingPos ownPos{clock, data.scratch() + QStringLiteral("/link"), data.scratch() + QStringLiteral("/taken")};
  PosPacedSleeper posPaced{sleeper, steady, ownPos};
  CKRSettings settings{0};
  CKRClientDoc doc{&settings};
  CKRClientAppData app;
  RecordingExportOwnerSink sink;
  RecordingCleanupHook cleanup;
  SaleJournal journal;
  ScriptedSaleWriters writers;  // when a sale is given none
  mv::Event stopEvent;
  mv::Event quitEvent;
  QString pos;
  QString link;
  QString error;
  bool learnerRunning = false;
  int releases = 0;
  // The command files the handlers served, when they are not what the link
  // folder holds at the press.
  std::optional<mv::LinkCommandSnapshot> served;
};

}  // namespace poslink_test

#include "learningtools/learning_result_store.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "learningtools/learning_result_ops.h"
#include "model/csv_fields.h"
#include "model/recog_statements.h"
#include "model/sample_file_lines.h"
#include "model/sample_file_lock.h"
#include "platform/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace {

const QString kContext = QStringLiteral("CDlgCreateLearning");

QString childFolder(const CKRSettings& s, int index) {
  return CKRUtility::MapSharePath(s.CHILD_PATH.value(index)) + QStringLiteral("/RecogData");
}

// Updates or inserts every sample of map in the session's open transaction.
bool writeSamples(KRRecogStatements& statements, const CKRResultListMap& map, int* updated, int* inserted,
                  QString* why) {
  int u = 0, n = 0;
  for (const auto& [code, list] : map) {
    for (const CKRResult& sample : list) {
      CKRResult r(sample);
      bool exists = false;
      const bool ok = r.ExistsRecogItemFeature(statements, exists) &&
                      (exists ? r.UpdateRecogItemFeature(statements, true) : r.InsertRecogItemFeature(statements));
      if (!ok) {
        if (why) *why = r.m_strDbError.isEmpty() ? statements.Session().LastError() : r.m_strDbError;
        return false;
      }
      (exists ? u : n)++;
    }
  }
  if (updated) *updated = u;
  if (inserted) *inserted = n;
  return true;
}

bool fail(QString* why, const QString& text) {
  if (why) *why = text;
  CKRLogManager::Write(KR_LOG_ERROR, kContext, text);
  return false;
}

}  // namespace

bool KRResolveSampleSource(const CKRSettings& s, const QString& terminal, KRSampleSource& src, QString* why) {
  src = KRSampleSource();
  src.useDb = s.DB_USED != 0;
  if (terminal == s.TERMINAL_CODE) {
    if (src.useDb) src.database = KRDatabase::FromSettings(s);
    src.folder = CKRUtility::GetRecogDataDir();
    src.imageFolder = CKRUtility::GetRecogItemImagesDir();
    return true;
  }
  int index = -1;
  if (!s.FindChildIndex(terminal, index)) {
    if (why) *why = QStringLiteral("有効な端末コードではありません。端末コード：%1").arg(terminal);
    return false;
  }
  if (src.useDb) src.database = KRDatabase::ForChildTerminal(s, index);
  src.folder = childFolder(s, index);
  src.imageFolder = src.folder + QStringLiteral("/RecogItemImages");
  return true;
}

QString KRSampleImageFolder(const CKRSettings& s, const QString& terminal) {
  if (terminal != s.TERMINAL_CODE) {
    for (int i = 0; i < s.CHILD_TERMINAL_CODE.size(); ++i)
      if (s.CHILD_TERMINAL_CODE[i] == terminal) return childFolder(s, i) + QStringLiteral("/RecogItemImages");
  }
  return CKRUtility::GetRecogItemImagesDir();
}

namespace {
// The day files of folder whose date begins with month, sorted by name.
QStringList dayFilesOf(const QString& folder, const QString& month) {
  QStringList out;
  const QStringList names =
      QDir(folder).entryList({QStringLiteral("RecogItem_*.csv")}, QDir::Files, QDir::Name);
  for (const QString& name : names) {
    QString terminal, date;
    if (CKRResultListMap::ParseSampleFileName(name, terminal, date) && date.startsWith(month))
      out << QDir(folder).filePath(name);
  }
  return out;
}
}  // namespace

bool KRLoadSamples(const KRSampleSource& src, const QString& start, const QString& end, int dim,
                   CKRResultListMap& target, mv::ProgressSink* progress, KRSpareSamples* spare) {
  // The loaders report through the map: the sink is the caller's and must
  // not stay behind in it.
  struct Detach {
    CKRResultListMap& map;
    ~Detach() {
      map.m_pProgress = nullptr;
      map.m_nProgressSpan = 0;
    }
  } detach{target};
  target.m_pProgress = progress;
  target.m_nProgressSpan = 0;
  if (src.useDb) {
    QDate from, toExclusive;
    std::unique_ptr<QDateTime> pFrom, pTo;
    if (start.size() == 6) pFrom = std::make_unique<QDateTime>(QDate(start.left(4).toInt(), start.mid(4).toInt(), 1), QTime(0, 0));
    if (end.size() == 6)
      pTo = std::make_unique<QDateTime>(QDate(end.left(4).toInt(), end.mid(4).toInt(), 1).addMonths(1).addDays(-1),
                                        QTime(0, 0));
    return target.LoadFromDB(pFrom.get(), pTo.get(), src.database, dim, QString(), 0, false, nullptr, nullptr,
                             QString());
  }
  std::vector<QStringList> months;
  long long total = 0;
  for (const QString& month : KRMonthList(start, end)) {
    months.push_back(dayFilesOf(src.folder, month));
    total += months.back().size();
  }
  // The bar moves by day file over the files of every month: each month
  // gets the share of its files.
  const bool withBar = progress != nullptr && progress->usable();
  const int first = withBar ? progress->position() : 0;
  const long long span = withBar ? std::max(0, progress->upper() - first) : 0;
  long long done = 0;
  for (const QStringList& files : months) {
    if (files.isEmpty()) continue;
    const long long from = first + span * done / total;
    done += files.size();
    const long long to = first + span * done / total;
    // A share too small to move the bar is left out (a span below 1 would
    // mean the rest of the bar).
    target.m_pProgress = to > from ? progress : nullptr;
    target.m_nProgressSpan = static_cast<int>(to - from);
    if (!target.LoadCsv(files, dim, -1, spare)) return false;
  }
  return true;
}

KRSampleKey KRSampleKeyOf(const CKRResult& r) {
  return {r.m_strTerminalCode, r.m_strRecogDateTime, r.m_nRecogNumber, r.m_nItemNumber, r.m_nSubNumber};
}

KRSampleKeys KRSampleKeysOf(const CKRResultListMap& map) {
  KRSampleKeys keys;
  for (const auto& [code, list] : map)
    for (const CKRResult& r : list) ++keys[KRSampleKeyOf(r)];
  return keys;
}

namespace {

// The loaded keys the edit no longer holds, each as often as it went.
KRSampleKeys removedKeys(const KRSampleKeys& loaded, const CKRResultListMap& map) {
  KRSampleKeys removed = loaded;
  for (const auto& [key, count] : KRSampleKeysOf(map)) {
    const auto it = removed.find(key);
    if (it == removed.end()) continue;
    it->second -= count;
    if (it->second <= 0) removed.erase(it);
  }
  return removed;
}

}  // namespace

bool KRSaveSamplesToDb(const KRDatabase& database, const KRSampleKeys& loaded, const CKRResultListMap& map, int dim,
                       QString* why) {
  Q_UNUSED(dim);
  if (!database.HasConnectionSettings()) return fail(why, KR_DB_GENERIC_ERROR);
  KRDbSession session(database);
  if (!session.Open() || !session.Begin()) return fail(why, session.LastError());
  {
    KRRecogStatements statements(session);
    for (const auto& [key, count] : removedKeys(loaded, map)) {
      CKRResult r;
      std::tie(r.m_strTerminalCode, r.m_strRecogDateTime, r.m_nRecogNumber, r.m_nItemNumber, r.m_nSubNumber) = key;
      if (!r.DeleteRecogItemFeature(statements)) return fail(why, r.m_strDbError);
    }
    QString reason;
    if (!writeSamples(statements, map, nullptr, nullptr, &reason)) return fail(why, reason);
  }
  if (!session.Commit()) return fail(why, session.LastError());
  return true;
}

namespace {

QByteArray utf16Bytes(const QString& text) {
  QByteArray bytes("\xFF\xFE", 2);
  bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  return bytes;
}

// One day file of a save: what it held when read (its size and time tell
// whether another program appended since) and what replaces it.
struct DayFilePlan {
  QString path;
  QString newRows;               // the samples of the edit stored in this file
  mv::SampleFileLines read;      // the file as read
  KRSampleKeys answered;         // the loaded keys its rows answered
  QString text;                  // its new rows: newRows, then the rows kept
  bool touched = false;          // it held loaded samples or receives samples
  mv::DurableWrite write;        // prepared when text is not empty
};

// Reads the day file and decides its new rows. Rows that stay: rows of a
// layout the load could not read, and rows whose keys were not loaded
// (stored after the load). Rows of loaded keys are taken out of *unanswered,
// as often as the file holds them, so each is answered once; the plan keeps
// them so that a second read can give them back. False when the file is
// there but cannot be read: writing it from the edit alone would drop rows.
bool planDayFile(DayFilePlan& plan, int dim, KRSampleKeys& unanswered, const KRFileSaveHooks& hooks,
                 QString* error) {
  plan.answered.clear();
  if (!mv::ReadSampleFileLines(plan.path, plan.read, error)) return false;
  if (hooks.afterRead) hooks.afterRead(plan.path);
  QString kept;
  for (const QString& line : plan.read.rows) {
    CKRResult r;
    if (r.ParseRecogItemCsv(line, dim) && !r.GetItemCode().isEmpty()) {
      const auto it = unanswered.find(KRSampleKeyOf(r));
      if (it != unanswered.end() && it->second > 0) {
        --it->second;
        ++plan.answered[it->first];
        continue;
      }
    }
    kept += line + QStringLiteral("\r\n");
  }
  plan.touched = !plan.newRows.isEmpty() || !plan.answered.empty();
  plan.text = plan.newRows + kept;
  return true;
}

// Gives back the loaded keys the plan's last read answered.
void unplanDayFile(DayFilePlan& plan, KRSampleKeys& unanswered) {
  for (const auto& [key, count] : plan.answered) unanswered[key] += count;
  plan.answered.clear();
}

bool prepareDayFile(DayFilePlan& plan, const QString& header, QString* error) {
  if (plan.text.isEmpty()) return true;
  mv::DurableWriteOptions options;
  options.tempSuffix = QStringLiteral(".saving");
  options.takeOverLeftoverTemp = true;
  // A day file that was not there goes in only where none has appeared
  // since (another program's first sale of the day): that one is read first.
  options.replace = plan.read.exists ? mv::DurableReplace::Replace : mv::DurableReplace::NoReplace;
  return plan.write.prepare(plan.path, utf16Bytes(header + plan.text), options, error);
}

constexpr int kChangedFileTries = 3;

// How a day file stands when the save looks at it again.
enum class Settled {
  AtRest,      // the plan answers the file as it stands
  Unreadable,  // it cannot be read
  Changing,    // another program keeps writing to it
  NotWritten,  // its replacement could not be written
};

// Makes sure the plan answers the file as it stands now: a file another
// program (a child terminal selling) appended to since it was read is read
// and prepared again.
Settled settleDayFile(DayFilePlan& plan, int dim, const QString& header, KRSampleKeys& unanswered,
                      const KRFileSaveHooks& hooks, QString* error) {
  for (int attempt = 1; attempt <= kChangedFileTries; ++attempt) {
    if (mv::SampleFileUnchanged(plan.path, plan.read)) return Settled::AtRest;
    plan.write.discard();
    unplanDayFile(plan, unanswered);
    if (!planDayFile(plan, dim, unanswered, hooks, error)) return Settled::Unreadable;
    if (!prepareDayFile(plan, header, error)) return Settled::NotWritten;
  }
  if (mv::SampleFileUnchanged(plan.path, plan.read)) return Settled::AtRest;
  if (error) *error = QStringLiteral("the file kept changing while it was saved");
  return Settled::Changing;
}

// The rows of now beyond those of before, when now is before with rows
// appended (or before held no rows); false when the file was changed
// otherwise.
bool appendedRows(const mv::SampleFileLines& before, const mv::SampleFileLines& now, std::vector<QString>& rows) {
  rows.clear();
  if (!before.rows.empty()) {
    if (now.header != before.header || now.rows.size() < before.rows.size() ||
        !std::equal(before.rows.begin(), before.rows.end(), now.rows.begin())) {
      return false;
    }
  }
  rows.assign(now.rows.begin() + static_cast<std::ptrdiff_t>(before.rows.size()), now.rows.end());
  return true;
}

// Once the renames have begun, a file another program appended to since it
// was settled takes the appended rows in as they are: they are its sales,
// rows of keys the load never saw, so the plan's other rows stay right. A
// file changed otherwise, or that keeps changing, stops the save.
Settled mergeAppended(DayFilePlan& plan, const QString& header, const KRFileSaveHooks& hooks, QString* error) {
  for (int attempt = 1; attempt <= kChangedFileTries; ++attempt) {
    if (mv::SampleFileUnchanged(plan.path, plan.read)) return Settled::AtRest;
    mv::SampleFileLines now;
    if (!mv::ReadSampleFileLines(plan.path, now, error)) return Settled::Unreadable;
    if (hooks.afterRead) hooks.afterRead(plan.path);
    std::vector<QString> rows;
    if (!appendedRows(plan.read, now, rows)) {
      if (error) *error = QStringLiteral("the file was rewritten while it was saved");
      return Settled::Changing;
    }
    for (const QString& row : rows) plan.text += row + QStringLiteral("\r\n");
    plan.read = std::move(now);
    plan.write.discard();
    if (!prepareDayFile(plan, header, error)) return Settled::NotWritten;
  }
  if (mv::SampleFileUnchanged(plan.path, plan.read)) return Settled::AtRest;
  if (error) *error = QStringLiteral("the file kept changing while it was saved");
  return Settled::Changing;
}

// Removes a day file; one already gone is as good.
bool removeDayFile(const QString& path, QString* error, int* err = nullptr) {
  if (mv::fileOps().unlink(QFile::encodeName(path).constData()) == 0) return true;
  const int failed = errno;
  if (failed == ENOENT) return true;
  if (err) *err = failed;
  if (error) *error = QStringLiteral("cannot remove %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(failed)));
  return false;
}

// Puts the settled plan in place: the new file, or no file when nothing is
// left in it. *err: the errno of a failure (EEXIST: a file appeared where
// none was).
bool placeDayFile(DayFilePlan& plan, QString* error, int* err) {
  *err = 0;
  if (!plan.text.isEmpty()) return plan.write.commit(error, err);
  return !plan.read.exists || removeDayFile(plan.path, error, err);
}

QString lockedTooLong() {
  return QStringLiteral("another program kept the file locked for %1 s")
      .arg(QString::number(mv::SampleFileProgramLock::Wait().count() / 1000.0));
}

// Checks the plan against the file a last time and puts it in place, under
// the file's lock between programs: another program of ours appending to it
// waits from that check to the rename, so none of its rows goes into the file
// being replaced. A day file another program created meanwhile where none was
// is read like one appended to, and the plan goes in over it.
Settled placeSettledDayFile(DayFilePlan& plan, const QString& header, const KRFileSaveHooks& hooks, QString* error) {
  for (int attempt = 1; attempt <= kChangedFileTries; ++attempt) {
    const mv::SampleFileProgramLock shared(plan.path);
    // Renamed without the lock, the new file would miss whatever that
    // program is writing: the save stops instead.
    if (shared.busy()) {
      if (error) *error = lockedTooLong();
      return Settled::Changing;
    }
    const Settled settled = mergeAppended(plan, header, hooks, error);
    if (settled != Settled::AtRest) return settled;
    // A write given up when a file appeared in its place is written again.
    if (!plan.text.isEmpty() && !plan.write.pending() && !prepareDayFile(plan, header, error)) {
      return Settled::NotWritten;
    }
    if (hooks.beforeReplace) hooks.beforeReplace(plan.path);
    int err = 0;
    if (placeDayFile(plan, error, &err)) return Settled::AtRest;
    if (err != EEXIST || plan.read.exists) return Settled::NotWritten;
  }
  if (error) *error = QStringLiteral("the file kept changing while it was saved");
  return Settled::Changing;
}

// The rows of now that are not rows the save wrote (text): rows another
// program appended after the rename, in their order.
std::vector<QString> rowsNotWritten(const std::vector<QString>& now, const QString& text) {
  std::vector<QString> written;
  QStringView rest(text), line;
  while (mv::csv::nextLine(rest, line))
    if (!mv::csv::trimmed(line).isEmpty()) written.push_back(line.toString());
  return mv::RowsAddedTo(now, written);
}

// Takes back a placed plan: the file gets the rows it had when it was
// settled again, followed by any another program appended since. Read and
// written under the file's lock between programs, as the plan was placed; a
// file another program keeps locked is waited for again, and is not put back
// without the lock.
bool unplaceDayFile(const DayFilePlan& plan, const KRFileSaveHooks& hooks, QString* error) {
  bool locked = true;
  for (int attempt = 1; attempt <= kChangedFileTries; ++attempt) {
    const mv::SampleFileProgramLock shared(plan.path);
    locked = !shared.busy();
    if (!locked) continue;
    mv::SampleFileLines now;
    if (!mv::ReadSampleFileLines(plan.path, now, error)) return false;
    std::vector<QString> rows = plan.read.rows;
    for (QString& row : rowsNotWritten(now.rows, plan.text)) rows.push_back(std::move(row));
    if (!plan.read.exists && rows.empty()) return !now.exists || removeDayFile(plan.path, error);
    mv::DurableWriteOptions options;
    options.tempSuffix = QStringLiteral(".saving");
    options.takeOverLeftoverTemp = true;
    options.replace = now.exists ? mv::DurableReplace::Replace : mv::DurableReplace::NoReplace;
    const QString header = plan.read.header.isEmpty() ? now.header : plan.read.header;
    if (hooks.beforePutBack) hooks.beforePutBack(plan.path);
    int err = 0;
    if (mv::writeFileDurably(plan.path, mv::EncodeSampleFile(header, rows), options, error, &err)) return true;
    // Another program's first sale made the file meanwhile: read it too.
    if (err != EEXIST || now.exists) return false;
  }
  if (error) *error = locked ? QStringLiteral("the file kept changing while it was put back") : lockedTooLong();
  return false;
}

QString fileList(const QStringList& paths) { return paths.join(QStringLiteral("\n")); }

// A save that failed because of the files named (see KRFileSaveRefusals);
// reason: the system's word on a file that could not be written.
bool refuse(const KRFileSaveRefusals& files, KRFileSaveRefusals* refused, QString* why,
            const QString& reason = QString()) {
  if (refused) *refused = files;
  QStringList text;
  if (!files.unreadable.isEmpty()) text << QStringLiteral("unreadable day files:\n%1").arg(fileList(files.unreadable));
  if (!files.changing.isEmpty()) {
    text << QStringLiteral("day files another program is writing:\n%1").arg(fileList(files.changing));
  }
  if (!files.notWritten.isEmpty()) {
    text << QStringLiteral("day files that could not be written (%1):\n%2").arg(reason, fileList(files.notWritten));
  }
  if (!files.notPutBack.isEmpty()) {
    text << QStringLiteral("day files that could not be put back, holding what the save wrote:\n%1")
                .arg(fileList(files.notPutBack));
  }
  return fail(why, text.join(u'\n'));
}

// Sorts a file the save could not settle or place into the refusal's lists.
void noteUnsettled(Settled settled, const QString& path, KRFileSaveRefusals& files) {
  switch (settled) {
    case Settled::Changing:
      files.changing << path;
      break;
    case Settled::Unreadable:
      files.unreadable << path;
      break;
    case Settled::NotWritten:
      files.notWritten << path;
      break;
    case Settled::AtRest:
      break;
  }
}

// A save that stopped at a file it could not write (nothing was renamed).
bool refuseNotWritten(const QString& path, const QString& reason, KRFileSaveRefusals* refused, QString* why) {
  KRFileSaveRefusals files;
  files.notWritten << path;
  return refuse(files, refused, why, reason);
}

}  // namespace

bool KRSaveSamplesToFiles(const QString& folder, const QStringList& months, const KRSampleKeys& loaded,
                          const CKRResultListMap& map, int dim, QString* why, const KRFileSaveHooks& hooks,
                          KRFileSaveRefusals* refused) {
  if (refused) *refused = KRFileSaveRefusals();
  if (!QDir().mkpath(folder)) return fail(why, QStringLiteral("cannot create %1").arg(folder));
  // The day files of the range, and the rows of map each will hold.
  std::map<QString, QString> content;  // path -> rows (without header)
  std::set<QString> targets;
  for (const QString& month : months)
    for (const QString& path : dayFilesOf(folder, month)) targets.insert(QFileInfo(path).absoluteFilePath());

  std::vector<const CKRResult*> sorted;
  for (const auto& [code, list] : map)
    for (const CKRResult& r : list)
      if (!code.isEmpty()) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(), [](const CKRResult* a, const CKRResult* b) {
    return std::tie(a->m_strTerminalCode, a->m_strRecogDateTime, a->m_nItemNumber) <
           std::tie(b->m_strTerminalCode, b->m_strRecogDateTime, b->m_nItemNumber);
  });
  for (const CKRResult* r : sorted) {
    const QString path =
        QFileInfo(CKRResultListMap::SampleFilePath(folder, r->m_strTerminalCode, r->m_strRecogDateTime.left(8)))
            .absoluteFilePath();
    QString& rows = content[path];
    r->AppendRecogItemRow(rows);
    rows.append(QStringLiteral("\r\n"));
    targets.insert(path);
  }
  // In path order, one writer at a time per file within the program; other
  // programs are noticed by the size and time each file had when read.
  std::vector<std::unique_ptr<mv::SampleFileLock>> locks;
  for (const QString& p : targets) locks.push_back(std::make_unique<mv::SampleFileLock>(p));

  const QString header = CKRResult::RecogItemHeader(dim) + QStringLiteral("\r\n");
  KRSampleKeys unanswered = loaded;
  std::vector<DayFilePlan> plans;
  QStringList unreadable;
  for (const QString& path : targets) {
    DayFilePlan plan;
    plan.path = path;
    if (const auto it = content.find(path); it != content.end()) plan.newRows = it->second;
    QString error;
    if (!planDayFile(plan, dim, unanswered, hooks, &error)) {
      CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("cannot read %1: %2").arg(path, error));
      unreadable << path;
      continue;
    }
    // A file the edit has nothing to do with stays as it is.
    if (plan.touched) plans.push_back(std::move(plan));
  }
  // A sample may sit in another day's file than its own: with one file
  // unread, no file is rewritten, so none loses a row the unread one was to
  // receive.
  if (!unreadable.isEmpty()) {
    KRFileSaveRefusals files;
    files.unreadable = unreadable;
    return refuse(files, refused, why);
  }
  for (DayFilePlan& plan : plans) {
    QString error;
    if (!prepareDayFile(plan, header, &error)) return refuseNotWritten(plan.path, error, refused, why);
  }
  // Every file is read at rest before the first rename, for the same reason:
  // leaving out one that keeps changing while the others go in would lose
  // or double a sample the edit moved between them.
  KRFileSaveRefusals unsettled;
  for (DayFilePlan& plan : plans) {
    QString error;
    const Settled settled = settleDayFile(plan, dim, header, unanswered, hooks, &error);
    if (settled == Settled::NotWritten) {
      for (DayFilePlan& p : plans) p.write.discard();
      return refuseNotWritten(plan.path, error, refused, why);
    }
    if (settled != Settled::AtRest) {
      CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("not read at rest %1: %2").arg(plan.path, error));
      noteUnsettled(settled, plan.path, unsettled);
    }
  }
  if (!unsettled.empty()) {
    for (DayFilePlan& p : plans) p.write.discard();
    return refuse(unsettled, refused, why);
  }
  // The new files first (in path order), the files left without rows last.
  // Once the first is renamed, the save either finishes or takes back every
  // file it placed: stopping half way would lose or double a moved sample.
  std::stable_partition(plans.begin(), plans.end(), [](const DayFilePlan& p) { return !p.text.isEmpty(); });
  std::vector<const DayFilePlan*> placed;
  // Every placed file is put back, also past one that cannot be: each one
  // put back holds its samples again wherever the others stand.
  const auto takeBack = [&](Settled settled, const DayFilePlan& stopped, const QString& error) {
    for (DayFilePlan& p : plans) p.write.discard();
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("save stopped at %1: %2").arg(stopped.path, error));
    KRFileSaveRefusals files;
    noteUnsettled(settled, stopped.path, files);
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
      QString undoError;
      if (!unplaceDayFile(**it, hooks, &undoError)) {
        CKRLogManager::Write(KR_LOG_ERROR, kContext,
                             QStringLiteral("%1 could not be put back: %2").arg((*it)->path, undoError));
        files.notPutBack << (*it)->path;
      }
    }
    return refuse(files, refused, why, error);
  };
  int renames = 0;
  for (DayFilePlan& plan : plans) {
    if (!plan.text.isEmpty() && hooks.beforeRename && !hooks.beforeRename(renames)) {
      for (DayFilePlan& p : plans) p.write.discard();
      return fail(why, QStringLiteral("save stopped before %1").arg(plan.path));
    }
    QString error;
    const Settled settled = placeSettledDayFile(plan, header, hooks, &error);
    if (settled != Settled::AtRest) return takeBack(settled, plan, error);
    placed.push_back(&plan);
    if (!plan.text.isEmpty()) ++renames;
  }
  return true;
}

bool KRImportSamples(const KRDatabase& database, const CKRResultListMap& map, int dim, int* updated, int* inserted,
                     QString* why) {
  Q_UNUSED(dim);
  if (!database.HasConnectionSettings()) return fail(why, KR_DB_GENERIC_ERROR);
  KRDbSession session(database);
  if (!session.Open() || !session.Begin()) return fail(why, session.LastError());
  KRRecogStatements statements(session);
  QString reason;
  if (!writeSamples(statements, map, updated, inserted, &reason)) return fail(why, reason);
  if (!session.Commit()) return fail(why, session.LastError());
  return true;
}

bool KRExportSamples(const CKRResultListMap& map, int dim, const QString& path, QString* why, bool replace,
                     bool* exists) {
  if (exists) *exists = false;
  // An archive without samples gives a file without any line.
  QString text = map.GetResultCount() > 0 ? CKRResult::RecogItemHeader(dim) + QStringLiteral("\r\n") : QString();
  for (const auto& [code, list] : map)
    for (const CKRResult& r : list) {
      r.AppendRecogItemRow(text);
      text.append(QStringLiteral("\r\n"));
    }
  mv::DurableWriteOptions options;
  options.replace = replace ? mv::DurableReplace::Replace : mv::DurableReplace::NoReplace;
  mv::SampleFileLock lock(path);
  QString error;
  int err = 0;
  if (!mv::writeFileDurably(path, utf16Bytes(text), options, &error, &err)) {
    if (exists && err == EEXIST) *exists = true;
    return fail(why, error);
  }
  return true;
}

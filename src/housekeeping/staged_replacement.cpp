/*
 * Applies a batch of sample file edits, picture replacements and deletions as one change, putting
 * back the files already altered when a later one fails. Requests gather in entries_; a picture is
 * copied beside its target at once, while sample edits only run inside Commit, under the file
 * locks. Commit then goes through staging, backup and apply in that order, and nothing live is
 * touched before apply. Apply renames each staged file over its live one, and on a failure walks
 * back through the backups. Abandon ends each outcome by deleting staged leftovers and releasing
 * the locks.
 */
#include "housekeeping/staged_replacement.h"

#include "housekeeping/folder_copy.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "model/sample_file_lines.h"
#include "model/sample_file_lock.h"
#include "platform/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace mv {
namespace {

const QString kContext = QStringLiteral("StagedReplacement::Commit");
// Added to the live path itself, so the staged file lies in the same folder and a plain rename can
// put it in place.
const QString kStagedSuffix = QStringLiteral(".staged");
constexpr int kRestageTries = 3;

// Reads errno, so it has to be called before any other call that may overwrite it.
QString errnoText(const char* what, const QString& path) {
  return QStringLiteral("%1: %2 (%3)").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)), path);
}

}  // namespace

// One requested change to one live file, from the request through staging and backup to a possible
// put-back.
struct StagedReplacement::Entry {
  QString live;
  Kind kind = Kind::Samples;
  bool remove = false;
  // Run in order at each staging and once more on the backup's rows in a put-back, so an edit must
  // give the same result every time and not use up its data.
  std::vector<SampleEdit> edits;
  QString staged;
  // Set by stageSampleFile for edited sample files and by backUp for the others. A put-back
  // restores a file that existed and deletes one that did not.
  bool existed = false;
  // False once staging or backUp finds nothing to do; backup, apply and put-back then skip the
  // entry.
  bool changed = true;
  QString backup;
  SampleFileLines asRead;  // size and time of the sample file when staged (no rows kept)
};

StagedReplacement::StagedReplacement(QString backupRunFolder) : backupRun_(std::move(backupRunFolder)) {}

// A batch dropped without a Commit leaves no staged files behind.
StagedReplacement::~StagedReplacement() { Abandon(); }

// Edits of one path share an entry and so run one after another on the same rows. Two entries
// would both stage to the same name, and the second would replace the first one's result.
void StagedReplacement::EditSampleFile(const QString& live, SampleEdit edit) {
  for (auto& e : entries_) {
    if (e->live == live && e->kind == Kind::Samples && !e->remove) {
      e->edits.push_back(std::move(edit));
      return;
    }
  }
  auto e = std::make_unique<Entry>();
  e->live = live;
  e->kind = Kind::Samples;
  e->edits.push_back(std::move(edit));
  entries_.push_back(std::move(e));
}

bool StagedReplacement::ReplacePicture(const QString& live, const QString& source, QString* error) {
  auto e = std::make_unique<Entry>();
  e->live = live;
  e->kind = Kind::Pictures;
  e->staged = live + kStagedSuffix;
  FolderCopyOptions options;
  options.syncAtEnd = false;
  options.syncFiles = true;
  // Clears a leftover of an earlier run, so that the copy below starts without a target.
  QFile::remove(e->staged);
  const FolderCopyResult r = CopyOneFile(source, e->staged, options);
  // A copy that reports no error but copied nothing counts as a failure too, since Commit would
  // have no new file to rename.
  if (!r.ok() || r.copied != 1) {
    if (error) *error = r.firstError.isEmpty() ? QStringLiteral("cannot stage ") + live : r.firstError;
    QFile::remove(e->staged);
    return false;
  }
  entries_.push_back(std::move(e));
  return true;
}

void StagedReplacement::RemoveFile(const QString& live, Kind kind) {
  auto e = std::make_unique<Entry>();
  e->live = live;
  e->kind = kind;
  e->remove = true;
  entries_.push_back(std::move(e));
}

// For three files named a.csv the paths end in a.csv, 2/a.csv and 3/a.csv. Each path handed out is
// remembered until the next Commit clears the list.
QString StagedReplacement::backupPathFor(const Entry& e) {
  const QString folder = backupRun_ + (e.kind == Kind::Samples ? KR_DIR_LEARNING_DATA : KR_DIR_ITEM_IMAGES);
  const QString name = QFileInfo(e.live).fileName();
  QString path = folder + u'/' + name;
  // Files of the same name from other folders (a child's) get their own.
  for (int n = 2; std::find(backupNames_.begin(), backupNames_.end(), path) != backupNames_.end(); ++n) {
    path = folder + QStringLiteral("/%1/").arg(n) + name;
  }
  backupNames_.push_back(path);
  return path;
}

bool StagedReplacement::stageSamples(QString* error) {
  for (auto& e : entries_) {
    if (e->kind != Kind::Samples || e->remove) continue;
    if (!stageSampleFile(*e, error)) return false;
  }
  return true;
}

bool StagedReplacement::stageSampleFile(Entry& e, QString* error) {
  SampleFileLines lines;
  QString readError;
  if (!ReadSampleFileLines(e.live, lines, &readError)) {
    if (error) *error = QStringLiteral("識別結果の読み込みに失敗しました。%1").arg(e.live);
    return false;
  }
  e.existed = lines.exists;
  e.changed = true;
  // Both sides of the comparison go through EncodeSampleFile, so only a real effect of the edits
  // counts as a change, not a difference between the file's own bytes and that encoding.
  const QByteArray before = lines.exists ? EncodeSampleFile(lines.header, lines.rows) : QByteArray();
  for (const SampleEdit& edit : e.edits) edit(lines);
  const QByteArray after = EncodeSampleFile(lines.header, lines.rows);
  e.asRead = SampleFileLines{lines.exists, {}, {}, lines.size, lines.mtimeNs};
  // An existing file whose last row is dropped still differs from before and is written with its
  // header alone; only a file that was missing and gets no rows is skipped.
  if ((e.existed && after == before) || (!e.existed && lines.rows.empty())) {
    e.changed = false;  // nothing to change, or no file and none needed
    // Left by an earlier staging of this entry, when the file has changed since and the edits no
    // longer alter it.
    if (!e.staged.isEmpty()) QFile::remove(e.staged);
    e.staged.clear();
    return true;
  }
  e.staged = e.live + kStagedSuffix;
  QString writeError;
  if (!writeFileDurably(e.staged, after, {}, &writeError)) {
    if (error) *error = QStringLiteral("識別結果の保存に失敗しました。%1\n%2").arg(e.live, writeError);
    return false;
  }
  AfterSampleRewriteRead(e.live);
  return true;
}

bool StagedReplacement::restageChangedSampleFile(Entry& e, QString* error) {
  // A file that changed since it was staged (appended to before the lock was
  // taken, or by a program the lock does not hold off) is staged again from
  // its current rows (and backed up again), as the sample-file rewrite does.
  for (int attempt = 1; !SampleFileUnchanged(e.live, e.asRead); ++attempt) {
    if (attempt > kRestageTries) {
      if (error) *error = QStringLiteral("the file kept changing while it was replaced: ") + e.live;
      return false;
    }
    if (!stageSampleFile(e, error) || !backUpOne(e, error)) return false;
  }
  return true;
}

// The lock is handed back through shared because the caller must still hold it during the rename
// or deletion.
bool StagedReplacement::lockSampleFileAtRest(Entry& e, std::unique_ptr<SampleFileProgramLock>& shared,
                                             QString* error) {
  // Another program of ours appending to the file (a child terminal's sales)
  // waits until the new file is in, rather than write into the one being
  // replaced; one that keeps it locked beyond the wait stops the commit.
  shared = std::make_unique<SampleFileProgramLock>(e.live);
  if (shared->busy()) {
    if (error) *error = QStringLiteral("another program kept the file locked while it was replaced: ") + e.live;
    return false;
  }
  return e.remove || restageChangedSampleFile(e, error);
}

bool StagedReplacement::backUp(QString* error) {
  for (auto& e : entries_) {
    // Staging looked only at edited sample files, so pictures and deletions learn here whether
    // there is a file to save.
    if (e->kind == Kind::Pictures || e->remove) e->existed = QFileInfo::exists(e->live);
    // Deleting a file that is already gone counts as done; unlink would report it as an error and
    // undo the batch.
    if (e->remove && !e->existed) e->changed = false;
    if (!backUpOne(*e, error)) return false;
  }
  return true;
}

bool StagedReplacement::backUpOne(Entry& e, QString* error) {
  if (!e.changed || !e.existed) return true;
  // A restaged entry keeps its path, so the fresh copy replaces the outdated backup instead of
  // taking a second name.
  if (e.backup.isEmpty()) e.backup = backupPathFor(e);
  FolderCopyOptions options;
  options.syncFiles = true;
  options.syncAtEnd = false;
  options.skipSame = false;
  const FolderCopyResult r = CopyOneFile(e.live, e.backup, options);
  if (!r.ok() && error) *error = r.firstError;
  return r.ok();
}

bool StagedReplacement::apply(QString* error) {
  FileOps& ops = fileOps();
  std::set<QString> folders;
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = *entries_[i];
    if (!e.changed) continue;
    QString failure;
    // A sample file's lock between programs is held from its last check to
    // its rename or removal.
    std::unique_ptr<SampleFileProgramLock> shared;
    const bool current = e.kind != Kind::Samples || lockSampleFileAtRest(e, shared, &failure);
    if (current && !e.changed) continue;  // staged again: nothing to change any more
    const QByteArray live = QFile::encodeName(e.live);
    const bool done = current && (e.remove ? ops.unlink(live.constData()) == 0
                                           : ops.rename(QFile::encodeName(e.staged).constData(), live.constData()) == 0);
    if (!done) {
      // A failed lock or restaging has already set its own text. Otherwise the system error is
      // taken here, before putBack makes calls that change errno.
      if (failure.isEmpty()) failure = errnoText(e.remove ? "cannot delete" : "cannot rename", e.live);
      QString putBackError;
      // Entry i itself was not applied, so only the entries before it are undone.
      const bool restored = putBack(i, &putBackError);
      if (error) {
        *error = failure + (restored ? QString() : QStringLiteral("\n") + putBackError);
      }
      return false;
    }
    ++changed_;
    folders.insert(QFileInfo(e.live).absolutePath());
  }
  // Each folder is synced once, after all its renames and deletions. The "/x" merely names
  // something inside the folder, whose parent is then the folder itself.
  for (const QString& f : folders) syncParentFolder(f + QStringLiteral("/x"));
  return true;
}

namespace {

bool readWhole(const QString& path, QByteArray& bytes, QString* error) {
  QFile f(path);
  if (f.open(QIODevice::ReadOnly)) {
    bytes = f.readAll();
    // readAll returns whatever it got before an error, so the state is checked afterwards lest a
    // partial backup be taken for the whole.
    if (f.error() == QFileDevice::NoError) return true;
  }
  if (error) *error = QStringLiteral("%1 (%2)").arg(f.errorString(), path);
  return false;
}

}  // namespace

// Restores the old rows but keeps those others appended since the commit replaced the file. Say it
// held A, B and the edits made it A, C: if it now reads A, C, D, then D was added and A, B, D is
// written.
bool StagedReplacement::putBackSampleFile(const Entry& e, QString* error) {
  // What the file held (its backup) and what the commit put in its place.
  SampleFileLines before;
  QByteArray beforeBytes;
  if (e.existed && (!ReadSampleFileLines(e.backup, before, error) || !readWhole(e.backup, beforeBytes, error))) {
    return false;
  }
  SampleFileLines placed;
  // For a deletion placed stays empty, so all rows now in the file count as added since.
  if (!e.remove) {
    placed = before;
    for (const SampleEdit& edit : e.edits) edit(placed);
  }
  for (int attempt = 1; attempt <= kRestageTries; ++attempt) {
    // Another program of ours appending to it (a child terminal) waits while
    // it is read and put back; one that keeps it locked leaves it as the
    // commit made it (its backup stays).
    const SampleFileProgramLock shared(e.live);
    if (shared.busy()) {
      if (error) *error = QStringLiteral("another program kept the file locked; not put back: ") + e.live;
      return false;
    }
    SampleFileLines now;
    if (!ReadSampleFileLines(e.live, now, error)) return false;
    std::vector<QString> rows = RowsAddedTo(now.rows, placed.rows);
    // The commit created this file and nobody added to it, so undoing means deleting it; a file
    // already gone is just as good.
    if (rows.empty() && !e.existed) {
      if (fileOps().unlink(QFile::encodeName(e.live).constData()) == 0 || errno == ENOENT) return true;
      if (error) *error = errnoText("cannot remove", e.live);
      return false;
    }
    QByteArray bytes = beforeBytes;  // byte for byte as it was, unless rows came since
    if (!rows.empty()) {
      rows.insert(rows.begin(), before.rows.begin(), before.rows.end());
      // A file the commit created has no old header, so its added rows keep the one it has now.
      bytes = EncodeSampleFile(before.header.isEmpty() ? now.header : before.header, rows);
    }
    DurableWrite write;
    if (!write.prepare(e.live, bytes, {}, error)) return false;
    AfterSampleRewriteRead(e.live);
    // Appended to meanwhile by a program that takes no lock of ours: read
    // again rather than drop its rows.
    if (!SampleFileUnchanged(e.live, now)) continue;
    return write.commit(error);
  }
  if (error) *error = QStringLiteral("the file kept changing while it was put back: ") + e.live;
  return false;
}

bool StagedReplacement::putBack(size_t applied, QString* error) {
  FolderCopyOptions options;
  options.syncAtEnd = false;
  options.skipSame = false;
  bool ok = true;
  // Runs backwards from the last applied entry: with applied = 2 it undoes entry 1, then entry 0.
  // A failure does not stop the loop, so the remaining files still get their turn, and error keeps
  // the first message.
  for (size_t i = applied; i-- > 0;) {
    const Entry& e = *entries_[i];
    if (!e.changed) continue;
    QString failure;
    if (e.kind == Kind::Samples) {
      if (!putBackSampleFile(e, &failure)) {
        ok = false;
        if (error && error->isEmpty()) *error = QStringLiteral("cannot put back %1: %2").arg(e.live, failure);
      }
    } else if (e.existed) {
      const FolderCopyResult r = CopyOneFile(e.backup, e.live, options);
      if (!r.ok()) {
        ok = false;
        if (error && error->isEmpty()) *error = QStringLiteral("cannot put back %1: %2").arg(e.live, r.firstError);
      }
    } else if (fileOps().unlink(QFile::encodeName(e.live).constData()) != 0 && errno != ENOENT) {
      ok = false;
      if (error && error->isEmpty()) *error = errnoText("cannot remove", e.live);
    }
  }
  changed_ = 0;
  if (!ok) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("the files as they were are kept in %1").arg(backupRun_));
  }
  return ok;
}

bool StagedReplacement::Commit(QString* error) {
  changed_ = 0;
  backupKept_ = false;
  backupNames_.clear();
  // Sample files first, pictures last; each kind in the order given.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const auto& a, const auto& b) { return a->kind == Kind::Samples && b->kind == Kind::Pictures; });
  std::vector<QString> samplePaths;
  for (const auto& e : entries_) {
    if (e->kind == Kind::Samples) samplePaths.push_back(e->live);
  }
  // Sorted, so that two commits sharing files take the locks in the same order and neither waits
  // for one the other holds. Duplicates go because an edit and a deletion may name the same path.
  std::sort(samplePaths.begin(), samplePaths.end());
  samplePaths.erase(std::unique(samplePaths.begin(), samplePaths.end()), samplePaths.end());
  for (const QString& p : samplePaths) locks_.push_back(std::make_unique<SampleFileLock>(p));

  QString failure;
  // Asked before backUp can create the folder: a commit that fails in staging or backup removes
  // the folder only if it was not there before.
  const bool hadBackup = QFileInfo::exists(backupRun_);
  if (!stageSamples(&failure) || !backUp(&failure)) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, failure);
    if (error) *error = failure;
    Abandon();
    if (!hadBackup) CKRUtility::DeleteDir(backupRun_, true, true);
    return false;
  }
  if (!apply(&failure)) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, failure);
    if (error) *error = failure;
    // Set whether or not the put-back succeeded, since the copies may be the only record of the
    // old content.
    backupKept_ = true;
    Abandon();
    return false;
  }
  const int changed = changed_;
  Abandon();  // nothing is staged any more; releases the locks
  changed_ = changed;
  CKRUtility::DeleteDir(backupRun_, true, true);
  return true;
}

// May be called repeatedly, as the lists are empty afterwards. A staged file already renamed into
// place is no longer under its staged name, so the removal does not touch the live file. Staged
// files go before the locks do.
void StagedReplacement::Abandon() {
  for (const auto& e : entries_) {
    if (!e->staged.isEmpty()) QFile::remove(e->staged);
  }
  entries_.clear();
  locks_.clear();
}

StagedReplacement::SampleEdit StagedReplacement::DropItems(std::vector<QString> itemCodes) {
  std::set<QString> codes(itemCodes.begin(), itemCodes.end());
  return [codes = std::move(codes)](SampleFileLines& lines) {
    std::vector<QString> kept;
    kept.reserve(lines.rows.size());
    SampleRowKey key;
    for (QString& row : lines.rows) {
      // A row that cannot be parsed has no item code to compare and is kept.
      if (!(ParseSampleRowKey(row, key) && codes.count(key.itemCode) != 0)) kept.push_back(std::move(row));
    }
    lines.rows = std::move(kept);
  };
}

StagedReplacement::SampleEdit StagedReplacement::AppendSamples(std::vector<CKRResult> samples) {
  return [samples = std::move(samples)](SampleFileLines& lines) {
    // Leaves the header alone as well, so a missing file is not created for an empty list.
    if (samples.empty()) return;
    // With no rows left, for instance after DropAll, the header is made anew to fit the first
    // sample's feature count; a file that still has rows keeps its own.
    if (lines.header.isEmpty() || lines.rows.empty()) {
      lines.header = CKRResult::RecogItemHeader(static_cast<int>(samples.front().m_arrFeature.size()));
    }
    for (const CKRResult& r : samples) {
      QString row;
      r.AppendRecogItemRow(row);
      lines.rows.push_back(std::move(row));
    }
  };
}

// Keeps the header, so the file stays with no rows unless a later edit adds some; RemoveFile is
// what deletes it.
StagedReplacement::SampleEdit StagedReplacement::DropAll() {
  return [](SampleFileLines& lines) { lines.rows.clear(); };
}

}  // namespace mv

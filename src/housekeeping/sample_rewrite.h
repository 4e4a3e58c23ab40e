#pragma once
// Rewriting a sample file without some of its rows, safely.
//
// The file is read, filtered row by row and written to a temporary file that
// is synced and renamed over it, all under the file's locks (model's
// SampleFileLock, and SampleFileProgramLock for our other programs: a child
// terminal appending to its file on its share), so a failure leaves the old
// file whole and no row appended meanwhile is lost. A file another program
// keeps locked beyond the lock's wait is not rewritten (a write failure that
// says so). The rows kept are kept byte for byte (they are not parsed into
// samples and written again, which would also move a row into the file of
// its own terminal and day). A file that changed while it was being
// rewritten, up to the sync of the new file (a program that takes no lock of
// ours, a file system without such locks), is read again (three tries).

#include "model/result.h"
#include "model/sample_file_lines.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <set>
#include <vector>

namespace mv {

// The key of one stored sample row and its item code.
struct SampleRowKey {
  QString terminalCode;
  QString recogDateTime;
  int recogNumber = 0;
  int itemNumber = 0;
  int subNumber = 0;
  QString itemCode;

  static SampleRowKey Of(const CKRResult& result);
  // The storage key (terminal, date-time, numbers) and the item code agree.
  bool operator==(const SampleRowKey& other) const;
  bool operator<(const SampleRowKey& other) const;
};

// The key columns of one sample row; false for a row that is not one.
bool ParseSampleRowKey(QStringView line, SampleRowKey& key);

enum class RewriteStatus { Unchanged, Rewritten, Missing, ReadFailed, WriteFailed };

struct RewriteResult {
  RewriteStatus status = RewriteStatus::Unchanged;
  int removed = 0;
  QString detail;  // why it failed
  bool locked = false;  // failed because another program kept the file locked past the wait
  bool ok() const { return status != RewriteStatus::ReadFailed && status != RewriteStatus::WriteFailed; }
};

// Drops the rows for which drop(key) is true (rows that are not sample rows
// are kept) and writes the file back only when a row went. drop is asked
// again for every row of every try, so it must answer by the key alone.
RewriteResult RewriteSampleFile(const QString& path, const std::function<bool(const SampleRowKey&)>& drop);
// Drops one row per listed key (a key listed twice drops two rows). Every
// try starts from the whole list, so a file read again after it changed
// loses the same rows. notFound (may be null) gets the listed keys the file
// did not hold (all of them when it failed or is missing).
RewriteResult RewriteSampleFile(const QString& path, const std::multiset<SampleRowKey>& keys,
                                std::multiset<SampleRowKey>* notFound = nullptr);

// Called with the path after each read of a rewrite that found rows to drop
// (once its new file is written and synced), before the file is checked for
// changes (tests: a file another program extends meanwhile).
void SetSampleRewriteReadHookForTest(std::function<void(const QString& path)> hook);
// Runs that hook (nothing without one); every rewrite that checks its file
// for changes calls it at that point.
void AfterSampleRewriteRead(const QString& path);

}  // namespace mv

#pragma once
// Where the learning-result dialog's samples live and how they are read,
// replaced, imported and exported: the terminal's database or its sample
// folder, reached for a child through the share layer and the child's own
// database. Every write keeps the previous data when it fails.

#include "model/kr_database.h"
#include "model/result_list_map.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <tuple>

class CKRSettings;

struct KRSampleSource {
  bool useDb = false;
  KRDatabase database;  // when useDb
  QString folder;       // sample files, when not useDb
  QString imageFolder;  // region images of the sample list
};

// The source of terminal's samples: the own terminal, or the child whose code
// it is. False with the message ("有効な端末コードではありません。端末コード：%s")
// when terminal is neither.
bool KRResolveSampleSource(const CKRSettings& settings, const QString& terminal, KRSampleSource& source,
                           QString* why);
// The image folder the sample list reads from (the own one for an unknown code).
QString KRSampleImageFolder(const CKRSettings& settings, const QString& terminal);

// Reads the samples of the month range into target (each item's samples
// newest first). Database: by the date of RECOG_DATETIME from day 1 of the
// start month to the last day of the end month. Files: the day files of
// every month of KRMonthList. False on a reading failure. progress (may be
// null) moves from its position to its upper limit: by row from the
// database, by day file from the files. spare (may be null): storage the
// files are parsed into before fresh memory is asked for.
bool KRLoadSamples(const KRSampleSource& source, const QString& startMonth, const QString& endMonth, int featureDim,
                   CKRResultListMap& target, mv::ProgressSink* progress = nullptr, KRSpareSamples* spare = nullptr);

// The keys of the samples a load gave, each with how often it came (a day
// file may hold a key twice). A save deletes only the loaded samples the
// edit no longer holds: what was stored after the load is never touched.
using KRSampleKey = std::tuple<QString, QString, int, int, int>;  // terminal, date-time, number, item, sub
using KRSampleKeys = std::map<KRSampleKey, int>;
KRSampleKey KRSampleKeyOf(const CKRResult& sample);
KRSampleKeys KRSampleKeysOf(const CKRResultListMap& map);

// Writes the edited samples back in one transaction: the rows of loaded
// whose keys map no longer holds are deleted, every sample of map is
// updated or inserted; any failure rolls everything back (why gets the
// database's reason).
bool KRSaveSamplesToDb(const KRDatabase& database, const KRSampleKeys& loaded, const CKRResultListMap& map,
                       int featureDim, QString* why);

// Fault hooks of the file save (tests): beforeRename(k) is asked before the
// k-th rename (from 0); false stops there as a crash would. afterRead(path)
// is called after every read of a day file, before it is checked for changes
// (another program writing to it meanwhile). beforeReplace(path) is called
// after the last check of a day file, just before the new file is renamed
// over it or it is removed. beforePutBack(path) is called when a save is
// taken back, after a placed day file was read again, just before its old
// rows are written back over it.
struct KRFileSaveHooks {
  std::function<bool(int)> beforeRename;
  std::function<void(const QString&)> afterRead;
  std::function<void(const QString&)> beforeReplace;
  std::function<void(const QString&)> beforePutBack;
};
// Writes the edited samples back into the day files of the months in folder:
// a day file that held loaded samples or receives samples of map gets the
// samples of map, then every row of the loaded keys map no longer holds is
// left out, and every other row (stored after the load, or of a layout the
// load could not read) is carried over unchanged. Each new day file is
// written and synced beside its target first, then renamed over it, under
// the file's sample lock; day files left without rows are deleted last. A
// failure before the renames leaves every old file as it was.
// Other programs (a child terminal appending to its day file) do not take
// that lock: a file whose size or time changed since it was read is read
// again (three times at most) before anything is renamed. A day file that
// cannot be read, or keeps changing, fails the whole save before anything
// is renamed: a sample the edit moved between two files would otherwise be
// lost or doubled. Once the renames have begun, the save finishes or takes
// back what it placed: rows appended to a file since it was settled are
// taken into its new file at its rename (they are new samples); from that
// last check to the rename (or removal) the file's lock between programs
// is held, so that our other programs' appends wait instead of going into
// the file being replaced. A file that is then changed otherwise, keeps
// changing or cannot be read, one another program keeps locked beyond the
// lock's wait (it is never replaced without the lock), or a rename or
// removal that fails, stops the save, and every file placed gets back the
// rows it had, followed by any appended to it since (under the same lock);
// one that cannot be put back does not stop the others. A failed save is
// false and *refused names the files that stopped it and those that could
// not be put back (a crash at beforeRename cannot take anything back).
struct KRFileSaveRefusals {
  QStringList unreadable;  // could not be read: nothing was saved
  QStringList changing;    // another program kept writing to them: nothing was saved
  QStringList notWritten;  // could not be written or removed: nothing was saved
  QStringList notPutBack;  // placed, then not put back when the save was taken back: they hold what it wrote
  bool empty() const {
    return unreadable.isEmpty() && changing.isEmpty() && notWritten.isEmpty() && notPutBack.isEmpty();
  }
};
bool KRSaveSamplesToFiles(const QString& folder, const QStringList& months, const KRSampleKeys& loaded,
                          const CKRResultListMap& map, int featureDim, QString* why,
                          const KRFileSaveHooks& hooks = {}, KRFileSaveRefusals* refused = nullptr);

// Writes every sample of map (update when its key exists, else insert) in
// one transaction; nothing is kept when one fails (why: the database's
// reason). The counts of updated and inserted rows.
bool KRImportSamples(const KRDatabase& database, const CKRResultListMap& map, int featureDim, int* updated,
                     int* inserted, QString* why);

// Writes every sample of map, item after item, into one sample file (UTF-16LE
// with BOM, as the terminal's own sample files), in place only once the whole
// file is written, under the file's sample lock (it may be a day file a sale
// appends to). An existing file is replaced only when replace is set;
// otherwise the write fails with *exists set.
bool KRExportSamples(const CKRResultListMap& map, int featureDim, const QString& path, QString* why,
                     bool replace = true, bool* exists = nullptr);

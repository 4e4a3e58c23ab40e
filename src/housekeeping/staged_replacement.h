#pragma once
// Replacing the terminal's learning data and item pictures as one step that
// either completes or leaves everything as it was: the head-office exchanges
// (one item, the forced items, all items) go through it.
//
// Commit, in order:
//   1. takes the lock of every sample file to change (in path order), so the
//      export worker's appends wait and none is lost;
//   2. writes each new sample file beside its original ("<name>.staged"),
//      computed from the original's current rows; the new pictures were
//      copied beside theirs when they were staged;
//   3. copies every original that will change or go into the backup run
//      folder ("LearningData", "ItemImages");
//   4. renames the new files in, sample files first, pictures last, and
//      deletes the files that go. Each sample file is renamed or deleted
//      under its lock between programs (model's SampleFileProgramLock), taken
//      before its last check: another program of ours appending to it (a
//      child terminal) waits meanwhile, and one that keeps it locked beyond
//      the lock's wait fails the commit. A sample file changed since step 2
//      (by a program that takes no lock of ours, or on a file system without
//      such locks) is staged and backed up again from its current rows first
//      (three tries), so no row appended to it is lost.
// A failure in 1 to 3 changes nothing. A failure in 4 puts back every file
// already changed from the backup run folder; a sample file is put back
// under its lock between programs, with the rows another program appended
// to it since its new file went in (a child terminal's sales), and is left
// as the commit made it when that program keeps it locked. The backup run folder is
// deleted only after a complete commit; when a put-back fails it stays.
// Every file call goes through the mv::FileOps seam.

#include "housekeeping/sample_rewrite.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace mv {

class SampleFileLock;
class SampleFileProgramLock;

class StagedReplacement {
 public:
  enum class Kind { Samples, Pictures };
  // Changes a sample file's rows (a missing file comes with no header and no
  // rows; no rows left removes nothing: the file is written with its mark
  // alone).
  using SampleEdit = std::function<void(SampleFileLines& lines)>;

  explicit StagedReplacement(QString backupRunFolder);
  ~StagedReplacement();
  StagedReplacement(const StagedReplacement&) = delete;
  StagedReplacement& operator=(const StagedReplacement&) = delete;

  // Edits of one file are applied in the order given.
  void EditSampleFile(const QString& live, SampleEdit edit);
  // source (a downloaded picture) is copied beside live now and renamed over
  // it at commit. False when the copy fails (nothing staged then).
  bool ReplacePicture(const QString& live, const QString& source, QString* error);
  // The live file goes at commit (after a backup copy).
  void RemoveFile(const QString& live, Kind kind);

  bool Commit(QString* error);
  // Removes what was staged; nothing live changes.
  void Abandon();

  // Files changed by the last commit.
  int ChangedFiles() const { return changed_; }
  bool BackupKept() const { return backupKept_; }

  // Edits for the exchanges: drop the rows of some item codes; append
  // samples as rows (a header first when the file has none).
  static SampleEdit DropItems(std::vector<QString> itemCodes);
  static SampleEdit AppendSamples(std::vector<CKRResult> samples);
  static SampleEdit DropAll();

 private:
  struct Entry;
  bool stageSamples(QString* error);
  bool stageSampleFile(Entry& e, QString* error);
  bool restageChangedSampleFile(Entry& e, QString* error);
  bool lockSampleFileAtRest(Entry& e, std::unique_ptr<SampleFileProgramLock>& shared, QString* error);
  bool backUp(QString* error);
  bool backUpOne(Entry& e, QString* error);
  bool apply(QString* error);
  bool putBack(size_t applied, QString* error);
  bool putBackSampleFile(const Entry& e, QString* error);
  QString backupPathFor(const Entry& e);

  QString backupRun_;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<std::unique_ptr<SampleFileLock>> locks_;
  std::vector<QString> backupNames_;
  int changed_ = 0;
  bool backupKept_ = false;
};

}  // namespace mv

#pragma once
// ResultTextCustody: who has the sale's "result.txt", the terminal or the POS.
//
// An own-link sale reaches the POS as "result.txt" in the link folder; the
// POS takes it by renaming (or deleting) it. The terminal takes a result
// back when the POS may have given up on it, so that it never answers the
// next customer's start: when the link-folder watch starts (a restart, say),
// and when the next sale's result would replace it.
// Either side takes the file with one rename, so exactly one of them has it,
// and a sale the terminal takes back is void: its record goes, and nothing
// of it is recorded on the terminal. The terminal's own steps of such a sale
// (statistics, timing line, stored results, samples) wait until the POS has
// taken its result (KRExportRun).
//
// A command of the POS other than cancel.txt written after a result was put
// in place means the POS has handled that result, whether it took the file
// away or read it and left it there: the sale is final (KeepHandled), and
// the take-back only removes the file it left.
//
// A result goes only into the folder its customer's command came from (the
// folder's identity, which a remount of the same share keeps and an empty
// mount point or a folder made anew does not: mv::FolderIdentity). While
// the folder at the link path is another one, nothing is put in place; the
// sale waits for its folder.
//
// A result is known by its mark: the folder it was put into, and the inode,
// size and modification time of the file the sale put in place (a rename
// keeps them; a file written anew differs), kept in the sale's record. A
// result is taken only when its own folder is there and the name no longer
// holds it: a folder out of sight, or another folder at the path, says
// nothing. The take-back renames
// "result.txt" to "result.takenback" in the same folder, drops the record of
// the sale whose mark it bears, durably, and only then removes the file, so
// that a kill at any moment leaves a start that finishes the same way. A
// file no sale owes anything for (the POS handled it and left it) is only
// removed.
//
// At the program's start nothing is taken back: a result still in place
// stays owed, decided by the POS's next act as in the live wait (taken, or a
// command other than cancel.txt: handled). Only a take-back a kill
// interrupted is finished, and a file no sale owes anything for is removed
// (FinishAtStart).
//
// Every decision about a result is made under one process-wide lock, so that
// a sale worker asking whether the POS took its result never mistakes the
// terminal's own take-back for the POS's.

#include "platform/folder_identity.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class OwedSaleStore;
struct OwedSaleId;

// The file a sale put in place as "result.txt".
struct ResultTextMark {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long modifiedSec = 0;
  long long modifiedNsec = 0;
  // The folder it lies in; unset in a record of an earlier version of the
  // program, which knew the file by its device.
  std::optional<mv::FolderIdentity> folder;

  // The same file: in the same folder (whatever device a mount of it got),
  // the same inode, size and modification time.
  bool operator==(const ResultTextMark& other) const;

  // The mark of the file at path (a local path); nothing when none is there.
  static std::optional<ResultTextMark> Of(const QString& path);
};

class ResultTextCustody {
 public:
  // Where a sale's result is.
  enum class Fate {
    Waiting,    // still in the link folder: the POS has not taken it
    Taken,      // the POS took it
    TakenBack,  // the terminal took it back: the sale is void
    NeverPlaced,  // still under the temporary name it was prepared under:
                  // the POS never got it (a kill before its commit, found
                  // once the folder is back)
    Unknown,    // the link folder cannot be looked into (not mounted,
                // another device at its path, an error): nothing is known
  };

  // linkFolder as the settings name it (a share path is mapped); target: the
  // folder a result may go to, the one its customer's command came from
  // (nothing: whatever folder is at the path).
  ResultTextCustody(const QString& linkFolder, OwedSaleStore& store,
                    const std::optional<mv::FolderIdentity>& target = std::nullopt);

  // Takes "result.txt" back from the POS (why goes into the log): the sale
  // whose mark it bears is dropped from the store, durably, and logged with
  // its numbers. A result the terminal took back earlier and did not finish
  // with (a kill) is finished with first. Returns the sales made void.
  std::vector<OwedSaleId> TakeBack(const QString& why);
  // The program's start: a take-back a kill interrupted is finished (its
  // sale void), and a "result.txt" no sale owes anything for (the POS
  // handled it and left it, or its sale is settled) is removed. A result a
  // sale still owes stays where it is. Returns the sales made void.
  std::vector<OwedSaleId> FinishAtStart();
  // Whether the folder at the link path is the target, the folder a result
  // must go to.
  bool FolderIsThere() const;
  // Puts a sale's result in place with commit (the rename of its prepared
  // file, at preparedPath in the link folder, marked prepared): only while
  // the folder at the link path is the target and holds the prepared file;
  // otherwise nothing is done and *away is set. An earlier result still
  // waiting there is taken back first, as the new one would replace it
  // unseen (*voided gets the sales made void). commit's outcome.
  bool PutInPlace(const QString& preparedPath, const ResultTextMark& prepared, const std::function<bool()>& commit,
                  std::vector<OwedSaleId>* voided = nullptr, bool* away = nullptr);
  // The POS has handled the sale's result: kept with the sale's record,
  // durably (and logged, once), unless a take-back made the sale void first
  // (false then).
  bool KeepHandled(const OwedSaleId& sale);
  // Where the result of the sale, put in place as mark, is (Taken once it
  // is kept as handled). Taken only when the mark's own folder is at the
  // link path and the name no longer holds the file: a folder out of sight,
  // another folder at the path, or a folder that cannot be searched is no
  // take.
  Fate FateOf(const OwedSaleId& sale, const ResultTextMark& mark);

  // The file as the link folder holds it, and the name a taken-back one
  // waits under (both local paths).
  QString ResultPath() const { return result_; }
  QString TakenBackPath() const { return takenBack_; }
  // The temporary name a result is prepared under before it is put in place.
  QString PreparedPath() const { return prepared_; }

 private:
  std::vector<OwedSaleId> TakeBackLocked(const QString& why);
  bool IsReadyFor(const QString& preparedPath, const ResultTextMark& prepared) const;
  std::vector<OwedSaleId> VoidTakenBack(const QString& why);
  // Whether the record of a sale the POS has not handled bears the mark.
  bool AnySaleOwes(const ResultTextMark& mark) const;

  OwedSaleStore& store_;
  std::optional<mv::FolderIdentity> target_;
  QString result_;
  QString takenBack_;
  QString prepared_;
};

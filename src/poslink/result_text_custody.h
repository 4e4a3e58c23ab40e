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
// A result is known by its mark: the device, inode, size and modification
// time of the file the sale put in place (a rename keeps them; a file
// written anew differs), kept in the sale's record. The take-back renames
// "result.txt" to "result.takenback" in the same folder, drops the record of
// the sale whose mark it bears, durably, and only then removes the file, so
// that a kill at any moment leaves a start that finishes the same way. A
// file no sale owes anything for (the POS handled it and left it) is only
// removed.
//
// Every decision about a result is made under one process-wide lock, so that
// a sale worker asking whether the POS took its result never mistakes the
// terminal's own take-back for the POS's.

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
  bool operator==(const ResultTextMark& other) const = default;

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
    Unknown,    // the link folder cannot be looked into (not mounted,
                // another device at its path, an error): nothing is known
  };

  // linkFolder as the settings name it (a share path is mapped).
  ResultTextCustody(const QString& linkFolder, OwedSaleStore& store);

  // Takes "result.txt" back from the POS (why goes into the log): the sale
  // whose mark it bears is dropped from the store, durably, and logged with
  // its numbers. A result the terminal took back earlier and did not finish
  // with (a kill) is finished with first. Returns the sales made void.
  std::vector<OwedSaleId> TakeBack(const QString& why);
  // Puts a sale's result in place with commit (the rename of its prepared
  // file): an earlier result still waiting there is taken back first, as
  // the new one would replace it unseen (*voided gets the sales made void).
  // commit's outcome.
  bool PutInPlace(const std::function<bool()>& commit, std::vector<OwedSaleId>* voided = nullptr);
  // The POS has handled the sale's result: kept with the sale's record,
  // durably, unless a take-back made the sale void first (false then).
  bool KeepHandled(const OwedSaleId& sale);
  // Where the result of the sale, put in place as mark, is (Taken once it
  // is kept as handled). Taken only when
  // the link folder is there on the mark's device and the name no longer
  // holds the file: a folder out of sight is no take.
  Fate FateOf(const OwedSaleId& sale, const ResultTextMark& mark);

  // The file as the link folder holds it, and the name a taken-back one
  // waits under (both local paths).
  QString ResultPath() const { return result_; }
  QString TakenBackPath() const { return takenBack_; }

 private:
  std::vector<OwedSaleId> TakeBackLocked(const QString& why);
  std::vector<OwedSaleId> VoidTakenBack(const QString& why);
  // Whether the record of a sale the POS has not handled bears the mark.
  bool AnySaleOwes(const ResultTextMark& mark) const;

  OwedSaleStore& store_;
  QString result_;
  QString takenBack_;
};

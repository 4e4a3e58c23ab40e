#pragma once
// SaleJournal: what the sale workers remember of the sales not yet settled,
// so that a retry after a failure (the trays stay, the clerk presses the
// account button again) hands nothing over twice: the recognition numbers
// the sale took, whether the POS got the sale, which trays' statistics (and
// results and samples) are written, and how many bytes of which serial
// stream the register accepted.
//
// A sale is known by its trays and by what they sell: each tray's identity
// (the number the tray list got when it was last emptied, its recognition
// start time and the image file it was recognised from; not the checkout
// picture, which every account press saves anew), and the codes, counts and
// prices of its sold items. A tray the clerk corrects after an attempt that
// recorded nothing is therefore a new sale: the unfinished attempt of the
// same trays is abandoned (its numbers stay taken) and the caller logs it.
//
// Once part of a sale is recorded (the POS got its record, the register
// took some of its units, or its statistics, results or samples are
// written), the sale is held: exactly the trays it was made of are that
// sale, sold as it was recorded, until it is finished. A tray that is not
// one of them (a slot emptied and filled again, the next customer's tray)
// is a sale of its own. A held sale is never abandoned, so nothing is sold
// or counted twice; one whose trays left the screen is still finished from
// its copy.
//
// One journal serves both sale workers and is safe to use from any thread.
// It lives in memory: after a crash the trays on the screen are gone too,
// and the numbers taken stay taken (a gap, never a number used twice). What
// a sale still owes the terminal's own files survives a crash on disk
// (OwedSaleStore) and is finished at the next start.

#include "poslink/owed_sale_store.h"
#include "poslink/result_text_custody.h"
#include "poslink/sale_records.h"
#include "poslink/serial_line.h"
#include "shell/held_trays.h"
#include "shell/link_command_snapshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstring>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Which tray a tray list holds (see CKRResultList::m_nTrayId).
struct TrayIdentity {
  std::uint64_t id = 0;
  qint64 recognised = 0;  // recognition start, ms since 1970
  QString imageFile;
  // The caller holds the list's image lock.
  static TrayIdentity Of(const CKRResultList& list);
  bool operator==(const TrayIdentity& other) const = default;
};

struct SaleKey {
  // One sold item of a tray: its code, the master's unit price and how many
  // of the tray's regions sell it.
  struct Sold {
    QString code;
    double price = 0.0;
    int count = 0;
    // Prices by their bits: a sale is always the sale it was, whatever
    // number a price holds.
    bool operator==(const Sold& other) const {
      return code == other.code && count == other.count && std::memcmp(&price, &other.price, sizeof price) == 0;
    }
  };
  struct Tray {
    TrayIdentity identity;
    std::vector<Sold> sold;  // by code
    bool operator==(const Tray& other) const = default;
  };
  std::vector<Tray> trays;

  // The key of the sale as the master prices it (sold regions as
  // ForEachSoldItem finds them).
  static SaleKey Of(SaleTrays trays, const CKRItemList& master);
  // The same trays, whatever they sell now.
  bool SameTrays(const SaleKey& other) const;
  bool HasTray(const TrayIdentity& tray) const;
  bool operator==(const SaleKey& other) const = default;
};

class SaleJournal {
 public:
  // Steps a run does per tray.
  enum class TrayStep { Statistics = 0, Results = 1, Samples = 2 };

  // What an abandoned attempt had done, for the log. An attempt the POS
  // got a record of is held, never abandoned.
  struct Abandoned {
    int firstNumber = -1;
    int trays = 0;
    qint64 serialBytes = 0;
    QString stamp;  // recorded with the numbers
  };

  // A held sale as it was recorded, with what its run was asked to do, so
  // that it is finished the same way wherever its trays went.
  struct HeldSale {
    SaleKey key;
    std::vector<CKRResultList> trays;  // as sold
    CKRItemList master;                // as priced
    bool handsOver = true;             // a sale for the POS (not a learning capture)
    int captureMode = 0;
    bool trainingMode = false;
    bool makeSamples = false;  // MAKE_MASTER_DATA when it was sold
    // The link type it was handed over by: finished by the same POS family
    // when the settings change meanwhile.
    QString linkType;
  };

  // How far a sale (or the sale of a tray) is recorded: in the terminal's
  // own files only, part of it at the register, or at the POS.
  enum class Holding { None, Recorded, PartAtRegister, AtPos };

  // Remembers at most capacity unfinished attempts; the oldest is forgotten
  // first. A held sale is never forgotten before it is finished (Forget):
  // held sales are kept beyond the capacity.
  explicit SaleJournal(size_t capacity = 16);
  SaleJournal(const SaleJournal&) = delete;
  SaleJournal& operator=(const SaleJournal&) = delete;

  // Forgets every unfinished attempt of the key's trays that sold something
  // else and recorded nothing, and returns what they had done.
  std::vector<Abandoned> AbandonChanged(const SaleKey& key);

  // Part of the sale is recorded; atPos: at the POS or the register. The
  // first call keeps the sale as given; later ones only raise atPos.
  void Hold(std::shared_ptr<const HeldSale> sale, bool atPos);
  Holding HoldingOf(const SaleKey& key) const;
  // How far the held sale one of whose trays is the given one is recorded.
  Holding HoldingOfTray(const TrayIdentity& tray) const;
  // Every held sale, oldest first.
  std::vector<std::shared_ptr<const HeldSale>> HeldSales() const;
  // The held sale one of whose trays is the given one, or null.
  std::shared_ptr<const HeldSale> HeldSaleOfTray(const TrayIdentity& tray) const;

  // The first of the recognition numbers the sale took, or -1.
  int FirstNumber(const SaleKey& key) const;
  // stamp: the date-time ("yyyyMMdd-HHmmss") of the run that took them, which
  // every later run of the sale stores its results and samples under.
  void RecordNumbers(const SaleKey& key, int firstNumber, const QString& stamp = QString());
  // The stamp recorded with the numbers ("" when none was).
  QString SaleStamp(const SaleKey& key) const;

  bool IsHandedOver(const SaleKey& key) const;
  void MarkHandedOver(const SaleKey& key);

  // The "result.txt" an own-link sale put in place, and whether the POS is
  // known to have taken it (the sale's own steps wait for that); with the
  // POS's command files as they were right before it was put in place (a
  // command written since means the POS has handled it), when known.
  void SetResultMark(const SaleKey& key, const ResultTextMark& mark,
                     const std::optional<mv::LinkCommandSnapshot>& commandsBefore = std::nullopt);
  std::optional<ResultTextMark> ResultMark(const SaleKey& key) const;
  std::optional<mv::LinkCommandSnapshot> CommandsBeforeResult(const SaleKey& key) const;
  void MarkResultTaken(const SaleKey& key);
  bool IsResultTaken(const SaleKey& key) const;
  // The record in the owed-sale store a sale carried over from an earlier
  // run of the program is kept under (a record of the earlier naming has no
  // day); nothing for the sales of this session, whose records are named by
  // their numbers and day.
  void SetOwedId(const SaleKey& key, const OwedSaleId& id);
  std::optional<OwedSaleId> OwedIdOf(const SaleKey& key) const;

  // One entry per tray: whether the step is done for it (all false when
  // nothing is known).
  std::vector<bool> TraySteps(const SaleKey& key, TrayStep step) const;
  void SetTraySteps(const SaleKey& key, TrayStep step, const std::vector<bool>& done);

  // What the register's port accepted of the sale: the bytes, and the line
  // settings its stream was made with (a retry resumes that stream even when
  // the settings changed since); for a sale the program ended in the middle
  // of, the end of the write that was under way then (0: none), which the
  // register most likely has too. Nothing when neither is known.
  struct SerialProgress {
    SerialLineSettings line;
    qint64 bytes = 0;
    qint64 sending = 0;
  };
  std::optional<SerialProgress> SerialAccepted(const SaleKey& key) const;
  void SetSerialAccepted(const SaleKey& key, const SerialLineSettings& line, qint64 bytes, qint64 sending = 0);

  // The sale is settled or finished: nothing more to remember.
  void Forget(const SaleKey& key);
  // Everything, held sales included (the session ended and finished them).
  void Clear();
  size_t size() const;

  // Sale runs under way (a run counts itself while it works on the journal).
  void BeginRun() { ++runs_; }
  void EndRun() { --runs_; }
  int RunsUnderWay() const { return runs_.load(); }

 private:
  struct Entry {
    SaleKey key;
    int firstNumber = -1;
    QString stamp;
    bool handedOver = false;
    std::optional<ResultTextMark> resultMark;
    std::optional<mv::LinkCommandSnapshot> commandsBeforeResult;
    bool resultTaken = false;
    std::optional<OwedSaleId> owedId;
    std::vector<bool> steps[3];
    SerialLineSettings serialLine;
    qint64 serialBytes = 0;
    qint64 serialSending = 0;
    std::shared_ptr<const HeldSale> held;
    bool atPos = false;
  };
  const Entry* find(const SaleKey& key) const;
  Entry& entry(const SaleKey& key);

  size_t capacity_;
  std::atomic<int> runs_{0};
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
};

// The codes of the sold items whose serial units the register took whole,
// in the order they were sent, of a stream of which it accepted bytes;
// *cut is set when it took part of one more unit.
QStringList SerialUnitsAccepted(SaleTrays trays, const CKRItemList& master, const SerialLineSettings& line,
                                qint64 bytes, bool* cut = nullptr);

// The journal as the screens see it (the document's held trays).
class SaleJournalHeldTrays : public KRHeldTrays {
 public:
  explicit SaleJournalHeldTrays(SaleJournal& journal) : journal_(journal) {}
  bool IsHeld(const CKRResultList& tray) const override;
  std::shared_ptr<const CKRItemList> RecordedPrices(const CKRResultList& tray) const override;
  // A sale the register took part of is never resumed in another
  // customer's stream: the clerk is told which units the register has.
  QString TraysLeaving(const std::vector<const CKRResultList*>& trays) override;

 private:
  SaleJournal& journal_;
};

#pragma once
// SaleJournal: what the sale workers remember of the sales still on the
// screen, so that a retry after a failure (the trays stay, the clerk presses
// the account button again) hands nothing over twice: the recognition
// numbers the sale took, whether the POS got the sale, which trays'
// statistics (and results and samples) are written, and how many bytes of
// which serial stream the register accepted.
//
// A sale is known by its trays and by what they sell: each tray's
// recognition start time and the image file it was recognised from (not the
// checkout picture, which every account press saves anew), and the codes,
// counts and prices of its sold items. A tray the clerk corrects after an
// attempt that recorded nothing is therefore a new sale: the unfinished
// attempt of the same trays is abandoned (its numbers stay taken) and the
// caller logs it.
//
// Once part of a sale is recorded (the POS got its record, the register
// took some of its units, or its statistics, results or samples are
// written), the sale is held: the screen's trays it was made of are that
// sale, sold as it was recorded, whatever they show later (a new
// recognition, a correction, a new price), until it is settled or its trays
// leave the screen. A held sale is never abandoned, so nothing is sold or
// counted twice.
//
// One journal serves both sale workers and is safe to use from any thread.
// It lives in memory: after a crash the trays on the screen are gone too,
// and the numbers taken stay taken (a gap, never a number used twice).

#include "poslink/sale_records.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

struct SaleKey {
  // One sold item of a tray: its code, the master's unit price and how many
  // of the tray's regions sell it.
  struct Sold {
    QString code;
    double price = 0.0;
    int count = 0;
    bool operator==(const Sold& other) const = default;
  };
  struct Tray {
    qint64 recognised = 0;  // recognition start, ms since 1970
    QString imageFile;
    std::vector<Sold> sold;  // by code
    bool operator==(const Tray& other) const = default;
  };
  std::vector<Tray> trays;

  // The key of the sale as the master prices it (sold regions as
  // ForEachSoldItem finds them).
  static SaleKey Of(SaleTrays trays, const CKRItemList& master);
  // The same trays on the screen, whatever they sell now.
  bool SameTrays(const SaleKey& other) const;
  bool operator==(const SaleKey& other) const = default;
};

class SaleJournal {
 public:
  // Steps a run does per tray.
  enum class TrayStep { Statistics = 0, Results = 1, Samples = 2 };

  // What an abandoned attempt had done, for the log.
  struct Abandoned {
    int firstNumber = -1;
    int trays = 0;
    bool handedOver = false;
    qint64 serialBytes = 0;
  };

  // A held sale as it was recorded, and the screen's trays it covers.
  struct HeldSale {
    SaleKey key;
    std::vector<CKRResultList> trays;  // as sold
    CKRItemList master;                // as priced
    std::uint64_t traySet = 0;         // CKRClientData::m_nTraySet when it was made
    int firstScreenTray = 0;
    int screenTrays = 0;
  };

  // How far a sale (or the sale of a screen tray) is recorded.
  enum class Holding { None, Recorded, AtPos };

  // Remembers at most capacity sales; the oldest is forgotten first.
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
  // The held sale that covers the screen's tray index of the tray set.
  Holding HoldingOfScreenTray(std::uint64_t traySet, int index) const;
  // The held sales of the tray set, by their first screen tray.
  std::vector<std::shared_ptr<const HeldSale>> HeldSales(std::uint64_t traySet) const;
  // Forgets the held sales whose trays left the screen (another tray set)
  // and returns them with the first number each took, for the log.
  std::vector<std::pair<std::shared_ptr<const HeldSale>, int>> DropLeftScreen(std::uint64_t traySet);

  // The first of the recognition numbers the sale took, or -1.
  int FirstNumber(const SaleKey& key) const;
  void RecordNumbers(const SaleKey& key, int firstNumber);

  bool IsHandedOver(const SaleKey& key) const;
  void MarkHandedOver(const SaleKey& key);

  // One entry per tray: whether the step is done for it (all false when
  // nothing is known).
  std::vector<bool> TraySteps(const SaleKey& key, TrayStep step) const;
  void SetTraySteps(const SaleKey& key, TrayStep step, const std::vector<bool>& done);

  // Bytes of the serial stream the register's port accepted for the sale:
  // 0 unless the earlier attempt sent this very stream (the same sale may
  // order its units differently after a correction).
  // *otherStream gets the bytes accepted of another stream of the sale.
  qint64 SerialBytesAccepted(const SaleKey& key, const QByteArray& stream, qint64* otherStream = nullptr) const;
  void SetSerialBytesAccepted(const SaleKey& key, const QByteArray& stream, qint64 bytes);

  // The sale is settled (its trays cleared): nothing more to remember.
  void Forget(const SaleKey& key);
  size_t size() const;

 private:
  struct Entry {
    SaleKey key;
    int firstNumber = -1;
    bool handedOver = false;
    std::vector<bool> steps[3];
    QByteArray serialStream;
    qint64 serialBytes = 0;
    std::shared_ptr<const HeldSale> held;
    bool atPos = false;
  };
  const Entry* find(const SaleKey& key) const;
  Entry& entry(const SaleKey& key);

  size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
};

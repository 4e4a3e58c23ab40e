#pragma once
// SaleJournal: what the sale workers remember of the sales still on the
// screen, so that a retry after a failure (the trays stay, the clerk presses
// the account button again) hands nothing over twice: the recognition
// numbers the sale took, whether the POS got the sale, which trays'
// statistics (and results and samples) are written, and how many bytes of
// the serial stream the register accepted.
//
// A sale is known by its trays: each tray's recognition start time and the
// image file it was recognised from, in order (not the checkout picture,
// which every account press saves anew). One journal serves both sale
// workers and is safe to use from any thread. It lives in memory: after a
// crash the trays on the screen are gone too, and the numbers taken stay
// taken (a gap, never a number used twice).

#include "poslink/sale_records.h"

#include <QDateTime>
#include <QString>

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

struct SaleKey {
  std::vector<std::pair<qint64, QString>> trays;  // recognition start (ms since 1970), image file
  static SaleKey Of(SaleTrays trays);
  bool operator==(const SaleKey& other) const = default;
};

class SaleJournal {
 public:
  // Steps a run does per tray.
  enum class TrayStep { Statistics = 0, Results = 1, Samples = 2 };

  // Remembers at most capacity sales; the oldest is forgotten first.
  explicit SaleJournal(size_t capacity = 16);
  SaleJournal(const SaleJournal&) = delete;
  SaleJournal& operator=(const SaleJournal&) = delete;

  // The first of the recognition numbers the sale took, or -1.
  int FirstNumber(const SaleKey& key) const;
  void RecordNumbers(const SaleKey& key, int firstNumber);

  bool IsHandedOver(const SaleKey& key) const;
  void MarkHandedOver(const SaleKey& key);

  // One entry per tray: whether the step is done for it (all false when
  // nothing is known).
  std::vector<bool> TraySteps(const SaleKey& key, TrayStep step) const;
  void SetTraySteps(const SaleKey& key, TrayStep step, const std::vector<bool>& done);

  // Bytes of the sale's serial stream the register's port accepted.
  qint64 SerialBytesAccepted(const SaleKey& key) const;
  void SetSerialBytesAccepted(const SaleKey& key, qint64 bytes);

  // The sale is settled (its trays cleared): nothing more to remember.
  void Forget(const SaleKey& key);
  size_t size() const;

 private:
  struct Entry {
    SaleKey key;
    int firstNumber = -1;
    bool handedOver = false;
    std::vector<bool> steps[3];
    qint64 serialBytes = 0;
  };
  const Entry* find(const SaleKey& key) const;
  Entry& entry(const SaleKey& key);

  size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
};

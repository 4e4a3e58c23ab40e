/*
 * Keeps an in-memory list of unsettled sales, each under a key built from its trays and what they
 * sell, so that a retry can pick up the steps already done. The setters go through entry(), which
 * creates a missing record, while the queries go through find(), which does not. One mutex guards
 * the list, and what leaves it is a copy or a shared pointer, so callers work without the lock.
 * Hold() turns an attempt into a sale that only Forget() or Clear() removes. The screen adapter at
 * the end answers from held sales and words the notice when trays leave while the register has
 * only part of a sale.
 */
#include "poslink/sale_journal.h"

#include "foundation/log_manager.h"
#include "poslink/pos_messages.h"

#include <algorithm>

TrayIdentity TrayIdentity::Of(const CKRResultList& list) {
  return TrayIdentity{list.m_nTrayId, list.m_tmRecog.toMSecsSinceEpoch(), list.m_strImageFile};
}

// Each tray is passed to ForEachSoldItem on its own, so the same code in two trays stays two
// entries. Within a tray, two regions of code A and one of B give A with count 2 and B with count
// 1. The unit price is taken from the first region found for a code.
SaleKey SaleKey::Of(SaleTrays trays, const CKRItemList& master) {
  SaleKey key;
  key.trays.reserve(trays.size());
  for (const CKRResultList& list : trays) {
    Tray tray;
    tray.identity = TrayIdentity::Of(list);
    ForEachSoldItem(SaleTrays(&list, 1), master, [&](const CKRItem& item) {
      auto it = std::find_if(tray.sold.begin(), tray.sold.end(),
                             [&](const Sold& s) { return s.code == item.GetItemCode(); });
      if (it == tray.sold.end()) it = tray.sold.insert(tray.sold.end(), Sold{item.GetItemCode(), item.m_dUnitPrice, 0});
      ++it->count;
    });
    // Keys compare their vectors element by element, so without this sort the same items found in
    // another order would make a different key, and a retry would not find its entry.
    std::sort(tray.sold.begin(), tray.sold.end(), [](const Sold& a, const Sold& b) { return a.code < b.code; });
    key.trays.push_back(std::move(tray));
  }
  return key;
}

// Trays are compared in order and in number: the same trays listed in another order, or one tray
// more, do not match.
bool SaleKey::SameTrays(const SaleKey& other) const {
  return std::equal(trays.begin(), trays.end(), other.trays.begin(), other.trays.end(),
                    [](const Tray& a, const Tray& b) { return a.identity == b.identity; });
}

bool SaleKey::HasTray(const TrayIdentity& tray) const {
  return std::any_of(trays.begin(), trays.end(), [&](const Tray& t) { return t.identity == tray; });
}

// A capacity of 0 is raised to 1.
SaleJournal::SaleJournal(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

// The caller holds mutex_. The pointer goes into entries_, so it is good only until the lock is
// released or the list changes.
const SaleJournal::Entry* SaleJournal::find(const SaleKey& key) const {
  for (const Entry& e : entries_) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

// Finds or creates the entry; the caller holds mutex_ and uses the reference only under that lock.
// With capacity 16 and 16 entries, the first one not held is dropped and the size stays 16; if all
// 16 are held, the list grows to 17. New entries go to the back, which keeps the list oldest
// first.
SaleJournal::Entry& SaleJournal::entry(const SaleKey& key) {
  if (const Entry* e = find(key)) return const_cast<Entry&>(*e);
  if (entries_.size() >= capacity_) {
    // Only an attempt that recorded nothing is forgotten: a held sale still
    // has steps to finish, and the staff would never learn which.
    auto oldest = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.held; });
    if (oldest != entries_.end()) entries_.erase(oldest);
  }
  entries_.emplace_back();
  entries_.back().key = key;
  return entries_.back();
}

std::vector<SaleJournal::Abandoned> SaleJournal::AbandonChanged(const SaleKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Abandoned> abandoned;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // An entry with exactly this key stays, since it is the attempt the retry resumes. Only the
    // same trays with other codes, counts or prices are dropped.
    if (!it->held && it->key.SameTrays(key) && !(it->key == key)) {
      abandoned.push_back(Abandoned{it->firstNumber, static_cast<int>(it->key.trays.size()), it->serialBytes, it->stamp});
      // Erasing invalidates the iterator, so the loop goes on from the one erase returns; what the
      // caller logs has been copied out just before.
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return abandoned;
}

// The sale must not be null, as its key is read at once. That read also has to come before the
// move below, which leaves the pointer empty.
void SaleJournal::Hold(std::shared_ptr<const HeldSale> sale, bool atPos) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& e = entry(sale->key);
  if (!e.held) e.held = std::move(sale);
  // This flag only rises: a later call with atPos false does not take back that part of the sale
  // is at the register or the POS.
  e.atPos = e.atPos || atPos;
}

namespace {

// A template because Entry is private to SaleJournal: the type is deduced from the argument and
// never has to be named here. The caller keeps the lock while the entry is read. A held entry with
// atPos set counts as PartAtRegister until handedOver is set too, and then as AtPos.
template <typename E>
SaleJournal::Holding HoldingOfEntry(const E* e) {
  if (e == nullptr || !e->held) return SaleJournal::Holding::None;
  if (!e->atPos) return SaleJournal::Holding::Recorded;
  return e->handedOver ? SaleJournal::Holding::AtPos : SaleJournal::Holding::PartAtRegister;
}

}  // namespace

SaleJournal::Holding SaleJournal::HoldingOf(const SaleKey& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return HoldingOfEntry(find(key));
}

SaleJournal::Holding SaleJournal::HoldingOfTray(const TrayIdentity& tray) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& e : entries_) {
    if (e.held && e.key.HasTray(tray)) return HoldingOfEntry(&e);
  }
  return Holding::None;
}

// Copies the pointers, so the caller can go through the sales without the lock and call the
// journal again for each; a sale forgotten meanwhile stays alive as long as the caller has it.
std::vector<std::shared_ptr<const SaleJournal::HeldSale>> SaleJournal::HeldSales() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<const HeldSale>> held;
  for (const Entry& e : entries_) {
    if (e.held) held.push_back(e.held);
  }
  return held;
}

std::shared_ptr<const SaleJournal::HeldSale> SaleJournal::HeldSaleOfTray(const TrayIdentity& tray) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& e : entries_) {
    if (e.held && e.key.HasTray(tray)) return e.held;
  }
  return nullptr;
}

// Gives -1 for an unknown sale as well as for a known one whose numbers are not recorded yet.
int SaleJournal::FirstNumber(const SaleKey& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* e = find(key);
  return e ? e->firstNumber : -1;
}

void SaleJournal::RecordNumbers(const SaleKey& key, int firstNumber, const QString& stamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& e = entry(key);
  e.firstNumber = firstNumber;
  e.stamp = stamp;
}

QString SaleJournal::SaleStamp(const SaleKey& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* e = find(key);
  return e ? e->stamp : QString();
}

bool SaleJournal::IsHandedOver(const SaleKey& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* e = find(key);
  return e && e->handedOver;
}

void SaleJournal::MarkHandedOver(const SaleKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry(key).handedOver = true;
}

void SaleJournal::SetResultMark(const SaleKey& key, const ResultTextMark& mark,
                                const std::optional<mv::LinkCommandSnapshot>& commandsBefore) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& e = entry(key);
  e.resultMark = mark;
  e.commandsBeforeResult = commandsBefore;
  // A newly placed result starts as not taken, even if an earlier one of the same sale was.
  e.resultTaken = false;
}

std::optional<ResultTextMark> SaleJournal::ResultMark(const SaleKey& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* e = find(key);
  return e ? e->resultMark : std::nullopt;
}

std::optional<mv::LinkCommandSnapshot> SaleJournal::CommandsBeforeResult(const SaleKey& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* e = find(key);
  return e ? e->commandsBeforeResult : std::nullopt;
}

void SaleJournal::MarkResultTaken(const SaleKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry(key).resultTaken = true;
}

bool SaleJournal::IsResultTaken(const SaleKey& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* e = find(key);
  return e && e->resultTaken;
}

void SaleJournal::SetOwedId(const SaleKey& key, const OwedSaleId& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry(key).owedId = id;
}

std::optional<OwedSaleId> SaleJournal::OwedIdOf(const SaleKey& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* e = find(key);
  return e ? e->owedId : std::nullopt;
}

// The answer has one flag per tray of the key, whatever length was stored: with three trays and
// two stored flags, the third comes back false.
std::vector<bool> SaleJournal::TraySteps(const SaleKey& key, TrayStep step) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<bool> done(key.trays.size(), false);
  if (const Entry* e = find(key)) {
    const std::vector<bool>& known = e->steps[static_cast<int>(step)];
    std::copy_n(known.begin(), std::min(known.size(), done.size()), done.begin());
  }
  return done;
}

void SaleJournal::SetTraySteps(const SaleKey& key, TrayStep step, const std::vector<bool>& done) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry(key).steps[static_cast<int>(step)] = done;
}

// Either count is enough for an answer, so bytes may be 0 here when only a write under way is
// known.
std::optional<SaleJournal::SerialProgress> SaleJournal::SerialAccepted(const SaleKey& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* e = find(key);
  if (e == nullptr || (e->serialBytes <= 0 && e->serialSending <= 0)) return std::nullopt;
  return SerialProgress{e->serialLine, e->serialBytes, e->serialSending};
}

void SaleJournal::SetSerialAccepted(const SaleKey& key, const SerialLineSettings& line, qint64 bytes,
                                    qint64 sending) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& e = entry(key);
  e.serialLine = line;
  e.serialBytes = bytes;
  e.serialSending = sending;
}

void SaleJournal::Forget(const SaleKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; }),
                 entries_.end());
}

void SaleJournal::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

size_t SaleJournal::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

// Adds up the unit sizes and pairs them with the item codes by position. With units of 10, 12 and
// 8 bytes and 25 accepted, the ends are 10, 22 and 30: two codes are returned, and cut is set
// because the third unit starts at 22, below 25. With exactly 22 accepted, cut stays false.
QStringList SerialUnitsAccepted(SaleTrays trays, const CKRItemList& master, const SerialLineSettings& line,
                                qint64 bytes, bool* cut) {
  std::vector<int> unitBytes;
  SerialSaleStream(trays, master, line, &unitBytes);
  QStringList codes;
  ForEachSoldItem(trays, master, [&](const CKRItem& item) { codes.append(item.GetItemCode()); });
  QStringList accepted;
  if (cut) *cut = false;
  qint64 end = 0;
  for (size_t i = 0; i < unitBytes.size() && i < static_cast<size_t>(codes.size()); ++i) {
    end += unitBytes[i];
    if (end <= bytes) {
      accepted.append(codes[static_cast<qsizetype>(i)]);
    } else {
      if (cut && end - unitBytes[i] < bytes) *cut = true;
      break;
    }
  }
  return accepted;
}

bool SaleJournalHeldTrays::IsHeld(const CKRResultList& tray) const {
  return journal_.HoldingOfTray(TrayIdentity::Of(tray)) != SaleJournal::Holding::None;
}

std::shared_ptr<const CKRItemList> SaleJournalHeldTrays::RecordedPrices(const CKRResultList& tray) const {
  std::shared_ptr<const SaleJournal::HeldSale> held = journal_.HeldSaleOfTray(TrayIdentity::Of(tray));
  if (!held) return nullptr;
  // Points at the price list inside the held sale but shares ownership of the whole sale, so the
  // prices stay valid even after the journal forgets it.
  return std::shared_ptr<const CKRItemList>(held, &held->master);
}

QString SaleJournalHeldTrays::TraysLeaving(const std::vector<const CKRResultList*>& trays) {
  std::vector<TrayIdentity> leaving;
  for (const CKRResultList* tray : trays) leaving.push_back(TrayIdentity::Of(*tray));
  QStringList notices;
  for (const std::shared_ptr<const SaleJournal::HeldSale>& held : journal_.HeldSales()) {
    const bool leaves = std::any_of(leaving.begin(), leaving.end(), [&](const TrayIdentity& t) { return held->key.HasTray(t); });
    // Each journal call takes the lock anew, so another thread may finish the sale in between; a
    // forgotten sale has no serial progress and is skipped below.
    if (!leaves || journal_.IsHandedOver(held->key)) continue;
    const std::optional<SaleJournal::SerialProgress> progress = journal_.SerialAccepted(held->key);
    if (!progress) continue;
    bool cut = false;
    // Uses the recorded trays, prices and line settings, not those on the screen, because the byte
    // count refers to the stream made from them.
    const QStringList units = SerialUnitsAccepted(held->trays, held->master, progress->line, progress->bytes, &cut);
    const int first = journal_.FirstNumber(held->key);
    // A first number of 120 with three trays reads "120-122".
    const QString numbers = first < 0 ? QStringLiteral("none")
                                      : QStringLiteral("%1-%2").arg(first).arg(first + static_cast<int>(held->trays.size()) - 1);
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRExportRecogItemThread::ExportRecogItem"),
                         QStringLiteral("the trays of the sale with recognition numbers %1 left the screen while the "
                                        "register had only part of it (%2 bytes; the units of %3%4); the rest is not "
                                        "sent")
                             .arg(numbers)
                             .arg(progress->bytes)
                             .arg(units.isEmpty() ? QStringLiteral("no whole item") : units.join(QStringLiteral(", ")))
                             .arg(cut ? QStringLiteral(" and part of the next") : QString()));
    notices.append(PosLinkText(KR_MSG_SALE_PART_LEFT_AT_REGISTER)
                       .replace(QStringLiteral("%s"), units.isEmpty() ? QStringLiteral("-") : units.join(QStringLiteral(", "))));
  }
  // One line per sale concerned, and an empty string when there is nothing to tell.
  return notices.join(QStringLiteral("\n"));
}

#include "poslink/sale_journal.h"

#include <algorithm>

TrayIdentity TrayIdentity::Of(const CKRResultList& list) {
  return TrayIdentity{list.m_nTrayId, list.m_tmRecog.toMSecsSinceEpoch(), list.m_strImageFile};
}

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
    std::sort(tray.sold.begin(), tray.sold.end(), [](const Sold& a, const Sold& b) { return a.code < b.code; });
    key.trays.push_back(std::move(tray));
  }
  return key;
}

bool SaleKey::SameTrays(const SaleKey& other) const {
  return std::equal(trays.begin(), trays.end(), other.trays.begin(), other.trays.end(),
                    [](const Tray& a, const Tray& b) { return a.identity == b.identity; });
}

bool SaleKey::HasTray(const TrayIdentity& tray) const {
  return std::any_of(trays.begin(), trays.end(), [&](const Tray& t) { return t.identity == tray; });
}

SaleJournal::SaleJournal(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

const SaleJournal::Entry* SaleJournal::find(const SaleKey& key) const {
  for (const Entry& e : entries_) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

SaleJournal::Entry& SaleJournal::entry(const SaleKey& key) {
  if (const Entry* e = find(key)) return const_cast<Entry&>(*e);
  if (entries_.size() >= capacity_) {
    // A held sale is the last to be forgotten.
    auto oldest = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.held; });
    entries_.erase(oldest != entries_.end() ? oldest : entries_.begin());
  }
  entries_.emplace_back();
  entries_.back().key = key;
  return entries_.back();
}

std::vector<SaleJournal::Abandoned> SaleJournal::AbandonChanged(const SaleKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Abandoned> abandoned;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (!it->held && it->key.SameTrays(key) && !(it->key == key)) {
      abandoned.push_back(Abandoned{it->firstNumber, static_cast<int>(it->key.trays.size()), it->handedOver,
                                    it->serialBytes});
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return abandoned;
}

void SaleJournal::Hold(std::shared_ptr<const HeldSale> sale, bool atPos) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& e = entry(sale->key);
  if (!e.held) e.held = std::move(sale);
  e.atPos = e.atPos || atPos;
}

namespace {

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

std::vector<std::shared_ptr<const SaleJournal::HeldSale>> SaleJournal::HeldSales() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<const HeldSale>> held;
  for (const Entry& e : entries_) {
    if (e.held) held.push_back(e.held);
  }
  return held;
}

int SaleJournal::FirstNumber(const SaleKey& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* e = find(key);
  return e ? e->firstNumber : -1;
}

void SaleJournal::RecordNumbers(const SaleKey& key, int firstNumber) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry(key).firstNumber = firstNumber;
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

std::optional<SaleJournal::SerialProgress> SaleJournal::SerialAccepted(const SaleKey& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* e = find(key);
  if (e == nullptr || e->serialBytes <= 0) return std::nullopt;
  return SerialProgress{e->serialLine, e->serialBytes};
}

void SaleJournal::SetSerialAccepted(const SaleKey& key, const SerialLineSettings& line, qint64 bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& e = entry(key);
  e.serialLine = line;
  e.serialBytes = bytes;
}

void SaleJournal::Forget(const SaleKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; }),
                 entries_.end());
}

size_t SaleJournal::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

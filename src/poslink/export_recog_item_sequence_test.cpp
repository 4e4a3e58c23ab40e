// Long random sequences of what the clerk and the POS do at a register on a
// serial line (undo included), with a failure injected into the hand-over's steps now and
// then. After every step: no tray reached the register in two sales, none
// was counted or stored twice, none reached it without an account press,
// and a tray of a sale the register has (part of) still shows what was
// sold. After every settled press: every tray of it, and every tray of an
// earlier held sale, is at the register exactly once, except a sale the
// register took part of whose trays left the screen: its rest is never sent.

#include "poslink/export_recog_item.h"

#include "poslink/poslink_test_support.h"
#include "shell/edit_hist.h"

#include <map>
#include <random>
#include <set>

namespace {

using namespace poslink_test;

// Counts, per tray, what reached the register and the terminal's files.
class CountingWriters : public ScriptedSaleWriters {
 public:
  std::map<std::uint64_t, int> streamsBegun;  // sales whose units the register began to take
  std::map<std::uint64_t, int> complete;      // sales the register took whole
  std::map<std::uint64_t, int> statistics;
  std::map<std::uint64_t, int> results;

  bool SendSerial(SaleTrays trays, const CKRItemList& master, const SerialLineSettings& line, PosFailure* failure,
                  const SerialSendOptions& options) override {
    const qint64 before = options.acceptedBytes ? *options.acceptedBytes : 0;
    const bool sent = ScriptedSaleWriters::SendSerial(trays, master, line, failure, options);
    const qint64 after = options.acceptedBytes ? *options.acceptedBytes : 0;
    const qint64 size = SerialSaleStream(trays, master, line).size();
    for (const CKRResultList& tray : trays) {
      if (before == 0 && after > 0) ++streamsBegun[tray.m_nTrayId];
      if (before < size && after == size) ++complete[tray.m_nTrayId];
    }
    return sent;
  }
  bool WriteCheckoutData(SaleTrays trays, const CKRItemList& master, const CheckoutDataParams& params,
                         PosFailure* failure, std::vector<bool>* written) override {
    const std::vector<bool> before = *written;
    const bool ok = ScriptedSaleWriters::WriteCheckoutData(trays, master, params, failure, written);
    for (size_t i = 0; i < trays.size(); ++i) {
      if ((*written)[i] && (i >= before.size() || !before[i])) ++statistics[trays[i].m_nTrayId];
    }
    return ok;
  }
  bool SaveTrayResults(CKRResultList& tray, CKRSettings& settings, int number, int kind, const QString& stamp) override {
    const bool ok = ScriptedSaleWriters::SaveTrayResults(tray, settings, number, kind, stamp);
    if (ok) ++results[tray.m_nTrayId];
    return ok;
  }
};

int At(const std::map<std::uint64_t, int>& counts, std::uint64_t id) {
  const auto it = counts.find(id);
  return it == counts.end() ? 0 : it->second;
}

class Counter {
 public:
  explicit Counter(unsigned seed) : random_(seed) { WireJournal(std::make_unique<SaleJournal>()); }

  void Run(int steps) {
    t_.settings.LINK_TYPE = "CASIO";
    t_.settings.MAKE_MASTER_DATA = 1;
    t_.SetTrays({});
    for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
      const int action = Pick(11);
      SCOPED_TRACE("step " + std::to_string(step) + ", action " + std::to_string(action));
      switch (action) {
        case 0: Recognise(); break;
        case 1: NextTray(); break;
        case 2: Correct(); break;
        case 3: case 4: case 5: Account(); break;
        case 6: ClearTrays(); break;  // back, cancel, cancel.txt
        case 7: StartFile(); break;
        case 8: PriceImport(); break;
        case 9: Restart(); break;
        case 10: Undo(); break;
      }
      Check();
    }
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  CKRResultList NewTray() {
    static const char* const kCodes[] = {"4901", "4902", "4903", "4904"};
    QStringList regions;
    for (int i = 0, n = 1 + Pick(3); i < n; ++i) regions.append(kCodes[Pick(4)]);
    CKRResultList list = tray(regions);
    list.m_tmRecog = t_.clock.now();
    list.CalcAmount(&t_.doc.m_ItemListForSale, 0, 0.0);
    return list;
  }

  CKRResultList& Current() { return t_.doc.GetCurrentResultList(); }
  bool Held() { return !HeldTrayCorrectionRefusal(t_.doc, *journal_).isEmpty(); }

  // Recognise into the current slot; again on a tray there only when it is
  // not held (the screens refuse that).
  void Recognise() {
    if (!Current().empty() && Held()) return;
    Current() = NewTray();
    NewHistory();
  }
  void NextTray() {
    if (Current().empty() || !t_.doc.AddResultList()) return;
    Current() = NewTray();
    NewHistory();
  }
  void Correct() {
    if (Current().empty() || Held()) return;
    CKRResultList& list = Current();
    list[static_cast<size_t>(Pick(static_cast<int>(list.size())))].m_resultData.m_strItemCode =
        Pick(2) ? QStringLiteral("4905") : QStringLiteral("4901");
    list.CalcAmount(&t_.doc.m_ItemListForSale, 0, 0.0);
    RecordChange();
  }
  // 元に戻す, refused on a held tray as the screen refuses it.
  void Undo() {
    if (Current().empty() || Held()) return;
    t_.doc.m_EditHistMan.Undo();
  }
  // The recognition screen starts a tray's undo history anew with the
  // recognised tray as its base, and records every settled change.
  void NewHistory() {
    t_.doc.m_EditHistMan.Clear();
    RecordChange();
  }
  void RecordChange() {
    CKRResultList& current = Current();
    std::lock_guard<std::recursive_mutex> image(current.m_csImage);
    t_.doc.m_EditHistMan.AddHistOf(current, CUpdateHint());
  }
  // The POS's next customer: every tray of the one before leaves the screen
  // and the next tray is recognised.
  void StartFile() {
    ClearTrays();
    Current() = NewTray();
    NewHistory();
  }
  void PriceImport() {
    t_.doc.m_ItemMaster.FindItem(Pick(2) ? "4901" : "4902")->m_dUnitPrice = 100 + 10 * Pick(10);
    t_.doc.RecalcItemListForSale();
  }
  // The trays leave the screen (back, cancel, cancel.txt, start.txt): a
  // sale the register took part of is never resumed in another's stream.
  void ClearTrays() {
    for (const auto& sale : journal_->HeldSales()) {
      const auto accepted = journal_->SerialAccepted(sale->key);
      if (journal_->IsHandedOver(sale->key) || !accepted ||
          accepted->bytes >= SerialSaleStream(sale->trays, sale->master, accepted->line).size()) {
        continue;
      }
      for (const CKRResultList& tray : sale->trays) {
        held_.erase(tray.m_nTrayId);
        partlySent_.insert(tray.m_nTrayId);
      }
    }
    t_.doc.DropTrays();
  }
  // A new run of the program: the screen and the journal start empty.
  void Restart() {
    ClearTrays();
    WireJournal(std::make_unique<SaleJournal>());
    held_.clear();
  }
  void WireJournal(std::unique_ptr<SaleJournal> journal) {
    journal_ = std::move(journal);
    heldTrays_ = std::make_unique<SaleJournalHeldTrays>(*journal_);
    t_.doc.m_pHeldTrays = heldTrays_.get();
  }

  void Account() {
    if (!t_.doc.IsResultExist()) return;
    static const char* const kSteps[] = {"numbers", "port", "serial", "statistics", "results", "samples"};
    if (Pick(5) < 2) writers_.FailNth(kSteps[Pick(6)], 1);
    std::vector<std::uint64_t> onScreen;
    for (int i = 0; i < t_.doc.m_nResultListCount.load(); ++i) {
      if (t_.doc.HasRecognizedResult(i)) onScreen.push_back(t_.doc.m_ResultListArr[static_cast<size_t>(i)].m_nTrayId);
    }
    pressed_.insert(onScreen.begin(), onScreen.end());
    t_.stopEvent.reset();
    Sell();
    for (const auto& sale : journal_->HeldSales()) {
      for (const CKRResultList& tray : sale->trays) {
        if (!partlySent_.count(tray.m_nTrayId)) held_.insert(tray.m_nTrayId);
      }
    }
    if (t_.doc.IsResultExist()) return;
    // Settled: the trays of the press and of every sale held so far are at
    // the register, counted and stored.
    for (const std::uint64_t id : onScreen) {
      EXPECT_EQ(At(writers_.complete, id), 1) << "tray " << id;
      EXPECT_EQ(At(writers_.statistics, id), 1) << "tray " << id;
      EXPECT_EQ(At(writers_.results, id), 1) << "tray " << id;
    }
    for (const std::uint64_t id : held_) EXPECT_EQ(At(writers_.complete, id), 1) << "held tray " << id;
    for (const std::uint64_t id : partlySent_) EXPECT_EQ(At(writers_.complete, id), 0) << "partly sent tray " << id;
    // Only a sale whose trays left the screen may still be held: one of its
    // own steps failed again, and the next sale tries it once more.
    for (const auto& sale : journal_->HeldSales()) {
      for (const CKRResultList& tray : sale->trays) EXPECT_FALSE(onScreenNow(tray.m_nTrayId)) << "tray " << tray.m_nTrayId;
    }
    held_.clear();
  }

  bool onScreenNow(std::uint64_t id) {
    for (int i = 0; i < t_.doc.m_nResultListCount.load(); ++i) {
      if (t_.doc.m_ResultListArr[static_cast<size_t>(i)].m_nTrayId == id && t_.doc.HasRecognizedResult(i)) return true;
    }
    return false;
  }

  void Sell() {
    CKRSettings copy(0);
    copy = t_.settings;
    ExportRunServices services(&copy, &t_.doc, &t_.sink);
    services.journal = journal_.get();
    services.writers = &writers_;
    services.releaseStart = [] {};
    mv::EventStopSet none(std::vector<mv::Event*>{&t_.stopEvent, &t_.quitEvent});
    ExportRecogItem({}, services, none);
  }

  void Check() {
    for (const auto* counts : {&writers_.streamsBegun, &writers_.complete, &writers_.statistics, &writers_.results}) {
      for (const auto& [id, n] : *counts) {
        EXPECT_LE(n, 1) << "tray " << id;
        EXPECT_TRUE(pressed_.count(id)) << "tray " << id << " reached the register without a press";
      }
    }
    // A held tray on the screen shows what was sold.
    for (const auto& sale : journal_->HeldSales()) {
      for (size_t i = 0; i < sale->trays.size(); ++i) {
        for (int slot = 0; slot < t_.doc.m_nResultListCount.load(); ++slot) {
          const CKRResultList& shown = t_.doc.m_ResultListArr[static_cast<size_t>(slot)];
          if (shown.m_nTrayId != sale->trays[i].m_nTrayId) continue;
          EXPECT_EQ(SaleKey::Of(SaleTrays(&shown, 1), sale->master).trays[0].sold, sale->key.trays[i].sold);
          EXPECT_EQ(shown.m_dAmount, sale->trays[i].m_dAmount);
        }
      }
    }
  }

  std::mt19937 random_;
  SaleTerminal t_;
  CountingWriters writers_;
  std::unique_ptr<SaleJournal> journal_;
  std::unique_ptr<SaleJournalHeldTrays> heldTrays_;
  std::set<std::uint64_t> pressed_;
  std::set<std::uint64_t> held_;
  // Trays of sales the register took part of when they left the screen.
  std::set<std::uint64_t> partlySent_;
};

TEST(ExportRecogItemSequence, EveryTrayReachesTheRegisterOnceWhateverHappens) {
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Counter(seed).Run(1000);
  }
}

}  // namespace

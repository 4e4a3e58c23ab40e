#include "poslink/sale_journal.h"

#include "poslink/poslink_test_support.h"

namespace {

using namespace poslink_test;
using Step = SaleJournal::TrayStep;

// Two trays recognised at the minute; the same arguments make the same trays.
std::vector<CKRResultList> saleAt(int minute, const QString& image = {}, const QStringList& first = {"4901"}) {
  std::vector<CKRResultList> trays{tray(first), tray({"123"})};
  trays[0].m_tmRecog = QDateTime(QDate(2026, 3, 14), QTime(10, minute, 0));
  trays[1].m_tmRecog = QDateTime(QDate(2026, 3, 14), QTime(10, minute, 30));
  trays[0].m_strImageFile = image;
  trays[0].m_nTrayId = 1000 + 2 * minute;
  trays[1].m_nTrayId = 1001 + 2 * minute;
  return trays;
}

// A retry of the same trays finds what the failed run did; other trays do
// not; a settled sale is forgotten.
TEST(SaleJournal, ARetryFindsWhatTheFailedRunDid) {
  SaleJournal journal;
  const CKRItemList master = goldenMaster();
  auto sale = saleAt(1, "/trays/a.jpg");
  const SaleKey key = SaleKey::Of(sale, master);
  EXPECT_EQ(journal.FirstNumber(key), -1);
  EXPECT_FALSE(journal.IsHandedOver(key));
  EXPECT_EQ(journal.TraySteps(key, Step::Statistics), (std::vector<bool>{false, false}));

  journal.RecordNumbers(key, 42);
  journal.MarkHandedOver(key);
  journal.SetTraySteps(key, Step::Statistics, {true, false});
  SerialLineSettings line;
  line.prefix = "G";
  journal.SetSerialAccepted(key, line, 6);

  // The account button saves a new checkout picture: still the same sale.
  sale[0].m_strCheckoutImageFile = "/tmp/20260314-101500.jpg";
  const SaleKey retry = SaleKey::Of(sale, master);
  EXPECT_EQ(journal.FirstNumber(retry), 42);
  EXPECT_TRUE(journal.IsHandedOver(retry));
  EXPECT_EQ(journal.TraySteps(retry, Step::Statistics), (std::vector<bool>{true, false}));
  EXPECT_EQ(journal.TraySteps(retry, Step::Results), (std::vector<bool>{false, false}));
  ASSERT_TRUE(journal.SerialAccepted(retry).has_value());
  EXPECT_EQ(journal.SerialAccepted(retry)->bytes, 6);
  EXPECT_EQ(journal.SerialAccepted(retry)->line.prefix, "G") << "the units as the register began to take them";

  for (const auto& other : {saleAt(1, "/trays/b.jpg"), saleAt(2, "/trays/a.jpg")}) {
    EXPECT_EQ(journal.FirstNumber(SaleKey::Of(other, master)), -1);
  }
  auto fewer = sale;
  fewer.pop_back();
  EXPECT_FALSE(journal.IsHandedOver(SaleKey::Of(fewer, master)));

  journal.Forget(retry);
  EXPECT_EQ(journal.FirstNumber(key), -1);
  EXPECT_EQ(journal.size(), 0u);
}

// A sale is what it sells: codes, counts and the master's prices, tray by
// tray; neither the order of the regions nor what is not sold (excluded or
// unknown regions) changes it.
TEST(SaleJournal, TheKeyIsWhatTheTraysSell) {
  const CKRItemList master = goldenMaster();
  CKRItemList repriced = master;
  repriced.FindItem("4902")->m_dUnitPrice = 120;
  const SaleKey key = SaleKey::Of(saleAt(1, "a.jpg", {"4901", "4902", "4901"}), master);
  ASSERT_EQ(key.trays.size(), 2u);
  EXPECT_EQ(key.trays[0].sold, (std::vector<SaleKey::Sold>{{"4901", 150, 2}, {"4902", 99.99, 1}}));
  const struct {
    const char* name;
    QStringList first;
    const CKRItemList* master;
    bool same;
  } cases[] = {
      {"another order", {"4902", "4901", "4901"}, &master, true},
      {"excluded and unknown regions too", {"4901", "!4903", "4902", "9999", "4901"}, &master, true},
      {"a code corrected", {"4901", "4903", "4901"}, &master, false},
      {"one fewer", {"4901", "4902"}, &master, false},
      {"another price", {"4901", "4902", "4901"}, &repriced, false},
  };
  for (const auto& c : cases) {
    const SaleKey other = SaleKey::Of(saleAt(1, "a.jpg", c.first), *c.master);
    EXPECT_EQ(other == key, c.same) << c.name;
    EXPECT_TRUE(other.SameTrays(key)) << c.name;
  }
  EXPECT_FALSE(SaleKey::Of(saleAt(2, "a.jpg", {"4901", "4902", "4901"}), master).SameTrays(key));
}

// A changed tray abandons the unfinished attempt of the same trays, and only
// that one.
TEST(SaleJournal, AChangedTrayAbandonsTheAttemptOfTheSameTrays) {
  const CKRItemList master = goldenMaster();
  SaleJournal journal;
  const SaleKey before = SaleKey::Of(saleAt(1, "a.jpg", {"4901", "4902"}), master);
  const SaleKey elsewhere = SaleKey::Of(saleAt(2, "b.jpg"), master);
  journal.RecordNumbers(before, 42);
  journal.MarkHandedOver(before);
  journal.RecordNumbers(elsewhere, 40);
  journal.SetSerialAccepted(elsewhere, SerialLineSettings{}, 3);

  EXPECT_TRUE(journal.AbandonChanged(before).empty()) << "a retry of the same sale";
  const SaleKey after = SaleKey::Of(saleAt(1, "a.jpg", {"4901", "4903"}), master);
  const auto abandoned = journal.AbandonChanged(after);
  ASSERT_EQ(abandoned.size(), 1u);
  EXPECT_EQ(abandoned[0].firstNumber, 42);
  EXPECT_EQ(abandoned[0].trays, 2);
  EXPECT_EQ(journal.FirstNumber(before), -1);
  EXPECT_EQ(journal.FirstNumber(after), -1);
  EXPECT_EQ(journal.FirstNumber(elsewhere), 40);
  EXPECT_EQ(journal.size(), 1u);
}

// A held sale is known by exactly its trays; it keeps the copy it was first
// held with, a changed tray does not abandon it, and it outlives newer
// sales. How far it is recorded is what each of its trays tells.
TEST(SaleJournal, AHeldSaleIsExactlyItsTrays) {
  using Holding = SaleJournal::Holding;
  const CKRItemList master = goldenMaster();
  SaleJournal journal(2);
  auto held = std::make_shared<SaleJournal::HeldSale>();
  held->trays = saleAt(1, "a.jpg");
  held->key = SaleKey::Of(held->trays, master);
  journal.RecordNumbers(held->key, 42);
  journal.Hold(held, false);
  EXPECT_EQ(journal.HoldingOf(held->key), Holding::Recorded);
  auto later = std::make_shared<SaleJournal::HeldSale>(*held);
  later->captureMode = 1;
  journal.Hold(later, true);
  EXPECT_EQ(journal.HoldingOf(held->key), Holding::PartAtRegister) << "at the POS, not yet whole";
  journal.MarkHandedOver(held->key);
  EXPECT_EQ(journal.HoldingOf(held->key), Holding::AtPos);
  ASSERT_EQ(journal.HeldSales().size(), 1u);
  EXPECT_EQ(journal.HeldSales()[0], held) << "the sale as first held";

  EXPECT_TRUE(journal.AbandonChanged(SaleKey::Of(saleAt(1, "a.jpg", {"4903"}), master)).empty());
  for (int minute = 2; minute < 6; ++minute) journal.RecordNumbers(SaleKey::Of(saleAt(minute), master), minute);
  EXPECT_EQ(journal.FirstNumber(held->key), 42);

  // Its own trays, and no other: the same slot emptied and filled again, or
  // a tray recognised again from another picture, is another tray.
  const std::vector<CKRResultList> same = saleAt(1, "a.jpg");
  EXPECT_EQ(journal.HoldingOfTray(TrayIdentity::Of(same[0])), Holding::AtPos);
  EXPECT_EQ(journal.HoldingOfTray(TrayIdentity::Of(same[1])), Holding::AtPos);
  CKRResultList emptied = same[0];
  emptied.Clear(true);
  EXPECT_EQ(journal.HoldingOfTray(TrayIdentity::Of(emptied)), Holding::None);
  CKRResultList retaken = same[0];
  retaken.m_strImageFile = "b.jpg";
  EXPECT_EQ(journal.HoldingOfTray(TrayIdentity::Of(retaken)), Holding::None);
  EXPECT_EQ(journal.HoldingOfTray(TrayIdentity{}), Holding::None) << "an empty slot";

  journal.Forget(held->key);
  EXPECT_TRUE(journal.HeldSales().empty());
  EXPECT_EQ(journal.HoldingOfTray(TrayIdentity::Of(same[0])), Holding::None);
}

// However many sales are held (a POS that fails to take statistics day
// long), none is forgotten before it is finished; attempts that recorded
// nothing make room.
TEST(SaleJournal, AHeldSaleIsNeverForgottenForRoom) {
  const CKRItemList master = goldenMaster();
  SaleJournal journal(2);
  std::vector<SaleKey> held;
  for (int minute = 0; minute < 3; ++minute) {
    auto sale = std::make_shared<SaleJournal::HeldSale>();
    sale->trays = saleAt(minute);
    sale->key = SaleKey::Of(sale->trays, master);
    journal.RecordNumbers(sale->key, 10 * minute);
    journal.Hold(sale, true);
    held.push_back(sale->key);
  }
  for (int minute = 10; minute < 14; ++minute) journal.RecordNumbers(SaleKey::Of(saleAt(minute), master), minute);
  EXPECT_EQ(journal.HeldSales().size(), 3u);
  for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(journal.FirstNumber(held[i]), 10 * static_cast<int>(i));
  EXPECT_EQ(journal.FirstNumber(SaleKey::Of(saleAt(13), master)), 13) << "the newest attempt is kept";
  EXPECT_EQ(journal.FirstNumber(SaleKey::Of(saleAt(12), master)), -1);
}

// The register took part of a serial stream: which items it has whole,
// unit by unit, and whether it holds part of the next.
TEST(SaleJournal, SerialUnitsAcceptedCountsWholeUnits) {
  const CKRItemList master = goldenMaster();
  const std::vector<CKRResultList> trays{tray({"4901", "!123", "4902"}), tray({"4903"})};
  SerialLineSettings line;  // "F" + 13 digits + CR: 15 bytes a unit
  const struct {
    qint64 bytes;
    QStringList units;
    bool cut;
  } cases[] = {
      {0, {}, false}, {14, {}, true}, {15, {"4901"}, false}, {16, {"4901"}, true}, {45, {"4901", "4902", "4903"}, false},
  };
  for (const auto& c : cases) {
    bool cut = !c.cut;
    EXPECT_EQ(SerialUnitsAccepted(trays, master, line, c.bytes, &cut), c.units) << c.bytes;
    EXPECT_EQ(cut, c.cut) << c.bytes;
  }
}

// The screens' view of the journal: which trays are held and with which
// prices; and when the trays of a sale the register took part of leave the
// screen, the clerk is told the units the register has, once per sale.
TEST(SaleJournal, HeldTraysAsTheScreensSeeThem) {
  const CKRItemList master = goldenMaster();
  SaleJournal journal;
  SaleJournalHeldTrays screens(journal);
  auto sale = std::make_shared<SaleJournal::HeldSale>();
  sale->trays = saleAt(1);
  sale->master = master;
  sale->key = SaleKey::Of(sale->trays, master);
  journal.RecordNumbers(sale->key, 42);
  journal.Hold(sale, true);
  const std::vector<CKRResultList> other = saleAt(2);

  EXPECT_TRUE(screens.IsHeld(sale->trays[1]));
  EXPECT_FALSE(screens.IsHeld(other[0]));
  ASSERT_NE(screens.RecordedPrices(sale->trays[0]), nullptr);
  EXPECT_EQ(screens.RecordedPrices(sale->trays[0])->FindItem("4901")->m_dUnitPrice, 150);
  EXPECT_EQ(screens.RecordedPrices(other[0]), nullptr);

  EXPECT_EQ(screens.TraysLeaving({&sale->trays[0], &other[0]}), QString()) << "nothing at the register";
  journal.SetSerialAccepted(sale->key, SerialLineSettings{}, 20);
  const QString notice = screens.TraysLeaving({&sale->trays[0], &sale->trays[1]});
  EXPECT_TRUE(notice.contains("4901")) << notice.toStdString();
  EXPECT_FALSE(notice.contains("123")) << "the register does not have it";
  EXPECT_EQ(screens.TraysLeaving({&other[0]}), QString()) << "another sale's trays";
  journal.MarkHandedOver(sale->key);
  EXPECT_EQ(screens.TraysLeaving({&sale->trays[0]}), QString()) << "the register has all of it";
}

TEST(SaleJournal, KeepsTheNewestSalesOnly) {
  const CKRItemList master = goldenMaster();
  SaleJournal journal(3);
  for (int minute = 0; minute < 5; ++minute) journal.RecordNumbers(SaleKey::Of(saleAt(minute), master), minute * 10);
  EXPECT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal.FirstNumber(SaleKey::Of(saleAt(1), master)), -1);
  EXPECT_EQ(journal.FirstNumber(SaleKey::Of(saleAt(4), master)), 40);
}

}  // namespace

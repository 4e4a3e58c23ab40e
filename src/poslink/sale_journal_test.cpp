#include "poslink/sale_journal.h"

#include "poslink/poslink_test_support.h"

namespace {

using namespace poslink_test;
using Step = SaleJournal::TrayStep;

std::vector<CKRResultList> saleAt(int minute, const QString& image = {}) {
  std::vector<CKRResultList> trays{tray({"4901"}), tray({"123"})};
  trays[0].m_tmRecog = QDateTime(QDate(2026, 3, 14), QTime(10, minute, 0));
  trays[1].m_tmRecog = QDateTime(QDate(2026, 3, 14), QTime(10, minute, 30));
  trays[0].m_strImageFile = image;
  return trays;
}

// A retry of the same trays finds what the failed run did; other trays do
// not; a settled sale is forgotten.
TEST(SaleJournal, ARetryFindsWhatTheFailedRunDid) {
  SaleJournal journal;
  auto sale = saleAt(1, "/trays/a.jpg");
  const SaleKey key = SaleKey::Of(sale);
  EXPECT_EQ(journal.FirstNumber(key), -1);
  EXPECT_FALSE(journal.IsHandedOver(key));
  EXPECT_EQ(journal.TraySteps(key, Step::Statistics), (std::vector<bool>{false, false}));

  journal.RecordNumbers(key, 42);
  journal.MarkHandedOver(key);
  journal.SetTraySteps(key, Step::Statistics, {true, false});
  journal.SetSerialBytesAccepted(key, 75);

  // The account button saves a new checkout picture: still the same sale.
  sale[0].m_strCheckoutImageFile = "/tmp/20260314-101500.jpg";
  const SaleKey retry = SaleKey::Of(sale);
  EXPECT_EQ(journal.FirstNumber(retry), 42);
  EXPECT_TRUE(journal.IsHandedOver(retry));
  EXPECT_EQ(journal.TraySteps(retry, Step::Statistics), (std::vector<bool>{true, false}));
  EXPECT_EQ(journal.TraySteps(retry, Step::Results), (std::vector<bool>{false, false}));
  EXPECT_EQ(journal.SerialBytesAccepted(retry), 75);

  for (const auto& other : {saleAt(1, "/trays/b.jpg"), saleAt(2, "/trays/a.jpg")}) {
    EXPECT_EQ(journal.FirstNumber(SaleKey::Of(other)), -1);
  }
  auto fewer = sale;
  fewer.pop_back();
  EXPECT_FALSE(journal.IsHandedOver(SaleKey::Of(fewer)));

  journal.Forget(retry);
  EXPECT_EQ(journal.FirstNumber(key), -1);
  EXPECT_EQ(journal.size(), 0u);
}

TEST(SaleJournal, KeepsTheNewestSalesOnly) {
  SaleJournal journal(3);
  for (int minute = 0; minute < 5; ++minute) journal.RecordNumbers(SaleKey::Of(saleAt(minute)), minute * 10);
  EXPECT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal.FirstNumber(SaleKey::Of(saleAt(1))), -1);
  EXPECT_EQ(journal.FirstNumber(SaleKey::Of(saleAt(4))), 40);
}

}  // namespace

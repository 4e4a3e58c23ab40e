/*
 * Runs ExportCheckoutData against a data folder of the test's own and compares the files it leaves
 * byte for byte. The fixture fixes terminal code, first number and day, so the file names are
 * known beforehand, and builds two sales whose tray numbers follow each other. The tests cover the
 * normal files, the states in which the timing file may be found, and the failures with the retry
 * after them. Within a test the steps build on each other's files, so their order matters.
 */
#include "poslink/checkout_data.h"

#include "poslink/poslink_test_support.h"
#include "poslink/record_file.h"

#include "platform/clock.h"
#include "platform/durable_file.h"

#include <cerrno>

namespace {

using namespace poslink_test;

// The day is the same as params.today, so the times in the file names and the day folder agree.
QDateTime at(int h, int m, int s) { return QDateTime(QDate(2026, 3, 14), QTime(h, m, s)); }

class CheckoutDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sleeper is a member of the fixture, so TearDown has to take it out before the fixture is
    // gone.
    mv::setSleeper(&sleeper);
    params.terminalCode = QStringLiteral("1");
    params.firstNumber = 42;
    params.today = QDate(2026, 3, 14);
    dayDir = CKRUtility::GetRecogCheckOutDir() + QStringLiteral("/20260314");
  }
  void TearDown() override { mv::setSleeper(nullptr); }

  // The golden sale: tray A (3 pieces, a picture) recognised 09:59:58 and
  // settled 10:00:03, tray B all excluded (no picture), then a second sale.
  std::vector<CKRResultList> firstSale() {
    // Five regions give three sold pieces in the first tray; the second gives none, so its text
    // file is the BOM alone.
    std::vector<CKRResultList> trays{tray({"4901", "!123", "9999", "123", "4902"}), tray({"!4901"})};
    trays[0].m_tmRecog = at(9, 59, 58);
    trays[0].m_tmCheckout = at(10, 0, 3);
    trays[0].m_strImageFile = scratch("tray.jpg");
    trays[1].m_tmRecog = at(10, 0, 0);
    trays[1].m_tmCheckout = at(10, 0, 3);
    return trays;
  }
  std::vector<CKRResultList> secondSale() {
    std::vector<CKRResultList> trays{tray({"4901"})};
    trays[0].m_tmRecog = at(10, 5, 0);
    trays[0].m_tmCheckout = at(10, 5, 10);
    trays[0].m_strImageFile = scratch("tray.jpg");
    // Both pictures are set here, to show which of the two is copied.
    trays[0].m_strCheckoutImageFile = scratch("checkout.jpg");
    return trays;
  }
  QString scratch(const QString& name) const { return data.scratch() + u'/' + name; }

  DataRoot data;
  mv::RecordingSleeper sleeper;
  CKRItemList master = goldenMaster();
  CheckoutDataParams params;
  QString dayDir;
};

TEST_F(CheckoutDataTest, TrayFilesAndTheTimingFileGiveTheGoldenBytes) {
  // The two pictures have the same length, so only their bytes tell which one was copied.
  ASSERT_TRUE(writeBytes(scratch("tray.jpg"), "0123456789"));
  ASSERT_TRUE(writeBytes(scratch("checkout.jpg"), "checkout!!"));
  const auto first = firstSale();
  ASSERT_TRUE(ExportCheckoutData(first, master, params));
  EXPECT_EQ(readBytes(dayDir + "/Recog_1_20260314-100003_0042.txt"),
            readBytes(testData("Recog_1_20260314-100003_0042.txt")));
  EXPECT_EQ(readBytes(dayDir + "/Recog_1_20260314-100003_0042.jpg"), "0123456789");
  EXPECT_EQ(readBytes(dayDir + "/Recog_1_20260314-100003_0043.txt"), QByteArray("\xFF\xFE", 2)) << "BOM alone";
  EXPECT_FALSE(QFile::exists(dayDir + "/Recog_1_20260314-100003_0043.jpg")) << "a tray without picture";

  // The first sale used 42 and 43.
  params.firstNumber = 44;
  const auto second = secondSale();
  ASSERT_TRUE(ExportCheckoutData(second, master, params));
  EXPECT_EQ(readBytes(dayDir + "/Recog_1_20260314-100510_0044.jpg"), "checkout!!")
      << "the checkout picture stands for the tray";
  EXPECT_EQ(readBytes(dayDir + "/RecogTime_1_20260314.csv"), readBytes(testData("RecogTime_1_20260314.csv")))
      << "header once, 5.00 s, 3.00 s, 10.00 s";

  // A retry of a sale whose statistics were written appends no line twice.
  params.firstNumber = 42;
  // The second sale's line now stands after those of the first, so they must be found in the
  // middle of the file and not just at its end.
  ASSERT_TRUE(ExportCheckoutData(first, master, params));
  EXPECT_EQ(readBytes(dayDir + "/RecogTime_1_20260314.csv"), readBytes(testData("RecogTime_1_20260314.csv")));
}

TEST_F(CheckoutDataTest, HeaderGoesIntoAnEmptyOrBomOnlyFileAndACutLineIsCompleted) {
  ASSERT_TRUE(QDir().mkpath(dayDir));
  const QString timing = dayDir + "/RecogTime_1_20260314.csv";
  // An excluded region alone gives piece count 0 and needs no picture on the disk, so the timing
  // file is what the cases differ in.
  const std::vector<CKRResultList> sale{tray({"!4901"})};
  const QString header = CheckoutTimingHeader() + "\r\n";
  const QString line = CheckoutTimingLine(sale[0], 42, 0) + "\r\n";
  const struct {
    const char* name;
    QByteArray before;
    QByteArray after;
  } cases[] = {
      {"BOM only", Utf16LeBytes(QString(), true), Utf16LeBytes(header + line, true)},
      {"empty", QByteArray(), Utf16LeBytes(header + line, true)},
      {"a line cut short", Utf16LeBytes(header + "41,2026", true), Utf16LeBytes(header + "41,2026\r\n" + line, true)},
  };
  for (const auto& c : cases) {
    // Overwrites what the case before left; otherwise its line would be found and nothing
    // appended.
    ASSERT_TRUE(writeBytes(timing, c.before));
    ASSERT_TRUE(ExportCheckoutData(sale, master, params)) << c.name;
    EXPECT_EQ(readBytes(timing), c.after) << c.name;
  }
}

TEST_F(CheckoutDataTest, FailuresNameTheirMessageAndTheRetryWritesEachTrayOnce) {
  const auto sale = firstSale();
  PosFailure failure;
  // The tray picture is gone: 40260, and no timing line for that tray.
  EXPECT_FALSE(ExportCheckoutData(sale, master, params, &failure));
  EXPECT_EQ(failure.messageId, KR_MSG_RESULT_IMAGE_FAILED);
  EXPECT_FALSE(QFile::exists(dayDir + "/RecogTime_1_20260314.csv"));

  // The disk cannot sync the files: 40006, and no tray counts as written.
  ASSERT_TRUE(writeBytes(scratch("tray.jpg"), "0123456789"));
  struct FailFsync : mv::FileOps {
    // The comma sets errno first and then gives -1, as a failing fsync does.
    int fsync(int) override { return errno = EIO, -1; }
  } failing;
  std::vector<bool> written;
  mv::setFileOps(&failing);
  EXPECT_FALSE(ExportCheckoutData(sale, master, params, &failure, &written));
  // failing is a local object, and the retry below needs a working fsync.
  mv::setFileOps(nullptr);
  EXPECT_EQ(failure.messageId, KR_MSG_CHECKOUT_FILE_FAILED);
  EXPECT_EQ(written, (std::vector<bool>{false, false}));

  // The retry writes both; a third call with the marks skips them.
  ASSERT_TRUE(ExportCheckoutData(sale, master, params, &failure, &written));
  EXPECT_EQ(written, (std::vector<bool>{true, true}));
  // Removing the file makes a second writing visible: it would come back if a marked tray were
  // exported again.
  ASSERT_TRUE(QFile::remove(dayDir + "/RecogTime_1_20260314.csv"));
  ASSERT_TRUE(ExportCheckoutData(sale, master, params, &failure, &written));
  EXPECT_FALSE(QFile::exists(dayDir + "/RecogTime_1_20260314.csv")) << "marked trays are not written again";

  // The checkout folder itself is missing: 40004.
  ASSERT_TRUE(QDir(CKRUtility::GetRecogCheckOutDir()).removeRecursively());
  // No marks are passed, so the trays are tried again and reach the folder step.
  EXPECT_FALSE(ExportCheckoutData(sale, master, params, &failure));
  EXPECT_EQ(failure.messageId, KR_MSG_CHECKOUT_FOLDER_MISSING);

  // A terminal code that would leave the folder names no file.
  ASSERT_TRUE(QDir().mkpath(CKRUtility::GetRecogCheckOutDir()));
  params.terminalCode = QStringLiteral("../1");
  EXPECT_FALSE(ExportCheckoutData(sale, master, params, &failure));
  EXPECT_EQ(failure.messageId, KR_MSG_CHECKOUT_FILE_FAILED);
}

}  // namespace

/*
 * Checks the sale records from the price arithmetic up to the finished files. Most tests build
 * trays and an item master with the support helpers, run a writer in a temporary folder, then
 * compare the folder listing and the bytes read back. Golden files fix the exact output; tables
 * cover prices, link types and path names. The last test puts FailingOps beneath the writers so
 * that one file operation fails at a time, then retries the same sale in the same folder.
 */
#include "poslink/sale_records.h"

#include "poslink/poslink_test_support.h"

#include "platform/durable_file.h"

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace poslink_test;

// Sorted by name, so a listing can be compared as a whole; a left-over such as "TM010012.tmp"
// shows up as an extra entry.
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }

// Every writer gives its golden file byte for byte, through a temporary name
// that is gone afterwards.
TEST(SaleRecords, WritersGiveTheGoldenFiles) {
  const CKRItemList master = goldenMaster();
  const auto sale = goldenSale();
  // The standard and TEC cases share their golden files, which pins both writers to the same bytes
  // for the same decimals.
  const struct {
    const char* name;
    std::function<bool(const QString& dir, PosFailure*)> write;
    QString file;
    QString golden;
  } cases[] = {
      {"standard d2",
       [&](const QString& d, PosFailure* f) {
         return ExportAccountDataStandard(sale, 0, master, MakeTm01FilePath(d, 12), 2, f);
       },
       "TM010012.TXT", "tm01_decimals2.TXT"},
      {"TEC d2",
       [&](const QString& d, PosFailure* f) { return ExportAccountDataTec(0, sale, master, MakeTm01FilePath(d, 12), 2, f); },
       "TM010012.TXT", "tm01_decimals2.TXT"},
      {"standard d0",
       [&](const QString& d, PosFailure* f) {
         return ExportAccountDataStandard(sale, 0, master, MakeTm01FilePath(d, 12), 0, f);
       },
       "TM010012.TXT", "tm01_decimals0.TXT"},
      {"TEC d0",
       [&](const QString& d, PosFailure* f) { return ExportAccountDataTec(0, sale, master, MakeTm01FilePath(d, 12), 0, f); },
       "TM010012.TXT", "tm01_decimals0.TXT"},
      {"TERAOKA",
       [&](const QString& d, PosFailure* f) {
         return ExportAccountDataTeraoka(sale, master, MakeRcvPluFilePath(d, "20260314103000"), f);
       },
       "RCVPLU20260314103000.csv", "rcvplu.csv"},
      {"result.txt", [&](const QString& d, PosFailure* f) { return ExportResultText(sale, master, d, f); },
       "result.txt", "result.txt"},
  };
  for (const auto& c : cases) {
    // A new folder for each case: four of them write TM010012.TXT, and the second would be refused
    // if it found the first one's file.
    QTemporaryDir dir;
    PosFailure failure;
    ASSERT_TRUE(c.write(dir.path(), &failure)) << c.name << failure.detail.toStdString();
    EXPECT_EQ(filesIn(dir.path()), QStringList{c.file}) << c.name;
    EXPECT_EQ(readBytes(dir.filePath(c.file)), readBytes(testData(c.golden))) << c.name;
  }
}

TEST(SaleRecords, Tm01PriceTable) {
  // Some rows worked through: 123.456 with 1 decimal scales to 12345.6, plus 0.5 is 12346.1, cut
  // to 12346 and then 1234. 99999.99 with 2 decimals would need 9999999, seven digits, so it is
  // held at 999999. -0.04 is still below zero after the 0.5 is added and gives 0.
  const struct {
    double price;
    int decimals;
    int expected;
  } cases[] = {
      {150, 0, 150},       {98.5, 0, 98},        {99.99, 2, 9999},      {1.235, 2, 123},
      {123.456, 1, 1234},  {1234567, 0, 999999}, {999999.4, 0, 999999}, {99999.99, 2, 999999},
      {-5, 0, 0},          {-0.04, 2, 0},        {3e300, 2, 999999},    {std::nan(""), 0, 0},
      {12.5, 3, 12},  // decimals outside 0..2 count as 0
      {std::numeric_limits<double>::infinity(), 1, 999999},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tm01Price(c.price, c.decimals), c.expected) << c.price << " d" << c.decimals;
  }
  EXPECT_EQ(TeraokaPrice(98.7), 98);
  EXPECT_EQ(TeraokaPrice(12345678), 9999999);
  // A negative price keeps its sign here, while Tm01Price turns it into 0.
  EXPECT_EQ(TeraokaPrice(-1e12), -9999999);
}

// A sale without a sold region still gives the register its (empty) file.
TEST(SaleRecords, AnAllExcludedSaleGivesEmptyFilesOrTheBomAlone) {
  const CKRItemList master = goldenMaster();
  // One excluded region and one code the master does not hold: two different reasons for not being
  // sold.
  const std::vector<CKRResultList> sale{tray({"!4901", "9999"})};
  QTemporaryDir dir;
  ASSERT_TRUE(ExportAccountDataStandard(sale, 0, master, MakeTm01FilePath(dir.path(), 0), 0));
  EXPECT_EQ(readBytes(dir.filePath("TM010000.TXT")), QByteArray());
  ASSERT_TRUE(ExportAccountDataTeraoka(sale, master, MakeRcvPluFilePath(dir.path(), "20260314103000")));
  EXPECT_EQ(readBytes(dir.filePath("RCVPLU20260314103000.csv")), QByteArray());
  ASSERT_TRUE(ExportResultText(sale, master, dir.path()));
  EXPECT_EQ(readBytes(dir.filePath("result.txt")), QByteArray("\xEF\xBB\xBF"));

  QByteArray bytes;
  ASSERT_TRUE(FormatTm01Records(sale, master, 0, KR_RECORD_ENCODING_UTF8, bytes));
  EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBF"));
  // 2 stands for any value other than the two named encodings; they all give UTF-16LE.
  ASSERT_TRUE(FormatTm01Records(sale, master, 0, 2, bytes));
  EXPECT_EQ(bytes, QByteArray("\xFF\xFE"));
  const std::vector<CKRResultList> one{tray({"4901"})};
  ASSERT_TRUE(FormatTm01Records(one, master, 0, 2, bytes));
  // 2 bytes of BOM, then 47 characters plus CR LF, 49 units of 2 bytes each: 100 bytes in all.
  EXPECT_EQ(bytes.size(), 2 + 49 * 2);
  // The line's first two characters, "10", low byte first. An octal escape ends after three
  // digits, so "\0000" is a zero byte followed by the character "0"; the length is given because
  // the literal holds zero bytes.
  EXPECT_EQ(bytes.mid(2, 4), QByteArray("1\0000\000", 4));
}

// A record the register has not taken is never replaced; "result.txt" is.
TEST(SaleRecords, ARecordFileInTheFolderIsNeverReplaced) {
  const CKRItemList master = goldenMaster();
  const std::vector<CKRResultList> sale{tray({"4901"})};
  QTemporaryDir dir;
  // 10012 gives the same name as 12, so a number that comes round again can meet a file still
  // waiting there.
  const QString tm01 = MakeTm01FilePath(dir.path(), 10012);  // wrapped at 10000
  const QString rcvplu = MakeRcvPluFilePath(dir.path(), "20260314103000");
  ASSERT_TRUE(writeBytes(tm01, "earlier sale\r\n"));
  ASSERT_TRUE(writeBytes(rcvplu, "earlier sale\r\n"));
  ASSERT_TRUE(writeBytes(dir.filePath("result.txt"), "earlier"));
  for (bool tec : {false, true}) {
    PosFailure failure;
    const bool written = tec ? ExportAccountDataTec(0, sale, master, tm01, 0, &failure)
                             : ExportAccountDataStandard(sale, 0, master, tm01, 0, &failure);
    EXPECT_FALSE(written);
    EXPECT_EQ(failure.messageId, KR_MSG_PREVIOUS_SALE_LEFT);
    // The detail has to name the file, so that the message tells which one is in the way.
    EXPECT_TRUE(failure.detail.contains(tm01));
  }
  PosFailure failure;
  EXPECT_FALSE(ExportAccountDataTeraoka(sale, master, rcvplu, &failure));
  EXPECT_EQ(failure.messageId, KR_MSG_PREVIOUS_SALE_LEFT);
  // The older contents must survive all three refused writes, not just the file names.
  EXPECT_EQ(readBytes(tm01), "earlier sale\r\n");
  EXPECT_EQ(readBytes(rcvplu), "earlier sale\r\n");

  ASSERT_TRUE(ExportResultText(sale, master, dir.path()));
  // The literal is split because a hex escape takes in every hex digit that follows; unsplit,
  // "4901" would become part of the last BOM byte.
  EXPECT_EQ(readBytes(dir.filePath("result.txt")), QByteArray("\xEF\xBB\xBF" "4901\r\n"));
  // The full listing also shows that the refused writes left no temporary file.
  EXPECT_EQ(filesIn(dir.path()), (QStringList{"RCVPLU20260314103000.csv", "TM010012.TXT", "result.txt"}));
}

TEST(SaleRecords, ACodeThatWouldShiftTheColumnsFailsTheWholeRecord) {
  CKRItemList master = goldenMaster();
  CKRItem wide;
  // Three characters but six bytes in CP932, so a code field padded by characters runs past its 13
  // bytes and the line is no longer 47 long.
  wide.m_strItemCode = QStringLiteral("食パン");
  wide.m_dUnitPrice = 100;
  master.push_back(wide);
  const std::vector<CKRResultList> sale{tray({"4901", "食パン"})};
  QTemporaryDir dir;
  PosFailure failure;
  EXPECT_FALSE(ExportAccountDataStandard(sale, 0, master, MakeTm01FilePath(dir.path(), 1), 0, &failure));
  EXPECT_EQ(failure.messageId, KR_MSG_ACCOUNT_FILE_FAILED);
  // The sale also holds the good code 4901, yet no file appears: a record goes out whole or not at
  // all.
  EXPECT_TRUE(filesIn(dir.path()).isEmpty());
}

TEST(SaleRecords, LinkTypeFamilies) {
  // "TE" and "tec-sw" are the near misses of the TEC prefix: one is too short, the other in the
  // wrong case.
  const struct {
    const char* type;
    SaleFamily family;
  } cases[] = {
      {"MVPOS", SaleFamily::OwnLink},          {"TERAOKA", SaleFamily::Teraoka},
      {"ANNIE", SaleFamily::LinkFolderRecords}, {"COINMASTERS", SaleFamily::LinkFolderRecords},
      {"CASIO", SaleFamily::Serial},           {"TEC-FSC-XML", SaleFamily::Tec},
      {"TEC", SaleFamily::Tec},                {"TE", SaleFamily::AccountRecords},
      {"tec-sw", SaleFamily::AccountRecords},  {"STANDARD", SaleFamily::AccountRecords},
      {"", SaleFamily::AccountRecords},        {"連携しない", SaleFamily::AccountRecords},
  };
  for (const auto& c : cases) EXPECT_EQ(SaleFamilyOf(QString::fromUtf8(c.type)), c.family) << c.type;
  // Only a type the system knows sends the sale to the account folder: an
  // empty type (a fresh terminal) or an unknown one is no link.
  const struct {
    const char* type;
    const char* folder;
    bool takesPart;
  } parts[] = {{"連携しない", "/pos", false}, {"STANDARD", "", false}, {"STANDARD", "/pos", true},
               {"ZIN", "/pos", true},         {"TEC-SW", "/pos", true}, {"", "/pos", false},
               {"TE", "/pos", false},         {"FOO", "/pos", false}};
  for (const auto& p : parts) {
    EXPECT_EQ(AccountFamilyTakesPart(QString::fromUtf8(p.type), QString::fromUtf8(p.folder)), p.takesPart) << p.type;
  }
}

TEST(SaleRecords, FilePaths) {
  EXPECT_EQ(MakeTm01FilePath("/pos/account", 9999 + 1), "/pos/account/TM010000.TXT");
  EXPECT_EQ(MakeTm01FilePath("/pos/account//", 12345 + 1), "/pos/account/TM012346.TXT");
  // Leading backslashes of a share stay and the trailing one is cut; the file name is joined with
  // "/" all the same.
  EXPECT_EQ(GetTm01FilePath("\\\\192.0.2.1\\pos\\", 7), "\\\\192.0.2.1\\pos/TM010007.TXT");
  // A number below zero wraps from the top of the range instead of putting a minus sign into the
  // name.
  EXPECT_EQ(MakeTm01FilePath("/pos", -1), "/pos/TM019999.TXT");
  EXPECT_EQ(MakeRcvPluStamp(QDateTime(QDate(2026, 3, 4), QTime(9, 5, 7))), "20260304090507");
  EXPECT_EQ(MakeRcvPluFilePath("/link/", "20260304090507"), "/link/RCVPLU20260304090507.csv");
  EXPECT_EQ(MakeResultTextFilePath("/link"), "/link/result.txt");
}

// Fails every call of one file operation.
class FailingOps : public mv::FileOps {
 public:
  enum Step { None, Write, Fsync, Rename };
  // None sends each call through to the real operation, so one object serves both the failing run
  // and the retry.
  Step failing = None;
  ssize_t write(int fd, const void* d, size_t n) override {
    // The comma operator sets errno first and then returns -1, the way the system call reports a
    // full disk.
    if (failing == Write) return errno = ENOSPC, -1;
    return FileOps::write(fd, d, n);
  }
  int fsync(int fd) override { return failing == Fsync ? (errno = EIO, -1) : FileOps::fsync(fd); }
  // The TM01 writer puts its file in place through this call, the step at which an existing target
  // has to be noticed.
  int renameNoReplace(const char* a, const char* b) override {
    return failing == Rename ? (errno = EACCES, -1) : FileOps::renameNoReplace(a, b);
  }
};

// A failed write leaves nothing in the folder; the retry of the same sale
// (same number) then hands it over once, also after a crash left the
// temporary file behind.
TEST(SaleRecords, AFailedWriteLeavesNothingAndTheRetryHandsOverOnce) {
  const CKRItemList master = goldenMaster();
  const auto sale = goldenSale();
  FailingOps ops;
  mv::setFileOps(&ops);
  // The three points where a write can break off: before the data is down, before it is synced,
  // and before the file has its final name.
  for (auto step : {FailingOps::Write, FailingOps::Fsync, FailingOps::Rename}) {
    QTemporaryDir dir;
    const QString path = MakeTm01FilePath(dir.path(), 12);
    ops.failing = step;
    PosFailure failure;
    EXPECT_FALSE(ExportAccountDataStandard(sale, 0, master, path, 2, &failure)) << step;
    EXPECT_EQ(failure.messageId, KR_MSG_ACCOUNT_FILE_FAILED) << step;
    // After a failed sync or rename the temporary file already exists, so an empty folder proves
    // that it was removed too.
    EXPECT_TRUE(filesIn(dir.path()).isEmpty()) << step;

    // The temporary name is the target's with ".tmp" in place of ".TXT". The content is the first
    // 16 characters of a line, "100" and the padded code; a writer that appended to it would miss
    // the golden bytes below.
    ASSERT_TRUE(writeBytes(dir.filePath("TM010012.tmp"), "1000000000004901"));  // a crashed attempt
    ops.failing = FailingOps::None;
    ASSERT_TRUE(ExportAccountDataStandard(sale, 0, master, path, 2)) << step;
    EXPECT_EQ(filesIn(dir.path()), QStringList{"TM010012.TXT"}) << step;
    EXPECT_EQ(readBytes(path), readBytes(testData("tm01_decimals2.TXT"))) << step;
  }
  mv::setFileOps(nullptr);
}

}  // namespace

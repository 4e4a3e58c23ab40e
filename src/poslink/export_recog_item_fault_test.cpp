#include "poslink/export_recog_item.h"

#include "poslink/poslink_test_support.h"

#include "platform/durable_file.h"

#include <cerrno>

namespace {

using namespace poslink_test;

// The clerk sees "sent" only for a sale the POS has.
bool Acknowledged(const RecordingExportOwnerSink& sink) {
  return sink.Calls().contains(QStringLiteral("message:商品データ送信完了:0"));
}

struct Fault {
  const char* name;
  mv::FaultyFileOps::Op op;
  bool inSettings;  // the settings file instead of the POS folder
  int numbersAfter;
};

struct Family {
  const char* type;
  bool linkFolder;
};

// A real fault under the record file or the settings file, then a retry,
// for each family that writes a record: no acknowledgement and nothing
// partial in the POS folder after the fault; after the retry the sale is
// there once, complete, under the numbers taken once.
TEST(SaleFaults, NoAcknowledgementNothingPartialAndARetryHandsOverOnce) {
  const Fault kFaults[] = {
      {"open", mv::FaultyFileOps::Open, false, 43},      {"write", mv::FaultyFileOps::Write, false, 43},
      {"fsync", mv::FaultyFileOps::Fsync, false, 43},    {"rename", mv::FaultyFileOps::Rename, false, 43},
      {"settings save", mv::FaultyFileOps::Rename, true, 41},
  };
  const Family kFamilies[] = {{"STANDARD", false}, {"TEC-SW", false}, {"TERAOKA", true}};
  for (const Family& family : kFamilies) {
    for (const Fault& fault : kFaults) {
      SCOPED_TRACE(std::string(family.type) + ": " + fault.name);
      SaleTerminal t;
      t.settings.LINK_TYPE = QString::fromUtf8(family.type);
      const QString folder = family.linkFolder ? t.link : t.pos;
      const auto trays = std::vector<CKRResultList>{tray({"4901", "!123", "4902"}), tray({"4903"})};
      t.SetTrays(trays);

      mv::FaultyFileOps faulty;
      faulty.failNth(fault.op, 1, EIO, fault.inSettings ? QStringLiteral("Miravel.ini") : folder + "/");
      mv::setFileOps(&faulty);
      t.Sell();
      mv::setFileOps(nullptr);
      EXPECT_TRUE(faulty.struck());
      EXPECT_FALSE(Acknowledged(t.sink));
      EXPECT_FALSE(t.error.isEmpty());
      EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "nothing partial, no leftover";
      EXPECT_EQ(t.FileNumber(), fault.numbersAfter);
      EXPECT_TRUE(t.doc.IsResultExist());

      t.sink.Clear();
      t.Sell();
      EXPECT_TRUE(Acknowledged(t.sink)) << t.error.toStdString();
      const QStringList records = QDir(folder).entryList(QDir::Files | QDir::Hidden);
      ASSERT_EQ(records.size(), 1) << records.join(",").toStdString();
      const CKRItemList master = goldenMaster();
      QByteArray expected = FormatTeraokaRecords(trays, master);
      if (!family.linkFolder) {
        EXPECT_EQ(records[0], "TM010042.TXT");
        ASSERT_TRUE(FormatTm01Records(trays, master, 0, KR_RECORD_ENCODING_ANSI, expected));
      }
      EXPECT_EQ(readBytes(folder + "/" + records[0]), expected);
      EXPECT_EQ(t.FileNumber(), 43);
    }
  }
}

// The share of the POS folder is lost: nothing is taken or written; when it
// is back the sale goes through once.
TEST(SaleFaults, ALostShareTakesNothing) {
  SaleTerminal t;
  t.settings.ACCOUNT_USER = "clerk";
  t.settings.ACCOUNT_PASSWORD = "secret";
  ScriptedShareLayer share;
  share.folderGone = true;
  t.SetTrays({tray({"4901"})});
  t.Sell({}, nullptr, &share);
  EXPECT_FALSE(Acknowledged(t.sink));
  EXPECT_EQ(t.FileNumber(), 41);
  EXPECT_TRUE(t.PosFiles().isEmpty());
  EXPECT_EQ(share.log, (QStringList{"connected:" + t.pos, "cancel:" + t.pos}));

  share.folderGone = false;
  t.Sell({}, nullptr, &share);
  EXPECT_TRUE(Acknowledged(t.sink));
  EXPECT_EQ(t.PosFiles(), QStringList{"TM010042.TXT"});
}

}  // namespace

/*
 * Checks the serial sale line against a pseudo-terminal pair whose far end plays the register. The
 * fixture aims the line settings at the program's end; a test then sends a sale through
 * ExportAccountDataCasio, or through the whole sale worker, and compares what arrives at the
 * register's end with the expected bytes. The onWrite hook and the sleeper show how the stream was
 * cut into batches, and the accepted count shows how far it got. The unit format alone is checked
 * without a port.
 */
#include "poslink/serial_line.h"

#include "poslink/poslink_test_support.h"
#include "poslink/serial_pty_test_support.h"

#include "foundation/log_manager.h"
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace {

using namespace poslink_test;

class SerialLineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureCoreApplication(); }
  // A failed assertion here keeps the test body from running, so no test goes on with a register
  // end that did not open.
  void SetUp() override {
    ASSERT_TRUE(pty.ready());
    // 8 data bits without parity, which a pseudo-terminal takes as they
    // are; the rest are the register's defaults (RTS toggling, 5 units a
    // write, "F", CR). The sale worker's test below keeps 7E1.
    line.device = pty.port();
    line.byteSize = 8;
    line.parity = 0;
  }

  PtyPair pty;
  SerialLineSettings line;
  mv::RecordingSleeper sleeper;
  CKRItemList master = goldenMaster();
};

// Fifteen codes, of which twelve are sent: the two marked "!" and 9999 are left out, which leaves
// 3 + 8 + 0 + 1 units from the four trays.
std::vector<CKRResultList> twelveRegions() {
  return {tray({"4901", "!123", "9999", "123", "4902"}),
          tray({"4903", "4904", "4905", "4906", "4907", "4908", "12345678901234567", "4909"}), tray({"!4902"}),
          tray({"4901"})};
}

// A unit is "F", 13 digits and CR, so 15 bytes; batches of 5, 5 and 2 units make writes of 75, 75
// and 30 bytes. The pause follows full batches only, hence two pauses for three writes.
TEST_F(SerialLineTest, TwelveRegionsGoInWritesOfFiveFiveAndTwoUnits) {
  std::vector<qsizetype> writes;
  SerialSendOptions options;
  options.sleeper = &sleeper;
  options.onWrite = [&](const QByteArray& bytes) { writes.push_back(bytes.size()); };
  qint64 accepted = 0;
  options.acceptedBytes = &accepted;
  ASSERT_TRUE(ExportAccountDataCasio(twelveRegions(), master, line, nullptr, options));
  EXPECT_EQ(writes, (std::vector<qsizetype>{75, 75, 30}));
  EXPECT_EQ(sleeper.pauses(), (std::vector<int>{100, 100}));
  EXPECT_EQ(accepted, 180);
  EXPECT_EQ(pty.read(180), readBytes(testData("serial_default.txt")));
}

// Exactly one full batch still gets its pause, though nothing follows it. A sale whose codes are
// all left out succeeds without a write.
TEST_F(SerialLineTest, FiveUnitsPauseOnceAnEmptySaleSendsNothing) {
  std::vector<qsizetype> writes;
  SerialSendOptions options;
  options.sleeper = &sleeper;
  options.onWrite = [&](const QByteArray& bytes) { writes.push_back(bytes.size()); };
  const std::vector<CKRResultList> five{tray({"4901", "4902", "4903", "4904", "4905"})};
  ASSERT_TRUE(ExportAccountDataCasio(five, master, line, nullptr, options));
  EXPECT_EQ(writes, std::vector<qsizetype>{75});
  EXPECT_EQ(sleeper.pauses(), std::vector<int>{100});
  // Takes the first sale's bytes off the line; left there, they would turn up in the last read,
  // which expects silence.
  EXPECT_EQ(pty.read(75).size(), 75);

  writes.clear();
  const std::vector<CKRResultList> none{tray({"!4901", "9999"})};
  ASSERT_TRUE(ExportAccountDataCasio(none, master, line, nullptr, options));
  EXPECT_TRUE(writes.empty());
  EXPECT_TRUE(pty.read(1, 100).isEmpty());
}

TEST(SerialSaleStream, DigitsPrefixAndLineEnd) {
  CKRItemList master;
  CKRItem item;
  item.m_strItemCode = QStringLiteral("4901234567890");
  master.push_back(item);
  item.m_strItemCode = QStringLiteral("77");
  master.push_back(item);
  const std::vector<CKRResultList> sale{tray({"4901234567890", "77"})};
  // Codes are padded with zeros on the left or cut to their last digits: at 8 digits, 77 becomes
  // 00000077 and 4901234567890 becomes 34567890. The full-width prefix takes two bytes a letter in
  // CP932, and its literal is split before the digits because a hex escape would swallow them.
  const struct {
    int digits;
    QString prefix;
    QString newLine;
    QByteArray stream;
  } cases[] = {
      {8, "F", "\r", "F34567890\rF00000077\r"},
      {13, "", "", "49012345678900000000000077"},
      {4, "ＰＬ", "\r\n", "\x82\x6f\x82\x6b" "7890\r\n\x82\x6f\x82\x6b" "0077\r\n"},
  };
  for (const auto& c : cases) {
    SerialLineSettings s;
    s.codeDigits = c.digits;
    s.prefix = c.prefix;
    s.newLine = c.newLine;
    std::vector<int> units;
    EXPECT_EQ(SerialSaleStream(sale, master, s, &units), c.stream) << c.digits;
    EXPECT_EQ(units.size(), 2u);
  }
  // Port numbers count from 1 and device names from 0, so 3 gives ttyS2; a device that is set wins
  // over the number.
  SerialLineSettings s;
  s.portNumber = 3;
  EXPECT_EQ(s.DevicePath(), "/dev/ttyS2");
  s.device = "/dev/ttyUSB0";
  EXPECT_EQ(s.DevicePath(), "/dev/ttyUSB0");
}

TEST_F(SerialLineTest, AMissingDeviceOrARefusedParameterFailsWithItsLogLine) {
  QTemporaryDir logs;
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_ERROR, logs.path(), 0));
  const auto sale = twelveRegions();
  const struct {
    const char* name;
    std::function<void(SerialLineSettings&)> change;
    const char* logLine;
  } cases[] = {
      {"missing device", [](SerialLineSettings& s) { s.device = "/dev/no-such-register"; }, "Port could not open."},
      {"1.5 stop bits", [](SerialLineSettings& s) { s.stopBits = 1; }, "SetCommState failed."},
      {"9 data bits", [](SerialLineSettings& s) { s.byteSize = 9; }, "SetCommState failed."},
  };
  for (const auto& c : cases) {
    // A copy, so that one case's bad value does not reach the next.
    SerialLineSettings s = line;
    c.change(s);
    PosFailure failure;
    EXPECT_FALSE(ExportAccountDataCasio(sale, master, s, &failure)) << c.name;
    EXPECT_EQ(failure.messageId, KR_MSG_ACCOUNT_FILE_FAILED) << c.name;
    EXPECT_TRUE(logText(logs.path()).contains(c.logLine)) << c.name;
  }
  CKRLogManager::ResetForTest();
  EXPECT_TRUE(pty.read(1, 100).isEmpty()) << "nothing sent";
}

// The sale worker hands a sale down the line at the register's own defaults
// (2400 baud, 7 data bits, even parity, RTS toggling around each write),
// end to end: the register gets every unit once and the sale is settled.
TEST_F(SerialLineTest, TheSaleWorkerSendsAtTheRegistersDefaultLine) {
  SaleTerminal t;
  QTemporaryDir logs;
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_WARNING, logs.path(), 0));
  // Pins the defaults this test is about: only the link type and the device are changed below, so
  // the sale goes out with 7 data bits, even parity and RTS toggling.
  EXPECT_EQ(t.settings.COM_BYTE_SIZE, 7);
  EXPECT_EQ(t.settings.COM_PARITY_TYPE, 2);
  EXPECT_EQ(t.settings.COM_STOP_BIT_TYPE, 0);
  EXPECT_EQ(t.settings.COM_RTS_CONTROL_TYPE, 3);
  t.settings.LINK_TYPE = "CASIO";
  t.settings.COM_DEVICE = pty.port();
  // The twelve regions on the three trays the screen holds.
  t.SetTrays({twelveRegions()[0], twelveRegions()[1], tray({"!4902", "4901"})});
  ScriptedSaleWriters writers;
  writers.realSerial = true;
  t.Sell({}, &writers);
  EXPECT_EQ(t.error, QString());
  EXPECT_EQ(writers.log.filter("serial:"), QStringList{"serial:0"});
  // The three trays hold the same twelve sendable codes in the same order as the four, so the same
  // expected file serves.
  EXPECT_EQ(pty.read(180), readBytes(testData("serial_default.txt")));
  EXPECT_EQ(t.FileNumber(), 44);
  EXPECT_FALSE(t.doc.IsResultExist());
  EXPECT_FALSE(logText(logs.path()).contains("SetCommState failed.")) << logText(logs.path()).toStdString();
  CKRLogManager::ResetForTest();
}

// The register stops reading: the write times out, the port keeps what it
// accepted, and the retry of the sale sends only the rest.
TEST_F(SerialLineTest, AfterATimeOutTheRetrySendsOnlyTheRest) {
  // A unit is now 2000 + 13 + 1 = 2014 bytes, a batch of five 10,070 and the whole sale 402,800.
  // The time-out grows with length over speed, so the high rate keeps the test short: a batch
  // takes about 0.9 s at 115200 baud, but about 42 s at 2400.
  line.prefix = QString(2000, u'P');  // big units fill the pseudo-terminal's buffers quickly
  line.baudRate = 115200;
  std::vector<CKRResultList> sale{CKRResultList()};
  for (int i = 0; i < 200; ++i) sale[0].push_back(region(i % 2 ? "4901" : "4902"));
  const QByteArray stream = SerialSaleStream(sale, master, line);

  qint64 accepted = 0;
  SerialSendOptions options;
  options.sleeper = &sleeper;
  options.acceptedBytes = &accepted;
  PosFailure failure;
  ASSERT_FALSE(ExportAccountDataCasio(sale, master, line, &failure, options)) << "the register must block";
  EXPECT_EQ(failure.messageId, KR_MSG_ACCOUNT_FILE_FAILED);
  // The retry proves something only if the stream was begun and a part of it is left.
  ASSERT_GT(accepted, 0);
  ASSERT_LT(accepted, stream.size());
  // Reading these bytes also makes room on the line, which the blocked register had let fill up.
  QByteArray received = pty.read(accepted, 3000);
  ASSERT_EQ(received.size(), accepted) << "what the port accepted reaches the register";

  // The register reads on while the retry sends.
  // The rest is counted before the retry moves accepted on.
  const qint64 rest = stream.size() - accepted;
  std::thread reader([&, rest] { received += pty.read(rest, 5000); });
  // The options still point at accepted, so this call goes on where the first one stopped. Its
  // result is checked only after join(): leaving the test with a joinable thread would end the
  // program, and received belongs to the reader until then.
  const bool sent = ExportAccountDataCasio(sale, master, line, &failure, options);
  reader.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(accepted, stream.size());
  // Compared as a bool, so that a mismatch does not print some 400,000 bytes.
  EXPECT_TRUE(received == stream) << "every byte once, in order (" << received.size() << " of " << stream.size() << ")";
}

}  // namespace

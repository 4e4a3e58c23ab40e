#include "poslink/setting_pos_values.h"

#include "poslink/pos_test_support.h"

#include "foundation/settings.h"

#include <gtest/gtest.h>

namespace mv::pos {
namespace {

TEST(SettingPosValues, TerminalNumberIsClampedOrOne) {
  const struct {
    const char* code;
    int number;
  } cases[] = {{"3", 3}, {"7", 5}, {"0", 1}, {"-2", 1}, {"A01", 1}, {"", 1},
               {" 2x", 2}, {"+4", 4}, {"99999999999999999999", 5}, {"-99999999999999999999", 1}};
  for (const auto& c : cases) EXPECT_EQ(TerminalNumberFromCode(QString::fromUtf8(c.code)), c.number) << c.code;
}

TEST(SettingPosValues, HostAddressOfShareFolder) {
  const HostAddress zeros{0, 0, 0, 0};
  const struct {
    const char* folder;
    HostAddress address;
  } cases[] = {
      {R"(\\192.0.2.20\x)", {192, 0, 2, 20}},
      {R"(\\\10.1.2.3\share\sub)", {10, 1, 2, 3}},   // every leading backslash goes
      {"//198.51.100.7/pos", {198, 51, 100, 7}},      // the share layer's other spelling
      {R"(\\10.0.0.1x\s)", {10, 0, 0, 1}},            // "%d" stops at the first non-digit
      {R"(\\posserver\x)", zeros},                    // a host name
      {R"(D:\pos)", zeros},                           // not on a share
      {"/mnt/pos", zeros},
      {R"(\\999.1.1.1\x)", zeros},                    // an octet beyond 255
      {R"(\\-1.1.1.1\x)", zeros},
      {R"(\\192.0.2\x)", zeros},                      // three numbers
      {R"(\\192.0.2.20)", zeros},                     // no separator after the host
      {"", zeros},
  };
  for (const auto& c : cases) EXPECT_EQ(ShareHostAddress(QString::fromUtf8(c.folder)), c.address) << c.folder;
}

TEST(SettingPosValues, ReadFromTheSettings) {
  CKRSettings settings(0);
  settings.TERMINAL_CODE = QStringLiteral("7");
  settings.ACCOUNT_PATH = QStringLiteral(R"(\\192.0.2.20\account)");
  settings.LINK_PATH = QStringLiteral(R"(\\198.51.100.3\link)");
  settings.LINK_TYPE = QStringLiteral("TEC-FSC-XML");
  const PosSettingValues values = ReadPosSettingValues(settings);
  EXPECT_EQ(values.terminalNumber, 5);
  EXPECT_EQ(values.accountHost, (HostAddress{192, 0, 2, 20}));
  EXPECT_EQ(values.linkHost, (HostAddress{198, 51, 100, 3}));
  EXPECT_EQ(values.linkType, QStringLiteral("TEC-FSC-XML"));

  // In link mode the command line's folder is the link folder.
  settings.SetCmdLinkPath(QStringLiteral(R"(\\203.0.113.9\cmd)"));
  settings.m_nCmdLinkFlags = CKRSettings::kCmdLinkMode;
  EXPECT_EQ(ReadPosSettingValues(settings).linkHost, (HostAddress{203, 0, 113, 9}));
}

}  // namespace
}  // namespace mv::pos

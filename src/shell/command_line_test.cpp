/*
 * Runs ParseCommandLine over tables of arguments at one fixed clock time and with one set of keys,
 * so no result depends on when the tests run. The tokens come from the same foundation helpers
 * that define them, shifted by whole seconds. The last test passes parsed results on to
 * ApplyCommandLineLink and looks at the settings store and the log.
 */
#include "shell/command_line.h"

#include "shell/shell_test_support.h"

#include <gtest/gtest.h>

namespace {

const mv::MaintenanceTokenKeys kKeys{mv::kDefaultMaintenanceTokenMultiplier, mv::kDefaultMaintenanceTokenAddend};
const QDateTime kNow(QDate(2024, 6, 1), QTime(9, 30, 0), Qt::UTC);

// Builds the whole "-m" argument for the moment offsetSeconds after kNow, or before it when
// negative.
QString TokenAt(qint64 offsetSeconds) {
  return mv::MakeMaintenanceArgument(
      mv::MakeMaintenanceToken(mv::MaintenanceClockSeconds(kNow) + offsetSeconds, kKeys));
}

TEST(CommandLine, LinkArguments) {
  // The digits after the second argument must leave no trace in the result.
  const QStringList eight = {"nri", "/srv/link", "3", "4", "5", "6", "7", "8"};
  const struct {
    QStringList args;
    bool link;
    const char* type;
    const char* path;
    int flags;
  } cases[] = {
      {{"mvpos", "X:\\link\\"}, true, "MVPOS", "X:\\link", 0x31},
      {{"ANNIE", "/srv/link/"}, true, "ANNIE", "/srv/link", 0x21},
      {{"Vinx", "/srv/link"}, true, "VINX", "/srv/link", 0x31},
      {{"coinmasters", "/l"}, true, "COINMASTERS", "/l", 0x31},
      {eight, true, "NRI", "/srv/link", 0x31},
      {{"abc", "/srv/link"}, true, "ABC", "/srv/link", 0},
      {{"TEC-SW", "/srv/link"}, true, "TEC-SW", "/srv/link", 0},
      {{"mvpos", "/srv/link", "x"}, false, "", "", 0},
      {{}, false, "", "", 0},
      {{"mvpos", "/"}, true, "MVPOS", "/", 0x31},
  };
  // The type is matched without regard to case, so "Vinx" gives 0x31. An unknown name such as
  // "abc" still counts as link arguments, only with flags 0. A path that is just "/" stays whole,
  // while "/srv/link/" loses its last separator.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const mv::KRCommandLine cl = mv::ParseCommandLine(c.args, kNow, kKeys);
    EXPECT_EQ(cl.hasLinkArguments, c.link);
    EXPECT_EQ(cl.linkType, QString::fromLatin1(c.type));
    EXPECT_EQ(cl.linkPath, QString::fromLatin1(c.path));
    EXPECT_EQ(cl.linkFlags, c.flags);
    EXPECT_FALSE(cl.maintenanceMode);
  }
}

TEST(CommandLine, MaintenanceToken) {
  const struct {
    QString arg;
    bool isTokenArgument;
    bool maintenance;
  } cases[] = {
      {TokenAt(0), true, true},
      {TokenAt(-60), true, true},
      {TokenAt(60), true, true},
      {TokenAt(-61), true, false},
      {TokenAt(61), true, false},
      {QStringLiteral("-mxyz"), true, false},
      {QStringLiteral("-m"), true, false},
      {QStringLiteral("-m99999999999999999999999"), true, false},  // overflow
      {QStringLiteral("-x") + TokenAt(0).mid(2), false, false},
      {QStringLiteral("m"), false, false},
  };
  // The tolerance includes its ends: 60 seconds either way is accepted, 61 is refused. The prefix
  // alone sets hasMaintenanceArgument, so "-mxyz" sets it and leaves maintenanceMode false.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg.toStdString());
    const mv::KRCommandLine cl = mv::ParseCommandLine({c.arg}, kNow, kKeys);
    EXPECT_EQ(cl.hasMaintenanceArgument, c.isTokenArgument);
    EXPECT_EQ(cl.maintenanceMode, c.maintenance);
    EXPECT_FALSE(cl.hasLinkArguments);
  }
  // Other constants: the same token is refused.
  EXPECT_FALSE(mv::ParseCommandLine({TokenAt(0)}, kNow, mv::MaintenanceTokenKeys{13, 5}).maintenanceMode);
}

TEST(CommandLine, ApplyingTheLinkPartSetsTheSettingsAndLogsWithoutAToken) {
  shelltest::Terminal terminal;
  CKRSettings& s = *terminal.settings;
  // The unknown type goes first, while the store is not yet in link mode; the line is logged all
  // the same.
  mv::ApplyCommandLineLink(mv::ParseCommandLine({"abc", "/srv/x\\"}, kNow, kKeys), s);
  EXPECT_FALSE(s.IsLinkMode());
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("link type : ABC, path : /srv/x")));

  mv::ApplyCommandLineLink(mv::ParseCommandLine({"mvpos", "/srv/link\\"}, kNow, kKeys), s);
  EXPECT_TRUE(s.IsLinkMode());
  EXPECT_TRUE(s.IsLinkPos());
  EXPECT_TRUE(s.IsLinkTypeMVPOS());
  EXPECT_EQ(s.GetLinkPath(), QStringLiteral("/srv/link"));
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("link type : MVPOS, path : /srv/link")));

  const QString token = TokenAt(0);
  mv::ApplyCommandLineLink(mv::ParseCommandLine({token}, kNow, kKeys), s);
  // mid(2) cuts off "-m", so the log is searched for the bare token.
  EXPECT_FALSE(terminal.LogHas(token.mid(2)));
}

}  // namespace

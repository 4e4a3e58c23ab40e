/*
 * Runs the launcher against a temporary folder through a good start, a missing program, a refused
 * start and an over-long path. The fixture puts a fake process launcher and a fixed clock behind
 * the global seams and gathers the box texts in a list, so a test can read back what would have
 * been started or shown. Each test first lays out an ini or an empty program file in dir(), then
 * calls the code.
 */
#include "launcher/maintenance_launcher.h"

#include "foundation/kr_utility.h"
#include "foundation/maintenance_token.h"
#include "foundation/system_services.h"
#include "platform/clock.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A launcher folder with a fake process start and a fixed clock; HOME moves
// into the folder so that the error log stays there.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldHome_ = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(tmp_.path()));
    // A value inherited from the environment would send BootstrapIniOf to another ini, and the
    // token keys could then differ from the defaults.
    qunsetenv("MIRAVEL_SYSTEM_INI");
    QDir().mkpath(dir());
    mv::setProcessLauncher(&launcher_);
    mv::setClock(&clock_);
    env_.launcherDir = dir();
    env_.showError = [this](const QString& text) { boxes_ << text; };
  }
  void TearDown() override {
    // Both seams point at members of this fixture, so they are let go before those members are
    // destroyed.
    mv::setProcessLauncher(nullptr);
    mv::setClock(nullptr);
    qputenv("HOME", oldHome_);
  }
  QString dir() const { return tmp_.path() + "/bin"; }
  void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  QTemporaryDir tmp_;
  QByteArray oldHome_;
  mv::FakeProcessLauncher launcher_;
  mv::ManualClock clock_{QDateTime(QDate(2024, 3, 2), QTime(9, 30), Qt::UTC)};
  LauncherEnv env_;
  QStringList boxes_;
};

TEST_F(LauncherTest, StartsTheProgramDetachedWithTheOneTokenArgument) {
  touch(dir() + "/Miravel");
  ASSERT_EQ(RunMaintenanceLauncher(env_), kLauncherStarted);
  // The test laid out no ini, so this one was created by the run itself.
  EXPECT_EQ(mv::IniFile::getString(dir() + "/Maintenance.INI", "Miravel", "PATH"), "Miravel");
  const std::vector<mv::LaunchCall> calls = launcher_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, dir() + "/Miravel");
  EXPECT_FALSE(calls[0].wait);
  // No KRData.ini lies beside the program, so the default keys are expected.
  const mv::MaintenanceTokenKeys keys{mv::kDefaultMaintenanceTokenMultiplier, mv::kDefaultMaintenanceTokenAddend};
  const qint64 seconds = mv::MaintenanceClockSeconds(clock_.now());
  EXPECT_EQ(calls[0].args, QStringList{mv::MakeMaintenanceArgument(mv::MakeMaintenanceToken(seconds, keys))});
  EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(LauncherTest, MissingProgramShowsThePathAndStartsNothing) {
  mv::IniFile::writeStringTo(dir() + "/Maintenance.INI", "Miravel", "PATH", "/nowhere/Miravel");
  EXPECT_EQ(RunMaintenanceLauncher(env_), kLauncherNoProgram);
  EXPECT_EQ(boxes_, QStringList{"there is not valid path. \nPath : /nowhere/Miravel"});
  EXPECT_TRUE(launcher_.calls().empty());
  // The same text in the day's log of the data root.
  QDirIterator logs(tmp_.path(), {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
  ASSERT_TRUE(logs.hasNext());
  QFile log(logs.next());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray bytes = log.readAll().mid(2);  // UTF-16LE after its byte-order mark
  // Two bytes make one UTF-16 unit, hence half the byte count.
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
  EXPECT_TRUE(text.contains("there is not valid path.")) << text.toStdString();
  EXPECT_TRUE(text.contains("Path : /nowhere/Miravel"));
}

TEST_F(LauncherTest, StartRefusedBySystemIsAFailure) {
  touch(dir() + "/Miravel");
  launcher_.setResult(false);
  EXPECT_EQ(RunMaintenanceLauncher(env_), kLauncherStartFailed);
  EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(LauncherTest, LongPathIsCutAt2047Characters) {
  const QString name(3000, QLatin1Char('a'));
  mv::IniFile::writeStringTo(dir() + "/Maintenance.INI", "Miravel", "PATH", name);
  // Of 3000 characters the 2048 buffer keeps 2047 and its terminator. The folder is put in front
  // after the cut, so it does not count towards the limit.
  EXPECT_EQ(ReadMaintenanceProgram(dir()), dir() + "/" + name.left(2047));
}

}  // namespace

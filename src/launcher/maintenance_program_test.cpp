// The built Maintenance program, copied into a temporary folder with its
// error box module, against a stub "Miravel" shell script that records its
// arguments.

#include "launcher/error_box.h"
#include "launcher/maintenance_launcher.h"

#include "foundation/maintenance_token.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// Writes its argument count and arguments to "<itself>.args" in one rename,
// so a reader never sees half of it.
const QByteArray kStub =
    "#!/bin/sh\n"
    "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n";

bool WriteFile(const QString& path, const QByteArray& bytes, bool executable) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return false;
  f.close();
  QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
  if (executable) p |= QFile::ExeOwner;
  return f.setPermissions(p);
}

// The stub's arguments once it has run, waiting at most timeoutMs.
QStringList WaitForArgs(const QString& stub, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  QFile f(stub + ".args");
  while (!f.exists()) {
    if (t.elapsed() > timeoutMs) return {};
    QThread::usleep(200);
  }
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromLocal8Bit(f.readAll()).split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

class MaintenanceProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(launcherDir()));
    ASSERT_TRUE(QFile::copy(MV_MAINTENANCE_EXE, exe()));
    ASSERT_TRUE(QFile::copy(MV_ERROR_BOX_MODULE, ErrorBoxModulePath(launcherDir())));
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("HOME", tmp_.path());
    env_.insert("MIRAVEL_NO_MESSAGE_BOX", "1");
    env_.remove("MIRAVEL_SYSTEM_INI");
  }
  QString launcherDir() const { return tmp_.path() + "/launcher"; }
  QString exe() const { return launcherDir() + "/Maintenance"; }
  QString ini() const { return launcherDir() + "/Maintenance.INI"; }

  // Runs the program in workDir; its exit code (-1 when it did not end).
  int Run(const QString& workDir, QString* errors = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env_);
    p.setWorkingDirectory(workDir);
    p.start(exe(), {});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) return -1;
    if (errors) *errors = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitCode();
  }

  QTemporaryDir tmp_;
  QProcessEnvironment env_;
};

TEST_F(MaintenanceProgram, FirstRunCreatesTheIniAndHandsMiravelOneFreshToken) {
  const QString stub = launcherDir() + "/Miravel";
  ASSERT_TRUE(WriteFile(stub, kStub, true));
  ASSERT_FALSE(QFile::exists(ini()));
  const qint64 before = mv::MaintenanceClockSeconds(QDateTime::currentDateTimeUtc());
  ASSERT_EQ(Run(tmp_.path()), 0);
  EXPECT_TRUE(QFile::exists(ini()));
  const QStringList args = WaitForArgs(stub, 20000);
  ASSERT_EQ(args.size(), 2) << args.join('|').toStdString();
  EXPECT_EQ(args[0], "1");
  const QString argument = args[1];
  EXPECT_TRUE(argument.startsWith("-m"));
  EXPECT_TRUE(std::all_of(argument.begin() + 2, argument.end(), [](QChar c) { return c.isDigit(); }));
  qint64 token = 0;
  ASSERT_TRUE(mv::ParseMaintenanceArgument(argument, &token));
  const mv::MaintenanceTokenKeys keys{mv::kDefaultMaintenanceTokenMultiplier, mv::kDefaultMaintenanceTokenAddend};
  EXPECT_TRUE(mv::IsMaintenanceTokenFresh(token, before, keys));
}

// Where PATH points, from which folder the launcher is run, and what comes of it.
TEST_F(MaintenanceProgram, PathChoicesAndFailures) {
  struct Case {
    const char* name;
    QString path;       // PATH in the ini
    QString stub;       // where a stub is written ("" none)
    bool executable;
    QString workDir;
    int exitCode;
  };
  const QString t = tmp_.path();
  const Case cases[] = {
      {"absolute elsewhere", t + "/other/Miravel2", t + "/other/Miravel2", true, t, 0},
      {"relative to the launcher", "../rel/Miravel", t + "/rel/Miravel", true, t + "/work/deeper", 0},
      {"missing", t + "/gone/Miravel", "", true, t, 1},
      {"not executable", t + "/plain/Miravel", t + "/plain/Miravel", false, t, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir().mkpath(c.workDir);
    // A decoy where a relative path taken from the working folder would lead.
    const QString decoy = QDir::isRelativePath(c.path) ? QDir::cleanPath(c.workDir + "/" + c.path) : QString();
    if (!decoy.isEmpty()) {
      ASSERT_TRUE(WriteFile(decoy, kStub, true));
    }
    ASSERT_TRUE(WriteFile(ini(), "[Miravel]\nPATH=" + c.path.toUtf8() + "\n", false));
    if (!c.stub.isEmpty()) {
      ASSERT_TRUE(WriteFile(c.stub, kStub, c.executable));
    }
    QString errors;
    EXPECT_EQ(Run(c.workDir, &errors), c.exitCode);
    if (c.exitCode == 0) {
      EXPECT_EQ(WaitForArgs(c.stub, 20000).size(), 2);
    } else {
      EXPECT_FALSE(errors.isEmpty());
    }
    if (c.exitCode == 1) {
      EXPECT_TRUE(errors.contains("there is not valid path. \nPath : " + c.path)) << errors.toStdString();
    }
    if (!decoy.isEmpty()) {
      EXPECT_FALSE(QFile::exists(decoy + ".args"));
    }
    if (c.exitCode != 0 && !c.stub.isEmpty()) {
      EXPECT_FALSE(QFile::exists(c.stub + ".args"));
    }
  }
}

// A missing program with the box enabled: shown through the module beside
// the program (closing itself at once, offscreen), and when the module is
// missing or broken, the text still on stderr and the same exit code.
TEST_F(MaintenanceProgram, ErrorBoxThroughItsModule) {
  enum class Module { kBeside, kMissing, kNotALibrary };
  struct Case {
    const char* name;
    Module module;
    bool shown;
  };
  const Case cases[] = {
      {"module beside", Module::kBeside, true},
      {"module missing", Module::kMissing, false},
      {"not a library", Module::kNotALibrary, false},
  };
  env_.remove("MIRAVEL_NO_MESSAGE_BOX");
  env_.insert(kErrorBoxCloseAtOnceVariable, "1");
  env_.insert("QT_QPA_PLATFORM", "offscreen");
  const QString missing = tmp_.path() + "/gone/Miravel";
  ASSERT_TRUE(WriteFile(ini(), "[Miravel]\nPATH=" + missing.toUtf8() + "\n", false));
  const QString module = ErrorBoxModulePath(launcherDir());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(module);
    if (c.module == Module::kBeside) {
      ASSERT_TRUE(QFile::copy(MV_ERROR_BOX_MODULE, module));
    } else if (c.module == Module::kNotALibrary) {
      ASSERT_TRUE(WriteFile(module, "not a library\n", false));
    }
    QString errors;
    EXPECT_EQ(Run(tmp_.path(), &errors), 1);
    EXPECT_TRUE(errors.contains("there is not valid path. \nPath : " + missing)) << errors.toStdString();
    EXPECT_EQ(errors.contains("the error box could not be shown"), !c.shown) << errors.toStdString();
  }
}

// The program itself loads no widget or gui library: only its error box
// module does.
TEST(MaintenanceProgramFile, OnlyTheErrorBoxModuleNeedsQtWidgets) {
  const auto needed = [](const QString& file) {
    QProcess p;
    p.start("readelf", {"-d", file});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return QStringList();
    QStringList names;
    for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n')) {
      if (!line.contains("(NEEDED)")) continue;
      names << line.section('[', 1).section(']', 0, 0);
    }
    return names;
  };
  const QStringList program = needed(MV_MAINTENANCE_EXE);
  if (program.isEmpty()) GTEST_SKIP() << "readelf did not run";
  const QString joined = program.join(' ');
  EXPECT_TRUE(joined.contains("libQt6Core")) << joined.toStdString();
  EXPECT_FALSE(joined.contains("libQt6Widgets")) << joined.toStdString();
  EXPECT_FALSE(joined.contains("libQt6Gui")) << joined.toStdString();
  EXPECT_TRUE(needed(MV_ERROR_BOX_MODULE).join(' ').contains("libQt6Widgets"));
}

// Launch to the stub's first line: printed, not asserted (the machine's load
// decides it), beside the stub started directly, which is the floor the
// launcher adds to. MV_LAUNCHER_RUNS sets the number of runs (default 20).
TEST_F(MaintenanceProgram, LaunchToFirstLineMedian) {
  const QString stub = launcherDir() + "/Miravel";
  ASSERT_TRUE(WriteFile(stub, kStub, true));
  const int runs = qEnvironmentVariableIntValue("MV_LAUNCHER_RUNS") > 0 ? qEnvironmentVariableIntValue("MV_LAUNCHER_RUNS")
                                                                          : 20;
  const auto median = [&](const QString& program) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
      QFile::remove(stub + ".args");
      QElapsedTimer t;
      t.start();
      QProcess p;
      p.setProcessEnvironment(env_);
      p.start(program, {});
      if (WaitForArgs(stub, 20000).isEmpty()) return -1.0;
      ms.push_back(t.nsecsElapsed() / 1e6);
      p.waitForFinished(30000);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
  };
  const double launcher = median(exe());
  const double direct = median(stub);
  ASSERT_GE(launcher, 0);
  ASSERT_GE(direct, 0);
  std::printf("launch to the stub's first line, median of %d runs: %.1f ms through Maintenance, %.1f ms for the "
              "stub alone\n",
              runs, launcher, direct);
}

}  // namespace

// Connection settings of the terminal's own database and of child terminals'
// databases, read from each child's settings file over its share.

#include "model/kr_database.h"
#include "model/test_support.h"

#include "foundation/kr_utility.h"
#include "foundation/settings.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ShareRoot {
  QTemporaryDir dir;
  ShareRoot() { CKRUtility::SetShareRoot(dir.path()); }
  ~ShareRoot() { CKRUtility::SetShareRoot(QString()); }
  // Writes the child's settings file into the folder a share path maps to.
  void writeChildIni(const QString& sharePath, const QString& databaseSection) const {
    const QString folder = CKRUtility::MapSharePath(sharePath);
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString text = "[DATA]\r\nTERMINAL_CODE=C1\r\n[DATABASE]\r\n" + databaseSection;
    ASSERT_TRUE(mvtest::writeBytes(folder + "/Miravel.ini", mvtest::utf16le(text)));
  }
};

}  // namespace

TEST(SettingsDb, ChildTerminalDatabases) {
  ShareRoot shares;
  shares.writeChildIni("\\\\host1\\share\\c1", "SERVER_NAME=  localhost \r\nMASTER_DB_NAME=Child1\r\n"
                                                 "USER_NAME=clerk\r\nPASSWORD=secret\r\n");
  shares.writeChildIni("\\\\host2\\share\\c2", "SERVER_NAME=dbhost/3051\r\n");
  shares.writeChildIni("//host3/share/c3", "");
  shares.writeChildIni("\\\\host4\\share\\c4", "MASTER_DB_NAME=..\\..\\etc\\x\r\nSERVER_NAME=\r\n");

  CKRSettings s(0);
  s.CHILD_PATH = {"\\\\host1\\share\\c1", "\\\\host2\\share\\c2", "//host3/share/c3", "\\\\host4\\share\\c4",
                  "/srv/local/child", "\\\\nowhere\\share\\c6"};
  s.CHILD_LOCAL_PATH = {"D:/KRData\\", "/data/kr", "/data/kr/", "/x", "/y", "/z"};
  s.CHILD_COUNT = static_cast<int>(s.CHILD_PATH.size());

  const struct {
    int index;
    QString server, name, path, user, password;
  } cases[] = {
      // "localhost" (trimmed, any case) on a share: the share's host.
      {0, "host1", "Child1", "D:/KRData/Child1.fdb", "clerk", "secret"},
      // Another server name is used as read.
      {1, "dbhost/3051", "Miravel", "/data/kr/Miravel.fdb", "SYSDBA", "cobaltfin"},
      // No key at all: defaults, and the share's host.
      {2, "host3", "Miravel", "/data/kr/Miravel.fdb", "SYSDBA", "cobaltfin"},
      // An empty server name on a share is the share's host too; a database
      // name that is a path is refused.
      {3, "host4", "..\\..\\etc\\x", "", "SYSDBA", "cobaltfin"},
      // A local folder keeps "localhost".
      {4, "localhost", "Miravel", "/y/Miravel.fdb", "SYSDBA", "cobaltfin"},
      // A share without a settings file: the defaults.
      {5, "nowhere", "Miravel", "/z/Miravel.fdb", "SYSDBA", "cobaltfin"},
      // No such child.
      {9, "localhost", "Miravel", "/Miravel.fdb", "SYSDBA", "cobaltfin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(s.GetTerminalDbServerName(c.index), c.server);
    EXPECT_EQ(s.GetTerminalMasterDbName(c.index), c.name);
    EXPECT_EQ(s.GetTerminalDatabasePath(c.index), c.path);
    EXPECT_EQ(s.GetTerminalDbUserName(c.index), c.user);
    EXPECT_EQ(s.GetTerminalDbPassword(c.index), c.password);
  }
  const KRDatabase child = KRDatabase::ForChildTerminal(s, 0);
  EXPECT_EQ(child.ConnectionText(), "host1:D:/KRData/Child1.fdb");
  EXPECT_EQ(child.UserName(), "clerk");
  EXPECT_FALSE(child.Describe().contains("secret"));
  EXPECT_FALSE(KRDatabase::ForChildTerminal(s, 3).HasConnectionSettings());
}

TEST(SettingsDb, OwnDatabaseEmbeddedOrServer) {
  CKRSettings s(0);
  s.PASSWORD = "pw";
  s.USER_NAME = "SYSDBA";
  s.SERVER_NAME = "";
  KRDatabase own = KRDatabase::FromSettings(s);
  EXPECT_TRUE(own.IsEmbedded());
  EXPECT_TRUE(own.DatabaseName().endsWith("/Miravel.fdb")) << own.DatabaseName().toStdString();
  EXPECT_EQ(own.ConnectionText(), own.DatabaseName());
  EXPECT_TRUE(own.HasConnectionSettings());
  s.SERVER_NAME = "localhost";
  own = KRDatabase::FromSettings(s);
  EXPECT_FALSE(own.IsEmbedded());
  EXPECT_EQ(own.ConnectionText(), "localhost:" + own.DatabaseName());
}

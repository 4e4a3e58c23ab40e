/*
 * Tests the link-folder functions, mostly against real folders and symbolic links in a temporary
 * directory. One table compares the path getters with the expected file names, and a loop checks
 * the command file masks. The fixture builds a folder tree with links that lead out of it, and a
 * second table sends good and bad paths through CheckLinkFilePath. The remaining tests cover where
 * the roots come from and which picture targets a capture may name.
 */
#include "shell/link_files.h"

#include "shell/shell_test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(LinkFiles, PathsInTheLinkFolder) {
  shelltest::Terminal terminal;
  terminal.LinkMode();
  const CKRSettings& s = *terminal.settings;
  const struct {
    QString (*get)(const CKRSettings&);
    const char* name;
  } cases[] = {
      {GetLinkInitFilePath, "init.txt"},         {GetLinkStartFilePath, "start.txt"},
      {GetLinkMasterFilePath, "master.txt"},     {GetLinkCaptureFilePath, "capture.txt"},
      {GetLinkMaintenanceFilePath, "maintenance.txt"}, {GetLinkCameraFilePath, "camera.txt"},
      {GetLinkCancelFilePath, "cancel.txt"},     {GetLinkExitFilePath, "exit.txt"},
      {GetLinkShutdownFilePath, "shutdown.txt"}, {GetLinkResultFilePath, "result.txt"},
      {GetLinkErrorFilePath, "error.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.get(s), terminal.InLink(QString::fromLatin1(c.name)));
  EXPECT_EQ(MakeLinkResultFilePath(QStringLiteral("/a/b")), QStringLiteral("/a/b/result.txt"));
  // The eight command files, in mask order.
  const mv::LinkCommandFile* files = mv::LinkCommandFiles();
  int all = 0;
  for (int i = 0; i < mv::kLinkCommandFileCount; ++i) {
    // The masks must be consecutive bits: index 0 gives 0x002 and index 7 gives 0x100, so a gap or
    // a swapped entry fails here.
    EXPECT_EQ(files[i].mask, 0x2 << i);
    all |= files[i].mask;
  }
  // The eight masks together give 0x1FE. KR_LINK_FILE_ALL is 0x1FF and also holds bit 0x1, which
  // belongs to no entry of the table, so it is added before comparing.
  EXPECT_EQ(all | 0x1, KR_LINK_FILE_ALL);
  EXPECT_EQ(*files[0].name, QStringLiteral("start.txt"));
  EXPECT_EQ(*files[7].name, QStringLiteral("shutdown.txt"));
}

// Gives each test its own tree of allowed, forbidden and linked folders, because gtest creates a
// new fixture object per test. An ASSERT that fails in SetUp keeps the test body from running on a
// half-built tree.
class PathCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = dir.path();
    link = base + "/link";
    extra = base + "/pictures";
    outside = base + "/outside";
    shares = base + "/shares";
    // "link2" begins with the name of the link folder, so a root check by bare string prefix would
    // wrongly take it in. mkpath also creates the parents, so "/sub" brings the link folder itself
    // into being.
    for (const QString& d : {link + "/sub", extra, outside, base + "/link2", shares + "/pos/share/in"}) {
      ASSERT_TRUE(QDir().mkpath(d));
    }
    // By its text this folder lies below the root; only resolving the parent folder shows that it
    // leads outside.
    ASSERT_TRUE(QFile::link(outside, link + "/escape"));
    ASSERT_TRUE(shelltest::WriteBytes(outside + "/secret.txt", "x"));
    // Here the parent folder is truly inside the root, so only the check of the last part can
    // refuse the path.
    ASSERT_TRUE(QFile::link(outside + "/secret.txt", link + "/lnk.txt"));
    ASSERT_TRUE(QFile::link(link, base + "/linkalias"));
    // Share paths then map below this folder, "\\pos\share\in" to "pos/share/in", so no network
    // share is needed.
    CKRUtility::SetShareRoot(shares);
    // The roots come in three forms on purpose: plain, with a trailing slash, and as a share path.
    roots = {link, extra + "/", QStringLiteral("\\\\pos\\share")};
  }
  // The share root is set by a static call and outlives the fixture, so it is reset before later
  // tests run.
  void TearDown() override { CKRUtility::SetShareRoot(QString()); }

  QTemporaryDir dir;
  QString base, link, extra, outside, shares;
  QStringList roots;
};

TEST_F(PathCheckTest, OnlyPathsBelowTheRootsAreAccepted) {
  // An accepted path carries the real parent folder, and the temporary directory may itself be
  // reached through a link, so the expected values start from canonical paths. The folder must
  // exist by now, as canonicalFilePath returns an empty string otherwise.
  const QString realLink = QFileInfo(link).canonicalFilePath();
  const struct {
    QString path;
    QString accepted;  // empty: refused
  } cases[] = {
      {link + "/out.txt", realLink + "/out.txt"},
      {link + "//sub/out.txt", realLink + "/sub/out.txt"},
      {link + "/lnk.txt", ""},                  // the file is a link
      {link + "/escape/secret.txt", ""},        // the folder is a link out
      {link + "/missing/out.txt", ""},          // no such folder
      {link + "/../outside/x.txt", ""},         // ".."
      {link + "/./out.txt", ""},                // "."
      {link, ""},                               // the root itself
      {link + "/", ""},
      {base + "/link2/x.txt", ""},              // a sibling that shares the prefix
      {outside + "/x.txt", ""},
      {QStringLiteral("out.txt"), ""},          // relative
      {QStringLiteral("C:\\pos\\out.txt"), ""}, // a Windows path
      {QString(), ""},
      {link + QChar(0) + "/x", ""},
      {extra + "/pic.jpg", QFileInfo(extra).canonicalFilePath() + "/pic.jpg"},
      {QStringLiteral("\\\\pos\\share\\in\\pic.jpg"), QFileInfo(shares).canonicalFilePath() + "/pos/share/in/pic.jpg"},
      {QStringLiteral("//pos/share/pic.jpg"), QFileInfo(shares).canonicalFilePath() + "/pos/share/pic.jpg"},
      {QStringLiteral("\\\\pos\\share\\..\\..\\x"), ""},
      {QStringLiteral("\\\\pos\\other\\x"), ""},
      {base + "/linkalias/out.txt", ""},        // lexically outside, even if it resolves inside
  };
  // An empty expected path stands for a refusal. Each case thus also checks that a refused path
  // comes back empty with a reason, and an accepted one without a reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const mv::LinkPathVerdict v = mv::CheckLinkFilePath(c.path, roots);
    EXPECT_EQ(v.accepted, !c.accepted.isEmpty()) << v.reason.toStdString();
    EXPECT_EQ(v.path, c.accepted);
    EXPECT_EQ(v.reason.isEmpty(), v.accepted);
  }
  // A root reached through a link still contains its own files.
  EXPECT_TRUE(mv::CheckLinkFilePath(base + "/linkalias/out.txt", {base + "/linkalias"}).accepted);
  // No roots: nothing is accepted.
  EXPECT_FALSE(mv::CheckLinkFilePath(link + "/out.txt", {}).accepted);
}

TEST(LinkFiles, RootsAreTheLinkFolderAndTheExtraFolders) {
  shelltest::Terminal terminal;
  terminal.LinkMode();
  // The blank after the semicolon must not end up in the second folder's name.
  terminal.settings->LINK_FILE_DIRS = QStringLiteral("/srv/a; /srv/b");
  EXPECT_EQ(mv::LinkFileRoots(*terminal.settings), (QStringList{terminal.link, "/srv/a", "/srv/b"}));
  // Without link flags and a link path the link folder must drop out of the list, not stay in it
  // as an empty entry.
  terminal.settings->m_nCmdLinkFlags = 0;
  terminal.settings->LINK_PATH.clear();
  EXPECT_EQ(mv::LinkFileRoots(*terminal.settings), (QStringList{"/srv/a", "/srv/b"}));
}

TEST(LinkFiles, CaptureTargetMustBeAPictureInsideTheLinkFolder) {
  QTemporaryDir dir;
  const QString link = dir.filePath(QStringLiteral("link"));
  ASSERT_TRUE(QDir().mkpath(link));
  // This folder exists, so the cases that point to it are refused for lying outside the root and
  // not for a missing parent.
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
  const QStringList roots = {link};
  struct Case {
    QString path;
    bool accepted;
  } cases[] = {
      {link + QStringLiteral("/item.jpg"), true},
      {link + QStringLiteral("/item.PNG"), true},
      {link + QStringLiteral("/../elsewhere/item.jpg"), false},
      {dir.filePath(QStringLiteral("elsewhere/item.jpg")), false},
      {link + QStringLiteral("/item.exe"), false},
      {link + QStringLiteral("/item"), false},
      {QStringLiteral("item.jpg"), false},
      {QString(), false},
  };
  // "item.PNG" shows that the extension is compared without regard to case. "item.exe" and "item"
  // lie in the right folder and fail only by their extension.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    QString checked, reason;
    EXPECT_EQ(KRCheckCaptureTarget(c.path, roots, &checked, &reason), c.accepted);
    EXPECT_EQ(reason.isEmpty(), c.accepted);
  }
}

}  // namespace

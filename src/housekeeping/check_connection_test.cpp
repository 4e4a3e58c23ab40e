/*
 * Checks the verdicts of the connection test and of the cancel command against fake share
 * accesses, so no real share is needed. A table covers refused input, local folders and shares,
 * comparing the whole message and the calls the fake recorded. Expected error texts come from the
 * system for the same code, which keeps the tests independent of its language.
 */
#include "housekeeping/check_connection.h"
#include "housekeeping/test_support.h"

#include "foundation/kr_utility.h"
#include "foundation/system_services.h"
#include "shell/shell_seams.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// A share whose connection cannot be given up.
class StickyShares : public mv::FakeShareAccess {
 public:
  // The base class still records the call, so a test can see that the release was tried; only the
  // result changes to EBUSY.
  int cancel(const QString& remotePath) override {
    mv::FakeShareAccess::cancel(remotePath);
    return EBUSY;
  }
};

QString SystemText(int code) {
  QString text;
  CKRUtility::GetErrorMessage(text, code);
  return text;
}

class CheckConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(local()));
  }
  // Runs before the fixture's members are destroyed, so the global pointer does not outlive the
  // fakes.
  void TearDown() override { mv::setShareAccess(nullptr); }
  QString local() const { return root_.path("Backup"); }

  static constexpr const char* kShare = "\\\\nas\\backup";
  static constexpr const char* kRefused = "\\\\nas\\locked";
  // Not a name a temporary folder could have: the messages show such a folder's path.
  static constexpr const char* kPassword = "p#w!";
  mvtest::DataRoot root_;
  mv::FakeShareAccess shares_;
  StickyShares sticky_;
};

TEST_F(CheckConnectionTest, VerdictsOfTheFourWaysATestEnds) {
  struct Case {
    const char* name;
    QString folder, user, password;
    bool sticky;
    bool ok;
    QString text;
    int icon;
    KRConnectionField focus;
    QStringList connected;
  };
  const QString share = kShare;
  const QString refused = kRefused;
  const QString ok = QStringLiteral("接続に成功しました。\nPath : ");
  const QString failed = QStringLiteral("接続に失敗しました。\nPath : ");
  const Case cases[] = {
      {"empty folder", "", "user", kPassword, false, false, "フォルダを入力してください。", MB_ICONWARNING,
       KRConnectionField::Folder, {}},
      {"user without password", share, "user", "", false, false, "ユーザーとパスワードを正しく入力してください。",
       MB_ICONWARNING, KRConnectionField::User, {}},
      {"password without user", share, "", kPassword, false, false, "ユーザーとパスワードを正しく入力してください。",
       MB_ICONWARNING, KRConnectionField::User, {}},
      {"local folder", local(), "", "", false, true, ok + local(), MB_ICONINFORMATION, KRConnectionField::None, {}},
      {"missing local folder", local() + "/gone", "", "", false, false, failed + local() + "/gone\n\n", MB_ICONERROR,
       KRConnectionField::None, {}},
      {"share reached", share, "user", kPassword, false, true, ok + share, MB_ICONINFORMATION, KRConnectionField::None,
       {share}},
      {"share refused", refused, "user", kPassword, false, false, failed + refused + "\n\n" + SystemText(EACCES),
       MB_ICONERROR, KRConnectionField::None, {refused}},
      {"connection kept", share, "user", kPassword, true, false, failed + share + "\n\n" + SystemText(EBUSY),
       MB_ICONERROR, KRConnectionField::None, {share}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mv::FakeShareAccess fresh;
    // Each case gets new fakes, so the recorded calls are those of one test alone.
    StickyShares sticky;
    // Only this share refuses the connection. Its case expects a recorded attempt but no release,
    // as nothing was connected.
    fresh.setConnectResult(kRefused, EACCES);
    mv::FakeShareAccess& shares = c.sticky ? sticky : fresh;
    mv::setShareAccess(&shares);
    const KRConnectionVerdict v = CheckConnection(c.folder, c.user, c.password);
    EXPECT_EQ(v.ok, c.ok);
    EXPECT_EQ(v.text, c.text);
    EXPECT_EQ(v.icon, c.icon);
    EXPECT_EQ(v.focus, c.focus);
    EXPECT_EQ(shares.connected(), c.connected);
    // A connection that was made is given up again, and only that one.
    EXPECT_EQ(shares.cancelled(), c.ok || c.sticky ? c.connected : QStringList());
    // The password must not reach the message, which is also what goes to the log on failure.
    EXPECT_FALSE(v.text.contains(kPassword));
    // The fakes end with this pass of the loop, so they have to be taken out first.
    mv::setShareAccess(nullptr);
  }
}

TEST_F(CheckConnectionTest, CancellingReportsTheFolderAndTheReason) {
  mv::setShareAccess(&shares_);
  KRConnectionVerdict v = CancelConnection(kShare);
  EXPECT_TRUE(v.ok);
  EXPECT_EQ(v.text, QString("接続の解除に成功しました。\nPath : ") + kShare);
  EXPECT_EQ(v.icon, MB_ICONINFORMATION);
  mv::setShareAccess(&sticky_);
  // The same folder fails now because of the fake alone, and the reason follows the path after a
  // blank line.
  v = CancelConnection(kShare);
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(v.text, QString("接続の解除に失敗しました。\nPath : ") + kShare + "\n\n" + SystemText(EBUSY));
  EXPECT_EQ(v.icon, MB_ICONERROR);
}

}  // namespace

// What the custody can say of a result from the link folder it looks into:
// only a name the folder itself says is not there is gone. A folder the
// terminal may read but not search (a share's rights set so) says nothing of
// its names: no take.

#include "poslink/result_text_custody.h"

#include "poslink/owed_sale_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The store of a sale that is owed: its record is there, nothing handled.
class OneOwedSale : public OwedSaleStore {
 public:
  explicit OneOwedSale(const QString& folder) : OwedSaleStore(folder) {}
  bool Exists(const OwedSaleId&) const override { return true; }
};

// The fate of the result as a process of its own sees it, run as the user
// "nobody" when the test runs as root (root may search any folder).
ResultTextCustody::Fate FateAsNobody(const QString& link, const QString& store, const ResultTextMark& mark) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(100);
    OneOwedSale owed(store);
    ResultTextCustody custody(link, owed);
    _exit(static_cast<int>(custody.FateOf(OwedSaleId{QStringLiteral("20260314"), 42}, mark)));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return ResultTextCustody::Fate::Taken;
  EXPECT_NE(WEXITSTATUS(status), 100) << "could not become nobody";
  return static_cast<ResultTextCustody::Fate>(WEXITSTATUS(status));
}

TEST(ResultTextCustody, AFolderThatCannotBeSearchedIsNoTake) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 0755), 0);
  const QString link = scratch.path() + "/link";
  const QString store = scratch.path() + "/store";
  ASSERT_TRUE(QDir().mkpath(link));
  ASSERT_TRUE(QDir().mkpath(store));
  QFile result(link + "/result.txt");
  ASSERT_TRUE(result.open(QIODevice::WriteOnly));
  ASSERT_EQ(result.write("\xEF\xBB\xBF" "4901\r\n"), 9);
  result.close();
  const std::optional<ResultTextMark> mark = ResultTextMark::Of(link + "/result.txt");
  ASSERT_TRUE(mark);

  // Searchable: the result is there, waiting; gone once the POS took it.
  ASSERT_EQ(::chmod(QFile::encodeName(link).constData(), 0755), 0);
  EXPECT_EQ(FateAsNobody(link, store, *mark), ResultTextCustody::Fate::Waiting);
  // Readable, not searchable: its names cannot be looked up.
  ASSERT_EQ(::chmod(QFile::encodeName(link).constData(), 0644), 0);
  EXPECT_EQ(FateAsNobody(link, store, *mark), ResultTextCustody::Fate::Unknown);
  ASSERT_EQ(::chmod(QFile::encodeName(link).constData(), 0755), 0);
  ASSERT_TRUE(QFile::remove(link + "/result.txt"));
  EXPECT_EQ(FateAsNobody(link, store, *mark), ResultTextCustody::Fate::Taken);
}

}  // namespace

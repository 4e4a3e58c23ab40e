#include "shell/ui/kr_picture.h"

#include "shell/ui/ui_test_support.h"

#include "foundation/kr_utility.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QImage Solid(int w, int h, QColor c) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(c);
  return image;
}

class ProgramPictureTest : public ::testing::Test, public mv::WithTestApp {
 protected:
  QString Path(const QString& name) const { return tmp_.path() + "/image/" + name; }
  void SetUp() override { ASSERT_TRUE(QDir().mkpath(tmp_.path() + "/image")); }
  void TearDown() override {
    CKRUtility::SetModuleDir(QString());
    CKRUtility::ResetBootstrapCacheForTest();
  }
  QTemporaryDir tmp_;
};

// Whatever the file holds, the cached lookup chooses what a plain load of
// the same path gives.
TEST_F(ProgramPictureTest, ChoosesWhatAPlainLoadChooses) {
  ASSERT_TRUE(Solid(30, 20, Qt::red).save(Path("png.png")));
  ASSERT_TRUE(Solid(12, 7, Qt::blue).save(Path("bmp_content.png"), "BMP"));  // the content decides
  ASSERT_TRUE(WriteBytes(Path("empty.png"), {}));
  ASSERT_TRUE(WriteBytes(Path("text.png"), "not a picture\n"));
  ASSERT_TRUE(QDir().mkpath(Path("folder.png")));
  struct Case {
    const char* name;
    QString path;
    QSize size;  // of the chosen picture; empty: none
  };
  const Case cases[] = {
      {"a picture", Path("png.png"), {30, 20}},
      {"the same through a doubled separator", tmp_.path() + "//image/png.png", {30, 20}},
      {"another format under the name", Path("bmp_content.png"), {12, 7}},
      {"missing", Path("missing.png"), {}},
      {"empty file", Path("empty.png"), {}},
      {"not a picture", Path("text.png"), {}},
      {"a folder by the name", Path("folder.png"), {}},
      {"in a missing folder", tmp_.path() + "/none/png.png", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage plain(c.path);
    const QImage cached = KRProgramPicture(c.path);
    EXPECT_EQ(cached.isNull(), c.size.isEmpty());
    EXPECT_EQ(cached.size(), c.size.isEmpty() ? QSize(0, 0) : c.size);
    EXPECT_TRUE(cached == plain);
  }
}

// A folder is listed once and a picture decoded once: later calls answer
// from memory (the files may change under them) and share the picture.
TEST_F(ProgramPictureTest, EachPictureIsLookedUpOnce) {
  ASSERT_TRUE(Solid(8, 8, Qt::green).save(Path("kept.png")));
  const QImage first = KRProgramPicture(Path("kept.png"));
  ASSERT_FALSE(first.isNull());
  EXPECT_TRUE(KRProgramPicture(Path("late.png")).isNull());
  ASSERT_TRUE(Solid(9, 9, Qt::green).save(Path("late.png")));  // after the listing
  ASSERT_TRUE(QFile::remove(Path("kept.png")));
  EXPECT_TRUE(KRProgramPicture(Path("late.png")).isNull());
  const QImage again = KRProgramPicture(Path("kept.png"));
  EXPECT_EQ(again.cacheKey(), first.cacheKey());
}

// Buttons take their pictures from the language's folder beside the program,
// as the screens named them before.
TEST_F(ProgramPictureTest, ButtonPicturesComeFromBesideTheProgram) {
  CKRUtility::SetModuleDir(tmp_.path());
  CKRUtility::ResetBootstrapCacheForTest();
  const QString normal = tmp_.path() + "/" + CKRUtility::GetButtonImageFile(0, 0);
  ASSERT_TRUE(Solid(160, 60, Qt::white).save(normal, "PNG"));
  EXPECT_EQ(KRButtonPicture(0, 0).size(), QSize(160, 60));
  EXPECT_TRUE(KRButtonPicture(0, 0) == QImage(normal));
  EXPECT_TRUE(KRButtonPicture(0, 1).isNull());
}

}  // namespace

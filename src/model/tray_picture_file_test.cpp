#include "model/tray_picture_file.h"

#include "model/result_list.h"
#include "model/test_support.h"
#include "platform/durable_file.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using mvtest::readBytes;
using mvtest::writeBytes;

cv::Mat Noise(int rows, int cols, int type) {
  cv::Mat picture(rows, cols, type);
  cv::randu(picture, 0, 255);
  return picture;
}

bool Same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

// Pictures of any layout come back bit for bit: a camera's, a grey one and a
// part of a larger picture (rows not adjacent in memory).
TEST(TrayPictureFile, APictureComesBackAsItWasWritten) {
  QTemporaryDir dir;
  const cv::Mat large = Noise(90, 120, CV_8UC3);
  const struct {
    const char* what;
    cv::Mat picture;
  } cases[] = {{"camera", Noise(139, 112, CV_8UC3)},
               {"grey", Noise(7, 5, CV_8UC1)},
               {"part of a picture", large(cv::Rect(10, 20, 33, 41))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.filePath(c.what);
    QString error;
    ASSERT_TRUE(KRWriteRawPicture(path, c.picture, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), 28 + qint64(c.picture.total() * c.picture.elemSize())) << "header and pixels";
    EXPECT_TRUE(Same(KRReadRawPicture(path, &error), c.picture));
    EXPECT_FALSE(KRWriteRawPicture(path, Noise(3, 3, CV_8UC3), &error)) << "a file is never written over";
    EXPECT_TRUE(Same(KRReadRawPicture(path), c.picture));
  }
  EXPECT_FALSE(KRWriteRawPicture(dir.filePath("empty"), cv::Mat()));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("empty")));
}

// A file whose header disagrees with itself or with the file's length, or
// that is no picture at all, reads as no picture, with the reason.
TEST(TrayPictureFile, ADamagedFileReadsAsNoPicture) {
  QTemporaryDir dir;
  const QString path = dir.filePath("tray.raw");
  ASSERT_TRUE(KRWriteRawPicture(path, Noise(20, 30, CV_8UC3)));
  const QByteArray whole = readBytes(path);
  auto patched = [&](int at, QByteArray bytes) {
    QByteArray copy = whole;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"cut in the pixels", whole.left(whole.size() - 1)},
      {"cut in the header", whole.left(10)},
      {"a byte too many", whole + 'x'},
      {"empty", QByteArray()},
      {"another kind of file", patched(0, "\x89PNG")},
      {"an unknown format", patched(4, QByteArray("\x02\0\0\0", 4))},
      {"rows that do not match the byte count", patched(8, QByteArray("\x15\0\0\0", 4))},
      {"no rows", patched(8, QByteArray(4, '\0'))},
      {"a huge picture", patched(8, QByteArray("\xff\xff\xff\x7f", 4)) },
      {"a type that is none", patched(16, QByteArray("\0\0\x01\0", 4))},
      {"a negative byte count", patched(20, QByteArray(8, '\xff'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(writeBytes(path, c.bytes));
    QString error;
    EXPECT_TRUE(KRReadRawPicture(path, &error).empty());
    EXPECT_FALSE(error.isEmpty());
  }
  QString error;
  EXPECT_TRUE(KRReadRawPicture(dir.filePath("missing"), &error).empty());
  EXPECT_TRUE(error.contains("missing"));
}

// The tray's file: complete only once written and synced, of the picture it
// was written from; removed with the last copy of the tray, and never a file
// it did not write itself.
TEST(TrayPictureFile, TheFileIsCompleteOnlyWhenSyncedAndGoesWithTheLastTray) {
  QTemporaryDir dir;
  const cv::Mat picture = Noise(40, 50, CV_8UC3);
  const QString path = dir.filePath("20260314-100003-tray1.raw");
  {
    CKRResultList tray;
    tray.SetImageCapture(picture, picture, cv::Mat());
    auto file = std::make_shared<KRTrayPictureFile>(path);
    tray.m_pTrayPictureFile = file;
    EXPECT_FALSE(file->Holds(tray.m_imgTray)) << "not written yet";
    ASSERT_TRUE(file->Write(picture));
    EXPECT_TRUE(file->Holds(tray.m_imgTray));
    EXPECT_FALSE(file->Holds(Noise(40, 51, CV_8UC3))) << "another picture's size";
    EXPECT_FALSE(file->Holds(cv::Mat(40, 50, CV_8UC1))) << "another picture's type";
    EXPECT_FALSE(file->Write(picture)) << "written once";
    file.reset();

    // Copies share the file; a new picture drops it.
    CKRResultList copy(tray);
    CKRResultList shared;
    tray.CopyShared(shared);
    EXPECT_EQ(copy.m_pTrayPictureFile, tray.m_pTrayPictureFile);
    EXPECT_EQ(shared.m_pTrayPictureFile, tray.m_pTrayPictureFile);
    tray.Clear(true);
    shared.SetImageCapture(picture, picture, cv::Mat());
    EXPECT_EQ(shared.m_pTrayPictureFile, nullptr);
    EXPECT_TRUE(QFileInfo::exists(path)) << "a copy still holds it";
    copy.ReleaseImages();
    EXPECT_FALSE(QFileInfo::exists(path)) << "the last one removed it";
  }
  // A name already taken: nothing written, and the file there is not ours
  // to remove.
  ASSERT_TRUE(writeBytes(path, "someone else's"));
  {
    KRTrayPictureFile file(path);
    EXPECT_FALSE(file.Write(picture));
    EXPECT_FALSE(file.Holds(picture));
  }
  EXPECT_EQ(readBytes(path), "someone else's");
}

// A write that fails on its way (a full disk, a failed sync) leaves no file
// behind and no file the record could take for complete.
TEST(TrayPictureFile, AFailedWriteLeavesNoFile) {
  QTemporaryDir dir;
  const cv::Mat picture = Noise(40, 50, CV_8UC3);
  for (const mv::FaultyFileOps::Op op : {mv::FaultyFileOps::Write, mv::FaultyFileOps::Fsync, mv::FaultyFileOps::Close}) {
    SCOPED_TRACE(static_cast<int>(op));
    const QString path = dir.filePath(QStringLiteral("tray%1.raw").arg(static_cast<int>(op)));
    mv::FaultyFileOps faulty;
    faulty.failNth(op, op == mv::FaultyFileOps::Write ? 2 : 1, ENOSPC, path);
    mv::setFileOps(&faulty);
    KRTrayPictureFile file(path);
    EXPECT_FALSE(file.Write(picture));
    mv::setFileOps(nullptr);
    EXPECT_TRUE(faulty.struck());
    EXPECT_FALSE(file.Holds(picture));
    EXPECT_FALSE(QFileInfo::exists(path));
  }
}

}  // namespace

/*
 * Runs a table of target paths through both the check and the copy, in a temporary tree where
 * symbolic links lead out of the link folder, then tries a copy that fails on an allowed path.
 */
#include "poslink/link_picture.h"

#include "poslink/poslink_test_support.h"

#include "platform/clock.h"

namespace {

using namespace poslink_test;

TEST(LinkPicture, OnlyAPictureFileInsideTheLinkFolderIsWritten) {
  QTemporaryDir dir;
  const QString link = dir.filePath("link");
  ASSERT_TRUE(QDir().mkpath(link + "/images"));
  ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere")));
  ASSERT_TRUE(writeBytes(dir.filePath("elsewhere/settings.jpg"), "keep"));
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere/settings.jpg"), link + "/linked.jpg"));
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), link + "/out"));
  const QString picture = dir.filePath("checkout.jpg");
  ASSERT_TRUE(writeBytes(picture, "tray picture"));
  mv::RecordingSleeper sleeper;
  // The checks that end the test early stand before this, so none can skip the reset at the end
  // and leave a pointer to a dead local.
  mv::setSleeper(&sleeper);

  const struct {
    QString path;
    bool allowed;
  } cases[] = {
      {link + "/tray.jpg", true},
      {link + "/images/TRAY.JPEG", true},
      {link + "/tray.png", false},              // another picture kind
      {link + "/start.txt", false},             // not a picture
      {link + "/../elsewhere/x.jpg", false},    // ".." part
      {dir.filePath("elsewhere/x.jpg"), false},  // outside the folder
      {link + "/out/x.jpg", false},             // a folder link leading out
      {link + "/linked.jpg", false},            // the file itself a link
      {"tray.jpg", false},                      // relative
      {QString(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLinkPicturePathAllowed(c.path, link, "jpg"), c.allowed) << c.path.toStdString();
    // Fresh for each case, so a number left by an earlier refusal cannot pass for this one.
    PosFailure failure;
    EXPECT_EQ(CopyTrayPictureToLinkFile(picture, c.path, link, &failure), c.allowed) << c.path.toStdString();
    if (c.allowed) {
      EXPECT_EQ(readBytes(c.path), "tray picture");
    } else {
      EXPECT_EQ(failure.messageId, KR_MSG_RESULT_IMAGE_FAILED);
    }
  }
  // A write through "linked.jpg" would change this file; one through "out" or ".." would create
  // the "x.jpg" looked for next.
  EXPECT_EQ(readBytes(dir.filePath("elsewhere/settings.jpg")), "keep");
  EXPECT_FALSE(QFile::exists(dir.filePath("elsewhere/x.jpg")));

  PosFailure failure;
  // The check reads only the suffix of the picture's name, so the missing "gone.jpg" passes it and
  // the copy itself fails.
  EXPECT_FALSE(CopyTrayPictureToLinkFile(dir.filePath("gone.jpg"), link + "/tray2.jpg", link, &failure));
  EXPECT_EQ(failure.messageId, KR_MSG_RESULT_IMAGE_FAILED);
  mv::setSleeper(nullptr);
}

}  // namespace

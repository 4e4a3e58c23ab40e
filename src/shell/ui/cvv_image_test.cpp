/*
 * Checks the image holder through small pictures whose colours encode their own coordinates, so
 * that one pixel shows which part of the source was loaded or painted. The early tests cover
 * creating, converting, cutting and saving, and compare sizes, channels and sample pixels. The
 * later ones paint onto a black in-memory canvas and read single pixels back, or compare buffer
 * addresses and cache keys to show that nothing was copied.
 */
#include "shell/ui/cvv_image.h"

#include "shell/ui/ui_test_support.h"

#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace {

// A picture whose every pixel tells its position: B = x, G = y, R = 200.
cv::Mat PositionPicture(int width, int height) {
  // Coordinates are stored in bytes, so both sides must stay within 256 for the positions to be
  // distinct.
  cv::Mat m(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(x, y, 200);
  return m;
}

QImage Canvas(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::black);
  return img;
}

TEST(CvvImageTest, CreateAcceptsOnlyTheGivenFormats) {
  struct Case {
    int w, h, bpp, origin;
    bool ok;
  };
  const Case cases[] = {
      {640, 480, 24, 0, true}, {9999, 1, 8, 1, true},   {1, 1, 32, 0, true},   {10000, 10, 24, 0, false},
      {10, 10000, 24, 0, false}, {640, 480, 16, 0, false}, {10, 10, 24, 2, false}, {0, 10, 8, 0, false},
  };
  for (const Case& c : cases) {
    CvvImage image;
    EXPECT_EQ(image.Create(c.w, c.h, c.bpp, c.origin), c.ok) << c.w << "x" << c.h << "x" << c.bpp << " " << c.origin;
    // A refused Create leaves a new holder empty, and empty means 0 bits per pixel.
    EXPECT_EQ(image.GetBpp(), c.ok ? c.bpp : 0);
  }
  CvvImage image;
  ASSERT_TRUE(image.Create(64, 32, 24, 0));
  const uchar* buffer = image.GetImage().data;
  // Only the origin differs from the first call, and it is not part of the format, so the address
  // must stay.
  ASSERT_TRUE(image.Create(64, 32, 24, 1));
  EXPECT_EQ(image.GetImage().data, buffer);  // same format: reused
  EXPECT_EQ(image.GetOrigin(), 1);
}

TEST(CvvImageTest, CopyFromChoosesChannelsByTheDesiredColour) {
  struct Case {
    int srcType;
    int desired;
    int channels;
  };
  const Case cases[] = {
      {CV_8UC1, -1, 1}, {CV_8UC1, 1, 3}, {CV_8UC3, -1, 3}, {CV_8UC3, 0, 1},
      {CV_8UC4, 1, 4},  {CV_8UC4, 0, 1}, {CV_16UC3, -1, 3},
  };
  for (const Case& c : cases) {
    // cv::Mat takes rows first but cv::Size takes width first, so 4 rows by 5 columns is compared
    // with Size(5, 4).
    cv::Mat src(4, 5, c.srcType, cv::Scalar::all(100));
    CvvImage image;
    image.CopyFrom(src, c.desired);
    ASSERT_FALSE(image.IsEmpty());
    EXPECT_EQ(image.GetImage().channels(), c.channels) << c.srcType << " " << c.desired;
    EXPECT_EQ(image.GetImage().depth(), CV_8U);
    EXPECT_EQ(image.GetImage().size(), cv::Size(5, 4));
  }
  CvvImage image;
  image.CopyFrom(cv::Mat(), 1);
  image.CopyFrom(cv::Mat(3, 3, CV_8UC2), 1);
  EXPECT_TRUE(image.IsEmpty());
}

// PNG stores the pixels without loss, so the first pixel of a result names the spot where the cut
// began: (30, 20) for the bottom-right case.
TEST(CvvImageTest, LoadRectCutsTheRectangleAtThePictureEdges) {
  QTemporaryDir dir;
  const QString file = dir.filePath("p.png");
  ASSERT_TRUE(cv::imwrite(file.toStdString(), PositionPicture(40, 30)));
  struct Case {
    int x, y, w, h;
    bool ok;
    int outX, outY, outW, outH;
  };
  const Case cases[] = {
      {0, 0, 0, 0, true, 0, 0, 40, 30},        // 0 means the whole picture
      {5, 6, 0, 10, true, 0, 0, 40, 30},
      {-10, -5, 20, 20, true, 0, 0, 10, 15},   // cut at the top-left
      {30, 20, 20, 20, true, 30, 20, 10, 10},  // cut at the bottom-right
      {41, 0, 5, 5, false, 0, 0, 0, 0},        // beyond the right edge
      {0, 31, 5, 5, false, 0, 0, 0, 0},
      {-30, 0, 20, 5, false, 0, 0, 0, 0},      // ends left of the picture
      {0, 0, -1, 5, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CvvImage image;
    ASSERT_EQ(image.LoadRect(file, 1, c.x, c.y, c.w, c.h), c.ok) << c.x << "," << c.y;
    if (!c.ok) continue;
    ASSERT_EQ(image.Width(), c.outW);
    ASSERT_EQ(image.Height(), c.outH);
    const cv::Vec3b first = image.GetImage().at<cv::Vec3b>(0, 0);
    EXPECT_EQ(first[0], c.outX);
    EXPECT_EQ(first[1], c.outY);
  }
  CvvImage image;
  EXPECT_FALSE(image.Load(dir.filePath("missing.png"), 1));
  // The box form takes edges, not sides: 2 to 12 and 3 to 8 give 10 x 5, and colour 0 gives one
  // channel.
  EXPECT_TRUE(image.LoadRectBox(file, 0, 2, 3, 12, 8));
  EXPECT_EQ(image.GetBpp(), 8);
  EXPECT_EQ(image.Width(), 10);
  EXPECT_EQ(image.Height(), 5);
}

TEST(CvvImageTest, SaveReportsFailures) {
  QTemporaryDir dir;
  CvvImage image;
  EXPECT_FALSE(image.Save(dir.filePath("empty.png")));
  image.CopyFrom(PositionPicture(8, 8), 1);
  // The two failures differ: one path cannot be opened, the other has an extension with no
  // encoder, and Save reports both as false.
  EXPECT_FALSE(image.Save(dir.filePath("no/such/folder/x.png")));
  EXPECT_FALSE(image.Save(dir.filePath("x.unknownformat")));
  ASSERT_TRUE(image.Save(dir.filePath("x.png")));
  CvvImage back;
  ASSERT_TRUE(back.Load(dir.filePath("x.png"), 1));
  EXPECT_EQ(back.GetImage().at<cv::Vec3b>(7, 5), cv::Vec3b(5, 7, 200));
}

TEST(CvvImageTest, StretchModeFollowsTheTargetSize) {
  const cv::Size region(320, 240);
  EXPECT_EQ(KRChooseStretchMode({0, 0, 160, 120}, region), KRStretchMode::kSmooth);
  EXPECT_EQ(KRChooseStretchMode({0, 0, 640, 480}, region), KRStretchMode::kFast);
  EXPECT_EQ(KRChooseStretchMode({10, 10, 330, 250}, region), KRStretchMode::kBlit);
  // The width is equal and only the height differs, so it is neither a 1:1 copy nor narrower.
  EXPECT_EQ(KRChooseStretchMode({0, 0, 320, 100}, region), KRStretchMode::kFast);
}

TEST(CvvImageTest, DrawsInPlaceAndKeepsItsViewWhileThePixelsStay) {
  mv::TestApp();
  cv::Mat frame = PositionPicture(4, 2);
  CvvImage image;
  image.Share(frame);
  const QImage& view = image.GetQImage();
  EXPECT_EQ(view.constBits(), frame.data);  // no copy
  // The key is kept as a value because view refers to the holder's own member and changes when
  // that is rebuilt.
  const qint64 key = view.cacheKey();
  EXPECT_EQ(image.GetQImage().cacheKey(), key);  // kept while data, size and step stay

  QImage canvas = Canvas(20, 10);
  {
    // The inner block ends the painter before the canvas is read.
    QPainter p(&canvas);
    image.StretchToDC(p, {2, 3, 6, 5});  // same size: 1:1
  }
  EXPECT_EQ(canvas.pixel(2, 3), qRgb(200, 0, 0));
  // Canvas (5, 4) less the offset (2, 3) is picture pixel (3, 1), the last one; the next column
  // stays black.
  EXPECT_EQ(canvas.pixel(5, 4), qRgb(200, 1, 3));
  EXPECT_EQ(canvas.pixel(6, 4), qRgb(0, 0, 0));

  // Doubling without smoothing repeats pixels exactly.
  canvas = Canvas(20, 10);
  {
    QPainter p(&canvas);
    image.StretchToDC(p, {0, 0, 8, 4});
  }
  // At twice the size, (7, 3) halves to picture pixel (3, 1).
  EXPECT_EQ(canvas.pixel(7, 3), qRgb(200, 1, 3));
  EXPECT_EQ(canvas.pixel(1, 1), qRgb(200, 0, 0));

  // The region of interest alone, and a reversed rectangle is normalised.
  image.SetROI(cv::Rect(2, 1, 2, 1));
  canvas = Canvas(20, 10);
  {
    QPainter p(&canvas);
    // Normalised, the rectangle is 2 x 1, the size of the region, so this takes the 1:1 path from
    // (2, 1).
    image.StretchToDC(p, {2, 1, 0, 0});
  }
  EXPECT_EQ(canvas.pixel(0, 0), qRgb(200, 1, 2));
  EXPECT_EQ(canvas.pixel(1, 0), qRgb(200, 1, 3));
  image.ResetROI();

  // Writing into the frame shows through; a new buffer gives a new view.
  frame.at<cv::Vec3b>(0, 0) = cv::Vec3b(9, 9, 9);
  EXPECT_EQ(image.GetQImage().pixel(0, 0), qRgb(9, 9, 9));
  // frame is still alive here, so the new buffer is sure to have another address.
  cv::Mat other = PositionPicture(4, 2);
  image.Share(other);
  EXPECT_EQ(image.GetQImage().constBits(), other.data);
  EXPECT_NE(image.GetQImage().cacheKey(), key);
}

TEST(CvvImageTest, RowsOfAnyLengthAndPartsOfLargerImagesDrawInPlace) {
  mv::TestApp();
  // 5 x 3 bytes a row: not a multiple of four; a part of a wider image.
  cv::Mat wide = PositionPicture(9, 4);
  const cv::Mat part = wide(cv::Rect(2, 1, 5, 3));
  CvvImage image;
  image.Share(part);
  EXPECT_EQ(image.GetQImage().constBits(), part.data);
  QImage canvas = Canvas(5, 3);
  {
    QPainter p(&canvas);
    image.StretchToDC(p, {0, 0, 5, 3});
  }
  // The part starts at (2, 1) of the wide picture, hence the offsets.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(canvas.pixel(x, y), qRgb(200, y + 1, x + 2)) << x << "," << y;
}

// Fill must copy shared pixels before writing: the holder shows the new colour while the frame
// keeps its own.
TEST(CvvImageTest, FillNeverWritesIntoASharedFrame) {
  cv::Mat frame = PositionPicture(4, 4);
  CvvImage image;
  image.Share(frame);
  image.Fill(0x00332211);
  EXPECT_EQ(image.GetImage().at<cv::Vec3b>(1, 1), cv::Vec3b(0x11, 0x22, 0x33));
  EXPECT_EQ(frame.at<cv::Vec3b>(1, 1), cv::Vec3b(1, 1, 200));
}

TEST(CvvImageTest, BlitClampsToTheImageAndBottomFirstRowsShowUpright) {
  mv::TestApp();
  CvvImage image;
  image.CopyFrom(PositionPicture(4, 3), 1);
  QImage canvas = Canvas(10, 10);
  {
    QPainter p(&canvas);
    image.BlitToDC(p, 0, 0, 100, 100, 3, 2);  // only the last pixel remains
  }
  EXPECT_EQ(canvas.pixel(0, 0), qRgb(200, 2, 3));
  EXPECT_EQ(canvas.pixel(1, 0), qRgb(0, 0, 0));
  EXPECT_EQ(canvas.pixel(0, 1), qRgb(0, 0, 0));

  ASSERT_TRUE(image.Create(1, 2, 24, 1));
  // Create does not clear the pixels, so Fill sets both rows before one is changed.
  image.Fill(0x00FF0000);  // red everywhere (value bytes are B, G, R)
  const_cast<cv::Mat&>(image.GetImage()).at<cv::Vec3b>(0, 0) = cv::Vec3b(255, 0, 0);  // first stored row blue
  canvas = Canvas(10, 10);
  {
    QPainter p(&canvas);
    image.StretchToDC(p, {0, 0, 1, 2});
  }
  EXPECT_EQ(canvas.pixel(0, 1), qRgb(0, 0, 255));  // stored first, shown at the bottom
  EXPECT_EQ(canvas.pixel(0, 0), qRgb(255, 0, 0));
}

}  // namespace

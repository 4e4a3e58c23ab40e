/*
 * Checks the tuning image functions on synthetic pictures: scaling of the picture and search
 * rectangle, the extraction preview, the split drawing with its saved files, and the template
 * helpers. Expected sizes and pixels are worked out from the inputs, and files go to a temporary
 * directory.
 */
#include "learningtools/tuning_images.h"

#include "engine/split_region.h"
#include "foundation/shape_match_param.h"
#include "model/point_arr.h"
#include "testsupport/synthetic_tray.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

TEST(TuningImages, ReducedPictureAndSearchRect) {
  const cv::Mat picture(480, 640, CV_8UC3, cv::Scalar(200, 200, 200));
  EXPECT_EQ(KRReducePicture(picture, 50).size(), cv::Size(320, 240));
  EXPECT_EQ(KRReducePicture(picture, 100).size(), picture.size());
  // A rate below 1 means no reduction, so the size stays at 640 x 480 instead of collapsing.
  EXPECT_EQ(KRReducePicture(picture, 0).size(), picture.size());
  EXPECT_TRUE(KRReducePicture(cv::Mat(480, 640, CV_8UC1), 50).empty());

  const cv::Size reduced(320, 240);
  EXPECT_EQ(KRScaleSearchRect({}, picture.size(), 50, reduced), cv::Rect(0, 0, 320, 240));
  EXPECT_EQ(KRScaleSearchRect({100, 60, 200, 100}, picture.size(), 50, reduced), cv::Rect(50, 30, 100, 50));
  // A rectangle reaching past the picture is clamped to it first.
  EXPECT_EQ(KRScaleSearchRect({600, 400, 400, 400}, picture.size(), 50, reduced), cv::Rect(300, 200, 20, 40));
  // This rectangle lies wholly outside the picture, so clamping empties it and the whole reduced
  // picture is expected.
  EXPECT_EQ(KRScaleSearchRect({900, 900, 10, 10}, picture.size(), 50, reduced), cv::Rect(0, 0, 320, 240));
}

TEST(TuningImages, ExtractionPreviewImages) {
  mv::SynthTrayOptions options;
  options.width = 640;
  options.height = 480;
  options.breadCount = 4;
  const auto tray = mv::RenderSyntheticTray(options);
  const cv::Mat reduced = KRReducePicture(tray.image, 50);
  KRExtractPreview preview;
  KRCreateInputImages(reduced, preview);
  CExtractRegionParam param;
  param.EdgeParams.CANNY_IMAGE_TYPE = 0;
  KRCreateThresholdImages(reduced, cv::Rect(0, 0, reduced.cols, reduced.rows), param, preview);
  // These have to be ASSERTs, since the loops below index into both vectors and must not run on
  // shorter ones.
  ASSERT_EQ(preview.inputs.size(), 25u);
  ASSERT_EQ(preview.masks.size(), 4u);
  for (int i = 0; i < 25; ++i) {
    ASSERT_FALSE(preview.inputs[i].empty()) << i;
    EXPECT_EQ(preview.inputs[i].size(), cv::Size(320, 240)) << i;
    EXPECT_EQ(preview.inputs[i].channels(), i == 0 ? 3 : 1) << i;
  }
  EXPECT_EQ(cv::countNonZero(preview.inputs[24]), 0);  // no Canny box marked: CannyAll black
  for (const cv::Mat& m : preview.masks) EXPECT_EQ(m.size(), cv::Size(320, 240));
  EXPECT_GT(cv::countNonZero(preview.masks[0]), 0);
  // マスク合成 and 背景合成 split the picture between them.
  cv::Mat sum;
  // Each pixel is black in one of the two composites, so their sum must give back the picture
  // exactly; a gap or an overlap would show up in the largest difference.
  cv::add(preview.masks[1], preview.masks[2], sum);
  EXPECT_EQ(cv::norm(sum, reduced, cv::NORM_INF), 0.0);

  // Gray's edges alone make CannyAll.
  param.EdgeParams.CANNY_IMAGE_TYPE = 1 << 8;
  KRCreateThresholdImages(reduced, cv::Rect(0, 0, 320, 240), param, preview);
  EXPECT_EQ(cv::norm(preview.inputs[24], preview.inputs[23], cv::NORM_INF), 0.0);
}

TEST(TuningImages, SplitPiecesAreLabelledAndSaved) {
  // Sixteen discs of radius 55 stand 200 pixels apart, which leaves about 90 pixels between
  // neighbours, so each should come out as its own piece. Sixteen also exceeds the 14 palette
  // colours, so the last two pieces get seeded ones.
  cv::Mat mask = cv::Mat::zeros(800, 800, CV_8UC1);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) cv::circle(mask, {100 + 200 * c, 100 + 200 * r}, 55, 255, cv::FILLED);
  cv::Mat picture;
  cv::cvtColor(mask, picture, cv::COLOR_GRAY2BGR);
  CSplitRegion split;
  split.SetImage(mask);
  std::vector<QString> labels;
  const cv::Mat drawn = KRDrawSplitStep(split, picture, 4, 7, &labels);
  ASSERT_EQ(labels.size(), 16u);
  EXPECT_EQ(labels.front(), "[1]");
  EXPECT_EQ(labels.back(), "[16]");
  // The same seed draws the same picture.
  std::vector<QString> again;
  // The second call runs the split again on the same object, so this also checks that repeating
  // the step changes neither the pieces nor their order.
  EXPECT_EQ(cv::norm(KRDrawSplitStep(split, picture, 4, 7, &again), drawn, cv::NORM_INF), 0.0);
  for (int step = 0; step < 4; ++step) EXPECT_EQ(KRDrawSplitStep(split, picture, step, 1).size(), picture.size());

  QTemporaryDir dir;
  const QStringList files = KRSaveSplitImages(drawn, picture, dir.filePath("tray.png"));
  EXPECT_EQ(files.size(), 5);
  // The directory starts out empty, so a count of five shows that nothing beyond the listed files
  // was written.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5);
  for (const char* name : {"tray.png", "trayGray.png", "traySoX.png", "traySoY.png", "traySo.png"})
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << name;
}

TEST(TuningImages, TemplatesMarginsIdsAndNames) {
  EXPECT_EQ(KRMakeTemplateImage(cv::Mat(200, 300, CV_8UC1, 255)).size(), cv::Size(400, 300));
  // Here the margin follows the width: max(2000 / 20, 1200 / 20, 50) = 100, so 200 is added to
  // each dimension. The smaller cut above falls back to the minimum of 50.
  EXPECT_EQ(KRMakeTemplateImage(cv::Mat(1200, 2000, CV_8UC1, 255)).size(), cv::Size(2200, 1400));
  const cv::Mat t = KRMakeTemplateImage(cv::Mat(200, 300, CV_8UC1, 255));
  EXPECT_EQ(cv::countNonZero(t), 300 * 200);
  // With a margin of 50, (50, 50) is the first pixel of the cut and (49, 49) the last one of the
  // margin on the diagonal.
  EXPECT_EQ(t.at<uchar>(50, 50), 255);
  EXPECT_EQ(t.at<uchar>(49, 49), 0);

  CPointArr small, large;
  small.m_points = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  large.m_points = {{100, 100}, {200, 100}, {200, 160}, {100, 160}};
  const cv::Mat cut = KRLargestRegionMask({small, large}, {300, 300});
  // Columns 100 to 200 make 101 pixels when both ends count; the tolerance of 1 allows for how the
  // outline's border is treated.
  EXPECT_NEAR(cut.cols, 101, 1);
  EXPECT_NEAR(cut.rows, 61, 1);
  EXPECT_TRUE(KRLargestRegionMask({}, {300, 300}).empty());

  CShapeMatchParamArr arr;
  EXPECT_EQ(KRNextTemplateId(arr), "0001");
  // The gap between the two IDs checks that the smallest free number is taken, not the one after
  // the highest.
  for (const char* id : {"0001", "0003"}) {
    CShapeMatchParam p;
    p.m_strItemCode = id;
    p.m_strFileName = QString(id) + ".png";
    arr.m_params.push_back(p);
  }
  EXPECT_EQ(KRNextTemplateId(arr), "0002");
  EXPECT_EQ(KRCheckTemplateFileNames(arr), "");
  arr.m_params[1].m_strItemCode = "0001";  // equal IDs stay allowed
  EXPECT_EQ(KRCheckTemplateFileNames(arr), "");
  // The first name repeats that of entry 0, the next three contain path parts, and the last is
  // empty, in which case the message ends after its line break.
  for (const char* bad : {"0001.png", "../x.png", "a/b.png", "/tmp/x.png", ""}) {
    arr.m_params[1].m_strFileName = bad;
    EXPECT_EQ(KRCheckTemplateFileNames(arr), QStringLiteral("画像ファイル名が正しくありません。\n") + bad) << bad;
  }
}

}  // namespace

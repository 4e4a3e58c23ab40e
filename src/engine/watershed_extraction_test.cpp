#include "engine/watershed_extraction.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

cv::Mat labelsFrom(std::initializer_list<std::initializer_list<int>> rows) {
  cv::Mat m(static_cast<int>(rows.size()), static_cast<int>(rows.begin()->size()), CV_32SC1);
  int y = 0;
  for (const auto& r : rows) {
    int x = 0;
    for (int v : r) m.at<int>(y, x++) = v;
    ++y;
  }
  return m;
}

TEST(Watershed, UnlabelledPixelsTakeTheColourNearestLabelOfTheFirstRingThatHasOne) {
  cv::Mat color(7, 7, CV_8UC3, cv::Scalar(100, 100, 100));
  cv::Mat labels = cv::Mat::zeros(7, 7, CV_32SC1);
  // Around (3, 3): ring 1 holds label 1 (colour distance 3) above-left and
  // labels 2 and 3 at distance 1 each; 2 comes first in row order and wins.
  labels.at<int>(2, 2) = 1;
  color.at<cv::Vec3b>(2, 2) = {101, 101, 101};
  labels.at<int>(3, 4) = 3;
  color.at<cv::Vec3b>(3, 4) = {100, 100, 101};
  labels.at<int>(2, 4) = 2;
  color.at<cv::Vec3b>(2, 4) = {101, 100, 100};
  cv::Mat out = FillUnlabelledPixels(color, labels, 5);
  EXPECT_EQ(out.at<int>(3, 3), 2);
  // Labels are read from the input only: (4, 3) sees label 3 in its ring,
  // not the 2 just given to (3, 3).
  EXPECT_EQ(out.at<int>(4, 3), 3);
  // A corner pixel: positions outside the image are skipped; its first ring
  // has no label, the second reaches label 1.
  EXPECT_EQ(out.at<int>(0, 0), 1);
  cv::Mat far = cv::Mat::zeros(12, 12, CV_32SC1);
  far.at<int>(0, 0) = 5;
  cv::Mat farColor(12, 12, CV_8UC3, cv::Scalar(0, 0, 0));
  out = FillUnlabelledPixels(farColor, far, 5);
  EXPECT_EQ(out.at<int>(4, 4), 5);  // Chebyshev distance 4: the last ring searched
  EXPECT_EQ(out.at<int>(5, 1), 0);  // distance 5: stays unlabelled
  EXPECT_EQ(out.at<int>(0, 0), 5);  // labelled pixels keep their label
}

TEST(Watershed, LabelStatisticsAreTruncatedIntegers) {
  const cv::Mat labels = labelsFrom({{1, 1, 2, 2, 0}});
  cv::Mat img(1, 5, CV_8UC3);
  img.at<cv::Vec3b>(0, 0) = {1, 0, 7};
  img.at<cv::Vec3b>(0, 1) = {2, 0, 7};
  img.at<cv::Vec3b>(0, 2) = {0, 10, 7};
  img.at<cv::Vec3b>(0, 3) = {10, 17, 7};
  img.at<cv::Vec3b>(0, 4) = {200, 200, 200};
  std::vector<int> counts;
  std::vector<cv::Vec3i> means, sdvs;
  EXPECT_FALSE(CalcLabelStatistics(img, 0, labels, counts, means, sdvs));
  ASSERT_TRUE(CalcLabelStatistics(img, 4, labels, counts, means, sdvs));
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 2, 0}));
  EXPECT_EQ(means[1], cv::Vec3i(1, 0, 7));   // 3 / 2 = 1
  EXPECT_EQ(sdvs[1], cv::Vec3i(0, 0, 0));    // (0 + 1) / 2 = 0
  EXPECT_EQ(means[2], cv::Vec3i(5, 13, 7));  // 27 / 2 = 13
  EXPECT_EQ(sdvs[2], cv::Vec3i(5, 3, 0));    // sqrt(50 / 2); sqrt((9 + 16) / 2 = 12) = 3
  EXPECT_EQ(means[0], cv::Vec3i(200, 200, 200));
  EXPECT_EQ(means[3], cv::Vec3i(0, 0, 0));  // a label without pixels
}

// Statistics by label: mean L and L deviation.
struct Stat {
  int l;
  int sdv;
};

std::vector<int> select(const cv::Mat& labels, std::initializer_list<Stat> stats) {
  std::vector<cv::Vec3i> means, sdvs;
  for (const Stat& s : stats) {
    means.push_back({s.l, 128, 128});
    sdvs.push_back({s.sdv, 1, 1});
  }
  return SelectObjectLabels(static_cast<int>(stats.size()), 250, 30, 25, labels, means, sdvs);
}

TEST(Watershed, SelectionOfObjectLabels) {
  // Label 1: tray (bright, smooth) over the whole border. Label 2 inside it.
  const cv::Mat inside = labelsFrom({{1, 1, 1, 1, 1, 1, 1},
                                     {1, 1, 1, 1, 1, 1, 1},
                                     {1, 1, 2, 2, 1, 1, 1},
                                     {1, 1, 2, 2, 1, 1, 1},
                                     {1, 1, 1, 1, 1, 1, 1},
                                     {1, 1, 1, 1, 1, 1, 1}});
  // Dark or rough labels are objects wherever they lie; 220 = 250 - 30 is dark.
  EXPECT_EQ(select(inside, {{0, 0}, {240, 5}, {220, 5}}), (std::vector<int>{2}));
  EXPECT_EQ(select(inside, {{0, 0}, {240, 5}, {240, 25}}), (std::vector<int>{2}));
  EXPECT_EQ(select(inside, {{0, 0}, {221, 30}, {240, 5}}), (std::vector<int>{1}));
  // A bright smooth area inside a brighter smooth one is an object...
  EXPECT_EQ(select(inside, {{0, 0}, {245, 5}, {240, 5}}), (std::vector<int>{2}));
  // ...but not when its neighbour is as bright, darker, or rough.
  EXPECT_TRUE(select(inside, {{0, 0}, {240, 5}, {240, 5}}).empty());
  EXPECT_TRUE(select(inside, {{0, 0}, {235, 5}, {240, 5}}).empty());
  EXPECT_EQ(select(inside, {{0, 0}, {245, 25}, {240, 5}}), (std::vector<int>{1}));

  // The border: rows and columns 0 and 1 and the last row and column count.
  const struct {
    int x, y;
    bool touches;
  } spots[] = {{1, 2, true}, {2, 1, true}, {2, 2, false}, {5, 3, false}, {6, 3, true}, {3, 4, false}, {3, 5, true}};
  for (const auto& s : spots) {
    cv::Mat l = cv::Mat(6, 7, CV_32SC1, cv::Scalar(1));
    l.at<int>(s.y, s.x) = 2;
    EXPECT_EQ(select(l, {{0, 0}, {245, 5}, {240, 5}}).empty(), s.touches) << s.x << "," << s.y;
  }

  // A neighbour with label 0 (an unfilled boundary pixel) drops it.
  cv::Mat withGap = inside.clone();
  withGap.at<int>(2, 4) = 0;
  EXPECT_TRUE(select(withGap, {{0, 0}, {245, 5}, {240, 5}}).empty());

  // A label that vanished from the reduced image has no pixels there and so
  // mean and deviation 0: it counts as dark, i.e. an object; as a neighbour
  // it is darker than anything and drops a tray-like label next to it.
  cv::Mat withVanished = inside.clone();
  withVanished.at<int>(2, 4) = 3;
  EXPECT_EQ(select(withVanished, {{0, 0}, {245, 5}, {240, 5}, {0, 0}}), (std::vector<int>{3}));
}

TEST(Watershed, SeedsOfTheSecondImageAndObjectsOfTheFirst) {
  // A bright, slightly noisy tray with a brown oval and a pale disc.
  cv::Mat x(300, 400, CV_8UC3);
  cv::randu(x, cv::Scalar(236, 238, 240), cv::Scalar(242, 244, 246));
  cv::ellipse(x, {130, 150}, {70, 45}, 30, 0, 360, cv::Scalar(40, 90, 150), cv::FILLED);
  cv::circle(x, {300, 150}, 50, cv::Scalar(150, 190, 215), cv::FILLED);
  const tagWATERSHED_PARAMS p;
  const cv::Mat m = ExtractWatershedMask(p, x, x);
  ASSERT_EQ(m.size(), x.size());
  EXPECT_EQ(m.at<uchar>(150, 130), 255);
  EXPECT_EQ(m.at<uchar>(150, 300), 255);
  EXPECT_EQ(m.at<uchar>(20, 20), 0);
  EXPECT_EQ(m.at<uchar>(280, 200), 0);
  EXPECT_GT(cv::countNonZero(m), 10000);

  // Flatness is taken from the second image: a featureless second image
  // makes the whole area one seed and so one region, whose colours (tray,
  // oval and disc together) spread too far for a tray: all of it is object.
  const cv::Mat flat(x.size(), CV_8UC3, cv::Scalar(240, 240, 240));
  const cv::Mat fromFlat = ExtractWatershedMask(p, flat, x);
  EXPECT_EQ(cv::countNonZero(fromFlat), static_cast<int>(x.total()));

  // No region statistics on a reduced image without pixels: nothing found.
  const cv::Mat tiny = ExtractWatershedMask(p, x(cv::Rect(0, 0, 3, 3)), x(cv::Rect(0, 0, 3, 3)));
  EXPECT_EQ(tiny.size(), cv::Size(3, 3));
  EXPECT_EQ(cv::countNonZero(tiny), 0);
}

}  // namespace

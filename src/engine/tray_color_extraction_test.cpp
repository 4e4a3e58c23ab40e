#include "engine/tray_color_extraction.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <map>
#include <set>

namespace {

cv::Mat fromRows(std::initializer_list<std::initializer_list<int>> rows) {
  cv::Mat m(static_cast<int>(rows.size()), static_cast<int>(rows.begin()->size()), CV_8UC1);
  int y = 0;
  for (const auto& r : rows) {
    int x = 0;
    for (int v : r) m.at<uchar>(y, x++) = static_cast<uchar>(v);
    ++y;
  }
  return m;
}

void expectEqualMats(const cv::Mat& a, const cv::Mat& b) {
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(cv::countNonZero(a != b), 0) << "got\n" << a << "\nexpected\n" << b;
}

TEST(TrayColor, HueWindowBounds) {
  tagTRAY_PARAMS p;  // base 180, range 60 degrees: half degrees 61..119
  const struct {
    int base, range, hue;
    bool tray;
  } cases[] = {
      {180, 60, 60, false}, {180, 60, 61, true},  {180, 60, 119, true}, {180, 60, 120, false},
      // Odd values: centre 90.5, half width 30.5.
      {181, 61, 60, false}, {181, 61, 120, true}, {181, 61, 121, false},
      // Around the wrap of the circle: centre 0.
      {0, 60, 0, true},     {0, 60, 29, true},    {0, 60, 30, false},   {0, 60, 150, false},
      {0, 60, 151, true},   {0, 60, 179, true},
  };
  for (const auto& c : cases) {
    p.TRAY_HUE_BASE = c.base;
    p.TRAY_HUE_RANGE = c.range;
    EXPECT_EQ(IsTrayColor(c.hue, 200, p), c.tray) << c.base << "/" << c.range << " hue " << c.hue;
  }
  p = tagTRAY_PARAMS{};  // saturation above 20 % of 255 = 51
  EXPECT_FALSE(IsTrayColor(90, 51, p));
  EXPECT_TRUE(IsTrayColor(90, 52, p));
}

TEST(TrayColor, CloseEdgeGapsCountsFromTheVisitedPixel) {
  // Two edge pixels with a one-pixel gap. The first raises the gap to 2, the
  // second, read at 0, sets it back to 1: the gap stays open, while the row
  // below (written last with 2) and the pixel right of the second edge close.
  cv::Mat img = fromRows({{0, 0, 0, 0, 0},  //
                          {0, 0, 0, 0, 0},
                          {0, 255, 0, 255, 0},
                          {0, 0, 0, 0, 0},
                          {0, 0, 0, 0, 0}});
  CloseEdgeGaps(img);
  expectEqualMats(img, fromRows({{0, 0, 0, 0, 0},
                                 {0, 0, 0, 0, 0},
                                 {0, 255, 0, 255, 255},
                                 {255, 255, 255, 255, 255},
                                 {0, 0, 0, 0, 0}}));

  // A lone pixel in the corner grows right and down only; a pixel value
  // below 255 is not an edge.
  cv::Mat corner = fromRows({{255, 0, 0}, {0, 0, 0}, {0, 0, 254}});
  CloseEdgeGaps(corner);
  expectEqualMats(corner, fromRows({{255, 255, 0}, {255, 255, 0}, {0, 0, 254}}));

  // A long edge row keeps growing its counts without wrapping round.
  cv::Mat line = cv::Mat::zeros(3, 400, CV_8UC1);
  line.row(1).setTo(255);
  CloseEdgeGaps(line);
  EXPECT_EQ(cv::countNonZero(line.row(2)), 400);
  EXPECT_EQ(cv::countNonZero(line.row(1)), 400);
  EXPECT_EQ(cv::countNonZero(line.row(0)), 400);
}

TEST(TrayColor, EveryNonEdgeAreaHasItsOwnLabel) {
  // A comb whose teeth meet only at the bottom, two areas touching only
  // diagonally, and a spiral-like hook: labels must follow 4-connectivity.
  const cv::Mat edges = fromRows({{0, 255, 0, 255, 0, 255, 0, 255, 0},
                                  {0, 255, 0, 255, 0, 255, 0, 255, 0},
                                  {0, 0, 0, 0, 0, 0, 0, 255, 0},
                                  {255, 255, 255, 255, 255, 255, 255, 255, 0},
                                  {0, 255, 0, 255, 255, 0, 0, 255, 0},
                                  {255, 0, 255, 255, 0, 255, 0, 255, 255},
                                  {0, 255, 0, 0, 0, 255, 0, 0, 0}});
  cv::Mat labels;
  const int m = LabelNonEdgeRegions(labels, edges);
  ASSERT_EQ(labels.type(), CV_32SC1);

  cv::Mat open;
  cv::compare(edges, 255, open, cv::CMP_NE);
  cv::Mat reference;
  const int areas = cv::connectedComponents(open, reference, 4, CV_32S) - 1;
  std::map<int, int> toLabel;  // reference area -> label
  std::set<int> used;
  for (int y = 0; y < edges.rows; ++y) {
    for (int x = 0; x < edges.cols; ++x) {
      const int l = labels.at<int>(y, x);
      const int r = reference.at<int>(y, x);
      if (r == 0) {
        EXPECT_EQ(l, 0) << y << "," << x;
        continue;
      }
      ASSERT_GT(l, 0) << y << "," << x;
      EXPECT_LE(l, m);
      const auto [it, fresh] = toLabel.emplace(r, l);
      EXPECT_EQ(it->second, l) << "one area, two labels at " << y << "," << x;
      if (fresh) {
        EXPECT_TRUE(used.insert(l).second) << "two areas share label " << l;
      }
    }
  }
  EXPECT_EQ(static_cast<int>(toLabel.size()), areas);
}

// A blue tray with a bread-coloured disc, a blue square ringed by a dark
// outline (an enclosed tray area), and a grey disc.
cv::Mat blueTray() {
  cv::Mat img(120, 200, CV_8UC3, cv::Scalar(200, 150, 60));  // BGR blue, hue about 104
  cv::circle(img, {40, 60}, 22, cv::Scalar(80, 150, 210), cv::FILLED);
  cv::rectangle(img, {90, 35}, {140, 85}, cv::Scalar(30, 30, 30), 3);
  cv::circle(img, {170, 60}, 15, cv::Scalar(128, 128, 128), cv::FILLED);
  return img;
}

TEST(TrayColor, AreasWithoutTrayColourAreBread) {
  const cv::Mat img = blueTray();
  for (int simple = 0; simple <= 1; ++simple) {
    tagTRAY_PARAMS p;
    p.TRAY_SIMPLE_MODE = simple;
    cv::Mat dst = cv::Mat::zeros(img.size(), CV_8UC1);
    ExtractTrayColorMask(img, dst, p);
    EXPECT_EQ(dst.at<uchar>(60, 40), 255) << simple;    // bread disc
    EXPECT_EQ(dst.at<uchar>(60, 170), 255) << simple;   // grey disc
    EXPECT_EQ(dst.at<uchar>(60, 115), 0) << simple;     // enclosed blue square
    EXPECT_EQ(dst.at<uchar>(10, 60), 0) << simple;      // open tray
    EXPECT_EQ(dst.at<uchar>(36, 92), 255) << simple;    // the dark outline
    if (!simple) {
      // The 4-pixel frame is never foreground, even on a non-tray colour.
      cv::Mat grey(60, 60, CV_8UC3, cv::Scalar(128, 128, 128));
      cv::Mat g = cv::Mat::zeros(grey.size(), CV_8UC1);
      ExtractTrayColorMask(grey, g, p);
      EXPECT_EQ(cv::countNonZero(g(cv::Rect(0, 0, 60, 4))), 0);
      EXPECT_EQ(cv::countNonZero(g(cv::Rect(0, 0, 4, 60))), 0);
      EXPECT_EQ(cv::countNonZero(g(cv::Rect(57, 0, 3, 60))), 0);
      EXPECT_EQ(cv::countNonZero(g(cv::Rect(0, 57, 60, 3))), 0);
      EXPECT_EQ(cv::countNonZero(g), (60 - 7) * (60 - 7));
    }
  }
}

TEST(TrayColor, AClosedAreaCountsAsAWholeByItsShareOfTrayColour) {
  // A square outlined in black on a blue tray, filled with a greyish blue just
  // below the tray's saturation and sprinkled with pixels just above it (too
  // faint a difference for an edge). 60 sprinkled pixels (about 2 % of the
  // area) stay below the default 5 % and the whole square is bread; 400 do not.
  for (const int sprinkled : {60, 400}) {
    cv::Mat img(100, 100, CV_8UC3, cv::Scalar(200, 150, 60));
    cv::rectangle(img, {20, 20}, {79, 79}, cv::Scalar(0, 0, 0), 2);
    cv::Mat inside = img(cv::Rect(22, 22, 56, 56));
    inside.setTo(cv::Scalar(150, 140, 120));
    for (int i = 0; i < sprinkled; ++i) inside.at<cv::Vec3b>(8 + i / 20 * 2 % 40, 8 + i % 20 * 2) = {152, 140, 118};
    cv::Mat dst = cv::Mat::zeros(img.size(), CV_8UC1);
    ExtractTrayColorMask(img, dst, tagTRAY_PARAMS{});
    const uchar expected = sprinkled == 60 ? 255 : 0;
    EXPECT_EQ(dst.at<uchar>(50, 50), expected) << sprinkled;
    EXPECT_EQ(dst.at<uchar>(30, 70), expected) << sprinkled;
  }
}

}  // namespace

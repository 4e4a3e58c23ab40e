/*
 * Checks the outline type and the pixel rule beneath it. Box cases run through CPointArr, which
 * may move the first stored point before PolygonRegion measures the outline. Hit tests and the box
 * scan use PolygonRegion directly, so the rule is also checked without that move. The mask test
 * covers OpenCV's fill, whose border handling differs from the region's.
 */
#include "model/point_arr.h"
#include "model/polygon_region.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace {

// One table row: an outline, its expected box, and the outline expected in storage after the call,
// since measuring can change it.
struct BoxCase {
  const char* name;
  KRPoints points;
  cv::Rect box;
  KRPoints after;  // stored outline afterwards
};

TEST(PointArrTest, BoundingRectTable) {
  const std::vector<BoxCase> cases = {
      {"empty", {}, cv::Rect(), {}},
      {"one point", {{3, 4}}, cv::Rect(), {{3, 4}}},
      {"two points", {{3, 4}, {9, 9}}, cv::Rect(), {{3, 4}, {9, 9}}},
      {"square covers pixels 0..9", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, cv::Rect(0, 0, 10, 10),
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"square traced the other way", {{2, 3}, {2, 8}, {7, 8}, {7, 3}}, cv::Rect(2, 3, 5, 5),
       {{2, 3}, {2, 8}, {7, 8}, {7, 3}}},
      {"vertical line gets one pixel of width", {{5, 1}, {5, 4}, {5, 9}}, cv::Rect(5, 2, 1, 3),
       {{6, 1}, {5, 4}, {5, 9}}},
      {"horizontal line gets one pixel of height", {{1, 5}, {4, 5}, {9, 5}}, cv::Rect(2, 5, 3, 1),
       {{1, 6}, {4, 5}, {9, 5}}},
      {"repeated point gets both nudges", {{4, 4}, {4, 4}, {4, 4}}, cv::Rect(), {{5, 5}, {4, 4}, {4, 4}}},
      {"diagonal line has no pixels", {{0, 0}, {5, 5}, {10, 10}}, cv::Rect(), {{0, 0}, {5, 5}, {10, 10}}},
      {"triangle: pixels whose centres are inside", {{0, 0}, {10, 0}, {0, 10}}, cv::Rect(0, 0, 9, 9), {{0, 0}, {10, 0}, {0, 10}}},
      {"negative coordinates", {{-6, -4}, {2, -4}, {2, 4}, {-6, 4}}, cv::Rect(-6, -4, 8, 8),
       {{-6, -4}, {2, -4}, {2, 4}, {-6, 4}}},
  };
  for (const BoxCase& c : cases) {
    CPointArr arr;
    arr.m_points = c.points;
    // Starts with a nonzero box, so the cases expecting an empty one prove that the call
    // overwrites its argument.
    cv::Rect box(1, 2, 3, 4);
    arr.GetBoundingRect(box);
    EXPECT_EQ(box, c.box) << c.name;
    EXPECT_EQ(arr.m_points, c.after) << c.name;
  }
}

TEST(PointArrTest, WindingRuleKeepsSelfOverlapFilled) {
  // A pentagram: the centre is inside under the winding rule (it would be
  // a hole under even-odd).
  const KRPoints star = {{50, 0}, {79, 90}, {2, 35}, {97, 35}, {20, 90}};
  mv::PolygonRegion region(star);
  // Two downward edges lie right of this centre and both upward ones left of it, so the winding is
  // 2: nonzero, yet even.
  EXPECT_TRUE(region.contains({50, 50}));
  EXPECT_FALSE(region.contains({5, 5}));
  // A point on the left edge of a square is inside, on the right edge not.
  mv::PolygonRegion square(KRPoints{{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  // Doubled coordinates put this centre at X = 1, between the left edge at 0 and the right edge at
  // 20, so one crossing counts.
  EXPECT_TRUE(square.contains({0, 5}));
  EXPECT_TRUE(square.contains({9, 9}));
  EXPECT_FALSE(square.contains({10, 5}));
  // Row 10 equals the largest y, which is exclusive, so it is rejected before any edge is looked
  // at.
  EXPECT_FALSE(square.contains({5, 10}));
  // Both vertical edges lie right of this centre, and their opposite directions cancel to 0.
  EXPECT_FALSE(square.contains({-1, 5}));
}

// Compares two separate computations: boundingBox() works from sorted crossings per row,
// contains() from a winding count per pixel.
TEST(PointArrTest, BoundingBoxHoldsExactlyTheContainedPixels) {
  const KRPoints poly = {{3, 1}, {17, 4}, {12, 9}, {20, 15}, {2, 13}, {6, 7}};
  mv::PolygonRegion region(poly);
  const cv::Rect box = region.boundingBox();
  // If contains() accepted nothing, these start values would give a width of -1999, which cannot
  // equal the box.
  int minX = 1000, minY = 1000, maxX = -1000, maxY = -1000;
  // The scanned range must extend beyond the polygon (x 2..20, y 1..15), or pixels wrongly
  // accepted outside it would go unseen.
  for (int y = -2; y < 25; ++y) {
    for (int x = -2; x < 25; ++x) {
      if (!region.contains({x, y})) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  EXPECT_EQ(box, cv::Rect(minX, minY, maxX - minX + 1, maxY - minY + 1));
}

TEST(PointArrTest, DrawMaskCutsHolesOnlyWhenAsked) {
  CPointArr arr;
  arr.m_points = {{1, 1}, {18, 1}, {18, 18}, {1, 18}};
  arr.m_holes.push_back({{6, 6}, {12, 6}, {12, 12}, {6, 12}});
  // The 77 fill shows that DrawMask clears old content, not just paints over it.
  cv::Mat mask(20, 20, CV_8UC1, cv::Scalar(77));

  arr.DrawMask(mask, false);
  EXPECT_EQ(mask.at<uchar>(0, 0), 0);      // outside cleared
  EXPECT_EQ(mask.at<uchar>(3, 3), 255);    // inside
  EXPECT_EQ(mask.at<uchar>(9, 9), 255);    // hole left filled
  EXPECT_EQ(mask.at<uchar>(18, 18), 255);  // the polygon fill includes its border

  // Reuses the painted mask: the hole centre must go from 255 to 0, and the outline must be filled
  // again.
  arr.DrawMask(mask, true);
  EXPECT_EQ(mask.at<uchar>(3, 3), 255);
  EXPECT_EQ(mask.at<uchar>(9, 9), 0);
  EXPECT_EQ(mask.at<uchar>(19, 19), 0);

  cv::Mat none;
  arr.DrawMask(none, true);  // an empty image is left alone
  EXPECT_TRUE(none.empty());
}

TEST(PointArrTest, CopiesAreDeep) {
  CPointArr src;
  src.m_points = {{1, 2}, {3, 4}, {5, 0}};
  src.m_holes = {{{2, 2}, {3, 2}, {3, 3}}};
  CPointArr copy(src);
  // Emptying the source after the copy would expose any storage shared between the two.
  src.Clear();
  EXPECT_TRUE(src.m_points.empty());
  EXPECT_TRUE(src.m_holes.empty());
  ASSERT_EQ(copy.m_points.size(), 3u);
  ASSERT_EQ(copy.m_holes.size(), 1u);
  EXPECT_EQ(copy.m_holes[0][2], cv::Point(3, 3));
}

}  // namespace

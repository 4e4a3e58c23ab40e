#include "engine/split_region.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cmath>
#include <random>

namespace {

cv::Mat blank(int w = 400, int h = 260) { return cv::Mat::zeros(h, w, CV_8UC1); }

void disc(cv::Mat& m, cv::Point c, int r, int value = 255) { cv::circle(m, c, r, cv::Scalar(value), cv::FILLED); }

// Two discs of radius 60 whose centres are `gap` apart along x, so that they
// meet in a neck.
cv::Mat twoDiscs(int distance = 115) {
  cv::Mat m = blank();
  disc(m, {100, 130}, 60);
  disc(m, {100 + distance, 130}, 60);
  return m;
}

cv::Mat pieceMask(const CPointArr& piece, cv::Size size) {
  cv::Mat m(size, CV_8UC1);
  piece.DrawMask(m, true);
  return m;
}

cv::Point2d centroid(const cv::Mat& m) {
  const cv::Moments mo = cv::moments(m, true);
  return {mo.m10 / mo.m00, mo.m01 / mo.m00};
}

std::vector<CPointArr> split(const cv::Mat& mask, const CSplitRegionParam& param = CSplitRegionParam()) {
  CSplitRegion s;
  s.SetImage(mask);
  s.m_param = param;
  s.Split();
  return s.m_pieces;
}

TEST(SplitRegion, TwoDiscsJoinedByANeckAreCutBetweenTheConcaveCorners) {
  const cv::Mat mask = twoDiscs();
  CSplitRegion s;
  s.SetImage(mask);
  s.RunFindBoundaryLine();
  ASSERT_EQ(s.m_data.size(), 1u);
  const CSrData& set = *s.m_data[0];
  ASSERT_EQ(set.m_lines.size(), 1u);
  // The cut joins the two corners of the neck (x about 157, y about 130 -/+ 17).
  const CSrBoundaryLine& line = set.m_lines[0];
  for (const CSrVertex* v : {line.m_pV1, line.m_pV2}) {
    EXPECT_NEAR(v->m_pt.x, 157, 6);
    EXPECT_NEAR(std::abs(v->m_pt.y - 130), 17, 6);
    EXPECT_EQ(v->m_nCandidate, 1);
    EXPECT_LT(v->m_dSin, 0.0);
  }
  EXPECT_NE((line.m_pV1->m_pt.y < 130), (line.m_pV2->m_pt.y < 130));
  EXPECT_LT(line.m_dCos1, -0.9);
  EXPECT_LT(line.m_dCos2, -0.9);
  EXPECT_GT(line.m_dRegionRate, 0.9);

  s.Split();
  ASSERT_EQ(s.m_pieces.size(), 2u);
  std::vector<double> xs;
  for (const CPointArr& piece : s.m_pieces) {
    const cv::Mat m = pieceMask(piece, mask.size());
    const cv::Point2d c = centroid(m);
    EXPECT_NEAR(c.y, 130, 2);
    xs.push_back(c.x);
    const double area = cv::countNonZero(m);
    EXPECT_NEAR(area, CV_PI * 60 * 60, 0.08 * CV_PI * 60 * 60);
  }
  std::sort(xs.begin(), xs.end());
  EXPECT_NEAR(xs[0], 97, 5);
  EXPECT_NEAR(xs[1], 218, 5);
}

TEST(SplitRegion, ConvexBlobIsOnePieceWithTheContourPoints) {
  cv::Mat mask = blank();
  cv::ellipse(mask, {200, 130}, {110, 70}, 20, 0, 360, cv::Scalar(255), cv::FILLED);
  const auto pieces = split(mask);
  ASSERT_EQ(pieces.size(), 1u);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_CCOMP, cv::CHAIN_APPROX_TC89_L1);
  ASSERT_EQ(contours.size(), 1u);
  EXPECT_EQ(pieces[0].m_points, contours[0]);
  EXPECT_TRUE(pieces[0].m_holes.empty());
}

TEST(SplitRegion, WithoutTheSplitBitOnlySeparateBlobsArePieces) {
  cv::Mat mask = twoDiscs();
  disc(mask, {340, 60}, 45);
  CSplitRegionParam param;
  param.SPLIT_REGION_MODE = 0;
  CSplitRegion s;
  s.SetImage(mask);
  s.m_param = param;
  s.RunFindBoundaryLine();
  const CSrData& set = *s.m_data[0];
  EXPECT_TRUE(set.m_lines.empty());
  for (const CSrRegion* r : set.m_regions) {
    CSrVertexList c;
    r->GetConcaveVertices(c);
    EXPECT_TRUE(c.empty());
  }
  s.Split();
  EXPECT_EQ(s.m_pieces.size(), 2u);
  param.SPLIT_REGION_MODE = 1;
  EXPECT_EQ(split(mask, param).size(), 3u);
}

TEST(SplitRegion, ContoursBelowTheThresholdsGiveNoPiece) {
  cv::Mat mask = blank();
  disc(mask, {100, 100}, 30);  // about 2800 pixels, below 5000
  CSplitRegion s;
  s.SetImage(mask);
  s.Split();
  EXPECT_TRUE(s.m_pieces.empty());
  ASSERT_EQ(s.m_data.size(), 1u);  // one new, empty set is left
  EXPECT_TRUE(s.m_data[0]->m_regions.empty());
  EXPECT_TRUE(s.m_data[0]->m_imgMask.empty());
  EXPECT_TRUE(split(blank()).empty());
}

TEST(SplitRegion, SetsOfPiecesThatGiveNoPieceAreRemoved) {
  // The neck's cut gives two halves of more than MIN_CONTOUR_AREA pixels
  // whose contours enclose no more than that: each half's set finds no
  // contour in the next round and goes, like the set that was cut.
  const cv::Mat mask = twoDiscs();
  const std::vector<CPointArr> halves = split(mask);
  ASSERT_EQ(halves.size(), 2u);
  int pixels = INT_MAX, enclosed = 0;
  for (const CPointArr& half : halves) {
    const cv::Mat drawn = pieceMask(half, mask.size());
    pixels = std::min(pixels, cv::countNonZero(drawn));
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(drawn, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_TC89_L1);
    for (const auto& c : contours) enclosed = std::max(enclosed, static_cast<int>(std::fabs(cv::contourArea(c))));
  }
  ASSERT_LT(enclosed, pixels);
  CSplitRegion s;
  s.SetImage(mask);
  s.m_param.MIN_CONTOUR_AREA = (enclosed + pixels) / 2;
  s.Split();
  EXPECT_TRUE(s.m_pieces.empty());
  ASSERT_EQ(s.m_data.size(), 1u);
  EXPECT_TRUE(s.m_data[0]->m_imgMask.empty());
}

TEST(SplitRegion, MaxRegionCountStopsCuttingInASetButEveryBlobSplitsInItsOwn) {
  cv::Mat mask = blank(600, 300);
  disc(mask, {80, 80}, 60);
  disc(mask, {195, 80}, 60);  // touches the first
  disc(mask, {420, 80}, 50);
  disc(mask, {420, 220}, 50);
  CSplitRegionParam param;
  param.MAX_REGION_COUNT = 3;
  CSplitRegion s;
  s.SetImage(mask);
  s.m_param = param;
  s.RunFindBoundaryLine();
  CSrData& set = *s.m_data[0];
  ASSERT_EQ(set.m_regions.size(), 3u);
  ASSERT_FALSE(set.m_lines.empty());
  s.SplitRegion(set);
  EXPECT_EQ(set.m_pieces.size(), 3u);  // no cut made in the first pass
  s.Split();
  EXPECT_EQ(s.m_pieces.size(), 4u);

  // A chain of three discs with MAX_REGION_COUNT 2: one cut per pass.
  cv::Mat chain = blank(500, 200);
  for (int i = 0; i < 3; ++i) disc(chain, {80 + 115 * i, 100}, 60);
  param.MAX_REGION_COUNT = 2;
  s.SetImage(chain);
  s.m_param = param;
  s.RunFindBoundaryLine();
  CSrData& first = *s.m_data[0];
  ASSERT_EQ(first.m_lines.size(), 2u);
  s.SplitRegion(first);
  EXPECT_EQ(first.m_pieces.size(), 2u);
  s.Split();
  EXPECT_EQ(s.m_pieces.size(), 3u);
  param.MAX_REGION_COUNT = 0;  // no limit
  s.m_param = param;
  s.RunFindBoundaryLine();
  s.SplitRegion(*s.m_data[0]);
  EXPECT_EQ(s.m_data[0]->m_pieces.size(), 3u);
}

TEST(SplitRegion, SelectedLinesNeverShareAVertexNorCrossAndCutsThroughAHole) {
  // Four discs in a square leave a hole in the middle: each neck has one
  // concave corner on the outline and one on the hole, and the lines from
  // the outline into the hole meet there.
  cv::Mat mask = blank(400, 400);
  for (cv::Point c : {cv::Point(140, 140), cv::Point(255, 140), cv::Point(140, 255), cv::Point(255, 255)}) {
    disc(mask, c, 60);
  }
  CSplitRegion s;
  s.SetImage(mask);
  s.RunFindBoundaryLine();
  CSrData& set = *s.m_data[0];
  ASSERT_EQ(set.m_regions.size(), 1u);
  ASSERT_EQ(set.m_regions[0]->m_children.size(), 1u);
  const auto lines = set.m_lines;
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].m_pV1->m_nHole, lines[i].m_pV2->m_nHole);
    for (size_t j = i + 1; j < lines.size(); ++j) {
      const auto& p = lines[i];
      const auto& q = lines[j];
      EXPECT_NE(p.m_pV1, q.m_pV1);
      EXPECT_NE(p.m_pV1, q.m_pV2);
      EXPECT_NE(p.m_pV2, q.m_pV1);
      EXPECT_NE(p.m_pV2, q.m_pV2);
      EXPECT_FALSE(IsCrossLine(p.m_pV1->m_pt, p.m_pV2->m_pt, q.m_pV1->m_pt, q.m_pV2->m_pt));
    }
  }
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i - 1].m_dScore, lines[i].m_dScore);

  // One cut into the hole alone changes nothing; a second one from the same
  // hole back to the outline cuts the region in two.
  set.m_lines.resize(1);
  s.SplitRegion(set);
  EXPECT_EQ(set.m_pieces.size(), 1u);
  EXPECT_EQ(set.m_pieces[0].m_holes.size(), 1u);
  s.RunFindBoundaryLine();
  s.m_data[0]->m_lines.resize(2);
  s.SplitRegion(*s.m_data[0]);
  ASSERT_EQ(s.m_data[0]->m_pieces.size(), 2u);
  for (const CPointArr& p : s.m_data[0]->m_pieces) EXPECT_TRUE(p.m_holes.empty());

  const auto pieces = split(mask);
  ASSERT_EQ(pieces.size(), 4u);
  for (const CPointArr& p : pieces) {
    EXPECT_TRUE(p.m_holes.empty());
    EXPECT_NEAR(cv::countNonZero(pieceMask(p, mask.size())), CV_PI * 3600, 0.1 * CV_PI * 3600);
  }
}

TEST(SplitRegion, OfTwoCrossingLinesOnlyTheBetterIsSelected) {
  // Four discs around a filled middle: one notch per side. Only the lines
  // straight across (notch to opposite notch) pass a strict angle test, and
  // those two cross in the middle.
  cv::Mat mask = blank(400, 400);
  for (cv::Point c : {cv::Point(140, 140), cv::Point(255, 140), cv::Point(140, 255), cv::Point(255, 255)}) {
    disc(mask, c, 60);
  }
  disc(mask, {197, 197}, 30);
  CSplitRegion s;
  s.SetImage(mask);
  s.m_param.MAX_COS_LINE = -0.9;
  s.RunFindBoundaryLine();
  const auto& lines = s.m_data[0]->m_lines;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GT(lines[0].m_dLength, 110.0);
  // Without the strict test the shorter lines between neighbouring notches
  // win, two of them parallel.
  s.m_param.MAX_COS_LINE = -0.5;
  s.RunFindBoundaryLine();
  ASSERT_EQ(s.m_data[0]->m_lines.size(), 2u);
  for (const auto& l : s.m_data[0]->m_lines) EXPECT_LT(l.m_dLength, 110.0);
}

TEST(SplitRegion, ALineOneContourPointBesideABetterOneIsPruned) {
  // The neck's two corners c0, c1 and, as further candidates, the contour
  // points beside them on the same side of the neck. Bisectors point straight
  // away from the intended partner, and a strict angle test admits only the
  // cut c0-c1 and the side cut beside it: the side cut crosses nothing and
  // shares no vertex, so it is selected, and then dropped as a near copy.
  CSplitRegion s;
  s.SetImage(twoDiscs());
  s.m_param.FIND_CONTOUR_TYPE = 0;  // every boundary point
  s.m_param.MAX_COS_LINE = -0.99999;
  s.RunFindConcaveVertex();
  CSrData& set = *s.m_data[0];
  CSrVertexList corners;
  set.m_regions[0]->GetConcaveVertices(corners);
  ASSERT_EQ(corners.size(), 2u);
  CSrVertex* c0 = corners[0];
  CSrVertex* c1 = corners[1];
  CSrVertex* c0n = c0->m_pNext;
  CSrVertex* c1p = c1->m_pPrev;
  auto aim = [](CSrVertex* v, const CSrVertex* partner) {
    v->m_nCandidate = 1;
    v->m_vBisector = cv::Point2d(v->m_pt - partner->m_pt);
    v->m_dDepth = 20.0;
  };
  aim(c0, c1);
  aim(c1, c0);
  aim(c0n, c1p);
  aim(c1p, c0n);
  ASSERT_FALSE(IsCrossLine(c0->m_pt, c1->m_pt, c0n->m_pt, c1p->m_pt));
  s.FindBoundaryLine(set);
  ASSERT_EQ(set.m_lines.size(), 1u);
  const CSrBoundaryLine& kept = set.m_lines[0];
  const double main = cv::norm(c0->m_pt - c1->m_pt), side = cv::norm(c0n->m_pt - c1p->m_pt);
  // The shorter of the two scores better and stays.
  EXPECT_NEAR(kept.m_dLength, std::min(main, side), 1e-9);
  // With the side candidates alone, their cut is kept.
  c0->m_nCandidate = 0;
  c1->m_nCandidate = 0;
  s.FindBoundaryLine(set);
  ASSERT_EQ(set.m_lines.size(), 1u);
  EXPECT_NEAR(set.m_lines[0].m_dLength, side, 1e-9);
}

TEST(SplitRegion, ANearCopyIsDroppedBeforeTheNextRegionsCutsAreChosen) {
  // Region 0 has a cut c0-c1 and, one contour point beside it, a slightly
  // longer near copy c0n-c1p; region 1 a cut d0-d1 that touches the near copy
  // but not the cut. The near copy goes before region 1 is looked at, so it
  // cannot keep region 1 from being cut.
  const cv::Mat all(200, 200, CV_8UC1, cv::Scalar(255));
  CSplitRegion s;
  s.SetImage(all);
  s.m_param.MAX_COS_LINE = -0.99999;
  CSrData set;
  set.m_imgMask = all;
  set.m_nWidth = all.cols;
  const std::vector<cv::Point> ring0 = {{50, 50}, {51, 50}, {30, 150}, {51, 101}, {50, 100}, {10, 75}};
  const std::vector<cv::Point> ring1 = {{51, 75}, {90, 20}, {120, 75}, {90, 180}};
  for (const auto* points : {&ring0, &ring1}) {
    auto* region = new CSrRegion;
    set.m_regions.push_back(region);
    CreateVertexRing(*points, *region, set.m_mapPixel, set.m_nWidth);
  }
  auto vertexAt = [&set](cv::Point p) { return set.FindVertex(p); };
  auto aim = [](CSrVertex* v, const CSrVertex* partner) {
    v->m_nCandidate = 1;
    v->m_vBisector = cv::Point2d(v->m_pt - partner->m_pt);
    v->m_dDepth = 20.0;
  };
  CSrVertex *c0 = vertexAt({50, 50}), *c0n = vertexAt({51, 50}), *c1p = vertexAt({51, 101}), *c1 = vertexAt({50, 100});
  CSrVertex *d0 = vertexAt({51, 75}), *d1 = vertexAt({120, 75});
  ASSERT_TRUE(c0 && c0n && c1p && c1 && d0 && d1);
  ASSERT_EQ(c0->m_pNext, c0n);
  ASSERT_EQ(c1->m_pPrev, c1p);
  aim(c0, c1);
  aim(c1, c0);
  aim(c0n, c1p);
  aim(c1p, c0n);
  aim(d0, d1);
  aim(d1, d0);
  ASSERT_TRUE(IsCrossLine(d0->m_pt, d1->m_pt, c0n->m_pt, c1p->m_pt));
  ASSERT_FALSE(IsCrossLine(d0->m_pt, d1->m_pt, c0->m_pt, c1->m_pt));

  s.FindBoundaryLine(set);
  ASSERT_EQ(set.m_lines.size(), 2u);
  EXPECT_EQ(set.m_lines[0].m_pV1, c0);
  EXPECT_EQ(set.m_lines[0].m_pV2, c1);
  EXPECT_EQ(set.m_lines[1].m_nRegionIndex, 1);
  EXPECT_EQ(set.m_lines[1].m_pV1, d0);
  EXPECT_EQ(set.m_lines[1].m_pV2, d1);
}

TEST(SplitRegion, IsCrossLineTable) {
  struct Case {
    cv::Point a, b, e, f;
    bool cross;
  };
  const Case cases[] = {
      {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true},    // an X
      {{0, 0}, {10, 0}, {0, 5}, {10, 5}, false},     // parallel
      {{0, 0}, {10, 0}, {5, 0}, {5, 10}, true},      // touching in the middle of a-b
      {{0, 0}, {10, 0}, {5, 1}, {5, 10}, false},     // stops short
      {{0, 0}, {10, 10}, {10, 10}, {20, 0}, false},  // shared end point
      {{0, 0}, {10, 10}, {0, 0}, {0, 10}, false},    // shared first point
      {{0, 0}, {10, 0}, {20, 5}, {20, -5}, false},   // beyond b
      {{0, 0}, {10, 0}, {2, 0}, {8, 0}, true},       // collinear overlap
      {{-100000, 0}, {100000, 0}, {0, -100000}, {0, 100000}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCrossLine(c.a, c.b, c.e, c.f), c.cross) << c.a << c.b << c.e << c.f;
    EXPECT_EQ(IsCrossLine(c.e, c.f, c.a, c.b), c.cross) << c.a << c.b << c.e << c.f;
  }
}

TEST(SplitRegion, ShortLinesSkipTheAngleAndRateTests) {
  // Strict tests that no long line can pass; a neck of at most MIN_LENGTH
  // pixels is still cut.
  CSplitRegionParam strict;
  strict.MAX_COS_LINE = -1.0;
  strict.MIN_REGION_RATE = 1.0;
  EXPECT_EQ(split(twoDiscs(), strict).size(), 1u);
  // Discs that barely touch: a neck of a few pixels, whose corners are
  // neither opposite each other nor inside a full disc.
  const cv::Mat narrow = twoDiscs(121);
  CSplitRegion s;
  s.SetImage(narrow);
  s.m_param = strict;
  s.RunFindBoundaryLine();
  ASSERT_EQ(s.m_data[0]->m_lines.size(), 1u);
  const CSrBoundaryLine& line = s.m_data[0]->m_lines[0];
  EXPECT_LE(line.m_dLength, strict.MIN_LENGTH);
  EXPECT_GT(line.m_dCos1 + line.m_dCos2, -1.5);
  EXPECT_LT(line.m_dRegionRate, 1.0);
  EXPECT_EQ(split(narrow, strict).size(), 2u);
  strict.MIN_LENGTH = 2.0;
  EXPECT_EQ(split(narrow, strict).size(), 1u);
  strict.MIN_LENGTH = 5.0;
  strict.MIN_SCORE = 0.0;  // the score -ln(length) ... stays below 0
  EXPECT_EQ(split(narrow, strict).size(), 1u);
}

TEST(SplitRegion, RingKeepsItsHoleAndATouchingDiscIsCutOff) {
  cv::Mat mask = blank(500, 300);
  disc(mask, {150, 150}, 100);
  disc(mask, {150, 150}, 35, 0);
  const auto alone = split(mask);
  ASSERT_EQ(alone.size(), 1u);
  ASSERT_EQ(alone[0].m_holes.size(), 1u);
  EXPECT_NEAR(cv::contourArea(alone[0].m_holes[0]), CV_PI * 35 * 35, 0.1 * CV_PI * 35 * 35);

  disc(mask, {300, 150}, 60);  // touches the ring on its right
  const auto pieces = split(mask);
  ASSERT_EQ(pieces.size(), 2u);
  int withHole = 0;
  for (const CPointArr& p : pieces) {
    const cv::Mat m = pieceMask(p, mask.size());
    if (!p.m_holes.empty()) {
      ++withHole;
      EXPECT_EQ(m.at<uchar>(150, 150), 0);  // the hole is cut out
      EXPECT_EQ(m.at<uchar>(150, 80), 255);
      EXPECT_NEAR(centroid(m).x, 150, 6);
    } else {
      EXPECT_NEAR(centroid(m).x, 305, 6);
    }
  }
  EXPECT_EQ(withHole, 1);
}

TEST(SplitRegion, HoleMovesToTheCutOffPieceWhenOutsideTheRest) {
  // The ring is the smaller part: whichever side of the cut becomes the new
  // region, the hole ends in the piece around it.
  cv::Mat mask = blank(500, 300);
  disc(mask, {330, 150}, 100);
  disc(mask, {160, 150}, 75);
  disc(mask, {160, 150}, 30, 0);
  const auto pieces = split(mask);
  ASSERT_EQ(pieces.size(), 2u);
  for (const CPointArr& p : pieces) {
    const cv::Mat m = pieceMask(p, mask.size());
    const bool ring = centroid(m).x < 250;
    EXPECT_EQ(p.m_holes.size(), ring ? 1u : 0u);
  }
}

TEST(SplitRegion, SingleStepsLeaveOneWorkingSet) {
  CSplitRegion s;
  s.SetImage(twoDiscs());
  s.RunFindBoundaryLine();
  s.RunFindBoundaryLine();
  ASSERT_EQ(s.m_data.size(), 1u);
  EXPECT_EQ(s.m_data[0]->m_lines.size(), 1u);
  EXPECT_TRUE(s.m_data[0]->m_pieces.empty());
  s.RunFindContours();
  ASSERT_EQ(s.m_data.size(), 1u);
  ASSERT_EQ(s.m_data[0]->m_regions.size(), 1u);
  CPointArr poly, concave;
  s.m_data[0]->m_regions[0]->GetPolygonPoints(poly);
  s.m_data[0]->m_regions[0]->GetConcavePoints(concave);
  EXPECT_GE(poly.m_points.size(), 4u);
  EXPECT_TRUE(concave.m_points.empty());  // no candidates before that step
  s.RunFindConcaveVertex();
  s.m_data[0]->m_regions[0]->GetConcavePoints(concave);
  EXPECT_EQ(concave.m_points.size(), 2u);
  EXPECT_TRUE(s.m_data[0]->m_lines.empty());
}

TEST(SplitRegion, RingInvariantsHoldAfterCuts) {
  cv::Mat mask = blank(600, 300);
  for (int i = 0; i < 4; ++i) disc(mask, {80 + 115 * i, 150}, 60);
  CSplitRegionParam param;
  param.MAX_REGION_COUNT = 0;
  CSplitRegion s;
  s.SetImage(mask);
  s.m_param = param;
  s.RunFindBoundaryLine();
  CSrData& set = *s.m_data[0];
  s.SplitRegion(set);
  ASSERT_EQ(set.m_regions.size(), 4u);
  for (const CSrRegion* r : set.m_regions) {
    const CSrVertex* v = r->m_pFirst;
    size_t n = 0;
    do {
      EXPECT_EQ(v->m_pRegion, r);
      EXPECT_EQ(v->m_pNext->m_pPrev, v);
      v = v->m_pNext;
      ASSERT_LT(++n, 100000u);
    } while (v != r->m_pFirst);
  }
}

TEST(SplitRegion, CornerWithAZeroArmIsNeverACandidate) {
  std::vector<cv::Point> contour;
  for (int i = 0; i < 40; ++i) contour.emplace_back(10 + i, 10);
  for (int i = 0; i < 40; ++i) contour.emplace_back(50, 10 + i);
  for (int i = 0; i < 40; ++i) contour.emplace_back(50 - i, 50);
  for (int i = 0; i < 40; ++i) contour.emplace_back(10, 50 - i);
  auto data = std::make_unique<CSrData>();
  data->m_nWidth = 100;
  auto* region = new CSrRegion;
  data->m_regions.push_back(region);
  CreateVertexRing(contour, *region, data->m_mapPixel, data->m_nWidth);
  // The polygon names one corner twice: its arm towards itself has no length.
  const std::vector<cv::Point> polygon{{10, 10}, {50, 10}, {50, 10}, {50, 50}, {10, 50}};
  CalcVertexFeature(polygon, data->m_mapPixel, data->m_nWidth, 10.0, 1);
  const CSrVertex* corner = data->FindVertex({50, 10});
  ASSERT_NE(corner, nullptr);
  EXPECT_TRUE(std::isnan(corner->m_dSin));
  CSplitRegion s;
  s.m_param.MIN_COS_VERTEX = -1.0;
  s.m_param.MIN_HEIGHT = 0.0;
  s.FindConcaveVertex(*data);
  EXPECT_EQ(corner->m_nCandidate, 0);
  EXPECT_EQ(corner->m_nPolygon, 1);
}

TEST(SplitRegion, RegionRateInsideTheBoundingBoxMatchesTheFullCanvas) {
  std::mt19937 rng(7);
  cv::Mat mask = blank(300, 200);
  disc(mask, {120, 90}, 70);
  cv::rectangle(mask, cv::Rect(0, 150, 300, 50), cv::Scalar(255), cv::FILLED);
  auto reference = [&](cv::Point p, cv::Point q) {
    const int r = static_cast<int>(std::hypot(p.x - q.x, p.y - q.y) * 0.5 + 0.5);
    if (r <= 0) return 0.0;
    cv::Mat d = cv::Mat::zeros(mask.size(), CV_8UC1);
    cv::circle(d, {(p.x + q.x) / 2, (p.y + q.y) / 2}, r, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    const int n = cv::countNonZero(d);
    cv::Mat both;
    cv::bitwise_and(d, mask, both);
    return n == 0 ? 0.0 : static_cast<double>(cv::countNonZero(both)) / n;
  };
  std::uniform_int_distribution<int> x(-10, 310), y(-10, 210);
  for (int i = 0; i < 300; ++i) {
    const cv::Point p(x(rng), y(rng)), q(x(rng), y(rng));
    EXPECT_DOUBLE_EQ(CalcRegionRate(mask, p, q), reference(p, q)) << p << q;
    // The same mask held as its part (40, 30, 200, 160) placed at its origin.
    cv::Mat part = mask(cv::Rect(40, 30, 200, 160)).clone();
    cv::Mat outside = mask.clone();
    outside(cv::Rect(40, 30, 200, 160)).setTo(0);
    if (cv::countNonZero(outside) == 0) {
      EXPECT_DOUBLE_EQ(CalcRegionRate(part, {40, 30}, mask.size(), p, q), reference(p, q));
    }
  }
  EXPECT_EQ(CalcRegionRate(mask, {10, 10}, {10, 10}), 0.0);
  // A local mask gives the rate of the full mask it stands for.
  cv::Mat only = blank(300, 200);
  disc(only, {150, 100}, 40);
  const cv::Mat part = only(cv::Rect(100, 50, 101, 101)).clone();
  for (int i = 0; i < 100; ++i) {
    const cv::Point p(x(rng), y(rng)), q(x(rng), y(rng));
    cv::Mat d = cv::Mat::zeros(only.size(), CV_8UC1);
    const int r = static_cast<int>(std::hypot(p.x - q.x, p.y - q.y) * 0.5 + 0.5);
    if (r <= 0) continue;
    cv::circle(d, {(p.x + q.x) / 2, (p.y + q.y) / 2}, r, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    const int n = cv::countNonZero(d);
    cv::Mat both;
    cv::bitwise_and(d, only, both);
    const double expected = n == 0 ? 0.0 : static_cast<double>(cv::countNonZero(both)) / n;
    EXPECT_DOUBLE_EQ(CalcRegionRate(part, {100, 50}, only.size(), p, q), expected);
  }
}

TEST(SplitRegion, ThinContourKeepsFarAndConcavePoints) {
  // A square traced clockwise on screen with a notch.
  std::vector<cv::Point> c{{0, 0}, {3, 0}, {6, 0}, {20, 0}, {20, 20}, {0, 20}};
  std::vector<cv::Point> thinned;
  ThinContour(c, 10.0, thinned);
  ASSERT_FALSE(thinned.empty());
  EXPECT_EQ(thinned.front(), cv::Point(0, 0));
  EXPECT_EQ(std::count(thinned.begin(), thinned.end(), cv::Point(20, 0)), 1);
  // (3,0) and (6,0) lie on a straight run closer than 10: dropped.
  EXPECT_EQ(std::count(thinned.begin(), thinned.end(), cv::Point(3, 0)), 0);
  EXPECT_EQ(std::count(thinned.begin(), thinned.end(), cv::Point(6, 0)), 0);
  ThinContour(c, 0.0, thinned);
  EXPECT_EQ(thinned, c);
}

// Random blobs with holes under random parameters: the ring surgery keeps
// every ring closed, owned and linked both ways, and the split ends.
TEST(SplitRegion, RandomMasksKeepEveryRingWhole) {
  std::mt19937 rng(42);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int it = 0; it < 150; ++it) {
    SCOPED_TRACE(it);
    cv::Mat mask = blank(400, 300);
    for (int i = pick(2, 9); i > 0; --i) {
      cv::ellipse(mask, {pick(0, 399), pick(0, 299)}, {pick(20, 90), pick(20, 90)}, pick(0, 179), 0, 360,
                  cv::Scalar(255), cv::FILLED);
    }
    for (int i = pick(0, 5); i > 0; --i) disc(mask, {pick(0, 399), pick(0, 299)}, pick(8, 38), 0);
    CSplitRegion s;
    s.SetImage(mask);
    s.m_param.MIN_CONTOUR_AREA = pick(300, 3300);
    s.m_param.MIN_HOLE_AREA = pick(50, 550);
    s.m_param.MAX_REGION_COUNT = pick(0, 4);
    s.m_param.POLY_PERCENT = pick(2, 21);
    s.m_param.MIN_CONTOUR_COUNT = pick(0, 11);
    s.m_param.FIND_CONTOUR_TYPE = pick(0, 2);
    s.m_param.MIN_COS_VERTEX = pick(-100, 0) / 100.0;
    s.Split();
    EXPECT_LE(s.m_pieces.size(), 40u);
    s.RunFindBoundaryLine();
    CSrData& set = *s.m_data[0];
    s.SplitRegion(set);
    for (const CSrRegion* r : set.m_regions) {
      std::vector<const CSrRegion*> rings{r};
      for (const CSrRegion* h : r->m_children) {
        EXPECT_EQ(h->m_pParent, r);
        rings.push_back(h);
      }
      for (const CSrRegion* ring : rings) {
        const CSrVertex* v = ring->m_pFirst;
        ASSERT_NE(v, nullptr);
        size_t n = 0;
        do {
          ASSERT_EQ(v->m_pRegion, ring);
          ASSERT_EQ(v->m_pNext->m_pPrev, v);
          v = v->m_pNext;
          ASSERT_LT(++n, 1000000u);
        } while (v != ring->m_pFirst);
      }
    }
  }
}

}  // namespace

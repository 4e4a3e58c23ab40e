/*
 * Renders synthetic trays of breads and checks that the picture agrees with the ground truth
 * delivered with it. The tray tests fill a SynthTrayOptions, render, and compare parts of the
 * result with each other: labels number the breads from 1 in the order of the breads vector,
 * foreground marks the labelled pixels, and each bread carries its own mask and box. CheckTray
 * holds the geometric rules and runs over several sizes and seeds, while Describe turns one bread
 * into numbers for the classifier test at the end. The tests share no state; what they see depends
 * on the seed and options they set.
 */
#include "testsupport/synthetic_tray.h"

#include "testsupport/synth_random.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <map>

namespace mv {
namespace {

// Leaves the other options at their defaults, so that a test states just what it changes.
SynthTrayOptions Options(uint64_t seed) {
  SynthTrayOptions o;
  o.seed = seed;
  return o;
}

// Size and type are compared first because cv::norm throws on arrays that differ in either.
// NORM_INF is the largest absolute difference, so 0 means that the arrays are equal element by
// element.
bool Same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(SynthRandom, SequenceIsFixedForASeed) {
  // mt19937_64's 10000th output for the default seed is fixed by the standard;
  // the distributions built on it are ours, so their output is pinned here.
  std::mt19937_64 reference;
  // Skipping 9999 outputs makes the next call deliver the 10000th.
  reference.discard(9999);
  EXPECT_EQ(reference(), 9981545732273789042ull);
  SynthRandom a(42), b(42);
  // ASSERT ends the test at the first divergence instead of reporting up to 1000 failures.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.next(), b.next());
  SynthRandom r(7);
  for (int i = 0; i < 10000; ++i) {
    const double u = r.uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    // The range is inclusive at both ends: -3 and 3 may both come up, while uniform() above must
    // stay below 1.
    const int k = r.uniformInt(-3, 3);
    ASSERT_GE(k, -3);
    ASSERT_LE(k, 3);
    ASSERT_TRUE(std::isfinite(r.normal()));
  }
  // Either argument alone has to change the result. The classifier test relies on this to give
  // each kind its own trays from one range of seeds.
  EXPECT_NE(MixSeed(1, 0), MixSeed(1, 1));
  EXPECT_NE(MixSeed(1, 0), MixSeed(2, 0));
}

TEST(SyntheticTray, SameSeedSameTrayOtherSeedOtherTray) {
  const SynthTray a = RenderSyntheticTray(Options(11));
  const SynthTray b = RenderSyntheticTray(Options(11));
  const SynthTray c = RenderSyntheticTray(Options(12));
  ASSERT_EQ(a.image.type(), CV_8UC3);
  EXPECT_TRUE(Same(a.image, b.image));
  EXPECT_TRUE(Same(a.labels, b.labels));
  // Must hold before the loop, which indexes b.breads by the size of a.breads.
  ASSERT_EQ(a.breads.size(), b.breads.size());
  for (size_t i = 0; i < a.breads.size(); ++i) EXPECT_EQ(a.breads[i].itemCode, b.breads[i].itemCode);
  EXPECT_FALSE(Same(a.image, c.image));
  EXPECT_FALSE(Same(a.labels, c.labels));
}

// Checks every invariant of the ground truth on one tray.
void CheckTray(const SynthTray& t, const SynthTrayOptions& o, double scale) {
  // A failed ASSERT returns from this function only, so the caller's loop still goes on to its
  // next tray. The size comes first because the regions cut out below assume it.
  ASSERT_EQ(t.image.size(), cv::Size(o.width, o.height));
  ASSERT_EQ(t.labels.type(), CV_32S);
  ASSERT_EQ(t.foreground.type(), CV_8U);
  // An OpenCV comparison yields 0 and 255, so foreground has to mark breads with 255, not with 1.
  EXPECT_TRUE(Same(t.foreground, t.labels > 0));
  double maxLabel = 0;
  cv::minMaxLoc(t.labels, nullptr, &maxLabel);
  // The highest label equals the number of breads; an empty tray gives 0 on both sides.
  EXPECT_EQ(static_cast<int>(maxLabel), static_cast<int>(t.breads.size()));

  // The tray shrunk by the gap on each side: with a gap of 6, x and y grow by 6 and width and
  // height lose 12.
  const int gap = SynthBreadGap(scale);
  const cv::Rect inner(t.trayRect.x + gap, t.trayRect.y + gap, t.trayRect.width - 2 * gap,
                       t.trayRect.height - 2 * gap);
  int rings = 0;
  for (size_t i = 0; i < t.breads.size(); ++i) {
    SCOPED_TRACE("bread " + std::to_string(i));
    const SynthBread& b = t.breads[i];
    ASSERT_EQ(b.mask.size(), b.bbox.size());
    ASSERT_EQ(b.mask.type(), CV_8U);
    // Puts the bread's mask, which covers just its box, back into picture coordinates.
    const cv::Mat full = SynthBreadFullMask(b, t.image.size());
    // Bread i carries label i + 1, since 0 stands for the bare tray. Equality in both directions
    // also rules out overlaps.
    EXPECT_TRUE(Same(full, t.labels == static_cast<int>(i + 1)));
    EXPECT_EQ(b.area, cv::countNonZero(b.mask));
    // The box must be tight: one spare row or column makes it differ from the bounding rectangle
    // of the mask.
    EXPECT_EQ(b.bbox, cv::boundingRect(full));
    // The intersection equals the box only when the box lies wholly inside the inner rectangle.
    EXPECT_EQ((b.bbox & inner), b.bbox) << "bread leaves the tray";
    const SynthKind* kind = FindSynthKind(b.itemCode);
    // ASSERT, because kind is dereferenced on the next line.
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(b.ring, kind->shape == SynthShape::Ring);
    rings += b.ring;

    // One piece; a ring has exactly one hole and the tray shows through it.
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    // RETR_CCOMP sorts contours into two levels: outer borders, whose parent index hierarchy[h][3]
    // is negative, and the holes inside them. The clone protects b.mask from OpenCV versions whose
    // findContours writes into its input.
    cv::findContours(b.mask.clone(), contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
    int outer = 0, holes = 0, outerIndex = 0;
    for (size_t h = 0; h < hierarchy.size(); ++h) {
      if (hierarchy[h][3] < 0) ++outer, outerIndex = static_cast<int>(h);
      else ++holes;
    }
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(holes, b.ring ? 1 : 0);
    if (b.ring) {
      // Filling the outer contour covers the hole too, so taking the bread's mask away leaves just
      // the hole's pixels.
      cv::Mat filled = cv::Mat::zeros(b.mask.size(), CV_8U);
      cv::drawContours(filled, contours, outerIndex, cv::Scalar(255), cv::FILLED);
      const cv::Mat hole = filled & ~b.mask;
      // For a ring of 10000 pixels the hole must have more than 500, so a pinhole does not count.
      EXPECT_GT(cv::countNonZero(hole), 0.05 * b.area);
      // No other bread may lie in the hole either.
      EXPECT_EQ(cv::countNonZero(hole & t.foreground(b.bbox)), 0);
    }

    // Distance to every other bread: at least the gap, except the partner,
    // which it touches.
    // (Looked at around the bread only: nothing farther matters.)
    const cv::Rect near = cv::Rect(b.bbox.x - gap - 2, b.bbox.y - gap - 2, b.bbox.width + 2 * gap + 4,
                                   b.bbox.height + 2 * gap + 4) & cv::Rect(cv::Point(), t.image.size());
    // Without a partner this is an empty mask, so the subtraction below needs no special case.
    const cv::Mat partner =
        b.touching >= 0 ? SynthBreadFullMask(t.breads[b.touching], t.image.size()) : cv::Mat::zeros(t.image.size(), CV_8U);
    const cv::Mat others = t.foreground(near) & ~full(near) & ~partner(near);
    cv::Mat dist;
    // distanceTransform measures to the nearest zero pixel. Inverting the mask makes the bread the
    // zero area, so each pixel around it holds its distance to the bread.
    cv::distanceTransform(~full(near), dist, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    // Keeps this large value when no other bread is near, and the gap check then passes.
    double nearest = 1e9;
    // Looks for the minimum under the mask of the other breads. The count comes first because an
    // empty mask has no pixel to take a minimum from.
    if (cv::countNonZero(others) > 0) cv::minMaxLoc(dist, &nearest, nullptr, nullptr, nullptr, others);
    EXPECT_GE(nearest, gap);
    if (b.touching >= 0) {
      const SynthBread& p = t.breads[b.touching];
      // Partnership is mutual: if bread 2 names 5, then 5 must name 2.
      EXPECT_EQ(p.touching, static_cast<int>(i));
      cv::Mat grown;
      // The cross grows the bread by one pixel up, down, left and right, so contact counts the
      // partner's pixels that share an edge with it.
      cv::dilate(full, grown, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)));
      const int contact = cv::countNonZero(grown & partner);
      EXPECT_GT(contact, 0) << "pair does not touch";
      // A neck, not a long shared side.
      const double small = std::sqrt(std::min(b.area, p.area));
      EXPECT_LT(contact, 0.6 * small);
    }
  }
  // The number of breads caps the rings: 5 rings asked of 3 breads would mean 3.
  EXPECT_EQ(rings, std::min(o.ringCount, o.breadCount));
  int pairs = 0;
  for (const SynthBread& b : t.breads) pairs += b.touching >= 0;
  // Both partners carry an index, so three pairs count as 6.
  EXPECT_EQ(pairs, 2 * o.touchingPairs);
}

TEST(SyntheticTray, GroundTruthHoldsOnManyTrays) {
  struct Case {
    int width, height, breads, pairs, rings, margin;
    TrayKind tray;
  };
  const Case cases[] = {
      {1600, 1200, 10, 3, 1, 0, TrayKind::Light},  {1600, 1200, 12, 4, 2, 60, TrayKind::Dark},
      {1600, 1200, 8, 1, 1, 0, TrayKind::Bright},  {800, 600, 10, 3, 1, 0, TrayKind::Blue},
      {480, 360, 6, 2, 0, 20, TrayKind::Light},
  };
  for (const Case& c : cases) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE("size " + std::to_string(c.width) + " seed " + std::to_string(seed));
      SynthTrayOptions o = Options(seed);
      o.width = c.width;
      o.height = c.height;
      o.breadCount = c.breads;
      o.touchingPairs = c.pairs;
      o.ringCount = c.rings;
      o.trayMargin = c.margin;
      o.tray = c.tray;
      const SynthTray t = RenderSyntheticTray(o);
      // These cases have to fit in full. The crowded tray below covers breads that are left out.
      ASSERT_EQ(static_cast<int>(t.breads.size()), c.breads);
      // The scale is relative to 1600 x 1200 and follows the tighter side: 800 x 600 gives 0.5 and
      // 480 x 360 gives 0.3.
      CheckTray(t, o, std::min(c.width / 1600.0, c.height / 1200.0));
    }
  }
}

TEST(SyntheticTray, CrowdedTrayLeavesOutWhatDoesNotFit) {
  SynthTrayOptions o = Options(3);
  o.width = 400;
  o.height = 300;
  o.breadCount = 60;
  o.touchingPairs = 0;
  o.ringCount = 0;
  const SynthTray t = RenderSyntheticTray(o);
  EXPECT_GT(t.breads.size(), 3u);
  EXPECT_LT(t.breads.size(), 60u);
  // Leaving breads out must not leave holes in the numbering: label i + 1 still belongs to the
  // bread at position i.
  for (size_t i = 0; i < t.breads.size(); ++i)
    EXPECT_TRUE(Same(SynthBreadFullMask(t.breads[i], t.image.size()), t.labels == static_cast<int>(i + 1)));
}

TEST(SyntheticTray, ImageShowsTrayAndBreadsWhereTheTruthSays) {
  struct Case {
    TrayKind tray;
    double minL, maxL;  // Lab lightness (8-bit) of the bare tray
  };
  // 8-bit lightness ends at 255, so 256 means no upper limit for the bright tray.
  for (const Case& c : {Case{TrayKind::Light, 230, 248}, Case{TrayKind::Bright, 244, 256},
                        Case{TrayKind::Dark, 20, 60}, Case{TrayKind::Blue, 150, 200}}) {
    SynthTrayOptions o = Options(21);
    o.tray = c.tray;
    const SynthTray t = RenderSyntheticTray(o);
    cv::Mat lab;
    cv::cvtColor(t.image, lab, cv::COLOR_BGR2Lab);
    const cv::Mat bare = t.labels == 0;
    const cv::Scalar trayMean = cv::mean(lab, bare);
    EXPECT_GE(trayMean[0], c.minL);
    EXPECT_LE(trayMean[0], c.maxL);
    for (const SynthBread& b : t.breads) {
      // Bread pixels are brown: clearly yellow-red (b* and a* above neutral)
      // and, on the pale trays, darker than the tray.
      const cv::Scalar m = cv::mean(lab(b.bbox), b.mask);
      // 8-bit Lab stores neutral a* and b* as 128, hence the offset.
      EXPECT_GT(m[2], 128 + 12) << b.itemCode.toStdString();
      EXPECT_GT(m[1], 128);
      if (c.tray == TrayKind::Light || c.tray == TrayKind::Bright) {
        EXPECT_LT(m[0], trayMean[0] - 15);
      }
    }
    if (c.tray == TrayKind::Blue) {
      cv::Mat hsv;
      cv::cvtColor(t.image, hsv, cv::COLOR_BGR2HSV);
      const cv::Scalar h = cv::mean(hsv, bare);
      // 8-bit hue is stored in half degrees, so a mean of 95 stands for 190. A plain mean works
      // because blue lies far from the point where hue wraps around.
      EXPECT_NEAR(h[0] * 2, 190, 15);  // degrees
      EXPECT_GT(h[1], 0.2 * 255);
    }
  }
}

TEST(SyntheticTray, BreadsShadeTheirRimsAndCastANarrowContactShadow) {
  // The same tray with and without shadows (they draw no random numbers), so
  // the ratio of the two shows the shadow alone.
  SynthTrayOptions o = Options(31);
  // Without noise, unshadowed pixels can be required to match exactly further down.
  o.noise = 0;
  o.kinds = SynthKindCodes(16);
  o.breadCount = 12;
  const SynthTray lit = RenderSyntheticTray(o);
  o.shadows = false;
  const SynthTray flat = RenderSyntheticTray(o);
  // The ratios below compare the same pixels in both pictures, which means nothing unless the
  // layouts are identical.
  ASSERT_TRUE(Same(lit.labels, flat.labels));
  cv::Mat greyLit, greyFlat, outside;
  cv::cvtColor(lit.image, greyLit, cv::COLOR_BGR2GRAY);
  cv::cvtColor(flat.image, greyFlat, cv::COLOR_BGR2GRAY);
  // Distance of each bare pixel to the nearest bread; it is 0 inside the breads.
  cv::distanceTransform(lit.foreground == 0, outside, cv::DIST_L2, cv::DIST_MASK_PRECISE);
  // Mean brightness with shadows over that without, in the band of bare tray between the two
  // distances. Means of 180 and 200 give 0.9; a ratio of 1 means no shadow.
  auto ratioAt = [&](double from, double to) {
    const cv::Mat ring = (outside >= from) & (outside <= to);
    return cv::mean(greyLit, ring)[0] / cv::mean(greyFlat, ring)[0];
  };
  EXPECT_LT(ratioAt(1, 2), 0.9) << "no dark seam at the foot";
  EXPECT_GT(ratioAt(8, 12), 0.985) << "shadow wider than a few pixels";
  // The shadows lie outside the breads: past the camera's slight blur at the
  // edge, no bread pixel changes.
  cv::Mat deep;
  // Two passes with the default 3 x 3 element strip the two outermost pixel layers of each bread.
  cv::erode(lit.foreground, deep, cv::Mat(), cv::Point(-1, -1), 2);
  EXPECT_EQ(cv::norm(lit.image, flat.image, cv::NORM_INF, deep), 0);

  // Every bread's outermost band is darker and more coloured than the bare
  // tray all round, also on the side facing the light, however pale the kind.
  cv::Mat lab, lightness;
  cv::cvtColor(lit.image, lab, cv::COLOR_BGR2Lab);
  cv::extractChannel(lab, lightness, 0);
  // Distance from neutral grey in the a*, b* plane: means of 131 and 132 give 5.
  auto chroma = [](const cv::Scalar& m) { return std::hypot(m[1] - 128, m[2] - 128); };
  // Taken more than 20 pixels away from the breads, so that their shadows do not darken the
  // reference.
  const cv::Scalar tray = cv::mean(lab, outside > 20);
  for (const SynthBread& b : lit.breads) {
    SCOPED_TRACE(b.itemCode.toStdString());
    cv::Mat inside;
    cv::distanceTransform(b.mask, inside, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    const cv::Mat band = (inside >= 1) & (inside <= 3);
    const cv::Scalar rim = cv::mean(lab(b.bbox), band);
    EXPECT_LT(rim[0], tray[0] - 20);
    EXPECT_GT(chroma(rim), chroma(tray) + 10);
    // A mean could hide a pale stretch of rim, so the pixels that come within 10 levels of the
    // tray are counted as well. In a band of 1000, fewer than 20 may do so.
    const int asBright = cv::countNonZero(band & (lightness(b.bbox) > tray[0] - 10));
    EXPECT_LT(asBright, 0.02 * cv::countNonZero(band));
  }
}

TEST(SyntheticTray, KindTableAndCodes) {
  const auto& kinds = SynthKinds();
  ASSERT_EQ(kinds.size(), 16u);
  std::map<QString, int> seen;
  for (const SynthKind& k : kinds) {
    // operator[] creates a missing entry as 0, so the first sight of a code yields 0 and a repeat
    // yields 1 or more.
    EXPECT_EQ(seen[k.code]++, 0) << "duplicate code";
    EXPECT_GE(k.minSize, 100);
    EXPECT_LE(k.maxSize, 400);
    EXPECT_LT(k.minSize, k.maxSize);
  }
  const auto ten = SynthKindCodes(10);
  ASSERT_EQ(ten.size(), 10u);
  int rings = 0;
  for (const QString& c : ten) rings += FindSynthKind(c)->shape == SynthShape::Ring;
  EXPECT_EQ(rings, 1);
  // The requested count is clamped to the table: 99 returns all 16 codes and -1 returns none.
  EXPECT_EQ(SynthKindCodes(99).size(), kinds.size());
  EXPECT_TRUE(SynthKindCodes(-1).empty());
  EXPECT_EQ(FindSynthKind("nope"), nullptr);
}

// Simple per-bread measurements: colour, size, shape, surface.
std::vector<double> Describe(const SynthTray& t, const SynthBread& b) {
  const cv::Mat img = t.image(b.bbox), mask = b.mask;
  cv::Mat lab, grey;
  cv::cvtColor(img, lab, cv::COLOR_BGR2Lab);
  cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
  cv::Scalar mean, sd;
  cv::meanStdDev(lab, mean, sd, mask);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
  // The mask must hold at least one pixel: without a contour, max_element returns end(), which may
  // not be dereferenced.
  const auto& c = *std::max_element(contours.begin(), contours.end(), [](const auto& a, const auto& b) {
    return cv::contourArea(a) < cv::contourArea(b);
  });
  const cv::RotatedRect box = cv::minAreaRect(c);
  // Long side over short side, so 200 x 100 gives 2 whichever way the bread is turned. The floor
  // of 1 avoids dividing by zero for a degenerate box.
  const double elong = std::max(box.size.width, box.size.height) / std::max(1.0f, std::min(box.size.width, box.size.height));
  // Share of the rotated box that the bread covers: an ellipse reaches about 0.79, and a ring less
  // because its hole is not part of the area.
  const double fill = b.area / std::max(1.0, double(box.size.area()));
  // The Laplacian answers to fine changes in brightness, so its spread over the bread measures how
  // rough the surface looks.
  cv::Mat lap;
  cv::Laplacian(grey, lap, CV_32F);
  cv::Scalar lm, ls;
  cv::meanStdDev(lap, lm, ls, mask);
  // The factors bring the values to comparable ranges, as the classifier adds up squared
  // differences without weights. Doubling the area moves its entry by about 28, and elongation
  // going from 1 to 1.5 moves its entry by 20.
  return {mean[0], mean[1], mean[2], sd[0], std::log(b.area) * 40, elong * 40, fill * 100, ls[0]};
}

TEST(SyntheticTray, KindsCanBeToldApartByPlainMeasurements) {
  // A nearest-mean classifier on eight plain measurements, trained on trays of
  // one seed range and tested on another, tells the ten kinds apart at least
  // as well as the recogniser is meant to (98 % top-1); and each kind's breads
  // vary (not one bread copied).
  const auto codes = SynthKindCodes(10);
  auto collect = [&](uint64_t firstSeed, int trays) {
    std::vector<std::pair<int, std::vector<double>>> out;
    for (size_t k = 0; k < codes.size(); ++k)
      for (int i = 0; i < trays; ++i) {
        // Training uses seeds 100 to 103 and testing 200 to 203, each mixed with the kind's index,
        // so the two sets come from different trays.
        SynthTrayOptions o = Options(MixSeed(firstSeed + i, k));
        o.width = 800;
        o.height = 600;
        o.breadCount = 3;
        o.touchingPairs = 0;
        o.ringCount = 0;
        o.kinds = {codes[k]};
        const SynthTray t = RenderSyntheticTray(o);
        for (const SynthBread& b : t.breads) out.emplace_back(static_cast<int>(k), Describe(t, b));
      }
    return out;
  };
  const auto train = collect(100, 4), test = collect(200, 4);
  const size_t dims = train[0].second.size();
  std::vector<std::vector<double>> centre(codes.size(), std::vector<double>(dims, 0));
  std::vector<int> n(codes.size(), 0);
  for (const auto& [k, f] : train) {
    for (size_t d = 0; d < dims; ++d) centre[k][d] += f[d];
    ++n[k];
  }
  for (size_t k = 0; k < codes.size(); ++k)
    for (double& v : centre[k]) v /= std::max(1, n[k]);
  // Breads of one kind are not identical.
  for (size_t k = 0; k < codes.size(); ++k) {
    // Sums how far f[4], the scaled logarithm of the area, strays from the kind's mean; identical
    // breads would give practically 0.
    double spread = 0;
    for (const auto& [kk, f] : train)
      if (kk == static_cast<int>(k)) spread += std::abs(f[4] - centre[k][4]);
    EXPECT_GT(spread, 0.5) << codes[k].toStdString();
  }
  int right = 0;
  for (const auto& [k, f] : test) {
    int best = -1;
    double bestD = 1e300;
    for (size_t c = 0; c < codes.size(); ++c) {
      double d = 0;
      // The squared distance is enough, since a square root would not change which centre is
      // nearest.
      for (size_t i = 0; i < dims; ++i) d += (f[i] - centre[c][i]) * (f[i] - centre[c][i]);
      if (d < bestD) bestD = d, best = static_cast<int>(c);
    }
    right += best == k;
  }
  // With 120 test breads the limit is 117.6, so at least 118 must be right.
  EXPECT_GE(right, 0.98 * test.size()) << right << " of " << test.size();
}

}  // namespace
}  // namespace mv

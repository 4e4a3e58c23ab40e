/*
 * Draws a picture of breads on a tray together with its ground truth: labels, masks, boxes and
 * centres. Each bread is first planned (size, colours, outline polygons, raster mask), then placed
 * alone or as a touching pair, labelled, and painted through its visible part of the label image.
 * Tray and breads share one low-resolution light map, and blur and noise go over the finished
 * picture without touching the masks. One seeded generator is drawn from in a fixed order, so
 * adding, removing or moving a draw changes the pictures that existing seeds give.
 */
#include "testsupport/synthetic_tray.h"

#include "testsupport/synth_random.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Darkening of the tray right at a bread's foot.
constexpr double kContactShadow = 0.3;

// Takes red, green, blue as the table below lists them and stores them in OpenCV's blue, green,
// red order.
cv::Vec3b Rgb(int r, int g, int b) {
  return cv::Vec3b(static_cast<uchar>(b), static_cast<uchar>(g), static_cast<uchar>(r));
}

// ---------------------------------------------------------------------------
// Kinds

std::vector<SynthKind> MakeKinds() {
  // clang-format off
  return {
    {"1001", "Butter roll",   SynthShape::Oval,     120, 145, 1.35, Rgb(190, 118, 48),  Rgb(226, 176, 104), kSurfaceGlaze, 0.25, 0.0},
    {"1002", "Anpan",         SynthShape::Round,    140, 165, 1.00, Rgb(108, 56, 24),   Rgb(168, 104, 52),  kSurfaceGlaze | kSurfacePoppy, 0.20, 0.5},
    {"1003", "Baguette",      SynthShape::Stick,    340, 400, 3.60, Rgb(198, 146, 80),  Rgb(224, 188, 128), kSurfaceScores | kSurfaceFlour, 0.45, 0.3},
    {"1004", "Bagel",         SynthShape::Ring,     175, 205, 1.00, Rgb(172, 108, 50),  Rgb(204, 148, 84),  kSurfaceGlaze, 0.30, 0.0},
    {"1005", "Croissant",     SynthShape::Crescent, 230, 270, 2.10, Rgb(204, 118, 36),  Rgb(232, 170, 90),  kSurfaceRidges | kSurfaceGlaze, 0.35, 0.0},
    {"1006", "White loaf",    SynthShape::Square,   240, 275, 1.05, Rgb(206, 160, 96),  Rgb(232, 204, 156), kSurfacePlain, 0.15, 0.0},
    {"1007", "Melon pan",     SynthShape::Round,    195, 225, 1.00, Rgb(236, 194, 104), Rgb(238, 208, 140), kSurfaceGrid | kSurfaceSugar, 0.30, 0.25},
    {"1008", "Rye loaf",      SynthShape::Oval,     270, 310, 1.55, Rgb(90, 60, 38),    Rgb(118, 84, 56),   kSurfaceFlour | kSurfaceScores, 0.50, 0.6},
    {"1009", "Sesame bun",    SynthShape::Round,    165, 190, 1.00, Rgb(212, 156, 92),  Rgb(228, 186, 124), kSurfaceSeeds, 0.25, 0.8},
    {"1010", "Cream bun",     SynthShape::Lobed,    170, 200, 1.20, Rgb(202, 136, 60),  Rgb(230, 182, 108), kSurfaceGlaze, 0.20, 0.0},
    {"1011", "Twist",         SynthShape::Twist,    280, 330, 2.60, Rgb(166, 96, 40),   Rgb(208, 148, 78),  kSurfaceRidges | kSurfaceGlaze | kSurfaceSugar, 0.30, 0.15},
    {"1012", "Scone",         SynthShape::Triangle, 150, 180, 1.00, Rgb(210, 166, 102), Rgb(230, 198, 138), kSurfaceCrumb, 0.70, 0.0},
    {"1013", "Curry bread",   SynthShape::Oval,     195, 225, 1.30, Rgb(160, 94, 38),   Rgb(186, 122, 58),  kSurfaceCrumb, 1.00, 0.0},
    {"1014", "Sugar donut",   SynthShape::Ring,     145, 170, 1.00, Rgb(198, 138, 68),  Rgb(218, 168, 98),  kSurfaceSugar, 0.25, 0.9},
    {"1015", "Chocolate bun", SynthShape::Round,    185, 215, 1.00, Rgb(64, 36, 22),    Rgb(90, 56, 36),    kSurfaceGlaze, 0.20, 0.0},
    {"1016", "Focaccia",      SynthShape::Square,   300, 360, 1.25, Rgb(212, 168, 96),  Rgb(224, 188, 118), kSurfaceHerbs | kSurfaceGlaze, 0.40, 0.5},
  };
  // clang-format on
}

// ---------------------------------------------------------------------------
// Noise

// Smooth noise in about [-1, 1]: random values on a grid of cells of about
// `cell` pixels, resized to the wanted size with bicubic interpolation.
cv::Mat SmoothNoise(SynthRandom& rng, cv::Size size, double cell) {
  // A cell below one pixel would make a grid finer than the image, costing draws that the resize
  // then loses.
  cell = std::max(cell, 1.0);
  // For example, 400 pixels with cells of 40 give 11 grid columns. At least two are kept, so that
  // even a cell larger than the image leaves some variation. Bicubic interpolation can overshoot,
  // so callers must not count on exact limits of -1 and 1.
  const int gw = std::max(2, static_cast<int>(std::lround(size.width / cell)) + 1);
  const int gh = std::max(2, static_cast<int>(std::lround(size.height / cell)) + 1);
  cv::Mat grid(gh, gw, CV_32F);
  for (int y = 0; y < gh; ++y) {
    float* row = grid.ptr<float>(y);
    for (int x = 0; x < gw; ++x) row[x] = static_cast<float>(rng.uniform(-1.0, 1.0));
  }
  cv::Mat out;
  cv::resize(grid, out, size, 0, 0, cv::INTER_CUBIC);
  return out;
}

// Adds approximately normal noise (sum of four uniforms) of the given
// standard deviation to every channel of an 8-bit image. The millions of
// draws come from a SplitMix64 stream seeded by rng: much cheaper than the
// Mersenne Twister and just as fixed.
void AddPixelNoise(SynthRandom& rng, cv::Mat& image, double sd) {
  if (sd <= 0) return;
  // One draw seeds the whole noise stream, so the image size does not change how far rng advances.
  uint64_t state = rng.next();
  // A uniform value on 0..65535 has a standard deviation of 65535 / sqrt(12); the sum of four has
  // 65535 / sqrt(3). Multiplying by sqrt(3) / 65535 therefore gives deviation 1, and sd scales it.
  // The sum ends at 2 * 65535 either way, so the noise stays within about 3.46 sd: 7.6 grey levels
  // for an sd of 2.2.
  const float k = static_cast<float>(sd * 1.7320508 / 65535.0);
  for (int y = 0; y < image.rows; ++y) {
    uchar* row = image.ptr<uchar>(y);
    const int n = image.cols * image.channels();
    for (int i = 0; i < n; ++i) {
      uint64_t r = (state += 0x9E3779B97F4A7C15ull);
      r = (r ^ (r >> 30)) * 0xBF58476D1CE4E5B9ull;
      r = (r ^ (r >> 27)) * 0x94D049BB133111EBull;
      r ^= r >> 31;
      // The four 16-bit parts of one 64-bit number are the four uniforms. Their mean sum is 4 *
      // 32767.5 = 2 * 65535, which is subtracted to centre the noise on 0.
      const int sum = static_cast<int>(r & 0xFFFF) + static_cast<int>((r >> 16) & 0xFFFF) +
                      static_cast<int>((r >> 32) & 0xFFFF) + static_cast<int>(r >> 48) - 2 * 65535;
      row[i] = cv::saturate_cast<uchar>(row[i] + k * static_cast<float>(sum));
    }
  }
}

// ---------------------------------------------------------------------------
// Bread geometry

struct Groove {
  cv::Point2d a, b;  // in the bread's unrotated frame
  double width;      // pixels
  bool pale;         // pale crack (grid) instead of a dark fold
  // PaintBread draws the line with brightness 255 * depth, so 0.7 presses and darkens at most 70%
  // as much as a full fold.
  double depth = 1;  // 0..1: how deep and dark a fold is
};

struct Cut {
  cv::Point2d centre;  // in the bread's unrotated frame
  // PaintBread doubles these, because cv::RotatedRect takes full side lengths.
  cv::Size2d axes;     // half axes
  double angleDeg;     // relative to the long axis
};

struct BreadPlan {
  // Points into the table of SynthKinds(), which lives until the program ends, so plans can be
  // copied and moved freely.
  const SynthKind* kind = nullptr;
  double length = 0, width = 0;  // long and short axis, pixels
  double angle = 0;              // radians
  cv::Vec3f top, side;           // jittered colours
  // Seeds a generator of the bread's own for painting, so the number of draws PaintBread makes
  // cannot shift the placement or the look of other breads.
  uint64_t renderSeed = 0;
  std::vector<std::vector<cv::Point2d>> fills, holes;  // unrotated frame, centred on 0
  std::vector<Groove> grooves;
  std::vector<Cut> cuts;
  // Raster of the whole outline: `mask` (with a zero border) and the position
  // of the bread's centre in it.
  cv::Mat mask;
  // Whole-pixel coordinates. The same point is the origin of the unrotated frame, so outlines,
  // grooves and cuts all map into the mask by rotating and adding it.
  cv::Point2d centreInMask;
};

std::vector<cv::Point2d> EllipsePoints(cv::Point2d c, double ax, double ay, double angleRad, int n) {
  std::vector<cv::Point2d> pts;
  pts.reserve(n);
  const double ca = std::cos(angleRad), sa = std::sin(angleRad);
  for (int i = 0; i < n; ++i) {
    const double t = 2 * kPi * i / n;
    const double x = ax * std::cos(t), y = ay * std::sin(t);
    pts.emplace_back(c.x + x * ca - y * sa, c.y + x * sa + y * ca);
  }
  return pts;
}

// Random low harmonics that make an outline slightly irregular.
struct Wobble {
  // The four entries are harmonics 2 to 5 of the radius. Harmonic 1 is left out because it would
  // mostly shift the outline instead of deforming it.
  double amp[4] = {0, 0, 0, 0};
  double phase[4] = {0, 0, 0, 0};
  Wobble(SynthRandom& rng, double strength) {
    for (int k = 0; k < 4; ++k) {
      // Limiting each amplitude keeps the outline from folding in: at strength 0.018 each is at
      // most 0.0396, so the four together leave the radius factor between about 0.84 and 1.16.
      amp[k] = std::clamp(rng.normal(0.0, strength), -2.2 * strength, 2.2 * strength);
      phase[k] = rng.uniform(0, 2 * kPi);
    }
  }
  double at(double t) const {
    double r = 1.0;
    for (int k = 0; k < 4; ++k) r += amp[k] * std::cos((k + 2) * t + phase[k]);
    return r;
  }
};

// Superellipse |x/a|^n + |y/b|^n = 1 with a wobble of the radius.
std::vector<cv::Point2d> SuperEllipse(double a, double b, double n, const Wobble& w, int count) {
  std::vector<cv::Point2d> pts;
  pts.reserve(count);
  for (int i = 0; i < count; ++i) {
    const double t = 2 * kPi * i / count;
    const double c = std::cos(t), s = std::sin(t);
    // The sign is applied separately because std::pow gives NaN for a negative base with a
    // fractional exponent. n = 2 gives a plain ellipse; a larger n fills the corners: at 45
    // degrees n = 4.5 gives 0.86 a where the ellipse has 0.71 a.
    const double x = a * (c < 0 ? -1 : 1) * std::pow(std::abs(c), 2.0 / n);
    const double y = b * (s < 0 ? -1 : 1) * std::pow(std::abs(s), 2.0 / n);
    const double r = w.at(t);
    pts.emplace_back(x * r, y * r);
  }
  return pts;
}

// Turns the kind and the sizes already in the plan into polygons, grooves and cuts, in a frame
// with the long axis along x and the centre near 0. Nothing is rotated here: RasterOutline and
// PaintBread both apply p.angle, which keeps the surface details aligned with the outline.
void BuildOutline(BreadPlan& p, SynthRandom& rng) {
  const SynthKind& k = *p.kind;
  const double L = p.length, W = p.width;
  // Drawn for every shape, also for those that make a Wobble of their own or use none. Moving it
  // into the cases would shift all later random numbers for those shapes.
  const Wobble wobble(rng, 0.018);
  switch (k.shape) {
    case SynthShape::Round:
    case SynthShape::Oval:
      p.fills.push_back(SuperEllipse(L / 2, W / 2, 2.0, wobble, 120));
      break;
    case SynthShape::Stick: {
      auto pts = SuperEllipse(L / 2, W / 2, 2.6, Wobble(rng, 0.008), 160);
      const double bend = std::clamp(rng.normal(0.0, 0.15), -0.3, 0.3);
      // Bends the stick along a parabola. The constant 0.35 shares the shift between middle and
      // ends, so the shape stays near its centre: with bend 0.3 the tips move by 0.195 W and the
      // middle by -0.105 W.
      for (auto& q : pts) q.y += bend * W * (std::pow(q.x / (L / 2), 2) - 0.35);
      p.fills.push_back(std::move(pts));
      break;
    }
    case SynthShape::Ring: {
      p.fills.push_back(SuperEllipse(L / 2, W / 2, 2.0, wobble, 120));
      // The hole's radius. A ring 200 pixels long gets 32 to 37, which leaves a band of roughly 65
      // pixels, and the offset below, with a deviation of 5 pixels, makes that band slightly
      // uneven.
      const double hole = L / 2 * rng.uniform(0.32, 0.37);
      const cv::Point2d off(rng.normal(0, 0.025) * L, rng.normal(0, 0.025) * L);
      p.holes.push_back(EllipsePoints(off, hole, hole * rng.uniform(0.92, 1.0), rng.uniform(0, kPi), 60));
      break;
    }
    case SynthShape::Crescent: {
      const double span = (68.0 + rng.normal(0, 3.0)) * kPi / 180;
      // The centre line is an arc of 2 * span, whose chord is 2 * rc * sin(span) = 0.92 L. The
      // remainder leaves room for the thickness of the body at the tips: for L = 250 the chord is
      // 230.
      const double rc = L / 2 / std::sin(span) * 0.92;
      const int n = 60;
      std::vector<cv::Point2d> outer, inner, centre;
      std::vector<double> thick;
      for (int i = 0; i <= n; ++i) {
        const double phi = -span + 2 * span * i / n;
        const double u = phi / span;
        // Full width W in the middle (u = 0), tapering to 0.2 W at the tips (u = -1 and 1).
        // Rounding can put 1 - u * u just below zero at the tips, where std::pow would return NaN,
        // hence the max. The wobble varies the thickness here, not the radius.
        const double w = W * (0.2 + 0.8 * std::pow(std::max(0.0, 1 - u * u), 0.7)) * wobble.at(phi * 3);
        const cv::Point2d nrm(std::sin(phi), -std::cos(phi));
        const cv::Point2d c = rc * nrm;
        outer.push_back(c + nrm * (w / 2));
        inner.push_back(c - nrm * (w / 2));
        centre.push_back(c);
        thick.push_back(w);
      }
      // Along the outer edge and back along the inner one, so that the polygon closes without
      // crossing itself.
      std::vector<cv::Point2d> poly(outer);
      poly.insert(poly.end(), inner.rbegin(), inner.rend());
      // Centre the outline on its bounding box.
      double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
      for (const auto& q : poly) {
        minx = std::min(minx, q.x), maxx = std::max(maxx, q.x);
        miny = std::min(miny, q.y), maxy = std::max(maxy, q.y);
      }
      const cv::Point2d shift(-(minx + maxx) / 2, -(miny + maxy) / 2);
      for (auto& q : poly) q += shift;
      p.fills.push_back(std::move(poly));
      // Layer folds across the body.
      for (int i = 4; i < n; i += 7) {
        // Unit vector across the body, taken from the edges before the shift; a difference of two
        // points is not affected by it. The groove ends below do need the shift. They reach 0.42
        // of the thickness to each side, so a fold stops short of both edges.
        const cv::Point2d nrm = (outer[i] - inner[i]) * (1.0 / std::max(1.0, thick[i]));
        p.grooves.push_back({centre[i] + shift - nrm * (thick[i] * 0.42), centre[i] + shift + nrm * (thick[i] * 0.42),
                             std::max(2.0, W * 0.04), false, 0.7});
      }
      break;
    }
    case SynthShape::Square:
      p.fills.push_back(SuperEllipse(L / 2, W / 2, 4.5, Wobble(rng, 0.01), 160));
      break;
    case SynthShape::Triangle: {
      std::vector<cv::Point2d> pts;
      const double R = L / 2;
      for (int i = 0; i < 120; ++i) {
        const double t = 2 * kPi * i / 120;
        // The third harmonic pulls three corners out and three sides in: without the wobble,
        // corners lie at 1.15 / 1.08 = 1.06 R and sides at 0.85 / 1.08 = 0.79 R. The width W plays
        // no part in this shape.
        const double r = R * (1 + 0.15 * std::cos(3 * t)) * wobble.at(t) / 1.08;
        pts.emplace_back(r * std::cos(t), r * std::sin(t));
      }
      p.fills.push_back(std::move(pts));
      break;
    }
    case SynthShape::Lobed: {
      // A glove-like bun: four lobes along one side of an oval.
      std::vector<cv::Point2d> pts;
      for (int i = 0; i < 160; ++i) {
        const double t = 2 * kPi * i / 160;
        // Bulges appear only where cos(t) is positive, and the factor cos(t) lets them fade
        // towards the top and bottom. The term is zero at 22.5 and 67.5 degrees to either side,
        // exactly where the folds are laid below.
        const double lobe = std::cos(t) > 0 ? 0.10 * std::pow(std::abs(std::cos(4 * t)), 1.5) * std::cos(t) : 0.0;
        const double r = (1 + lobe) * wobble.at(t) / 1.05;
        pts.emplace_back(L / 2 * r * std::cos(t), W / 2 * r * std::sin(t));
      }
      p.fills.push_back(std::move(pts));
      // Folds between the lobes.
      for (const double a : {-3 * kPi / 8, -kPi / 8, kPi / 8, 3 * kPi / 8}) {
        const cv::Point2d dir(std::cos(a), std::sin(a));
        // The folds start inside the bun and run past the outline, which lies near 0.5 of the
        // axes. What falls outside the mask is never painted.
        p.grooves.push_back({cv::Point2d(L * 0.36 * dir.x, W * 0.36 * dir.y),
                             cv::Point2d(L * 0.52 * dir.x, W * 0.52 * dir.y), std::max(2.0, W * 0.06), false, 0.45});
      }
      break;
    }
    case SynthShape::Twist: {
      const int n = 5;
      const double seg = L / n;
      for (int i = 0; i < n; ++i) {
        const double cx = -L / 2 + (i + 0.5) * seg;
        const double tilt = (i % 2 ? 1 : -1) * 0.45;
        // Each ellipse reaches 0.78 of a segment to either side before tilting, while centres are
        // one segment apart, so neighbours overlap and the union has no gaps. The alternating tilt
        // gives the plaited look.
        p.fills.push_back(EllipsePoints(cv::Point2d(cx, rng.normal(0, 0.02) * W), seg * 0.78, W / 2 * 0.98, tilt, 48));
        if (i > 0) {
          // Folds lie on the joints between segments, hence none for i = 0, and lean to alternate
          // sides like the segments.
          const double jx = -L / 2 + i * seg;
          const double lean = (i % 2 ? 1 : -1) * 0.25 * W;
          p.grooves.push_back({cv::Point2d(jx - lean, -0.42 * W), cv::Point2d(jx + lean, 0.42 * W),
                               std::max(2.0, W * 0.06), false});
        }
      }
      break;
    }
  }
  if (k.surface & kSurfaceGrid) {
    const double step = L * 0.17;
    for (int dir = 0; dir < 2; ++dir) {
      const double a = (dir == 0 ? 45.0 : -45.0) * kPi / 180;
      const cv::Point2d along(std::cos(a), std::sin(a)), across(-std::sin(a), std::cos(a));
      for (int i = -3; i <= 3; ++i) {
        // The half step keeps lines off the exact centre; with L = 200 they are 34 pixels apart.
        // Each runs L both ways from its middle, far enough to cross the bread, and the mask trims
        // it.
        const cv::Point2d c = across * ((i + 0.5) * step);
        p.grooves.push_back({c - along * L, c + along * L, std::max(1.5, L * 0.012), true});
      }
    }
  }
  if (k.surface & kSurfaceScores) {
    const int n = k.shape == SynthShape::Stick ? 4 : 3;
    for (int i = 0; i < n; ++i) {
      // Centres are spread evenly and then drawn in towards the middle. A stick has four cuts at
      // -0.31, -0.10, 0.10 and 0.31 of L; other shapes have three at -0.21, 0 and 0.21.
      const double cx = (-0.5 + (i + 0.5) / n) * L * (k.shape == SynthShape::Stick ? 0.82 : 0.62);
      p.cuts.push_back({cv::Point2d(cx, rng.normal(0, 0.04) * W),
                        cv::Size2d(L / n * (k.shape == SynthShape::Stick ? 0.42 : 0.32), W * 0.12),
                        k.shape == SynthShape::Stick ? 28.0 : 75.0});
    }
  }
}

// With y pointing down, a positive angle turns clockwise on the picture. cv::RotatedRect turns the
// same way, so PaintBread can add p.angle to a cut's own angle.
cv::Point2d Rotate(cv::Point2d q, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {q.x * c - q.y * s, q.x * s + q.y * c};
}

// Rasterises the plan's outline, rotated, into plan.mask.
void RasterOutline(BreadPlan& p) {
  // The empty border gives the distance transform zero pixels on all sides of the bread. Without
  // it, pixels at the box's edge would be measured to some farther background.
  constexpr int kPad = 3;
  double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
  for (const auto& poly : p.fills)
    for (const auto& q : poly) {
      const cv::Point2d r = Rotate(q, p.angle);
      minx = std::min(minx, r.x), maxx = std::max(maxx, r.x);
      miny = std::min(miny, r.y), maxy = std::max(maxy, r.y);
    }
  const int w = static_cast<int>(std::ceil(maxx - minx)) + 2 * kPad + 1;
  const int h = static_cast<int>(std::ceil(maxy - miny)) + 2 * kPad + 1;
  // Rounded down to whole pixels, so the leftmost point keeps more than two pixels of border: for
  // minx = -70.4 the centre is at 73 and the point at 2.6. The extra 1 in the size above covers
  // what the rounding moves.
  p.centreInMask = cv::Point2d(std::floor(-minx) + kPad, std::floor(-miny) + kPad);
  p.mask = cv::Mat::zeros(h, w, CV_8U);
  // cv::fillPoly takes integers with this many fractional bits, so outlines are placed to 1/16
  // pixel: 10.25 becomes 164.
  constexpr int kShift = 4;
  auto toFixed = [&](const std::vector<cv::Point2d>& poly) {
    std::vector<cv::Point> out;
    out.reserve(poly.size());
    for (const auto& q : poly) {
      const cv::Point2d r = Rotate(q, p.angle) + p.centreInMask;
      out.emplace_back(static_cast<int>(std::lround(r.x * (1 << kShift))),
                       static_cast<int>(std::lround(r.y * (1 << kShift))));
    }
    return out;
  };
  for (const auto& poly : p.fills) {
    // One call for each polygon. Given together, overlapping polygons are filled by the even-odd
    // rule, and the overlaps of a twist would become holes.
    const std::vector<std::vector<cv::Point>> one{toFixed(poly)};
    cv::fillPoly(p.mask, one, cv::Scalar(255), cv::LINE_8, kShift);
  }
  // Holes must come after all fills, or a fill would close them again. They do not enter the
  // bounding box above, so they have to lie inside the outline.
  for (const auto& poly : p.holes) {
    const std::vector<std::vector<cv::Point>> one{toFixed(poly)};
    cv::fillPoly(p.mask, one, cv::Scalar(0), cv::LINE_8, kShift);
  }
}

BreadPlan PlanBread(const SynthKind& kind, double scale, SynthRandom& rng) {
  BreadPlan p;
  p.kind = &kind;
  p.length = rng.uniform(kind.minSize, kind.maxSize) * scale;
  // For kinds as wide as long the variation goes one way only, so that the width never exceeds the
  // length. Other kinds vary 5% both ways.
  const double aspect = kind.aspect * (kind.aspect > 1.0 ? rng.uniform(0.95, 1.05) : rng.uniform(1.0, 1.06));
  p.width = p.length / aspect;
  p.angle = rng.uniform(0, 2 * kPi);
  const double bright = std::clamp(rng.normal(1.0, 0.03), 0.92, 1.08);
  cv::Vec3f jitter;
  // One brightness for the whole bread times a small shift for each channel, together about 0.89
  // to 1.11. Top and side get the same factors, so their contrast is kept.
  for (int c = 0; c < 3; ++c) jitter[c] = static_cast<float>(bright * std::clamp(rng.normal(1.0, 0.012), 0.97, 1.03));
  for (int c = 0; c < 3; ++c) {
    p.top[c] = kind.top[c] * jitter[c];
    p.side[c] = kind.side[c] * jitter[c];
  }
  // Taken before the outline is built, so a change in the number of outline draws leaves this
  // bread's own surface as it was.
  p.renderSeed = rng.next();
  BuildOutline(p, rng);
  RasterOutline(p);
  return p;
}

// ---------------------------------------------------------------------------
// Placement

struct Unit {
  cv::Mat mask;                 // union of the members' outlines
  std::vector<int> members;     // plan indexes
  std::vector<cv::Point> offs;  // member mask origin inside the unit mask
  // A negative x marks a unit that found no place; labelling skips it, and its breads are missing
  // from the result.
  cv::Point at{-1, -1};         // unit mask origin in the image once placed
};

// Counts the pixels set in both masks when b's top left corner lies at bOrigin in a's coordinates.
// Parts of b outside a are ignored, so a negative origin is allowed.
int OverlapCount(const cv::Mat& a, const cv::Mat& b, cv::Point bOrigin) {
  const cv::Rect ra(0, 0, a.cols, a.rows);
  const cv::Rect rb(bOrigin.x, bOrigin.y, b.cols, b.rows);
  const cv::Rect r = ra & rb;
  if (r.empty()) return 0;
  cv::Mat both;
  cv::bitwise_and(a(r), b(r - bOrigin), both);
  return cv::countNonZero(both);
}

// Puts plan b against plan a along a random direction so that the two share a
// short contact: b slides towards a until the outlines meet, then a little
// further.
Unit MakePair(const std::vector<BreadPlan>& plans, int ia, int ib, double scale, SynthRandom& rng) {
  const BreadPlan& a = plans[ia];
  const BreadPlan& b = plans[ib];
  const double phi = rng.uniform(0, 2 * kPi);
  const cv::Point2d dir(std::cos(phi), std::sin(phi));
  // Gives the top left corner of b's mask, in a's mask coordinates, when the centres are d apart
  // along dir. Rounding to pixels means that two close values of d can give the same position.
  auto originAt = [&](double d) {
    const cv::Point2d o = a.centreInMask + dir * d - b.centreInMask;
    return cv::Point(static_cast<int>(std::lround(o.x)), static_cast<int>(std::lround(o.y)));
  };
  // Starts with the centres farther apart than both half diagonals together, where the outlines do
  // not meet yet.
  double d = std::hypot(a.mask.cols, a.mask.rows) / 2 + std::hypot(b.mask.cols, b.mask.rows) / 2 + 2;
  const double coarse = std::max(1.0, 4 * scale);
  while (d > 0 && OverlapCount(a.mask, b.mask, originAt(d)) == 0) d -= coarse;
  // The coarse search may have gone too deep, so it backs up one step and closes in again by half
  // pixels. This finds the first contact without a pixel count at every half pixel of the way.
  d += coarse;
  while (d > 0 && OverlapCount(a.mask, b.mask, originAt(d)) == 0) d -= 0.5;
  // d now gives the first overlap; push in a little further for a contact.
  const double smaller = std::min(a.width, b.width);
  // For a smaller width of 150 the push is 3 to 6 pixels. Flat sides could share a long strip even
  // then, so the loop below reduces the push until the overlap is at most 4% of the smaller
  // bread's area.
  double push = std::max(1.0, rng.uniform(0.02, 0.04) * smaller);
  const double areaLimit = 0.04 * std::min(cv::countNonZero(a.mask), cv::countNonZero(b.mask));
  while (push > 0 && OverlapCount(a.mask, b.mask, originAt(d - push)) > areaLimit) push -= 0.5;
  // The loop can step just below zero; the clamp then leaves b at the first contact.
  const cv::Point ob = originAt(d - std::max(0.0, push));

  Unit u;
  const cv::Rect ra(0, 0, a.mask.cols, a.mask.rows);
  const cv::Rect rb(ob.x, ob.y, b.mask.cols, b.mask.rows);
  const cv::Rect all = ra | rb;
  u.mask = cv::Mat::zeros(all.height, all.width, CV_8U);
  // b may stick out to the left of or above a, so both origins are shifted into the joint box.
  // With b at (-40, 10), a lands at (40, 0) and b at (0, 10).
  const cv::Point oa(-all.x, -all.y);
  const cv::Point obu(ob.x - all.x, ob.y - all.y);
  // Each mask also serves as its own copy mask; a plain copy of b would erase a's pixels under the
  // empty corners of b's box.
  a.mask.copyTo(u.mask(cv::Rect(oa.x, oa.y, a.mask.cols, a.mask.rows)), a.mask);
  b.mask.copyTo(u.mask(cv::Rect(obu.x, obu.y, b.mask.cols, b.mask.rows)), b.mask);
  u.members = {ia, ib};
  u.offs = {oa, obu};
  return u;
}

// ---------------------------------------------------------------------------
// Painting

float Smoothstep(float e0, float e1, float x) {
  // Needs e0 and e1 to differ. The result runs from 0 to 1 with flat ends: a quarter of the way
  // gives 0.16, half way 0.5.
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

struct Light {
  cv::Vec3f dir;
  Light() {
    // Points towards the light: from the upper left and above, with z towards the viewer. The cast
    // shadow in RenderSyntheticTray is moved right and down to agree with it.
    const cv::Vec3f l(-0.45f, -0.55f, 0.70f);
    dir = l / static_cast<float>(cv::norm(l));
  }
};

// Paints one bread into `scene`, a float BGR buffer of the bread's box, where
// the bread's final mask (box-sized; a bread of a touching pair may have lost
// a sliver to its partner) is set. centre: the bread's centre in the box.
void PaintBread(const BreadPlan& p, const cv::Mat& mask, cv::Point2d centre, cv::Mat scene, double scale) {
  const SynthKind& k = *p.kind;
  // All noise and scattering below draw from this one generator, so their order fixes the look of
  // the bread.
  SynthRandom rng(p.renderSeed);
  const cv::Size size = mask.size();
  auto toBox = [&](cv::Point2d q) { return Rotate(q, p.angle) + centre; };

  cv::Mat dist;
  // Measured on the visible mask, so a ring slopes down to its hole as well, and a bread partly
  // covered by its partner slopes down at the contact line.
  cv::distanceTransform(mask, dist, cv::DIST_L2, cv::DIST_MASK_5);
  double dmax = 0;
  cv::minMaxLoc(dist, nullptr, &dmax);
  // With no visible pixel there is nothing to paint, and the division by dmax below would have no
  // meaning.
  if (dmax <= 0) return;

  // Height field: a dome over the distance from the edge, softened.
  cv::Mat height(size, CV_32F);
  cv::Mat tmap(size, CV_32F);
  for (int y = 0; y < size.height; ++y) {
    const float* d = dist.ptr<float>(y);
    float* h = height.ptr<float>(y);
    float* t = tmap.ptr<float>(y);
    for (int x = 0; x < size.width; ++x) {
      const float tt = static_cast<float>(d[x] / dmax);
      t[x] = tt;
      // The profile of a quarter ellipse: steep at the edge, level at the deepest point. With dmax
      // = 60 the height is 0 at the edge, 41.6 half way in and 48 at the top. The blur after the
      // loop softens the crease where slopes from opposite edges meet.
      h[x] = static_cast<float>(dmax * 0.8) * std::sqrt(std::max(0.0f, tt * (2 - tt)));
    }
  }
  cv::GaussianBlur(height, height, cv::Size(), std::max(1.0, dmax * 0.1));

  // Grooves and cuts press into the surface.
  cv::Mat fold = cv::Mat::zeros(size, CV_8U), crack = cv::Mat::zeros(size, CV_8U), cut = cv::Mat::zeros(size, CV_8U);
  for (const Groove& g : p.grooves) {
    const cv::Point2d a = toBox(g.a), b = toBox(g.b);
    // Coordinates carry four fractional bits, hence the factor 16 and the shift of 4. Pale grooves
    // go to a layer of their own because they are lighter and shallower than folds.
    cv::line(g.pale ? crack : fold, cv::Point(cvRound(a.x * 16), cvRound(a.y * 16)),
             cv::Point(cvRound(b.x * 16), cvRound(b.y * 16)), cv::Scalar(std::clamp(255 * g.depth, 1.0, 255.0)),
             std::max(1, cvRound(g.width)), cv::LINE_AA, 4);
  }
  for (const Cut& c : p.cuts) {
    const cv::Point2d m = toBox(c.centre);
    const cv::Size2f axes(static_cast<float>(c.axes.width * 2), static_cast<float>(c.axes.height * 2));
    cv::ellipse(cut, cv::RotatedRect(cv::Point2f(m), axes, static_cast<float>(c.angleDeg + p.angle * 180 / kPi)),
                cv::Scalar(255), cv::FILLED, cv::LINE_AA);
  }
  cv::Mat foldF, crackF, cutF;
  fold.convertTo(foldF, CV_32F, 1.0 / 255);
  crack.convertTo(crackF, CV_32F, 1.0 / 255);
  cut.convertTo(cutF, CV_32F, 1.0 / 255);
  if (!p.grooves.empty()) {
    // Blurring turns the drawn lines into soft troughs; hard edges would give cliffs in the height
    // field and harsh lines in the shading.
    cv::GaussianBlur(foldF, foldF, cv::Size(), std::max(1.0, 1.5 * scale));
    cv::GaussianBlur(crackF, crackF, cv::Size(), std::max(0.7, 1.0 * scale));
  }
  if (!p.cuts.empty()) cv::GaussianBlur(cutF, cutF, cv::Size(), std::max(1.0, 2.0 * scale));
  // Depths follow the size of the dome: for dmax = 60 at most 10.8 for a fold, 3 for a crack and
  // 7.2 for a cut. This has to precede the gradients below, or the grooves would get colour but no
  // relief.
  height -= foldF * (dmax * 0.18) + crackF * (dmax * 0.05) + cutF * (dmax * 0.12);

  // Bumps of a rough crust.
  if (k.roughness > 0) {
    cv::Mat bumps = SmoothNoise(rng, size, std::max(2.0, ((k.surface & kSurfaceCrumb) ? 5.0 : 9.0) * scale));
    // At scale 1 a crumbed crust of roughness 1 gets bumps of about 3.5 pixels in height, a smooth
    // one of roughness 0.25 only 0.25.
    const double amp = ((k.surface & kSurfaceCrumb) ? 3.5 : 1.0) * k.roughness * std::max(0.5, scale);
    height += bumps * amp;
  }

  cv::Mat dx, dy;
  // The 3x3 Sobel kernel returns eight times the slope, so 1/8 gives height change per pixel, the
  // unit the normals need.
  cv::Sobel(height, dx, CV_32F, 1, 0, 3, 1.0 / 8);
  cv::Sobel(height, dy, CV_32F, 0, 1, 3, 1.0 / 8);

  const cv::Mat browning = SmoothNoise(rng, size, std::max(6.0, 0.3 * p.length));
  const cv::Mat mottle = SmoothNoise(rng, size, std::max(2.0, 4.0 * scale));
  const cv::Mat patches = (k.surface & kSurfaceFlour) ? SmoothNoise(rng, size, std::max(4.0, 0.18 * p.length))
                                                      : cv::Mat();
  const Light light;
  const cv::Vec3f& L = light.dir;
  const bool glaze = k.surface & kSurfaceGlaze;
  const cv::Vec3f flour(236, 238, 240);
  const cv::Vec3f sugar(246, 248, 250);
  const float crumbShade = 1.06f;
  // The sides curve down to the tray, away from the overhead light: a band
  // along the outline is shaded, and on pale kinds also browner (the crust
  // at the sides bakes darker than the top). Dark kinds are brown enough.
  const float rimWidth = static_cast<float>(std::clamp(0.2 * dmax, 3.0 * scale, 16.0 * scale));
  // Luma with the weights in blue, green, red order. It decides how much the rim browns: a side of
  // luma 117, as on kind 1002, gives pale = 0, and one of 207, as on kind 1006, gives 1.
  const float sideL = 0.114f * p.side[0] + 0.587f * p.side[1] + 0.299f * p.side[2];
  const float pale = Smoothstep(120.0f, 200.0f, sideL);
  const cv::Vec3f crust(p.side[0] * 0.6f, p.side[1] * 0.76f, p.side[2] * 0.9f);

  for (int y = 0; y < size.height; ++y) {
    const uchar* m = mask.ptr<uchar>(y);
    const float* t = tmap.ptr<float>(y);
    const float* gx = dx.ptr<float>(y);
    const float* gy = dy.ptr<float>(y);
    const float* bn = browning.ptr<float>(y);
    const float* mt = mottle.ptr<float>(y);
    const float* fo = foldF.ptr<float>(y);
    const float* cr = crackF.ptr<float>(y);
    const float* cu = cutF.ptr<float>(y);
    const float* pa = patches.empty() ? nullptr : patches.ptr<float>(y);
    const float* ds = dist.ptr<float>(y);
    cv::Vec3f* out = scene.ptr<cv::Vec3f>(y);
    for (int x = 0; x < size.width; ++x) {
      if (!m[x]) continue;
      // The surface normal of the height field, facing the viewer; a flat spot has (0, 0, 1).
      cv::Vec3f n(-gx[x], -gy[x], 1.0f);
      n /= std::sqrt(n.dot(n));
      const float ndl = n.dot(L);
      // The transform measures between pixel centres, so an outermost pixel has distance 1
      // although the outline is half a pixel away.
      const float rim = 1.0f - Smoothstep(0.0f, rimWidth, ds[x] - 0.5f);
      // Dividing by L[2] makes a flat spot exactly 1, so its colour stays as listed. Slopes facing
      // away fall to 0.45, and a slope square to the light reaches about 1.23.
      float shade = 0.45f + 0.55f * std::max(0.0f, ndl) / L[2];
      shade *= 1.0f - rim * (0.12f + 0.1f * pale);
      // At the outline the cap is 0.85; once the rim has faded it is 1.5, more than the shade can
      // reach, so the middle is unaffected.
      shade = std::min(shade, 0.85f + 0.65f * (1.0f - rim));  // no lit rim brighter than the tray
      const float brown = std::clamp(Smoothstep(0.02f, 0.55f, t[x]) + 0.22f * bn[x], 0.0f, 1.0f);
      cv::Vec3f base = p.side + (p.top - p.side) * brown;
      base += (crust - base) * (rim * pale);
      // Inside cuts the paler crumb shows; folds are darker; cracks paler.
      base = base * (1 - cu[x]) + p.side * (crumbShade * cu[x]);
      base *= 1.0f - 0.28f * fo[x];
      base = base * (1 - 0.6f * cr[x]) + cv::Vec3f(p.side[0] * 1.1f, p.side[1] * 1.08f, p.side[2] * 1.04f) * (0.6f * cr[x]);
      base *= 1.0f + static_cast<float>(k.roughness) * 0.09f * mt[x] + 0.025f * bn[x];
      cv::Vec3f col = base * shade;
      if (pa) {
        // Flour begins where the noise is above -0.15 and is full from about 0.3, which makes
        // patches with soft borders. It fades out towards the edge, and coat sets its overall
        // strength.
        const float a = std::clamp((pa[x] + 0.15f) * 2.2f, 0.0f, 1.0f) * static_cast<float>(k.coat) *
                        Smoothstep(0.05f, 0.3f, t[x]) * (0.75f + 0.25f * mt[x]);
        col = col * (1 - a) + flour * (a * (0.75f + 0.25f * shade));
      }
      if (glaze) {
        // Height component of the light's mirror direction, compared with a viewer straight above.
        // A flat top gives 0.70, and 0.70 to the power 22 is almost nothing, so the gloss shows
        // only where the dome tilts about half way towards the light.
        const float rz = 2 * ndl * n[2] - L[2];
        if (rz > 0) {
          const float spec = std::pow(rz, 22.0f) * (0.55f + 0.3f * mt[x]);
          col += cv::Vec3f(235, 240, 245) * (0.55f * spec);
        }
      }
      out[x] = col;
    }
  }

  // Small scattered things on the top: seeds, poppy seeds, sugar, herbs.
  const int area = cv::countNonZero(mask);
  // Draws all grains into one layer and blends that layer once, so overlapping grains do not add
  // up. Tries are limited to six for each grain wanted: where few pixels are deep enough for minT,
  // fewer are drawn and the loop still ends.
  auto scatter = [&](int count, float minT, double ax, double ay, const cv::Vec3f& colour, float alpha) {
    if (count <= 0) return;
    cv::Mat layer = cv::Mat::zeros(size, CV_8U);
    int drawn = 0;
    for (int tries = 0; tries < count * 6 && drawn < count; ++tries) {
      const int x = rng.uniformInt(0, size.width - 1), y = rng.uniformInt(0, size.height - 1);
      if (!mask.at<uchar>(y, x) || tmap.at<float>(y, x) < minT) continue;
      const double sx = ax * rng.uniform(0.8, 1.2), sy = ay * rng.uniform(0.8, 1.2);
      // Centres and axes are multiplied by 4 to match the shift of 2, so grains smaller than a
      // pixel still differ in size.
      cv::ellipse(layer, cv::Point(x * 4, y * 4), cv::Size(cvRound(sx * 4), cvRound(sy * 4)), rng.uniform(0, 180), 0,
                  360, cv::Scalar(255), cv::FILLED, cv::LINE_AA, 2);
      ++drawn;
    }
    for (int y = 0; y < size.height; ++y) {
      const uchar* l = layer.ptr<uchar>(y);
      const uchar* m = mask.ptr<uchar>(y);
      const float* gx = dx.ptr<float>(y);
      const float* gy = dy.ptr<float>(y);
      cv::Vec3f* out = scene.ptr<cv::Vec3f>(y);
      for (int x = 0; x < size.width; ++x) {
        // A grain near the edge can reach over the outline; the mask cuts it off there.
        if (!l[x] || !m[x]) continue;
        cv::Vec3f n(-gx[x], -gy[x], 1.0f);
        n /= std::sqrt(n.dot(n));
        const float shade = 0.5f + 0.5f * std::max(0.0f, n.dot(L)) / L[2];
        const float a = alpha * l[x] / 255.0f;
        out[x] = out[x] * (1 - a) + colour * (shade * a);
      }
    }
  };
  // Area grows with the square of the scale, so dividing by it keeps the number of grains the
  // same: 24000 pixels at scale 1 and 6000 at scale 0.5 both give 174 seeds for a coat of 0.8. The
  // lower limit keeps tiny scales from asking for huge counts.
  const double s2 = std::max(0.05, scale * scale);
  if (k.surface & kSurfaceSeeds)
    scatter(static_cast<int>(k.coat * area / (110 * s2)), 0.12f, 1.3 * scale, 2.6 * scale, cv::Vec3f(190, 222, 238), 1.0f);
  if (k.surface & kSurfacePoppy)
    scatter(static_cast<int>(k.coat * area / (450 * s2)), 0.55f, 1.3 * scale, 1.6 * scale, cv::Vec3f(30, 28, 30), 1.0f);
  if (k.surface & kSurfaceHerbs)
    scatter(static_cast<int>(k.coat * area / (350 * s2)), 0.15f, 2.4 * scale, 1.2 * scale, cv::Vec3f(30, 88, 62), 0.9f);
  if (k.surface & kSurfaceSugar)
    scatter(static_cast<int>(k.coat * area / (12 * s2)), 0.08f, 0.7 * scale, 0.7 * scale, sugar, 0.9f);
}

// ---------------------------------------------------------------------------
// Tray

struct TrayLook {
  cv::Vec3f colour;
  double gradient;  // relative brightness change across the tray
  double noiseSd;   // sensor noise, grey levels
  // Above 1 the rim is lighter than the floor, as on the dark tray.
  double rimShade;  // brightness of the tray's rim relative to its floor
};

TrayLook LookOf(TrayKind kind) {
  switch (kind) {
    case TrayKind::Bright:
      return {cv::Vec3f(253, 253, 253), 0.015, 1.4, 0.96};
    case TrayKind::Dark:
      return {cv::Vec3f(42, 38, 38), 0.08, 2.0, 1.35};
    case TrayKind::Blue:
      return {cv::Vec3f(200, 180, 80), 0.05, 2.2, 0.9};
    case TrayKind::Light:
      // Leaves the switch for the return below, which also serves a value outside the enumeration.
      break;
  }
  return {cv::Vec3f(234, 240, 242), 0.035, 2.2, 0.93};
}

}  // namespace

// Built at the first call and never changed, so pointers to its entries stay valid. Plans and
// FindSynthKind depend on that.
const std::vector<SynthKind>& SynthKinds() {
  static const std::vector<SynthKind> kinds = MakeKinds();
  return kinds;
}

const SynthKind* FindSynthKind(const QString& code) {
  for (const SynthKind& k : SynthKinds())
    if (k.code == code) return &k;
  return nullptr;
}

std::vector<QString> SynthKindCodes(int count) {
  const auto& kinds = SynthKinds();
  count = std::clamp(count, 0, static_cast<int>(kinds.size()));
  std::vector<QString> codes;
  for (int i = 0; i < count; ++i) codes.push_back(kinds[i].code);
  return codes;
}

cv::Mat SynthBreadFullMask(const SynthBread& bread, cv::Size imageSize) {
  cv::Mat full = cv::Mat::zeros(imageSize, CV_8U);
  // The box is clipped to the image, and the same part is cut from the mask, so an imageSize
  // smaller than the tray is accepted.
  const cv::Rect r = bread.bbox & cv::Rect(cv::Point(), imageSize);
  if (!r.empty() && !bread.mask.empty()) bread.mask(r - bread.bbox.tl()).copyTo(full(r));
  return full;
}

int SynthBreadGap(double sizeScale) { return std::max(3, static_cast<int>(std::lround(12 * sizeScale))); }

SynthTray RenderSyntheticTray(const SynthTrayOptions& o) {
  SynthTray tray;
  const int W = std::max(16, o.width), H = std::max(16, o.height);
  // Without a given scale, the side that is smaller relative to 1600 x 1200 decides: 800 x 600
  // gives 0.5, and so does 800 x 1200.
  const double scale = o.sizeScale > 0 ? o.sizeScale : std::min(W / 1600.0, H / 1200.0);
  SynthRandom rng(o.seed);

  // Kinds to use.
  std::vector<const SynthKind*> pool, rings, plain;
  // Unknown codes are dropped. If none is left, the first ten kinds are used, as for an empty
  // list.
  for (const QString& code : o.kinds.empty() ? SynthKindCodes(10) : o.kinds)
    if (const SynthKind* k = FindSynthKind(code)) pool.push_back(k);
  if (pool.empty())
    for (const QString& code : SynthKindCodes(10)) pool.push_back(FindSynthKind(code));
  for (const SynthKind* k : pool) (k->shape == SynthShape::Ring ? rings : plain).push_back(k);
  // ringCount is met even when the wanted kinds include no ring. If they are all rings, the other
  // breads are taken from them too.
  if (rings.empty()) rings.push_back(FindSynthKind("1004"));
  if (plain.empty()) plain = pool;

  const int count = std::max(0, o.breadCount);
  const int ringCount = std::clamp(o.ringCount, 0, count);
  // A bread belongs to one pair at most, so five breads allow two pairs.
  const int pairs = std::clamp(o.touchingPairs, 0, count / 2);
  std::vector<const SynthKind*> chosen;
  for (int i = 0; i < count; ++i) {
    const auto& from = i < ringCount ? rings : plain;
    chosen.push_back(from[rng.uniformInt(0, static_cast<int>(from.size()) - 1)]);
  }
  // The rings were chosen first; shuffling spreads them, so they can also be part of a touching
  // pair.
  for (int i = count - 1; i > 0; --i) std::swap(chosen[i], chosen[rng.uniformInt(0, i)]);

  std::vector<BreadPlan> plans;
  plans.reserve(chosen.size());
  for (const SynthKind* k : chosen) plans.push_back(PlanBread(*k, scale, rng));

  // Units to place: the touching pairs first in the plan order, then singles.
  std::vector<Unit> units;
  for (int i = 0; i < count; ++i) {
    if (i < 2 * pairs) {
      units.push_back(MakePair(plans, i, i + 1, scale, rng));
      // Skips the partner just used: with five breads and two pairs the units are (0, 1), (2, 3)
      // and 4.
      ++i;
    } else {
      Unit u;
      // Copies only the Mat header; unit and plan share the pixels, so neither may be changed in
      // place.
      u.mask = plans[i].mask;
      u.members = {i};
      u.offs = {cv::Point(0, 0)};
      units.push_back(std::move(u));
    }
  }

  // Tray area.
  const int margin = std::clamp(o.trayMargin, 0, std::min(W, H) / 4);
  tray.trayRect = cv::Rect(margin, margin, W - 2 * margin, H - 2 * margin);
  const int gap = SynthBreadGap(scale);
  const cv::Rect inner(tray.trayRect.x + gap, tray.trayRect.y + gap, tray.trayRect.width - 2 * gap,
                       tray.trayRect.height - 2 * gap);

  // Place big units first; random positions, rejected when closer than the gap
  // to a bread already placed.
  std::vector<int> order(units.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Large units find a place more easily while the tray is empty. The sort is stable, so ties keep
  // their order and a seed gives the same picture with any standard library.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return units[a].mask.total() > units[b].mask.total(); });
  cv::Mat occupied = cv::Mat::zeros(H, W, CV_8U);
  const cv::Mat gapKernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * gap + 1, 2 * gap + 1));
  for (int ui : order) {
    Unit& u = units[ui];
    const int freeW = inner.width - u.mask.cols, freeH = inner.height - u.mask.rows;
    // A unit too large for the tray is left out, as is one that fails all 800 attempts. The result
    // can thus hold fewer breads than asked for.
    if (freeW < 0 || freeH < 0) continue;
    for (int attempt = 0; attempt < 800; ++attempt) {
      const cv::Point at(inner.x + rng.uniformInt(0, freeW), inner.y + rng.uniformInt(0, freeH));
      // The occupied mask already holds each placed unit grown by the gap, so no overlap here
      // means that the distance is kept.
      if (OverlapCount(occupied, u.mask, at) != 0) continue;
      u.at = at;
      cv::Mat grown;
      // Dilation cannot grow past the edge of its image, so room for the gap is added first.
      cv::copyMakeBorder(u.mask, grown, gap, gap, gap, gap, cv::BORDER_CONSTANT, cv::Scalar(0));
      cv::dilate(grown, grown, gapKernel);
      const cv::Rect want(at.x - gap, at.y - gap, grown.cols, grown.rows);
      const cv::Rect clip = want & cv::Rect(0, 0, W, H);
      cv::Mat dst = occupied(clip);
      cv::bitwise_or(dst, grown(clip - want.tl()), dst);
      break;
    }
  }

  // Labels: the second bread of a pair lies over the first where they meet.
  tray.labels = cv::Mat::zeros(H, W, CV_32S);
  std::vector<int> indexOfPlan(plans.size(), -1);
  std::vector<cv::Rect> planRect(plans.size());
  int next = 0;
  for (const Unit& u : units) {
    if (u.at.x < 0) continue;
    for (size_t m = 0; m < u.members.size(); ++m) {
      const int pi = u.members[m];
      // Only placed breads are numbered, without gaps. The label is this index plus 1, since 0
      // means tray.
      indexOfPlan[pi] = next++;
      const BreadPlan& p = plans[pi];
      planRect[pi] = cv::Rect(u.at + u.offs[m], p.mask.size());
      tray.labels(planRect[pi]).setTo(cv::Scalar(indexOfPlan[pi] + 1), p.mask);
    }
  }
  tray.breads.resize(next);
  tray.foreground = cv::Mat::zeros(H, W, CV_8U);
  for (const Unit& u : units) {
    if (u.at.x < 0) continue;
    for (size_t m = 0; m < u.members.size(); ++m) {
      const int pi = u.members[m];
      const int bi = indexOfPlan[pi];
      SynthBread& b = tray.breads[bi];
      const BreadPlan& p = plans[pi];
      // Needs the finished label image: only after all breads are written is it known what a
      // partner covers. That, and the partner's index used below, is why this is a second pass.
      const cv::Mat own = tray.labels(planRect[pi]) == (bi + 1);
      const cv::Rect local = cv::boundingRect(own);
      b.bbox = local + planRect[pi].tl();
      // The copy gives the bread pixels of its own instead of a view that keeps the larger buffer
      // alive.
      b.mask = own(local).clone();
      b.area = cv::countNonZero(b.mask);
      b.itemCode = p.kind->code;
      b.ring = p.kind->shape == SynthShape::Ring;
      b.center = p.centreInMask + cv::Point2d(planRect[pi].tl());
      b.angleDeg = std::fmod(p.angle * 180 / kPi, 360.0);
      if (u.members.size() == 2) b.touching = indexOfPlan[u.members[1 - m]];
      tray.foreground(planRect[pi]).setTo(cv::Scalar(255), own);
    }
  }

  // Lighting (exposure, a gradient across the tray, a faint vignette and
  // unevenness) and the tray's own faint texture vary slowly: both are kept
  // at a quarter of the resolution and sampled bilinearly.
  TrayLook look = LookOf(o.tray);
  look.colour *= static_cast<float>(std::max(0.0, o.trayShade));
  const cv::Size lowSize(std::max(2, W / 4), std::max(2, H / 4));
  cv::Mat light(lowSize, CV_32F);
  {
    const double exposure = std::clamp(rng.normal(1.0, 0.012), 0.97, 1.03);
    const double ga = rng.uniform(0, 2 * kPi);
    const double gx = std::cos(ga) * look.gradient, gy = std::sin(ga) * look.gradient;
    const cv::Mat uneven = SmoothNoise(rng, lowSize, std::max(lowSize.width, lowSize.height) / 3.0);
    for (int y = 0; y < lowSize.height; ++y) {
      const double v = (y + 0.5) / lowSize.height - 0.5;
      const float* un = uneven.ptr<float>(y);
      float* out = light.ptr<float>(y);
      for (int x = 0; x < lowSize.width; ++x) {
        const double u = (x + 0.5) / lowSize.width - 0.5;
        // u and v run from about -0.5 to 0.5, so a gradient of 0.08 gives about 4% less light on
        // one side and 4% more on the other. The vignette takes about 1.5% in the corners.
        out[x] = static_cast<float>(exposure * (1.0 + gx * u + gy * v + 0.01 * un[x] - 0.03 * (u * u + v * v)));
      }
    }
  }
  const cv::Mat texture = SmoothNoise(rng, lowSize, 12 * std::max(scale, 0.25));
  // Bilinear lookup tables from full to low resolution.
  std::vector<int> x0(W);
  std::vector<float> wx(W);
  for (int x = 0; x < W; ++x) {
    // Maps pixel centres to pixel centres: with 1600 columns over 400, column 2 falls at 0.125.
    // The upper limit stays below the last index, so that x0 + 1 is still a valid column; lowRow
    // does the same for rows.
    const float f = std::clamp((x + 0.5f) * lowSize.width / W - 0.5f, 0.0f, lowSize.width - 1.001f);
    x0[x] = static_cast<int>(f);
    wx[x] = f - x0[x];
  }
  auto lowRow = [&](const cv::Mat& low, int y, float* out, int xFrom, int xTo) {
    const float f = std::clamp((y + 0.5f) * lowSize.height / H - 0.5f, 0.0f, lowSize.height - 1.001f);
    const int y0 = static_cast<int>(f);
    const float wy = f - y0;
    const float* r0 = low.ptr<float>(y0);
    const float* r1 = low.ptr<float>(y0 + 1);
    for (int x = xFrom; x < xTo; ++x) {
      const int i = x0[x];
      const float top = r0[i] + (r0[i + 1] - r0[i]) * wx[x];
      const float bottom = r1[i] + (r1[i + 1] - r1[i]) * wx[x];
      // out starts at column xFrom, which lets a bread's box be lit from the same map as the tray
      // beneath it.
      out[x - xFrom] = top + (bottom - top) * wy;
    }
  };

  // Faint shadows of the breads, falling away from the light.
  cv::Mat shadow;
  if (o.shadows && !tray.breads.empty()) {
    const int off = std::max(1, static_cast<int>(std::lround(3 * scale)));
    shadow = cv::Mat::zeros(H, W, CV_8U);
    tray.foreground(cv::Rect(0, 0, W - off, H - off)).copyTo(shadow(cv::Rect(off, off, W - off, H - off)));
    cv::GaussianBlur(shadow, shadow, cv::Size(), std::max(1.0, 3 * scale));
  }
  // Contact shadows: where a bread meets the tray hardly any light reaches,
  // so a narrow, soft dark seam lies on the tray around its foot (outside the
  // bread's mask), fading within a few pixels.
  cv::Mat contact;
  if (o.shadows && !tray.breads.empty()) {
    cv::Mat dist;
    cv::distanceTransform(tray.foreground == 0, dist, cv::DIST_L2, cv::DIST_MASK_5);
    // At scale 1 the seam falls off over 1.5 pixels and is dropped beyond 6. Next to a bread
    // (distance 1) the value is 55, or 21% darker; at 6 it is 2.
    const double fall = 1.5 * std::max(scale, 0.5);
    const int reach = static_cast<int>(std::ceil(4 * fall));
    contact = cv::Mat::zeros(H, W, CV_8U);
    for (int y = 0; y < H; ++y) {
      const float* d = dist.ptr<float>(y);
      uchar* c = contact.ptr<uchar>(y);
      for (int x = 0; x < W; ++x) {
        if (d[x] <= 0 || d[x] > reach) continue;
        const float f = d[x] - 0.5f;
        c[x] = cv::saturate_cast<uchar>(255 * kContactShadow * std::exp(-f / fall));
      }
    }
  }

  // Counter, tray and rim.
  tray.image.create(H, W, CV_8UC3);
  {
    const cv::Rect& r = tray.trayRect;
    // Without a margin the tray fills the picture, so there is no rounded corner, rim or counter
    // to draw.
    const int radius = margin > 0 ? std::max(4, static_cast<int>(30 * scale)) : 0;
    const int rimWidth = margin > 0 ? std::max(2, static_cast<int>(10 * scale)) : 0;
    // Distance outside the rounded rectangle shrunk by `inset`: <= 0 inside.
    auto outside = [&](int x, int y, int inset) {
      const double rr = std::max(0, radius - inset);
      const double left = r.x + inset + rr, right = r.br().x - 1 - inset - rr;
      const double top = r.y + inset + rr, bottom = r.br().y - 1 - inset - rr;
      const double dx = std::max({left - x, 0.0, x - right});
      const double dy = std::max({top - y, 0.0, y - bottom});
      // Beyond the corner centres this is the distance from the rounded edge. Called with the
      // rim's width as inset, the same function finds the inner border of the rim.
      return std::hypot(dx, dy) - rr;
    };
    const cv::Vec3f counter(o.counter[0], o.counter[1], o.counter[2]);
    std::vector<float> lightRow(W), texRow(W);
    for (int y = 0; y < H; ++y) {
      lowRow(light, y, lightRow.data(), 0, W);
      lowRow(texture, y, texRow.data(), 0, W);
      const uchar* sh = shadow.empty() ? nullptr : shadow.ptr<uchar>(y);
      const uchar* ct = contact.empty() ? nullptr : contact.ptr<uchar>(y);
      cv::Vec3b* out = tray.image.ptr<cv::Vec3b>(y);
      // Pixels far from the edge are tray floor for certain, so the distance is worked out only in
      // a band along the border.
      const bool rowNearEdge = margin > 0 && (y < r.y + radius + rimWidth || y >= r.br().y - radius - rimWidth);
      for (int x = 0; x < W; ++x) {
        cv::Vec3f c;
        const bool nearEdge = margin > 0 && (rowNearEdge || x < r.x + radius + rimWidth || x >= r.br().x - radius - rimWidth);
        if (!nearEdge || outside(x, y, 0) <= 0) {
          const bool rim = nearEdge && outside(x, y, rimWidth) > 0;
          c = look.colour * ((1.0f + 0.008f * texRow[x]) * (rim ? static_cast<float>(look.rimShade) : 1.0f));
        } else {
          c = counter * (1.0f + 0.03f * texRow[x]);
        }
        float g = lightRow[x];
        // The soft shadow takes at most 12% of the light. It multiplies with the contact seam, and
        // both also fall on the counter.
        if (sh && sh[x]) g *= 1.0f - 0.12f / 255 * sh[x];
        if (ct && ct[x]) g *= 1.0f - ct[x] / 255.0f;
        out[x] = cv::Vec3b(cv::saturate_cast<uchar>(c[0] * g), cv::saturate_cast<uchar>(c[1] * g),
                           cv::saturate_cast<uchar>(c[2] * g));
      }
    }
  }

  // Breads, each rendered in its own box and lit like the tray around it.
  for (size_t pi = 0; pi < plans.size(); ++pi) {
    const int bi = indexOfPlan[pi];
    if (bi < 0) continue;
    const cv::Rect r = planRect[pi];
    const cv::Mat own = tray.labels(r) == (bi + 1);
    cv::Mat colour(r.size(), CV_32FC3, cv::Scalar(0, 0, 0));
    // The Mat is passed by value but shares its pixels, so the paint lands in colour. The box is
    // the plan's mask box, hence the plan's own centre fits.
    PaintBread(plans[pi], own, plans[pi].centreInMask, colour, scale);
    std::vector<float> lightRow(r.width);
    for (int y = 0; y < r.height; ++y) {
      lowRow(light, r.y + y, lightRow.data(), r.x, r.x + r.width);
      const uchar* m = own.ptr<uchar>(y);
      const cv::Vec3f* c = colour.ptr<cv::Vec3f>(y);
      cv::Vec3b* out = tray.image.ptr<cv::Vec3b>(r.y + y) + r.x;
      for (int x = 0; x < r.width; ++x)
        if (m[x]) {
          // Only the light map applies here; the two shadow layers darken the tray, not the
          // breads.
          const float g = lightRow[x];
          out[x] = cv::Vec3b(cv::saturate_cast<uchar>(c[x][0] * g), cv::saturate_cast<uchar>(c[x][1] * g),
                             cv::saturate_cast<uchar>(c[x][2] * g));
        }
    }
  }

  // Camera: slight blur and sensor noise.
  cv::GaussianBlur(tray.image, tray.image, cv::Size(3, 3), 0.7);
  AddPixelNoise(rng, tray.image, look.noiseSd * std::max(0.0, o.noise));
  return tray;
}

}  // namespace mv

#pragma once
// Compares regions found on a synthetic tray with its breads (tests,
// benchmarks and mvtool; not part of the product).

#include <opencv2/core.hpp>

#include <vector>

namespace mv {

// A shape in an image: its bounding box and a mask of that box's size
// (non-zero inside).
struct BoxedMask {
  cv::Rect bbox;
  cv::Mat mask;
};

// A filled outline with its holes cut out, as a boxed mask.
BoxedMask BoxedMaskFromOutline(const std::vector<cv::Point>& outline,
                               const std::vector<std::vector<cv::Point>>& holes);

struct RegionTruthCounts {
  int breads = 0;
  int foundOnce = 0;  // one region covers the bread, and no other bread, closely
  int merged = 0;     // the bread's region also covers another bread
  int split = 0;      // two or more regions cover parts of the bread
  int missed = 0;     // no region covers a fifth of the bread
  int extra = 0;      // regions that cover no bread
};

// A region "covers" a bread when their overlap is at least a fifth of the
// bread. A bread is found once when exactly one region covers it, that region
// covers no other bread, and bread and region overlap by at least 60 percent
// of their union. A bread can count as both merged and split.
RegionTruthCounts CompareRegionsWithTruth(const std::vector<BoxedMask>& breads,
                                          const std::vector<BoxedMask>& regions);

}  // namespace mv

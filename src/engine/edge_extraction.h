#pragma once
// Variant 2 of the foreground mask: Canny edges of several channel images are
// closed into a contour tree; contours that are too small or too thin are
// pruned; every enclosed area is then painted as background when its Lab
// colour is close to the known background colour with little spread, else as
// object. A second pass over the contours of that first mask cleans it up.

#include "foundation/extract_region_param.h"

#include <opencv2/core.hpp>

#include <vector>

// Work on a noisy edge image is bounded: pruning and the walks of both stages
// share one counter of visited contours.
inline constexpr int kEdgeNodeBudget = 20000;

enum class ContourLimits { Edge, Mask };

// Links of one contour of the tree (indices into the contour list, -1 none).
struct EdgeContourNode {
  int next = -1;
  int prev = -1;
  int child = -1;
  int parent = -1;
};

// The working record of one ExtractEdgeMask call.
struct EdgeMaskContext {
  cv::Mat source;  // S, 8-bit BGR
  cv::Mat lab;     // S in 8-bit Lab
  cv::Mat output;  // O, 8-bit one channel, S's size
  tagEDGE_PARAMS params;
  cv::Mat edges;    // A, the edge accumulator
  cv::Mat scratch;  // K
  std::vector<std::vector<cv::Point>> contours;
  std::vector<EdgeContourNode> nodes;
  int top = -1;     // first kept outermost contour
  int budget = 0;   // contours visited so far
};

// Variant 2 on the area of interest of a BGR image (see region_mask.h).
cv::Mat ExtractRegionEdge(const CExtractRegionParam& param, const cv::Mat& image, const cv::Rect& area);

// Fills `output` (created at the source's size) with the mask of `source`;
// `params` null means the defaults.
void ExtractEdgeMask(const tagEDGE_PARAMS* params, const cv::Mat& source, cv::Mat& output);

// The two passes, in this order.
void ExtractEdgeStage(EdgeMaskContext& ctx);
void ExtractMaskStage(EdgeMaskContext& ctx);

// Finds the contour tree of `image` into ctx.contours/ctx.nodes; returns the
// first outermost contour, -1 when there is none.
int FindContourTree(EdgeMaskContext& ctx, const cv::Mat& image);

// Too small (area) or too thin (area / perimeter) for its level.
bool IsRejectedContour(const EdgeMaskContext& ctx, int level, int contour, ContourLimits limits);

// Unlinks every rejected contour (and so its subtree) from the chain starting
// at `node`, descending into kept contours; sets ctx.top to the first kept
// outermost contour. Iterative: a long sibling chain needs no stack depth.
void PruneContourTree(EdgeMaskContext& ctx, int node, int level, ContourLimits limits);

// Paint every contour of the pruned tree from `node` on into `target`: 255 at
// level 1; deeper, 0 when the area inside the contour and outside its children
// has the background colour (FillByBackgroundColor) or lies mostly outside the
// first mask (FillByMaskMean), else 255. Parents are painted before children.
void FillByBackgroundColor(EdgeMaskContext& ctx, cv::Mat& target, cv::Mat& scratch, int node, int level);
void FillByMaskMean(EdgeMaskContext& ctx, cv::Mat& target, cv::Mat& scratch, int node, int level);

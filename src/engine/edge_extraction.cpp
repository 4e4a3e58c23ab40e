/*
 * Turns a BGR image into a 0/255 object mask in two passes over one shared context record. The
 * first pass merges the Canny edges of the selected channels, builds a contour tree from them,
 * prunes it and paints the surviving areas by their Lab statistics. The second builds a new tree
 * from that mask and repaints each inner area by the mask's own mean. Within a pass the order
 * find, prune, fill matters, because pruning rewires the links the fill follows and sets ctx.top,
 * where the fill starts.
 */
#include "engine/edge_extraction.h"

#include "engine/mask_steps.h"
#include "foundation/log_manager.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>

namespace {

cv::Mat ellipse3() { return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)); }

void fillContour(cv::Mat& image, const std::vector<cv::Point>& contour, uchar value) {
  if (contour.empty()) return;
  const cv::Point* pts[] = {contour.data()};
  const int npts[] = {static_cast<int>(contour.size())};
  cv::fillPoly(image, pts, npts, 1, cv::Scalar(value), cv::LINE_8);
}

// K over the bounding rectangle R of `node`: 255 inside the node's contour and
// outside the contours of its direct children. Returns R.
cv::Rect markOwnArea(EdgeMaskContext& ctx, cv::Mat& scratch, int node) {
  const cv::Rect r = cv::boundingRect(ctx.contours[node]) & cv::Rect(0, 0, scratch.cols, scratch.rows);
  // Clears just R, so K may still hold another node's pixels elsewhere; callers must read K
  // through the returned rectangle.
  scratch(r).setTo(0);
  fillContour(scratch, ctx.contours[node], 255);
  // Children are cut out after the parent is filled. fillPoly includes the outline, so a child's
  // border pixels do not count towards the parent's own area.
  for (int c = ctx.nodes[node].child; c >= 0; c = ctx.nodes[c].next) fillContour(scratch, ctx.contours[c], 0);
  return r;
}

using AreaValue = std::function<uchar(EdgeMaskContext&, cv::Mat& scratch, int node)>;

// The walk shared by both fills: paint a node, then its later siblings (each
// with its own subtree), then descend to its first child. An explicit stack
// keeps this order without recursion.
void fillTree(EdgeMaskContext& ctx, cv::Mat& target, cv::Mat& scratch, int start, int level,
              const AreaValue& deepValue) {
  struct Frame {
    int node;
    int level;
    bool painted;  // steps 1 to 4 done; next: go to the first child
  };
  std::vector<Frame> stack{{start, level, false}};
  while (!stack.empty()) {
    // An index rather than a reference, since push_back can move the frames.
    const size_t top = stack.size() - 1;
    if (stack[top].painted) {
      const int child = ctx.nodes[stack[top].node].child;
      if (child < 0) {
        stack.pop_back();
        continue;
      }
      // The child reuses its parent's frame, so going deeper does not grow the stack; only sibling
      // chains do. For A with child a and sibling B, the order is A, B, B's subtree, a.
      stack[top] = Frame{child, stack[top].level + 1, false};
      continue;
    }
    const int node = stack[top].node;
    const int nodeLevel = stack[top].level;
    const uchar value = nodeLevel == 1 ? 255 : deepValue(ctx, scratch, node);
    fillContour(target, ctx.contours[node], value);
    // The count is tested after painting: visit 20001 is still painted, but its siblings and
    // children are not followed. Frames waiting below it can each paint at most one child before
    // they stop as well.
    if (++ctx.budget > kEdgeNodeBudget) {
      stack.pop_back();
      continue;
    }
    stack[top].painted = true;
    const int next = ctx.nodes[node].next;
    if (next >= 0) stack.push_back(Frame{next, nodeLevel, false});
  }
}

// Erode A in place, then dilate it into O.
void finish(EdgeMaskContext& ctx, int erodeIterations, int dilateIterations) {
  const cv::Mat e = ellipse3();
  cv::erode(ctx.edges, ctx.edges, e, cv::Point(-1, -1), erodeIterations);
  cv::dilate(ctx.edges, ctx.output, e, cv::Point(-1, -1), dilateIterations);
}

}  // namespace

// Replaces both lists, so indices from an earlier tree, ctx.top included, no longer apply. Neither
// ctx.top nor ctx.budget is reset here.
int FindContourTree(EdgeMaskContext& ctx, const cv::Mat& image) {
  std::vector<cv::Vec4i> hierarchy;
  ctx.contours.clear();
  cv::findContours(image, ctx.contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
  ctx.nodes.assign(ctx.contours.size(), EdgeContourNode{});
  for (size_t i = 0; i < hierarchy.size(); ++i) {
    // OpenCV stores each hierarchy entry as next, previous, first child, parent, the same order as
    // the fields of the node.
    ctx.nodes[i] = EdgeContourNode{hierarchy[i][0], hierarchy[i][1], hierarchy[i][2], hierarchy[i][3]};
  }
  if (ctx.contours.empty()) return -1;
  int first = 0;
  while (ctx.nodes[first].prev >= 0) first = ctx.nodes[first].prev;
  return first;
}

bool IsRejectedContour(const EdgeMaskContext& ctx, int level, int contour, ContourLimits limits) {
  const tagEDGE_PARAMS& p = ctx.params;
  const bool edge = limits == ContourLimits::Edge;
  const double areaLimit = level == 1 ? (edge ? p.EDGE_AREA_LIMIT_LV1 : p.MASK_AREA_LIMIT_LV1)
                                      : (edge ? p.EDGE_AREA_LIMIT : p.MASK_AREA_LIMIT);
  const double ratioLimit =
      level == 1 ? (edge ? p.EDGE_AREA_PER_PERIMETER_LIMIT_LV1 : p.MASK_AREA_PER_PERIMETER_LIMIT_LV1)
                 : (edge ? p.EDGE_AREA_PER_PERIMETER_LIMIT : p.MASK_AREA_PER_PERIMETER_LIMIT);
  const std::vector<cv::Point>& c = ctx.contours[contour];
  const double area = std::abs(cv::contourArea(c));
  // Contours run through pixel centres, so a filled 100 x 100 square measures 99 x 99 = 9801, with
  // perimeter 396 and ratio 24.75. With a positive area limit, a zero-length contour is rejected
  // here before the division. Values equal to a limit are kept.
  if (area < areaLimit) return true;
  return area / cv::arcLength(c, true) < ratioLimit;
}

void PruneContourTree(EdgeMaskContext& ctx, int node, int level, ContourLimits limits) {
  struct Frame {
    int node;
    int level;
    int stage;  // 0 enter, 1 siblings done, 2 subtree done
    bool rejected;
    bool goOn;  // the budget allowed descending from this node
  };
  std::vector<EdgeContourNode>& n = ctx.nodes;
  std::vector<Frame> stack{{node, level, 0, false, false}};
  while (!stack.empty()) {
    const size_t i = stack.size() - 1;
    const int cur = stack[i].node;
    const int curLevel = stack[i].level;
    if (stack[i].stage == 0) {
      const bool r = IsRejectedContour(ctx, curLevel, cur, limits);
      if (r) {
        // Takes the contour out of its sibling chain. With siblings 4, 5, 6 under parent 2,
        // rejecting 4 makes 5 the first child with prev -1, so rejecting 5 as well takes the
        // parent branch again and moves the link on to 6.
        EdgeContourNode& c = n[cur];
        if (c.prev >= 0)
          n[c.prev].next = c.next;
        else if (c.parent >= 0)
          n[c.parent].child = c.next;
        if (c.next >= 0) n[c.next].prev = c.prev;
        c.prev = c.parent = c.child = -1;  // drops the subtree; next stays for the walk
      }
      stack[i].rejected = r;
      // Rejected contours count too. Past the budget this contour has still been judged, but the
      // walk goes no further from it, and contours not reached keep their links.
      stack[i].goOn = ++ctx.budget <= kEdgeNodeBudget;
      stack[i].stage = 1;
      if (stack[i].goOn && n[cur].next >= 0) {
        stack.push_back(Frame{n[cur].next, curLevel, 0, false, false});
        continue;
      }
    }
    if (stack[i].stage == 1) {
      stack[i].stage = 2;
      if (stack[i].goOn && !stack[i].rejected && n[cur].child >= 0) {
        stack.push_back(Frame{n[cur].child, curLevel + 1, 0, false, false});
        continue;
      }
    }
    // Later siblings finished first, so the first kept one is set last.
    if (curLevel == 1 && !stack[i].rejected) ctx.top = cur;
    stack.pop_back();
  }
}

void FillByBackgroundColor(EdgeMaskContext& ctx, cv::Mat& target, cv::Mat& scratch, int node, int level) {
  fillTree(ctx, target, scratch, node, level, [](EdgeMaskContext& c, cv::Mat& k, int n) -> uchar {
    const cv::Rect r = markOwnArea(c, k, n);
    cv::Scalar mean;
    cv::Scalar sdv;
    cv::meanStdDev(c.lab(r), mean, sdv, k(r));
    const tagEDGE_PARAMS& p = c.params;
    for (int ch = 0; ch < 3; ++ch) {
      const int lo = static_cast<int>(p.BACK_COLOR_LAB[ch]) - static_cast<int>(p.BACK_TOLERANCE_LAB[ch]);
      const int hi = static_cast<int>(p.BACK_COLOR_LAB[ch]) + static_cast<int>(p.BACK_TOLERANCE_LAB[ch]);
      // All three channels must pass, bounds included. With colour 240 and tolerance 40 the mean
      // must lie in 200 to 280, so a mean of 186 makes the area object.
      if (!(sdv[ch] <= p.BACK_STD_DEV_LIMIT_LAB[ch] && lo <= mean[ch] && mean[ch] <= hi)) return 255;
    }
    return 0;  // background
  });
}

void FillByMaskMean(EdgeMaskContext& ctx, cv::Mat& target, cv::Mat& scratch, int node, int level) {
  fillTree(ctx, target, scratch, node, level, [](EdgeMaskContext& c, cv::Mat& k, int n) -> uchar {
    const cv::Rect r = markOwnArea(c, k, n);
    // The first mask holds 0 and 255, so 50 set pixels of 100 give 127.5 and paint 0, while 51
    // give 130.05 and paint 255. If the children cover the whole area, the mean is 0 and so is the
    // result.
    return cv::mean(c.output(r), k(r))[0] < 128 ? 0 : 255;
  });
}

void ExtractEdgeStage(EdgeMaskContext& ctx) {
  const tagEDGE_PARAMS& p = ctx.params;
  // Each bit selects one channel, and a conversion runs only if one of its bits is set. For
  // example, 0x021 sets bits 0 and 5, so Canny runs on red and on X. Bit 4 needs no conversion, as
  // ctx.lab is already filled.
  const int bits = p.CANNY_IMAGE_TYPE;
  cv::Mat bgr[3];
  if (bits & 0x007) cv::split(ctx.source, bgr);
  cv::Mat hsv;
  if (bits & 0x008) cv::cvtColor(ctx.source, hsv, cv::COLOR_BGR2HSV);
  cv::Mat xyz;
  if (bits & 0x0e0) cv::cvtColor(ctx.source, xyz, cv::COLOR_BGR2XYZ);
  cv::Mat grey;
  if (bits & 0x100) cv::cvtColor(ctx.source, grey, cv::COLOR_BGR2GRAY);

  const auto channel = [&](int bit) -> cv::Mat {
    cv::Mat c;
    switch (bit) {
      case 0: return bgr[2];
      case 1: return bgr[1];
      case 2: return bgr[0];
      case 3: cv::extractChannel(hsv, c, 2); return c;
      case 4: cv::extractChannel(ctx.lab, c, 0); return c;
      case 5: cv::extractChannel(xyz, c, 0); return c;
      case 6: cv::extractChannel(xyz, c, 1); return c;
      case 7: cv::extractChannel(xyz, c, 2); return c;
      default: return grey;
    }
  };
  for (int bit = 0; bit <= 8; ++bit) {
    if (!(bits & (1 << bit))) continue;
    cv::Mat e;
    cv::Canny(channel(bit), e, p.CANNY_EDGE_THRESHOLD_1, p.CANNY_EDGE_THRESHOLD_2, 3);
    cv::bitwise_or(ctx.edges, e, ctx.edges);
  }

  const cv::Mat e = ellipse3();
  // Thickening the edges closes small gaps, so that broken outlines can enclose an area.
  if (p.CANNY_DILATE > 0) cv::dilate(ctx.edges, ctx.edges, e, cv::Point(-1, -1), p.CANNY_DILATE);

  const int first = FindContourTree(ctx, ctx.edges);
  if (first < 0) {
    // The output was created without being cleared, so an early exit has to zero it.
    ctx.output.setTo(0);
    return;
  }
  ctx.top = -1;
  PruneContourTree(ctx, first, 1, ContourLimits::Edge);
  if (ctx.top < 0) {
    ctx.output.setTo(0);
    return;
  }
  ctx.edges.setTo(0);
  FillByBackgroundColor(ctx, ctx.edges, ctx.scratch, ctx.top, 1);
  // The extra CANNY_DILATE erosions offset the earlier thickening: with OPENING 2 and CANNY_DILATE
  // 1, the mask is eroded 3 times and dilated twice.
  finish(ctx, p.OPENING + p.CANNY_DILATE, p.OPENING);
}

void ExtractMaskStage(EdgeMaskContext& ctx) {
  ctx.output.copyTo(ctx.edges);
  const int first = FindContourTree(ctx, ctx.edges);
  if (first < 0) {
    ctx.output.setTo(0);
    return;
  }
  // The first pass left an index into its own contour list here. Pruning writes ctx.top only when
  // it keeps an outermost contour, so a stale value would hide that nothing was kept.
  ctx.top = -1;
  PruneContourTree(ctx, first, 1, ContourLimits::Mask);
  if (ctx.top < 0) {
    ctx.output.setTo(0);
    return;
  }
  ctx.edges.setTo(0);
  // Paints into ctx.edges because ctx.output must keep the first mask until every mean has been
  // read; finish then overwrites it.
  FillByMaskMean(ctx, ctx.edges, ctx.scratch, ctx.top, 1);
  finish(ctx, ctx.params.OPENING, ctx.params.OPENING);
}

void ExtractEdgeMask(const tagEDGE_PARAMS* params, const cv::Mat& source, cv::Mat& output) {
  output.create(source.size(), CV_8UC1);
  EdgeMaskContext ctx;
  // One budget serves both passes: if the first pruning visits 12000 contours, the remaining walks
  // share 8000.
  ctx.budget = 0;
  ctx.source = source;
  cv::cvtColor(source, ctx.lab, cv::COLOR_BGR2Lab);
  // Shares pixels with the caller's matrix. The stages must write with the same size and type, or
  // OpenCV would allocate a new buffer and the caller would not see the result.
  ctx.output = output;
  if (params) ctx.params = *params;
  ctx.edges = cv::Mat::zeros(source.size(), CV_8UC1);
  ctx.scratch = cv::Mat::zeros(source.size(), CV_8UC1);
  ExtractEdgeStage(ctx);
  ExtractMaskStage(ctx);
}

cv::Mat ExtractRegionEdge(const CExtractRegionParam& param, const cv::Mat& image, const cv::Rect& area) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("ExtractRegionEdge"));
  cv::Mat out = cv::Mat::zeros(image.size(), CV_8UC1);
  const cv::Rect a = ClipExtractArea(image, area);
  if (a.empty()) return out;
  const tagEDGE_PARAMS& p = param.EdgeParams;
  // A region view shares the caller's pixels, so the frame below is drawn on a copy.
  cv::Mat b = image(a).clone();
  // Framing the area in the background colour gives an object cut off by the border an edge there
  // too. The lines are centred on the outermost pixels, so part of their thickness falls outside.
  if (p.BACK_COLOR_RECT_THICK >= 1) {
    // The setting is in 8-bit Lab but the image is BGR, so a single pixel is converted to get the
    // drawing colour.
    const cv::Mat lab(1, 1, CV_8UC3, cv::Scalar(p.BACK_COLOR_LAB[0], p.BACK_COLOR_LAB[1], p.BACK_COLOR_LAB[2]));
    cv::Mat bgr;
    cv::cvtColor(lab, bgr, cv::COLOR_Lab2BGR);
    const cv::Vec3b c = bgr.at<cv::Vec3b>(0, 0);
    const cv::Scalar color(c[0], c[1], c[2]);
    const int w = a.width - 1;
    const int h = a.height - 1;
    const int t = p.BACK_COLOR_RECT_THICK;
    cv::line(b, {0, 0}, {w, 0}, color, t, cv::LINE_8);
    cv::line(b, {w, 0}, {w, h}, color, t, cv::LINE_8);
    cv::line(b, {w, h}, {0, h}, color, t, cv::LINE_8);
    cv::line(b, {0, h}, {0, 0}, color, t, cv::LINE_8);
  }
  cv::Mat m;
  ExtractEdgeMask(&p, b, m);
  m.copyTo(out(a));
  return out;
}

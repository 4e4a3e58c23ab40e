#include "engine/edge_extraction.h"

#include "engine/region_mask.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <pthread.h>

#include <functional>
#include <random>
#include <set>
#include <tuple>

namespace {

// Runs fn on a thread with the given stack size and waits for it.
void runOnStack(size_t bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto call = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::vector<cv::Point> square(int x, int y, int side) {
  return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

// The kept tree from ctx.top: (bounding rectangle, level) of every node.
std::set<std::tuple<int, int, int, int, int>> keptTree(const EdgeMaskContext& ctx) {
  std::set<std::tuple<int, int, int, int, int>> out;
  std::vector<std::pair<int, int>> todo;
  if (ctx.top >= 0) todo.push_back({ctx.top, 1});
  while (!todo.empty()) {
    const auto [n, level] = todo.back();
    todo.pop_back();
    const cv::Rect r = cv::boundingRect(ctx.contours[n]);
    out.insert({r.x, r.y, r.width, r.height, level});
    if (ctx.nodes[n].next >= 0) todo.push_back({ctx.nodes[n].next, level});
    if (ctx.nodes[n].child >= 0) todo.push_back({ctx.nodes[n].child, level + 1});
  }
  return out;
}

TEST(EdgeExtraction, PruningByAreaAndByAreaPerPerimeter) {
  cv::Mat img = cv::Mat::zeros(300, 1900, CV_8UC1);
  // Kept: a large square (level 1) with a 30 x 30 hole (level 2).
  cv::rectangle(img, {10, 10}, {109, 109}, 255, cv::FILLED);
  cv::rectangle(img, {30, 30}, {59, 59}, 0, cv::FILLED);
  // Dropped: a large square's 10 x 10 hole (inner area below 300) and its
  // thin 2 x 81 hole (the area passes, area / perimeter is below 0.5).
  cv::rectangle(img, {150, 10}, {249, 109}, 255, cv::FILLED);
  cv::rectangle(img, {160, 20}, {169, 29}, 0, cv::FILLED);
  cv::rectangle(img, {200, 20}, {201, 100}, 0, cv::FILLED);
  // Dropped with its hole: an outermost square of area below 5000.
  cv::rectangle(img, {300, 10}, {359, 69}, 255, cv::FILLED);
  cv::rectangle(img, {310, 20}, {339, 49}, 0, cv::FILLED);
  // Dropped: a long thin bar, area about 1700 x 3 > 5000 but area /
  // perimeter about 1.5 < 2.
  cv::rectangle(img, {10, 200}, {1810, 203}, 255, cv::FILLED);

  EdgeMaskContext ctx;
  const int first = FindContourTree(ctx, img);
  ASSERT_GE(first, 0);
  ASSERT_EQ(ctx.contours.size(), 8u);
  PruneContourTree(ctx, first, 1, ContourLimits::Edge);
  EXPECT_EQ(ctx.budget, 7);  // the hole of a dropped contour is not even visited...
  const auto kept = keptTree(ctx);
  // ...and only the two large squares and the first one's hole remain.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_TRUE(kept.count({10, 10, 100, 100, 1}));
  EXPECT_TRUE(kept.count({150, 10, 100, 100, 1}));
  EXPECT_TRUE(kept.count({29, 29, 32, 32, 2}));  // a hole's contour runs on the pixels around it

  // The mask limits are separate keys.
  ctx.params.MASK_AREA_LIMIT_LV1 = 20000.0;
  EdgeMaskContext again;
  again.params = ctx.params;
  PruneContourTree(again, FindContourTree(again, img), 1, ContourLimits::Mask);
  EXPECT_EQ(again.top, -1);
}

TEST(EdgeExtraction, InnerAreasOfTheBackgroundColourBecomeHoles) {
  // An object (outermost contour) with two holes: one of the background
  // colour (Lab 240, 128, 128), one of lightness 180. The outermost contour
  // is foreground whatever its colour: here it has the background colour too.
  // A hole's contour runs on the object's pixels around it, so its area
  // takes in that ring as well (mean L about 186 for the second hole).
  cv::Mat lab(200, 300, CV_8UC3, cv::Scalar(240, 128, 128));
  cv::rectangle(lab, {60, 60}, {99, 99}, cv::Scalar(240, 128, 128), cv::FILLED);
  cv::rectangle(lab, {160, 60}, {199, 99}, cv::Scalar(180, 128, 128), cv::FILLED);
  cv::Mat shape = cv::Mat::zeros(lab.size(), CV_8UC1);
  cv::rectangle(shape, {20, 20}, {279, 179}, 255, cv::FILLED);
  cv::rectangle(shape, {60, 60}, {99, 99}, 0, cv::FILLED);
  cv::rectangle(shape, {160, 60}, {199, 99}, 0, cv::FILLED);

  EdgeMaskContext ctx;
  ctx.lab = lab;
  const int first = FindContourTree(ctx, shape);
  ASSERT_EQ(ctx.contours.size(), 3u);
  PruneContourTree(ctx, first, 1, ContourLimits::Edge);
  ASSERT_GE(ctx.top, 0);
  cv::Mat target = cv::Mat::zeros(lab.size(), CV_8UC1);
  cv::Mat scratch = cv::Mat::zeros(lab.size(), CV_8UC1);
  FillByBackgroundColor(ctx, target, scratch, ctx.top, 1);
  EXPECT_EQ(target.at<uchar>(30, 30), 255);   // the object
  EXPECT_EQ(target.at<uchar>(80, 80), 0);     // background-coloured hole
  EXPECT_EQ(target.at<uchar>(80, 180), 255);  // below 240 - 40
  EXPECT_EQ(target.at<uchar>(5, 5), 0);       // outside every contour

  // Too much spread also makes an inner area an object.
  cv::Mat noisy = lab.clone();
  for (int y = 60; y < 100; ++y)
    for (int x = 60; x < 100; x += 2) noisy.at<cv::Vec3b>(y, x)[0] = 200;  // L 240/200: deviation 20
  ctx.lab = noisy;
  ctx.params.BACK_STD_DEV_LIMIT_LAB[0] = 19.0;
  target.setTo(0);
  FillByBackgroundColor(ctx, target, scratch, ctx.top, 1);
  EXPECT_EQ(target.at<uchar>(80, 80), 255);
}

TEST(EdgeExtraction, NoEdgeImagesMeanAnEmptyMask) {
  cv::Mat img(120, 160, CV_8UC3, cv::Scalar(60, 120, 200));
  cv::circle(img, {80, 60}, 40, cv::Scalar(20, 40, 90), cv::FILLED);
  tagEDGE_PARAMS p;
  p.CANNY_IMAGE_TYPE = 0;
  cv::Mat out;
  ExtractEdgeMask(&p, img, out);
  EXPECT_EQ(out.size(), img.size());
  EXPECT_EQ(cv::countNonZero(out), 0);
  ExtractEdgeMask(nullptr, img, out);  // the defaults see the disc
  EXPECT_GT(cv::countNonZero(out), 3000);
}

// ---- The walks against a direct recursive reading of their rules ----

struct Tree {
  std::vector<std::vector<cv::Point>> contours;
  std::vector<EdgeContourNode> nodes;
};

// A random tree of n square contours with long sibling chains.
Tree randomTree(int n, unsigned seed) {
  std::mt19937 rng(seed);
  Tree t;
  const int sides[] = {10, 20, 40, 80, 100};
  std::vector<int> lastChild(static_cast<size_t>(n), -1);
  int lastTop = -1;
  for (int i = 0; i < n; ++i) {
    t.contours.push_back(square(rng() % 150, rng() % 150, sides[rng() % 5]));
    EdgeContourNode node;
    const int parent = (i == 0 || rng() % 3 == 0) ? -1 : static_cast<int>(rng() % i);
    node.parent = parent;
    int& last = parent < 0 ? lastTop : lastChild[parent];
    node.prev = last;
    if (last >= 0)
      t.nodes[last].next = i;
    else if (parent >= 0)
      t.nodes[parent].child = i;
    last = i;
    t.nodes.push_back(node);
  }
  return t;
}

// The pruning rules as a plain recursion.
void referencePrune(EdgeMaskContext& ctx, int node, int level, ContourLimits limits) {
  auto& n = ctx.nodes;
  const bool r = IsRejectedContour(ctx, level, node, limits);
  if (r) {
    if (n[node].prev >= 0)
      n[n[node].prev].next = n[node].next;
    else if (n[node].parent >= 0)
      n[n[node].parent].child = n[node].next;
    if (n[node].next >= 0) n[n[node].next].prev = n[node].prev;
    n[node].prev = n[node].parent = n[node].child = -1;
  }
  if (++ctx.budget <= kEdgeNodeBudget) {
    if (n[node].next >= 0) referencePrune(ctx, n[node].next, level, limits);
    if (!r && n[node].child >= 0) referencePrune(ctx, n[node].child, level + 1, limits);
  }
  if (level == 1 && !r) ctx.top = node;
}

// The mask-mean walk as a plain recursion.
void referenceFill(EdgeMaskContext& ctx, cv::Mat& t, cv::Mat& k, int node, int level) {
  for (; node >= 0; node = ctx.nodes[node].child, ++level) {
    uchar value = 255;
    if (level > 1) {
      const cv::Rect r = cv::boundingRect(ctx.contours[node]);
      k(r).setTo(0);
      cv::fillPoly(k, std::vector<std::vector<cv::Point>>{ctx.contours[node]}, 255);
      for (int c = ctx.nodes[node].child; c >= 0; c = ctx.nodes[c].next)
        cv::fillPoly(k, std::vector<std::vector<cv::Point>>{ctx.contours[c]}, 0);
      value = cv::mean(ctx.output(r), k(r))[0] < 128 ? 0 : 255;
    }
    cv::fillPoly(t, std::vector<std::vector<cv::Point>>{ctx.contours[node]}, value);
    if (++ctx.budget > kEdgeNodeBudget) return;
    if (ctx.nodes[node].next >= 0) referenceFill(ctx, t, k, ctx.nodes[node].next, level);
  }
}

TEST(EdgeExtraction, WalksKeepTheirOrderPastTheNodeBudget) {
  for (const unsigned seed : {1u, 2u}) {
    const Tree tree = randomTree(kEdgeNodeBudget + 4000, seed);
    cv::Mat firstMask(260, 260, CV_8UC1);
    cv::randu(firstMask, 0, 2);
    firstMask *= 255;
    cv::resize(firstMask(cv::Rect(0, 0, 26, 26)), firstMask, firstMask.size(), 0, 0, cv::INTER_NEAREST);

    EdgeMaskContext mine;
    mine.contours = tree.contours;
    mine.nodes = tree.nodes;
    mine.output = firstMask;
    // Start near the end of the budget so that the pruning stops part-way too.
    mine.budget = kEdgeNodeBudget - 6000;
    EdgeMaskContext ref = mine;

    runOnStack(1 << 30, [&] { referencePrune(ref, 0, 1, ContourLimits::Edge); });
    runOnStack(64 << 10, [&] { PruneContourTree(mine, 0, 1, ContourLimits::Edge); });
    ASSERT_EQ(mine.budget, ref.budget);
    ASSERT_EQ(mine.top, ref.top);
    ASSERT_GE(mine.top, 0);
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
      const EdgeContourNode& a = mine.nodes[i];
      const EdgeContourNode& b = ref.nodes[i];
      ASSERT_EQ(std::tie(a.next, a.prev, a.child, a.parent), std::tie(b.next, b.prev, b.child, b.parent)) << i;
    }

    // Let the fill stop part-way: which nodes it reaches and the order in
    // which they overwrite each other both show in the painted image.
    mine.budget = ref.budget = kEdgeNodeBudget - 1500;
    cv::Mat mineT = cv::Mat::zeros(firstMask.size(), CV_8UC1), mineK = mineT.clone();
    cv::Mat refT = mineT.clone(), refK = mineT.clone();
    runOnStack(1 << 30, [&] { referenceFill(ref, refT, refK, ref.top, 1); });
    runOnStack(64 << 10, [&] { FillByMaskMean(mine, mineT, mineK, mine.top, 1); });
    EXPECT_EQ(mine.budget, ref.budget);
    EXPECT_EQ(cv::countNonZero(mineT != refT), 0) << "seed " << seed;
    EXPECT_GT(cv::countNonZero(mineT), 0);
  }
}

TEST(EdgeExtraction, ALongSiblingChainNeedsNoDeepStack) {
  // 20,000 outermost contours in one chain, all kept.
  EdgeMaskContext ctx;
  const int n = kEdgeNodeBudget;
  for (int i = 0; i < n; ++i) {
    ctx.contours.push_back(square(i % 50, i % 37, 80));
    EdgeContourNode node;
    node.prev = i - 1;
    node.next = i + 1 < n ? i + 1 : -1;
    ctx.nodes.push_back(node);
  }
  ctx.lab = cv::Mat(140, 140, CV_8UC3, cv::Scalar(100, 128, 128));
  cv::Mat target = cv::Mat::zeros(140, 140, CV_8UC1);
  cv::Mat scratch = target.clone();
  runOnStack(64 << 10, [&] {
    PruneContourTree(ctx, 0, 1, ContourLimits::Edge);
    ctx.budget = 0;
    FillByBackgroundColor(ctx, target, scratch, ctx.top, 1);
  });
  EXPECT_EQ(ctx.top, 0);
  EXPECT_EQ(ctx.budget, n);
  EXPECT_EQ(target.at<uchar>(36 + 40, 49 + 40), 255);  // painted by the last contour
}

TEST(EdgeExtraction, BreadOnALightTrayAndTheArea) {
  cv::Mat img(240, 320, CV_8UC3, cv::Scalar(235, 238, 240));  // Lab about (240, 128, 128)
  cv::ellipse(img, {120, 120}, {70, 50}, 20, 0, 360, cv::Scalar(60, 130, 190), cv::FILLED);
  cv::circle(img, {250, 70}, 45, cv::Scalar(40, 90, 140), cv::FILLED);
  CExtractRegionParam param;
  const cv::Mat m = ExtractRegionEdge(param, img, cv::Rect(0, 0, 320, 240));
  ASSERT_EQ(m.size(), img.size());
  EXPECT_EQ(m.at<uchar>(120, 120), 255);
  EXPECT_EQ(m.at<uchar>(70, 250), 255);
  EXPECT_EQ(m.at<uchar>(220, 20), 0);
  EXPECT_EQ(m.at<uchar>(200, 300), 0);

  // Only the area of interest is examined; outside it the mask is 0.
  const cv::Mat part = ExtractRegionEdge(param, img, cv::Rect(20, 20, 200, 200));
  EXPECT_EQ(part.at<uchar>(120, 120), 255);
  EXPECT_EQ(cv::countNonZero(part(cv::Rect(220, 0, 100, 240))), 0);
}

}  // namespace

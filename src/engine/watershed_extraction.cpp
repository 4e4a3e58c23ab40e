#include "engine/watershed_extraction.h"

#include "engine/mask_steps.h"
#include "foundation/log_manager.h"
#include "foundation/parallel_for.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

cv::Mat ellipse(int radius) {
  return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1),
                                   cv::Point(radius, radius));
}

bool sameImage(const cv::Mat& a, const cv::Mat& b) {
  return a.data == b.data && a.step == b.step && a.size() == b.size() && a.type() == b.type();
}

// FillUnlabelledPixels: the searches read `labels`, the labels found are
// written into `out` (the same Mat or one of its size and type). `labelled`
// (8-bit, 0/255, the labels' size) is 255 exactly where the label is not 0.
// The labels found are written only after all searches, so every search
// reads the labels as they were before the pass and the rows can be searched
// in bands on several threads with the same result as one pass.
void fillUnlabelled(const cv::Mat& color, const cv::Mat& labels, const cv::Mat& labelled, int ringLimit,
                    cv::Mat& out) {
  CV_Assert(color.type() == CV_8UC3 && labels.type() == CV_32SC1 && color.size() == labels.size());
  CV_Assert(labelled.type() == CV_8UC1 && labelled.size() == labels.size());
  CV_Assert(out.type() == CV_32SC1 && out.size() == labels.size());
  const int w = labels.cols;
  const int h = labels.rows;
  const int reach = ringLimit - 1;
  if (reach < 1 || h == 0) return;

  // Ring offsets in visiting order: rows from the top, left to right; with
  // each its step in the label and in the colour image, for pixels whose
  // rings lie wholly inside the image.
  struct Offset {
    int dx;
    int dy;
    ptrdiff_t label;
    ptrdiff_t colour;
  };
  const ptrdiff_t labelStep = static_cast<ptrdiff_t>(labels.step1());
  const ptrdiff_t colourStep = static_cast<ptrdiff_t>(color.step1());
  std::vector<std::vector<Offset>> rings(static_cast<size_t>(reach) + 1);
  for (int d = 1; d <= reach; ++d) {
    for (int dy = -d; dy <= d; ++dy) {
      for (int dx = -d; dx <= d; ++dx) {
        if (std::max(std::abs(dx), std::abs(dy)) != d) continue;
        rings[d].push_back(Offset{dx, dy, dy * labelStep + dx, dy * colourStep + 3 * dx});
      }
    }
  }

  // The label of the colour-nearest labelled pixel of the first ring around
  // (x, y) that holds one; 0 when none does.
  auto nearestLabel = [&](int x, int y) {
    const uchar* p = color.ptr<uchar>(y) + 3 * x;
    const int* here = labels.ptr<int>(y) + x;
    const bool inside = x >= reach && y >= reach && x < w - reach && y < h - reach;
    for (int d = 1; d <= reach; ++d) {
      int best = 0;
      int bestDist = std::numeric_limits<int>::max();
      for (const Offset& o : rings[d]) {
        if (!inside) {
          const int qx = x + o.dx;
          const int qy = y + o.dy;
          if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
        }
        const int label = here[o.label];
        if (label <= 0) continue;
        const uchar* q = p + o.colour;
        const int db = p[0] - q[0];
        const int dg = p[1] - q[1];
        const int dr = p[2] - q[2];
        const int dist = db * db + dg * dg + dr * dr;
        // The first of equally near pixels keeps its place.
        best = dist < bestDist ? label : best;
        bestDist = std::min(dist, bestDist);
      }
      if (best != 0) return best;
    }
    return 0;
  };

  struct Found {
    int x;
    int y;
    int label;
  };
  const int bands = std::min(h, 32);
  std::vector<std::vector<Found>> found(static_cast<size_t>(bands));
  KRParallelFor(cv::Range(0, bands), [&](const cv::Range& range) {
    for (int band = range.start; band < range.end; ++band) {
      std::vector<Found>& into = found[static_cast<size_t>(band)];
      const int y1 = static_cast<int>(static_cast<long long>(band + 1) * h / bands);
      for (int y = static_cast<int>(static_cast<long long>(band) * h / bands); y < y1; ++y) {
        const uchar* known = labelled.ptr<uchar>(y);
        int x = 0;
        // Eight labelled pixels at a time: unlabelled ones are few and lie
        // on the lines between regions.
        for (; x + 8 <= w; x += 8) {
          uint64_t word;
          std::memcpy(&word, known + x, sizeof word);
          if (word == ~uint64_t{0}) continue;
          for (int i = x; i < x + 8; ++i) {
            if (known[i] != 0) continue;
            const int label = nearestLabel(i, y);
            if (label != 0) into.push_back(Found{i, y, label});
          }
        }
        for (; x < w; ++x) {
          if (known[x] != 0) continue;
          const int label = nearestLabel(x, y);
          if (label != 0) into.push_back(Found{x, y, label});
        }
      }
    }
  });
  for (const std::vector<Found>& band : found) {
    for (const Found& f : band) out.ptr<int>(f.y)[f.x] = f.label;
  }
}

}  // namespace

cv::Mat FillUnlabelledPixels(const cv::Mat& color, const cv::Mat& labels, int ringLimit) {
  CV_Assert(labels.type() == CV_32SC1);
  // A negative label counts as unlabelled in the searches and comes out with
  // its sign turned (connected components never give one).
  cv::Mat out = cv::abs(labels);
  cv::Mat labelled;
  cv::compare(labels, 0, labelled, cv::CMP_NE);
  fillUnlabelled(color, labels, labelled, ringLimit, out);
  return out;
}

bool CalcLabelStatistics(const cv::Mat& image, int count, const cv::Mat& labels, std::vector<int>& counts,
                         std::vector<cv::Vec3i>& means, std::vector<cv::Vec3i>& sdvs) {
  if (count < 1) return false;
  CV_Assert(image.type() == CV_8UC3 && labels.type() == CV_32SC1 && image.size() == labels.size());
  const size_t n = static_cast<size_t>(count);
  counts.assign(n, 0);
  means.assign(n, cv::Vec3i(0, 0, 0));
  sdvs.assign(n, cv::Vec3i(0, 0, 0));
  std::vector<long long> sums(n * 3, 0);
  for (int y = 0; y < image.rows; ++y) {
    const cv::Vec3b* px = image.ptr<cv::Vec3b>(y);
    const int* lab = labels.ptr<int>(y);
    for (int x = 0; x < image.cols; ++x) {
      const int f = lab[x];
      if (f < 0 || f >= count) continue;
      long long* s = &sums[static_cast<size_t>(f) * 3];
      s[0] += px[x][0];
      s[1] += px[x][1];
      s[2] += px[x][2];
      ++counts[f];
    }
  }
  for (size_t f = 0; f < n; ++f) {
    if (counts[f] == 0) continue;
    for (int c = 0; c < 3; ++c) means[f][c] = static_cast<int>(sums[f * 3 + c] / counts[f]);
  }
  std::fill(sums.begin(), sums.end(), 0);
  for (int y = 0; y < image.rows; ++y) {
    const cv::Vec3b* px = image.ptr<cv::Vec3b>(y);
    const int* lab = labels.ptr<int>(y);
    for (int x = 0; x < image.cols; ++x) {
      const int f = lab[x];
      if (f < 0 || f >= count) continue;
      long long* s = &sums[static_cast<size_t>(f) * 3];
      const cv::Vec3i& m = means[f];
      for (int c = 0; c < 3; ++c) {
        const long long d = px[x][c] - m[c];
        s[c] += d * d;
      }
    }
  }
  for (size_t f = 0; f < n; ++f) {
    if (counts[f] == 0) continue;
    for (int c = 0; c < 3; ++c) {
      const long long var = sums[f * 3 + c] / counts[f];
      sdvs[f][c] = static_cast<int>(std::sqrt(static_cast<double>(var)));
    }
  }
  return true;
}

std::vector<int> SelectObjectLabels(int count, int trayL, int tolerance, int maxSdv, const cv::Mat& labels,
                                    const std::vector<cv::Vec3i>& means, const std::vector<cv::Vec3i>& sdvs) {
  std::vector<int> selected;
  if (count < 2) return selected;
  CV_Assert(labels.type() == CV_32SC1);
  CV_Assert(means.size() >= static_cast<size_t>(count) && sdvs.size() >= static_cast<size_t>(count));
  const size_t n = static_cast<size_t>(count);

  // Per label: tray-like, and whether it is still a candidate for foreground
  // (cleared by a pixel near the border or by an unfit neighbour).
  std::vector<uchar> trayLike(n, 0);
  std::vector<uchar> keep(n, 1);
  // A neighbour v keeps a tray-like f only if it is labelled, brighter than f
  // and smooth; fit[v] holds v's lightness when smooth, else -1.
  std::vector<int> fitL(n, -1);
  for (size_t f = 1; f < n; ++f) {
    const bool dark = means[f][0] <= trayL - tolerance;
    const bool rough = sdvs[f][0] >= maxSdv;
    trayLike[f] = !(dark || rough);
    if (sdvs[f][0] < maxSdv) fitL[f] = means[f][0];
  }
  trayLike[0] = 0;

  const int w = labels.cols;
  const int h = labels.rows;
  for (int y = 0; y < h; ++y) {
    const int* row = labels.ptr<int>(y);
    for (int x = 0; x < w; ++x) {
      const int f = row[x];
      if (f <= 0 || f >= count || !trayLike[f] || !keep[f]) continue;
      if (x <= 1 || y <= 1 || x >= w - 1 || y >= h - 1) {
        keep[f] = 0;  // touches the border
        continue;
      }
      const int lf = means[f][0];
      for (int dy = -1; dy <= 1 && keep[f]; ++dy) {
        const int* nrow = labels.ptr<int>(y + dy);
        for (int dx = -1; dx <= 1; ++dx) {
          const int v = nrow[x + dx];
          if (v == f) continue;
          if (v <= 0 || v >= count || fitL[v] <= lf) {
            keep[f] = 0;
            break;
          }
        }
      }
    }
  }
  for (int f = 1; f < count; ++f) {
    if (!trayLike[f] || keep[f]) selected.push_back(f);
  }
  return selected;
}

cv::Mat ExtractWatershedMask(const tagWATERSHED_PARAMS& p, const cv::Mat& d, const cv::Mat& x) {
  CV_Assert(x.type() == CV_8UC3 && d.type() == CV_8UC3 && d.size() == x.size());
  const int rw = static_cast<int>(x.cols * p.WATERSHED_LABEL_RESIZE_RATE);
  const int rh = static_cast<int>(x.rows * p.WATERSHED_LABEL_RESIZE_RATE);
  // No region statistics on a reduced image without pixels.
  if (rw <= 0 || rh <= 0) return cv::Mat::zeros(x.size(), CV_8UC1);

  // 1. Lightness of both images (one conversion when they are the same).
  cv::Mat labX;
  cv::cvtColor(x, labX, cv::COLOR_BGR2Lab);
  cv::Mat lw;
  cv::extractChannel(labX, lw, 0);
  cv::Mat ld;
  if (sameImage(d, x)) {
    ld = lw;
  } else {
    cv::Mat labD;
    cv::cvtColor(d, labD, cv::COLOR_BGR2Lab);
    cv::extractChannel(labD, ld, 0);
  }

  // The 8-bit working images reuse two buffers, g and lw: fresh full-size
  // buffers cost page faults on every tray.
  // 2-4. Flat areas: a low morphological gradient of the seed image.
  const int e = p.WATERSHED_MORPHOLOGY_ELEMENT;
  const int r = e - p.WATERSHED_MORPHOLOGY_ERODE;
  cv::Mat g;
  cv::morphologyEx(ld, g, cv::MORPH_GRADIENT, ellipse(e));
  if (r > 0) cv::erode(g, g, ellipse(r));
  cv::Mat& flat = g;
  cv::threshold(g, flat, p.WATERSHED_MORPHOLOGY_THRESHOLD, 255, cv::THRESH_BINARY);
  cv::dilate(flat, flat, cv::Mat());
  cv::erode(flat, flat, cv::Mat());
  cv::bitwise_not(flat, flat);

  // 5. Surely dark areas (lw, and so ld, is not needed after this).
  cv::Mat& dark = lw;
  cv::threshold(lw, dark, p.WATERSHED_OBJECT_REGION_L, 255, cv::THRESH_BINARY_INV);
  cv::erode(dark, dark, cv::Mat());

  // 6-7. Seeds and watershed.
  cv::Mat& seeds = flat;
  cv::bitwise_or(flat, dark, seeds);
  cv::Mat markers;
  cv::connectedComponents(seeds, markers, 8, CV_32S);
  cv::watershed(x, markers);

  // 8-9. Regions between widened boundaries.
  cv::Mat& inside = g;
  cv::compare(markers, -1, inside, cv::CMP_NE);
  cv::erode(inside, inside, cv::Mat());
  cv::Mat l2;
  const int count = cv::connectedComponents(inside, l2, 8, CV_32S);
  markers.release();

  // 10-11. The reduced labels as found, then boundary pixels join the
  // colour-nearest region nearby (L3, in place of L2) and are reduced too.
  const cv::Size reduced(rw, rh);
  cv::Mat labS;
  cv::resize(labX, labS, reduced, 0, 0, cv::INTER_LINEAR);
  cv::Mat l2s;
  cv::resize(l2, l2s, reduced, 0, 0, cv::INTER_NEAREST);
  cv::Mat& l3 = l2;
  fillUnlabelled(x, l2, inside, 5, l3);
  cv::Mat l3s;
  cv::resize(l3, l3s, reduced, 0, 0, cv::INTER_NEAREST);
  std::vector<int> counts;
  std::vector<cv::Vec3i> means;
  std::vector<cv::Vec3i> sdvs;
  if (!CalcLabelStatistics(labS, count, l2s, counts, means, sdvs)) return cv::Mat::zeros(x.size(), CV_8UC1);
  const std::vector<int> selected =
      SelectObjectLabels(count, p.WATERSHED_TRAY_REGION_AVG_L, p.WATERSHED_TRAY_REGION_TOLERANCE_L,
                         p.WATERSHED_TRAY_MAX_REGION_SDV_L, l3s, means, sdvs);

  // 14. Paint the selected labels through a lookup table; every pixel is
  // written.
  cv::Mat result = dark;  // its buffer is free again
  std::vector<uchar> lut(static_cast<size_t>(count), 0);
  for (int f : selected) lut[f] = 255;
  KRParallelFor(cv::Range(0, l3.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const int* lab = l3.ptr<int>(y);
      uchar* out = result.ptr<uchar>(y);
      for (int i = 0; i < l3.cols; ++i) out[i] = lut[lab[i]];
    }
  });
  return result;
}

cv::Mat ExtractRegionLabeling(const CExtractRegionParam& param, const cv::Mat& image, const cv::Mat& second,
                              const cv::Rect& area) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("ExtractRegionLabeling"));
  const cv::Rect a = ClipExtractArea(image, area);
  if (a.empty()) return cv::Mat::zeros(image.size(), CV_8UC1);
  const cv::Mat& d = second.empty() ? image : second;
  cv::Mat m = ExtractWatershedMask(param.WatershedParams, d(a), image(a));
  if (a.size() == image.size()) return m;
  cv::Mat out = cv::Mat::zeros(image.size(), CV_8UC1);
  m.copyTo(out(a));
  return out;
}

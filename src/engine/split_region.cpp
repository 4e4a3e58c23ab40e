// The region split: the outer loop over working sets and the four steps.

#include "engine/split_region.h"

#include "foundation/log_manager.h"

#include <QString>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

const QString kSplitContext = QStringLiteral("CSplitRegion::Split");

double norm2(const cv::Point2d& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

cv::Point2d toD(const cv::Point& p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }

int chainMethod(int findContourType) {
  switch (findContourType) {
    case 0:
      return cv::CHAIN_APPROX_NONE;
    case 2:
      return cv::CHAIN_APPROX_TC89_L1;
    default:
      return cv::CHAIN_APPROX_SIMPLE;
  }
}

// The vertices from `from` along the ring up to `to`, both included; false
// when `to` is not on from's ring.
bool collectArc(CSrVertex* from, CSrVertex* to, CSrVertexList& out) {
  out.clear();
  CSrVertex* v = from;
  while (true) {
    out.push_back(v);
    if (v == to) return true;
    v = v->m_pNext;
    if (v == nullptr || v == from) return false;
  }
}

// The whole ring starting at `from`.
void collectRing(CSrVertex* from, CSrVertexList& out) {
  out.clear();
  CSrVertex* v = from;
  do {
    out.push_back(v);
    v = v->m_pNext;
  } while (v != nullptr && v != from);
}

KRPoints pointsOf(const CSrVertexList& vertices) {
  KRPoints points;
  points.reserve(vertices.size());
  for (const CSrVertex* v : vertices) points.push_back(v->m_pt);
  return points;
}

void removeChild(CSrRegion& parent, CSrRegion* child) {
  auto& c = parent.m_children;
  c.erase(std::remove(c.begin(), c.end(), child), c.end());
}

// Fills the piece (holes cut out) into canvas, which shows the image part at
// origin.
void drawPiece(const CPointArr& piece, cv::Mat& canvas, cv::Point origin) {
  canvas.setTo(cv::Scalar(0));
  const cv::Point offset = -origin;
  if (!piece.m_points.empty()) {
    const cv::Point* pts = piece.m_points.data();
    const int count = static_cast<int>(piece.m_points.size());
    cv::fillPoly(canvas, &pts, &count, 1, cv::Scalar(255), cv::LINE_8, 0, offset);
  }
  for (const KRPoints& hole : piece.m_holes) {
    if (hole.empty()) continue;
    const cv::Point* pts = hole.data();
    const int count = static_cast<int>(hole.size());
    cv::fillPoly(canvas, &pts, &count, 1, cv::Scalar(0), cv::LINE_8, 0, offset);
  }
}

// Drops every line one contour point beside a line listed before it, at both
// ends (near copies of a better cut), scanning again from the start after
// each removal.
void DropNearCopies(std::vector<CSrBoundaryLine>& lines) {
  auto beside = [](const CSrVertex* end, const CSrVertex* v) { return end == v->m_pNext || end == v->m_pPrev; };
  bool removed = true;
  while (removed) {
    removed = false;
    for (size_t q = 0; q < lines.size() && !removed; ++q) {
      const CSrBoundaryLine& lq = lines[q];
      for (size_t u = q + 1; u < lines.size(); ++u) {
        const CSrBoundaryLine& lu = lines[u];
        const bool straight = beside(lu.m_pV1, lq.m_pV1) && beside(lu.m_pV2, lq.m_pV2);
        const bool crossed = beside(lu.m_pV2, lq.m_pV1) && beside(lu.m_pV1, lq.m_pV2);
        if (straight || crossed) {
          lines.erase(lines.begin() + static_cast<long>(u));
          removed = true;
          break;
        }
      }
    }
  }
}

}  // namespace

// ----- CSrData -----

CSrData::~CSrData() { CSplitRegion::DeleteRegions(m_regions); }

CSrVertex* CSrData::FindVertex(cv::Point p) const {
  if (m_nWidth < 1) return nullptr;
  const auto it = m_mapPixel.find(static_cast<long long>(p.y) * m_nWidth + p.x);
  return it == m_mapPixel.end() ? nullptr : it->second;
}

// ----- CSplitRegion -----

CSplitRegion::CSplitRegion() { m_param.Init(); }

CSplitRegion::~CSplitRegion() { Clear(); }

void CSplitRegion::DeleteRegions(CSrRegionList& regions) {
  for (CSrRegion* r : regions) {
    r->DeleteRing();
    r->DeleteChildren();
    delete r;
  }
  regions.clear();
}

void CSplitRegion::Clear() { m_data.clear(); }

void CSplitRegion::SetImage(const cv::Mat& image) {
  m_imgGray.release();
  m_imgWork.release();
  if (image.empty()) return;
  cv::Mat eight = image;
  if (image.depth() != CV_8U) image.convertTo(eight, CV_8U);
  if (eight.channels() == 3) {
    cv::cvtColor(eight, m_imgGray, cv::COLOR_BGR2GRAY);
  } else if (eight.channels() == 4) {
    cv::cvtColor(eight, m_imgGray, cv::COLOR_BGRA2GRAY);
  } else if (eight.channels() == 1) {
    m_imgGray = eight.clone();
  } else {
    cv::extractChannel(eight, m_imgGray, 0);
  }
  // Scratch canvas of the piece tests: each test clears the part it draws
  // into first, so the canvas needs no clearing of its own.
  m_imgWork.create(m_imgGray.size(), CV_8UC1);
}

void CSplitRegion::Split() {
  KRLogScope scope(KR_LOG_DEBUG, kSplitContext);
  Clear();
  m_pieces.clear();
  if (m_imgGray.empty()) {
    m_data.push_back(std::make_unique<CSrData>());
    return;
  }
  {
    // The first set's mask is only read: it shares the grey image.
    auto first = std::make_unique<CSrData>();
    first->m_imgMask = m_imgGray;
    m_data.push_back(std::move(first));
  }
  const cv::Rect imageRect(cv::Point(0, 0), m_imgGray.size());
  for (int round = 0;; ++round) {
    for (auto& data : m_data) {
      if (data->m_nSplit != 1) continue;
      FindContours(*data);
      FindConcaveVertex(*data);
      FindBoundaryLine(*data);
      SplitRegion(*data);
    }
    // Each piece of a set that fell apart is drawn (holes cut out) inside its
    // own bounding box, grown by one pixel so the contour finder sees a
    // closed border.
    std::vector<std::unique_ptr<CSrData>> next;
    for (auto& data : m_data) {
      const size_t n = data->m_pieces.size();
      if (n <= 1) {
        data->m_nSplit = 0;
        continue;
      }
      for (const CPointArr& piece : data->m_pieces) {
        cv::Rect box = piece.m_points.empty() ? cv::Rect() : cv::boundingRect(piece.m_points);
        box = cv::Rect(box.x - 1, box.y - 1, box.width + 2, box.height + 2) & imageRect;
        auto set = std::make_unique<CSrData>();
        set->m_ptOrigin = box.tl();
        set->m_imgMask = cv::Mat(std::max(box.height, 1), std::max(box.width, 1), CV_8UC1);
        drawPiece(piece, set->m_imgMask, set->m_ptOrigin);
        next.push_back(std::move(set));
      }
    }
    const bool last = next.empty() || round + 1 >= kMaxSplitRounds;
    if (!next.empty() && last) {
      // Keep the pieces of this round as they are instead of cutting on.
      CKRLogManager::Write(KR_LOG_WARNING, kSplitContext,
                           QStringLiteral("split stopped after %1 rounds").arg(kMaxSplitRounds));
    }
    // A set that gave no piece goes; so does a set that fell apart, whose
    // pieces go on as sets of their own (unless the split stops here).
    m_data.erase(std::remove_if(m_data.begin(), m_data.end(),
                                [last](const std::unique_ptr<CSrData>& d) {
                                  return d->m_pieces.empty() || (!last && d->m_pieces.size() > 1);
                                }),
                 m_data.end());
    if (last) break;
    for (auto& set : next) m_data.push_back(std::move(set));
  }
  for (const auto& data : m_data) {
    for (const CPointArr& piece : data->m_pieces) m_pieces.push_back(piece);
  }
  if (m_data.empty()) m_data.push_back(std::make_unique<CSrData>());
}

// ----- Step 2: contours -----

void CSplitRegion::FindContours(CSrData& data) {
  DeleteRegions(data.m_regions);
  data.m_mapPixel.clear();
  data.m_lines.clear();
  // Pixel keys are image positions: a mask that covers only part of the image
  // still counts rows in image widths.
  data.m_nWidth = m_imgGray.empty() ? data.m_imgMask.cols + data.m_ptOrigin.x : m_imgGray.cols;
  if (data.m_imgMask.empty()) return;

  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(data.m_imgMask, contours, hierarchy, cv::RETR_CCOMP, chainMethod(m_param.FIND_CONTOUR_TYPE),
                   data.m_ptOrigin);

  auto addRing = [&](const std::vector<cv::Point>& contour, CSrRegion& region) {
    CreateVertexRing(contour, region, data.m_mapPixel, data.m_nWidth);
    std::vector<cv::Point> thinned, polygon;
    ThinContour(contour, m_param.THIN_CONTOUR_LENGTH, thinned);
    cv::approxPolyDP(thinned, polygon, m_param.POLY_PERCENT, true);
    CalcVertexFeature(polygon, data.m_mapPixel, data.m_nWidth, m_param.VECTOR_ANGLE, m_param.MAX_ERROR_VERTEX_COUNT);
  };

  for (size_t i = 0; i < contours.size(); ++i) {
    if (hierarchy[i][3] >= 0) continue;
    const auto& outer = contours[i];
    if (static_cast<int>(outer.size()) <= m_param.MIN_CONTOUR_COUNT) continue;
    if (static_cast<int>(std::fabs(cv::contourArea(outer))) <= m_param.MIN_CONTOUR_AREA) continue;
    auto* region = new CSrRegion;
    data.m_regions.push_back(region);
    addRing(outer, *region);
    for (int h = hierarchy[i][2]; h >= 0; h = hierarchy[h][0]) {
      const auto& hole = contours[static_cast<size_t>(h)];
      if (static_cast<int>(hole.size()) <= m_param.MIN_CONTOUR_COUNT) continue;
      if (static_cast<int>(std::fabs(cv::contourArea(hole))) <= m_param.MIN_HOLE_AREA) continue;
      auto* child = new CSrRegion;
      child->m_nHole = 1;
      child->m_pParent = region;
      region->m_children.push_back(child);
      addRing(hole, *child);
    }
  }
}

// ----- Step 3: concave corners -----

void CSplitRegion::FindConcaveVertex(CSrData& data) {
  if ((m_param.SPLIT_REGION_MODE & 1) == 0) return;
  auto mark = [&](CSrRegion& region) {
    CSrVertexList corners;
    region.GetPolygonVertices(corners);
    for (CSrVertex* v : corners) {
      const bool concave = v->m_dSin < 0.0 && v->m_dCos > m_param.MIN_COS_VERTEX && v->m_dArea >= m_param.MIN_AREA &&
                           v->m_dHeight >= m_param.MIN_HEIGHT;
      v->m_nCandidate = concave ? 1 : 0;
    }
  };
  for (CSrRegion* region : data.m_regions) {
    mark(*region);
    for (CSrRegion* hole : region->m_children) mark(*hole);
  }
}

// ----- Step 4: boundary lines -----

void CSplitRegion::FindBoundaryLine(CSrData& data) {
  data.m_lines.clear();
  if ((m_param.SPLIT_REGION_MODE & 1) == 0) return;
  const cv::Size imageSize = m_imgGray.empty() ? data.m_imgMask.size() : m_imgGray.size();
  int counter = 0;
  for (size_t r = 0; r < data.m_regions.size(); ++r) {
    CSrRegion& region = *data.m_regions[r];
    CSrVertexList candidates, more;
    region.GetConcaveVertices(candidates);
    for (CSrRegion* hole : region.m_children) {
      hole->GetConcaveVertices(more);
      candidates.insert(candidates.end(), more.begin(), more.end());
    }

    std::vector<CSrBoundaryLine> accepted;
    for (size_t i = 0; i < candidates.size(); ++i) {
      for (size_t j = i + 1; j < candidates.size(); ++j) {
        CSrVertex* s = candidates[i];
        CSrVertex* t = candidates[j];
        if (t == s->m_pNext || t == s->m_pPrev) continue;
        const cv::Point2d st = toD(t->m_pt - s->m_pt);
        const double length = norm2(st);
        const double cos1 = s->m_vBisector.dot(st) / (norm2(s->m_vBisector) * length);
        const double cos2 = t->m_vBisector.dot(-st) / (norm2(t->m_vBisector) * length);
        const bool longLine = length > m_param.MIN_LENGTH;
        if (longLine && !(cos1 <= m_param.MAX_COS_LINE && cos2 <= m_param.MAX_COS_LINE)) continue;
        const double rate = CalcRegionRate(data.m_imgMask, data.m_ptOrigin, imageSize, s->m_pt, t->m_pt);
        if (longLine && !(rate >= m_param.MIN_REGION_RATE)) continue;
        const double score = m_param.FACTOR_DEPTH * std::log((s->m_dDepth + t->m_dDepth) / 2.0) -
                             m_param.FACTOR_LENGTH * std::log(length) -
                             m_param.FACTOR_COS * std::log(((cos1 + 2.0) + (cos2 + 2.0)) / 2.0) +
                             m_param.FACTOR_REGION_RATE * std::log(rate);
        // A score that is not a finite number (a zero depth, rate or length
        // under a logarithm) has no place in the order of scores.
        if (!std::isfinite(score) || !(score >= m_param.MIN_SCORE)) continue;
        CSrBoundaryLine line;
        line.m_pV1 = s;
        line.m_pV2 = t;
        line.m_dScore = score;
        line.m_dLength = length;
        line.m_dDepth1 = s->m_dDepth;
        line.m_dDepth2 = t->m_dDepth;
        line.m_dCos1 = cos1;
        line.m_dCos2 = cos2;
        line.m_dRegionRate = rate;
        line.m_nIndex = counter++;
        line.m_nRegionIndex = static_cast<int>(r);
        accepted.push_back(line);
      }
    }
    std::stable_sort(accepted.begin(), accepted.end(),
                     [](const CSrBoundaryLine& a, const CSrBoundaryLine& b) { return a.m_dScore > b.m_dScore; });

    std::set<const CSrVertex*> used;
    for (const CSrBoundaryLine& line : accepted) {
      if (used.count(line.m_pV1) || used.count(line.m_pV2)) continue;
      bool crosses = false;
      for (const CSrBoundaryLine& other : data.m_lines) {
        if (IsCrossLine(line.m_pV1->m_pt, line.m_pV2->m_pt, other.m_pV1->m_pt, other.m_pV2->m_pt)) {
          crosses = true;
          break;
        }
      }
      if (crosses) continue;
      data.m_lines.push_back(line);
      used.insert(line.m_pV1);
      used.insert(line.m_pV2);
    }
    // Before the next region's lines are chosen against this list.
    DropNearCopies(data.m_lines);
  }
}

// ----- Step 5: cutting -----

bool CSplitRegion::IsValidPoints(const KRPoints& points) {
  if (static_cast<int>(points.size()) <= m_param.MIN_CONTOUR_COUNT) return false;
  if (m_imgWork.empty() || points.empty()) return false;
  // Only the piece's bounding box of the work mask is cleared and filled: the
  // same count as on the whole canvas.
  const cv::Rect box = cv::boundingRect(points) & cv::Rect(cv::Point(0, 0), m_imgWork.size());
  if (box.empty()) return false;
  cv::Mat canvas = m_imgWork(box);
  canvas.setTo(cv::Scalar(0));
  const cv::Point* pts = points.data();
  const int count = static_cast<int>(points.size());
  cv::fillPoly(canvas, &pts, &count, 1, cv::Scalar(255), cv::LINE_8, 0, -box.tl());
  return cv::countNonZero(canvas) > m_param.MIN_CONTOUR_AREA;
}

bool CSplitRegion::IsValidPiece(const CPointArr& piece) { return IsValidPoints(piece.m_points); }

bool CSplitRegion::IsValidRing(const CSrVertexList& ring) { return IsValidPoints(pointsOf(ring)); }

void CSplitRegion::SplitRegion(CSrData& data) {
  data.m_pieces.clear();
  if (m_param.SPLIT_REGION_MODE & 1) {
    for (size_t li = 0; li < data.m_lines.size(); ++li) {
      const CSrBoundaryLine& line = data.m_lines[li];
      if (m_param.MAX_REGION_COUNT > 0 && static_cast<int>(data.m_regions.size()) >= m_param.MAX_REGION_COUNT) break;
      CSrVertex* a = data.FindVertex(line.m_pV1->m_pt);
      CSrVertex* b = data.FindVertex(line.m_pV2->m_pt);
      if (a == nullptr || b == nullptr || a->m_pRegion == nullptr || b->m_pRegion == nullptr) continue;
      // Both ends on one vertex would make a ring of the whole contour and
      // leave an empty one behind.
      if (a == b) continue;
      CSrRegion* A = a->m_pRegion;
      CSrRegion* B = b->m_pRegion;
      CSrVertexList arc, other;

      if (A->m_nHole == 1 && B->m_nHole == 1) {
        CSrRegion* P = A->m_pParent;
        if (P == nullptr || P != B->m_pParent) continue;
        if (A == B) {
          // A cut across one hole: the part between line and hole leaves
          // the region's material as a region of its own.
          if (!collectArc(a, b, arc)) continue;
          removeChild(*P, A);
          auto* ac = new CSrVertex(*a);
          auto* bc = new CSrVertex(*b);
          arc.front() = ac;
          arc.back() = bc;
          auto* R = new CSrRegion;
          R->m_nHole = A->m_nHole;
          LinkVertexRing(arc, *R);
          a->m_pNext = b;
          b->m_pPrev = a;
          A->m_pFirst = a;
          mv::PolygonRegion rgnA, rgnR;
          A->CreateRgn(rgnA);
          R->CreateRgn(rgnR);
          if (rgnA.boundingBox().area() > rgnR.boundingBox().area()) {
            P->m_children.push_back(A);
            R->m_nHole = 0;
            R->m_pParent = nullptr;
            LinkVertexRing(arc, *R);
            data.m_regions.push_back(R);
          } else {
            A->m_nHole = 0;
            A->m_pParent = nullptr;
            collectRing(a, other);
            LinkVertexRing(other, *A);
            data.m_regions.push_back(A);
            R->m_nHole = 1;
            R->m_pParent = P;
            P->m_children.push_back(R);
          }
        } else {
          // Two holes joined along the line into one.
          collectRing(a, arc);
          collectRing(b, other);
          arc.push_back(new CSrVertex(*a));
          arc.insert(arc.end(), other.begin(), other.end());
          arc.push_back(new CSrVertex(*b));
          LinkVertexRing(arc, *A);
          A->m_pFirst = a;
          removeChild(*P, B);
          delete B;
        }
        continue;
      }

      if (A->m_nHole != B->m_nHole) {
        // From the outline into a hole: the hole is opened into the outline
        // only when a later line leaves the same hole again, which then cuts
        // the region in two.
        CSrVertex* o = A->m_nHole == 0 ? a : b;
        CSrVertex* h = A->m_nHole == 0 ? b : a;
        CSrRegion* O = o->m_pRegion;
        CSrRegion* H = h->m_pRegion;
        if (O->m_pParent != nullptr || H->m_pParent != O) continue;
        CSrVertexList holeCandidates;
        H->GetConcaveVertices(holeCandidates);
        bool later = false;
        for (size_t lj = li + 1; lj < data.m_lines.size() && !later; ++lj) {
          const cv::Point e1 = data.m_lines[lj].m_pV1->m_pt;
          const cv::Point e2 = data.m_lines[lj].m_pV2->m_pt;
          if (e1 == h->m_pt || e2 == h->m_pt) continue;
          for (const CSrVertex* c : holeCandidates) {
            if (c->m_pt == e1 || c->m_pt == e2) {
              later = true;
              break;
            }
          }
        }
        if (!later) continue;
        collectRing(o, arc);
        collectRing(h, other);
        arc.push_back(new CSrVertex(*o));
        arc.insert(arc.end(), other.begin(), other.end());
        arc.push_back(new CSrVertex(*h));
        LinkVertexRing(arc, *O);
        O->m_pFirst = o;
        removeChild(*O, H);
        delete H;
        continue;
      }

      // Both on outer rings.
      if (A != B || A->m_pParent != nullptr) continue;
      CSrVertexList rest;
      if (!collectArc(a, b, arc) || !collectArc(b, a, rest)) continue;
      auto* ac = new CSrVertex(*a);
      auto* bc = new CSrVertex(*b);
      rest.front() = bc;
      rest.back() = ac;
      arc.front() = ac;
      arc.back() = bc;
      if (!IsValidPoints(pointsOf(rest)) || !IsValidPoints(pointsOf(arc)) || !IsValidRing(arc)) {
        delete ac;
        delete bc;
        continue;
      }
      auto* R = new CSrRegion;
      R->m_nHole = A->m_nHole;
      R->m_pParent = A->m_pParent;
      data.m_regions.push_back(R);
      LinkVertexRing(arc, *R);
      a->m_pNext = b;
      b->m_pPrev = a;
      A->m_pFirst = a;
      if (!A->m_children.empty()) {
        mv::PolygonRegion rgn;
        A->CreateRgn(rgn);
        std::vector<CSrRegion*> keep;
        for (CSrRegion* hole : A->m_children) {
          if (hole->m_pFirst != nullptr && !rgn.contains(hole->m_pFirst->m_pt)) {
            hole->m_pParent = R;
            R->m_children.push_back(hole);
          } else {
            keep.push_back(hole);
          }
        }
        A->m_children = std::move(keep);
      }
    }
  }
  for (const CSrRegion* region : data.m_regions) {
    CPointArr piece;
    region->GetVertexPoints(piece.m_points);
    for (const CSrRegion* hole : region->m_children) {
      piece.m_holes.emplace_back();
      hole->GetVertexPoints(piece.m_holes.back());
    }
    data.m_pieces.push_back(std::move(piece));
  }
}

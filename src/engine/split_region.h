#pragma once
// Region split: cuts blobs of touching breads in a foreground mask apart along
// straight lines between concave corners of their outline (the necks where
// two convex shapes meet), again and again on every piece, until no piece
// splits any more.
//
// Every contour becomes a ring of CSrVertex; the corners of a simplified
// polygon get geometric measures; concave corners become split candidates;
// candidate pairs are scored as CSrBoundaryLine; the best lines that do not
// cross cut the rings. One CSrData holds the working state of one mask.
//
// Ownership: a ring's vertices belong to the ring. Whoever deletes a region
// list (CSplitRegion::DeleteRegions) deletes each region's ring, its children
// with their rings, and the region. Deleting a region object by itself frees
// only that object, so that its vertices can be moved into another ring first.

#include "foundation/split_region_param.h"
#include "model/point_arr.h"
#include "model/polygon_region.h"

#include <opencv2/core.hpp>

#include <map>
#include <memory>
#include <vector>

class CSrRegion;

// One contour point of a ring, with the measures of a polygon corner.
class CSrVertex {
 public:
  CSrVertex() = default;
  CSrVertex(const CSrVertex&) = default;
  CSrVertex& operator=(const CSrVertex&) = default;
  virtual ~CSrVertex() = default;

  cv::Point m_pt{-1, -1};           // pixel position
  cv::Point2d m_vNext{-1.0, -1.0};  // arm along the polygon forwards
  cv::Point2d m_vPrev{-1.0, -1.0};  // arm along the polygon backwards
  // From the vertex to where the angle bisector meets the base joining the
  // two arm tips; points out of the region at a concave corner.
  cv::Point2d m_vBisector{-1.0, -1.0};
  double m_dCross = 0.0;   // z of previous arm x next arm
  double m_dDot = 0.0;     // previous arm . next arm
  double m_dSin = 0.0;     // cross / (|previous| |next|); < 0: the outline bends into the region
  double m_dCos = 0.0;     // dot / (|previous| |next|)
  double m_dArea = 0.0;    // area of the triangle of the two arms
  double m_dHeight = 0.0;  // distance from the vertex to the base
  double m_dBase = 0.0;    // length of the base
  double m_dDepth = 0.0;   // length of the bisector
  int m_nHole = 0;         // the owning region's hole flag
  int m_nPolygon = 0;      // 1: a corner of the simplified polygon
  int m_nCandidate = 0;    // 1: a split candidate
  CSrVertex* m_pNext = nullptr;
  CSrVertex* m_pPrev = nullptr;
  CSrRegion* m_pRegion = nullptr;
};

using CSrVertexList = std::vector<CSrVertex*>;

// One closed contour: an outer contour with its holes as children, or a hole.
class CSrRegion {
 public:
  CSrRegion() = default;
  CSrRegion(const CSrRegion&) = delete;
  CSrRegion& operator=(const CSrRegion&) = delete;
  virtual ~CSrRegion() = default;

  // Deletes every vertex of the ring.
  void DeleteRing();
  // Deletes every child with its ring (and its own children).
  void DeleteChildren();

  // The points of all vertices, of the polygon corners, or of the candidates
  // of the ring, in ring order from the first vertex (outline emptied first;
  // holes untouched).
  void GetVertexPoints(CPointArr& outline) const;
  void GetPolygonPoints(CPointArr& outline) const;
  void GetConcavePoints(CPointArr& outline) const;
  void GetVertexPoints(KRPoints& points) const;
  // The same as vertex links (list emptied first).
  void GetPolygonVertices(CSrVertexList& list) const;
  void GetConcaveVertices(CSrVertexList& list) const;
  // The polygon region (nonzero winding) of the ring's points; false and the
  // region left alone for an empty ring.
  bool CreateRgn(mv::PolygonRegion& region) const;

  CSrVertex* m_pFirst = nullptr;
  int m_nHole = 0;                    // 0 outer contour, 1 hole
  std::vector<CSrRegion*> m_children;  // holes of an outer contour
  CSrRegion* m_pParent = nullptr;     // the outer region of a hole
};

using CSrRegionList = std::vector<CSrRegion*>;

// A candidate cut between two candidate vertices.
class CSrBoundaryLine {
 public:
  CSrBoundaryLine() = default;
  CSrBoundaryLine(const CSrBoundaryLine&) = default;
  CSrBoundaryLine& operator=(const CSrBoundaryLine&) = default;
  virtual ~CSrBoundaryLine() = default;

  CSrVertex* m_pV1 = nullptr;
  CSrVertex* m_pV2 = nullptr;
  double m_dScore = 0.0;
  double m_dLength = 0.0;
  double m_dDepth1 = 0.0;
  double m_dDepth2 = 0.0;
  double m_dCos1 = 0.0;  // bisector of V1 against the line; -1: straight into the region
  double m_dCos2 = 0.0;
  double m_dRegionRate = 0.0;
  int m_nIndex = -1;        // running number among the accepted lines of one search
  int m_nRegionIndex = -1;  // position of the outer region in the set's list
};

// One working set: one mask to be split.
//
// The mask may cover only a part of the image: it lies at m_ptOrigin, so
// that a piece of a cut is handled inside its own bounding box. Every point,
// key and line is in image coordinates.
class CSrData {
 public:
  CSrData() = default;
  CSrData(const CSrData&) = delete;
  CSrData& operator=(const CSrData&) = delete;
  virtual ~CSrData();

  cv::Mat m_imgMask;
  cv::Point m_ptOrigin{0, 0};
  CSrRegionList m_regions;                  // top-level regions
  std::map<long long, CSrVertex*> m_mapPixel;  // y * width + x -> first vertex made there
  int m_nWidth = -1;                        // width of the pixel index; -1 until contours are found
  std::vector<CSrBoundaryLine> m_lines;     // accepted lines
  std::vector<CPointArr> m_pieces;
  int m_nSplit = 1;                         // still to split

  // The vertex first made at p, or nullptr.
  CSrVertex* FindVertex(cv::Point p) const;
};

class CSplitRegion {
 public:
  CSplitRegion();
  CSplitRegion(const CSplitRegion&) = delete;
  CSplitRegion& operator=(const CSplitRegion&) = delete;
  virtual ~CSplitRegion();

  // Takes an 8-bit copy of the image (grey from BGR) and a zeroed work mask
  // of its size.
  void SetImage(const cv::Mat& image);
  // Runs the whole split on the grey image; the pieces land in m_pieces.
  void Split();
  // Deletes every working set.
  void Clear();

  // The single steps, each on one working set.
  void FindContours(CSrData& data);
  void FindConcaveVertex(CSrData& data);
  void FindBoundaryLine(CSrData& data);
  void SplitRegion(CSrData& data);

  // The region-split dialog's views: one working set from the grey image, run
  // up to contours, concave corners or boundary lines (nothing is cut).
  void RunFindContours();
  void RunFindConcaveVertex();
  void RunFindBoundaryLine();

  // More than MIN_CONTOUR_COUNT points and, filled without holes, more than
  // MIN_CONTOUR_AREA pixels (counted on the work mask inside the piece's
  // bounding box).
  bool IsValidPiece(const CPointArr& piece);
  bool IsValidRing(const CSrVertexList& ring);

  static void DeleteRegions(CSrRegionList& regions);

  // The split's safety bound on its outer loop: rounds of cutting.
  static constexpr int kMaxSplitRounds = 1000;

  cv::Mat m_imgGray;
  std::vector<std::unique_ptr<CSrData>> m_data;
  cv::Mat m_imgWork;
  std::vector<CPointArr> m_pieces;
  CSplitRegionParam m_param;

 private:
  // A new working set from the grey image (after Clear).
  CSrData& StartSingleStep();
  bool IsValidPoints(const KRPoints& points);
};

// ----- Helpers of the steps (exposed for tests and the dialog) -----

// Makes one vertex per contour point, enters each in the pixel map unless the
// key is taken, links them into a ring of region and sets its first vertex.
void CreateVertexRing(const std::vector<cv::Point>& contour, CSrRegion& region, std::map<long long, CSrVertex*>& map,
                      int width);
// Links the vertices in list order into a ring of region (next of the last is
// the first; region and hole flag set on each); the first becomes the
// region's first vertex. Nothing for an empty list.
void LinkVertexRing(const CSrVertexList& vertices, CSrRegion& region);
// Drops contour points closer than length to the last kept point unless their
// turn is concave.
void ThinContour(const std::vector<cv::Point>& contour, double length, std::vector<cv::Point>& thinned);
// Marks the polygon corners found in the pixel map and gives them their arm,
// bisector and angle measures.
void CalcVertexFeature(const std::vector<cv::Point>& polygon, const std::map<long long, CSrVertex*>& map, int width,
                       double vectorAngleDeg, int maxErrorVertexCount);
// Share of a disc of diameter |p - q| about the segment's middle that lies in
// the mask (0 for a radius of 0). The mask lies at origin within an image of
// imageSize; the disc is clipped to the image, not to the mask.
double CalcRegionRate(const cv::Mat& mask, cv::Point p, cv::Point q);
double CalcRegionRate(const cv::Mat& mask, cv::Point origin, cv::Size imageSize, cv::Point p, cv::Point q);
// True when the segments a-b and e-f cross or touch; false when they share an
// end point.
bool IsCrossLine(cv::Point a, cv::Point b, cv::Point e, cv::Point f);

#pragma once
// CPointArr: the outline of one bread region in image pixels, with the
// outlines of the holes inside it. A plain value type, copied deeply.

#include <opencv2/core.hpp>

#include <vector>

using KRPoints = std::vector<cv::Point>;

class CPointArr {
 public:
  CPointArr() = default;
  CPointArr(const CPointArr&) = default;
  CPointArr(CPointArr&&) noexcept = default;
  CPointArr& operator=(const CPointArr&) = default;
  CPointArr& operator=(CPointArr&&) noexcept = default;
  virtual ~CPointArr() = default;

  // Empties the outline and removes every hole.
  void Clear();

  // Bounding box of the filled outline (holes ignored), right and bottom
  // exclusive. Fewer than 3 points: an empty rectangle. A polygon of zero
  // width (or height) has its first point moved one pixel right (or down)
  // in the stored outline first, so that it covers a one-pixel strip.
  void GetBoundingRect(cv::Rect& rect);

  // Clears the image and fills the outline with 255; with cutHoles the holes
  // are then filled with 0 in list order. An empty image is left alone.
  void DrawMask(cv::Mat& image, bool cutHoles) const;

  KRPoints m_points;              // outer boundary, closed implicitly
  std::vector<KRPoints> m_holes;  // hole boundaries, each closed implicitly
};

#pragma once
// Shape matching settings and templates. CShapeMatchParamArr holds four
// switches kept in the REGION section of "Miravel.ini" and the list of
// templates kept in "ShapeMatch.csv" (UTF-16 with BOM) beside their template
// images.

#include <QString>

#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <vector>

namespace mv {
class IniFile;
}

// The parameters handed to the matcher for one template.
struct tagSHAPE_MATCH_PARAMS {
  // A match must score above this (normalised correlation coefficient).
  double threshold = 0.85;
  // Scale applied to the tray image and its mask before matching.
  double inputResizeFactor = 0.1;
  // Scale applied to the template image before matching.
  double templateResizeFactor = 0.1;
  // Rotation steps over a full turn.
  int angleDivisions = 36;
};

// One template: item code, image file name (relative to the list's folder),
// data kind and the template image (8-bit, one channel).
class CShapeMatchParam : public tagSHAPE_MATCH_PARAMS {
 public:
  CShapeMatchParam() = default;
  // Copies clone the image.
  CShapeMatchParam(const CShapeMatchParam& other);
  CShapeMatchParam& operator=(const CShapeMatchParam& other);
  CShapeMatchParam(CShapeMatchParam&&) noexcept = default;
  CShapeMatchParam& operator=(CShapeMatchParam&&) noexcept = default;
  virtual ~CShapeMatchParam() = default;

  // Takes one list line of exactly four fields (item code, file name,
  // threshold, data kind; quoted fields and blanks allowed). False and
  // nothing changed for any other line, and for a file name that would reach
  // outside the list's folder.
  bool ParseLine(const QString& line);
  // The template as one list line: "%s,%s,%.2lf,%d".
  void FormatLine(QString& line) const;
  // False when no file exists at the path; otherwise the image is replaced by
  // the file read as grey (no image when it cannot be decoded) and true.
  bool LoadImage(const QString& path);
  // False unless the image exists and has one channel; otherwise the image is
  // replaced by a copy of it.
  bool SetImage(const cv::Mat& image);
  // False when the path is empty, there is no image or the write fails.
  bool SaveImage(const QString& path) const;

  QString m_strItemCode;
  QString m_strFileName;
  cv::Mat m_imgTemplate;
  // 1: the template takes part in matching; 0: it does not (also when its
  // image cannot be loaded).
  int m_nDataKind = 1;
};

// True when a template file name from the list stays inside the list's
// folder: not empty, no separator, not "." or "..", no drive colon.
bool IsSafeTemplateFileName(const QString& name);

class CShapeMatchParamArr {
 public:
  CShapeMatchParamArr() = default;
  CShapeMatchParamArr(const CShapeMatchParamArr&) = default;
  virtual ~CShapeMatchParamArr() = default;
  // Copies the switches and every template (images cloned).
  CShapeMatchParamArr& operator=(const CShapeMatchParamArr& other);

  // The four switches, with their defaults when missing.
  void ReadIni(const mv::IniFile& ini, const QString& section);
  // The four switches; SHAPE_MATCH as 0 or 1.
  void WriteIni(mv::IniFile& ini, const QString& section) const;

  // Replaces the templates by those of the list file and loads their images;
  // false (templates unchanged) when the file is missing, false (templates
  // removed) when it cannot be read or has no header line.
  bool LoadList(const QString& path);
  // Writes the list file (replacing it atomically) and then the template
  // images; item codes are trimmed and templates without one are left out.
  // False when the list cannot be written.
  bool SaveList(const QString& path);

  void RemoveAll();
  // Removes the templates [first, last).
  void Erase(std::size_t first, std::size_t last);

  std::vector<CShapeMatchParam> m_params;
  // Shape matching on (any non-zero value).
  int SHAPE_MATCH = 1;
  // Percent of the full image at which the tray image is matched.
  int SHAPE_MATCH_INPUT_RESIZE_RATE = 10;
  // Percent at which the template images are matched.
  int SHAPE_MATCH_TEMPLATE_RESIZE_RATE = 10;
  // Rotation steps over a full turn.
  int SHAPE_MATCH_ANGLE_DIV_NUM = 36;
};

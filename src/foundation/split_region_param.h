#pragma once
// Thresholds and weights of the region split. The settings store keeps one set
// in the REGION section of "Miravel.ini"; every splitter holds its own copy.
// Each field is named after its ini key.

#include <QString>

namespace mv {
class IniFile;
}

class CSplitRegionParam {
 public:
  CSplitRegionParam() { Init(); }
  CSplitRegionParam(const CSplitRegionParam&) = default;
  virtual ~CSplitRegionParam() = default;
  CSplitRegionParam& operator=(const CSplitRegionParam& other);
  bool operator==(const CSplitRegionParam& other) const = default;

  // Every field to its initial value.
  void Init();
  // Reads every key from the section; missing, empty and out-of-range values
  // take the fallbacks of the key.
  void ReadIni(const mv::IniFile& ini, const QString& section);
  // Writes every key to the section in field order (in memory; the caller
  // saves the file).
  void WriteIni(mv::IniFile& ini, const QString& section) const;

  // Chain approximation of the contour finder: 0 all points, 1 simple,
  // 2 Teh-Chin L1, other values simple.
  int FIND_CONTOUR_TYPE;
  // A contour, hole or piece needs more than this many points.
  int MIN_CONTOUR_COUNT;
  // An outer contour needs more than this area; a piece of a cut more than
  // this many filled pixels.
  int MIN_CONTOUR_AREA;
  // A hole needs more than this area.
  int MIN_HOLE_AREA;
  // Distance below which contour points are dropped before the polygon
  // approximation unless their turn is concave.
  double THIN_CONTOUR_LENGTH;
  // Accuracy of the polygon approximation in pixels.
  double POLY_PERCENT;
  // Angle in degrees within which further corners join a corner's arm.
  double VECTOR_ANGLE;
  // Consecutive corners outside that angle that end an arm walk.
  int MAX_ERROR_VERTEX_COUNT;
  // A split candidate needs an arm cosine above this.
  double MIN_COS_VERTEX;
  // A split candidate needs an arm triangle of at least this area.
  double MIN_AREA;
  // A split candidate needs a notch depth of at least this.
  double MIN_HEIGHT;
  // A line longer than MIN_LENGTH needs both end cosines at most this.
  double MAX_COS_LINE;
  // A line longer than MIN_LENGTH needs at least this share of its disc
  // inside the mask.
  double MIN_REGION_RATE;
  // Length up to which a line skips the angle and region-rate tests.
  double MIN_LENGTH;
  // Weights of the four logarithmic terms of a line's score.
  double FACTOR_LENGTH;
  double FACTOR_DEPTH;
  double FACTOR_COS;
  double FACTOR_REGION_RATE;
  // Lowest score of an accepted line.
  double MIN_SCORE;
  // A working set stops cutting at this many regions; 0 or less: no limit.
  int MAX_REGION_COUNT;
  // Bit 0 (1): candidates, lines and cuts are made; bit 4 (16): the
  // recognition screen re-splits poorly recognised regions.
  int SPLIT_REGION_MODE;
  // Candidate distance above which a recognised region is re-split.
  double RECOG_SPLIT_SCORE;
};

#pragma once
// Settings of feature extraction, learning and recognition, and the
// feature-kind table that lays out a region's feature vector: fourteen kinds
// of values in a fixed order, 66 + 15n values for n = REGION_COUNT (111 by
// default). The settings store keeps one set in the LEARNING section of
// "Miravel.ini"; the feature extractor and every learner hold a copy.
// Each setting is named after its ini key.

#include <QString>

#include <vector>

namespace mv {
class IniFile;
}

// Recognition results, defined by the data model.
class CKRResult;
class CKRResultData;
class CKRResultDataList;

// Ids of the feature kinds, in vector order; FEATURE_KIND_COUNT is also the id
// of the table's closing record.
enum KRFeatureKindId : int {
  FEATURE_KIND_AREA = 0,
  FEATURE_KIND_CENTER = 1,
  FEATURE_KIND_CIRCUMSCRIBED_BOX = 2,
  FEATURE_KIND_CONTOUR_HU = 3,
  FEATURE_KIND_IMG_S_HU = 4,
  FEATURE_KIND_CO_OC_MATRIX_1 = 5,
  FEATURE_KIND_CO_OC_MATRIX_2 = 6,
  FEATURE_KIND_TEXTON = 7,
  FEATURE_KIND_AVE_SDV_WHOLE = 8,
  FEATURE_KIND_AVE_SDV_REGION = 9,
  FEATURE_KIND_MOR_AVE_SDV_WHOLE = 10,
  FEATURE_KIND_MOR_AVE_SDV_REGION = 11,
  FEATURE_KIND_MODE_WHOLE = 12,
  FEATURE_KIND_MODE_REGION = 13,
  FEATURE_KIND_COUNT = 14,
};

// One record of the feature-kind table.
struct FeatureKindInfo {
  int id = 0;
  QString name;   // display name
  QString code;   // also the ini key of the kind's switch
  int dims = -1;  // number of values; the closing record holds the vector's length
  int first = -1; // index of the first value in the vector
  int end = -1;   // one past the last
  int enabled = 1;

  bool operator==(const FeatureKindInfo&) const = default;
};

class CLearnParam {
 public:
  // Upper bound of REGION_COUNT: a damaged file must not ask for absurd
  // vectors.
  static constexpr int kMaxRegionCount = 16;

  CLearnParam() { Init(); }
  CLearnParam(const CLearnParam&) = default;
  virtual ~CLearnParam() = default;
  CLearnParam& operator=(const CLearnParam& other);
  // Every setting (reals compared exactly) and every table record equal.
  bool operator==(const CLearnParam& other) const;
  bool operator!=(const CLearnParam& other) const { return !(*this == other); }

  // Every setting to its default and the table refilled from the built-in one,
  // laid out for the default REGION_COUNT.
  void Init();
  // Sets the dimension counts from REGION_COUNT, then the first and end index
  // of every kind in table order, then the total length into the closing
  // record.
  void UpdateFeatureLayout();
  // 1 on [first, end) of every enabled kind, 0 elsewhere; the mask has the
  // vector's length.
  void GetFeatureMask(std::vector<int>& mask) const;
  int GetActiveFeatureCount() const;
  // Length of the feature vector (the closing record's dimension count).
  int GetFeatureLength() const;
  // The kind's switch; false for an id outside the table.
  bool IsFeatureEnabled(int kind) const;

  void ReadIni(const mv::IniFile& ini, const QString& section);
  void WriteIni(mv::IniFile& ini, const QString& section) const;

  // "M-M-M": learner letters of the main, automatic-group and user-group modes.
  QString GetRecognizeModeText() const;
  // "Lab(AS)": colour space and statistic.
  QString GetColorTypeText() const;
  // "C3": sub-region kind and count.
  QString GetRegionTypeText() const;
  // One digit 0 or 1 per kind.
  QString GetFeatureSwitchText() const;
  // "%s-%s-%s-%s-%03d" of colour, region, mode letters, switches and active
  // dimension count: the label of a parameter set.
  QString GetParamName() const;

  // Sets the reliability bits of a recognised region from its candidate
  // distances. Defined by the data model, which owns the result types.
  void JudgeReliability(CKRResult& result) const;

  // Releases the table's records and storage.
  void FreeFeatureKinds();

  // The built-in table (fifteen records, not laid out).
  static const std::vector<FeatureKindInfo>& BuiltInFeatureKinds();

  // Learner kind of the main learner: 0 minor-component, 3 nearest-mean.
  int LEARNING_RECOGNIZE_MODE;
  int LEARNING_RECOGNIZE_MODE_SUB_1;
  int LEARNING_RECOGNIZE_MODE_SUB_2;
  int LEARNING_RECOGNIZE_MODE_AUTO_GROUP;
  int LEARNING_RECOGNIZE_MODE_USER_GROUP;
  // Second-recognition settings of the region recognition step.
  int SECOND_RECOG_TYPE;
  int SECOND_RECOG_HIGH_RELIABILITY_TYPE;
  int SECOND_RECOG_CHANGE_RELIABILITY_TYPE;
  int SECOND_RECOG_CHANGE_CODE_TYPE;
  int SECOND_RECOG_RANK;
  // The feature-kind table: fourteen kinds and the closing record.
  std::vector<FeatureKindInfo> m_featureKinds;
  // 1: every kind is computed and kept whatever its switch.
  int EXTRACT_ALL_FEATURE;
  // Percent scale of a region before extraction; 100: none.
  int EXTRACT_FEATURE_RESIZE_RATE;
  // Co-occurrence distances of the two co-occurrence kinds, pixels.
  int CO_OC_MATRIX_DIST_1;
  int CO_OC_MATRIX_DIST_2;
  // 0 HSV with hue turned, 1 Lab, 2 the camera's BGR.
  int COLOR_TYPE;
  // 0 mean and deviation ("AS"), 1 median and inter-quartile range ("MQ").
  int COLOR_STATISTIC_TYPE;
  // 0 concentric rings, 1 hue-quantile bands, 2 equalised-hue bands.
  int REGION_TYPE;
  // Number of sub-regions n.
  int REGION_COUNT;
  // Leading and trailing principal components left out by the
  // minor-component learner.
  int FEATURE_IGNORE_DIM_1;
  int FEATURE_IGNORE_DIM_2;
  // Below this average of samples per item the minor-component learner uses
  // the nearest item mean.
  int MAX_NEAREST_NEIGHBOR_DATA_COUNT;
  int ACTIVE_VARS;
  int MAX_TREE_COUNT;
  // Distance above which a recognised region is excluded (0 or less: never).
  double INIT_EXCLUDE_SCORE;
  // Largest best distance of high reliability (0 or less: no limit).
  double HIGH_RELIABILITY_SCORE;
  // Required ratio second / best distance (1 or less: not tested).
  double HIGH_RELIABILITY_RATE;
  // Required gap second - best distance (0 or less: not tested).
  double HIGH_RELIABILITY_DIST;
  // 1: distances corrected after the learner step, 2: after the judgement.
  int CORRECT_RELIABILITY;
  int IS_REALTIME_LEARNING;
  int MAX_REALTIME_DATA_COUNT;
  int MAX_LEARNING_DATA_COUNT;
  int MAX_LEARNING_DATA_DAYS;
  // Percent of each item's samples removed as outliers before learning.
  int RESULT_ERROR_RATE;
  // Bits: 1 master, 2 corrected, 4 high reliability, 8 low reliability,
  // 16 system data; 255 all.
  int LEARNING_DATA_TYPE;
  int MAX_SUB_LEARNING_DATA_COUNT;
  int MAX_GROUP_LEARNING_DATA_COUNT;
  int GROUP_LEARNING_RANK;
  int RANDOM_SAMPLING;
};

#pragma once
// CKRResult: one bread region of a tray image and, once stored, one
// recognition sample: geometry and images, features and candidates, the
// chosen item and its flags, and the storage keys of the stored row.

#include "model/point_arr.h"
#include "model/result_data.h"

#include <QDataStream>
#include <QString>
#include <QStringView>
#include <opencv2/core.hpp>

#include <vector>

#include "model/utf16_file.h"

class KRRecogStatements;  // database (result_db.cpp)

// Data-type word: record kind in the low four bits, then the state flags.
inline constexpr int DATA_TYPE_KIND_MASK = 0x0F;
inline constexpr int DATA_TYPE_CHECKOUT = 0;  // a sold tray
inline constexpr int DATA_TYPE_LEARNING = 1;  // learning capture or learning sample
inline constexpr int DATA_TYPE_SYSTEM = 2;    // any other kind asked for
inline constexpr int DATA_TYPE_EXCLUDED = 0x10;
inline constexpr int DATA_TYPE_CORRECTED = 0x20;
inline constexpr int DATA_TYPE_HIGH_RELIABILITY = 0x100;
inline constexpr int DATA_TYPE_LOW_RELIABILITY = 0x200;

// Processing stage of a result (and of a result list).
inline constexpr int RESULT_STAGE_NONE = 0;
inline constexpr int RESULT_STAGE_REGION = 1;
inline constexpr int RESULT_STAGE_FEATURE = 2;
inline constexpr int RESULT_STAGE_RECOGNIZED = 3;

class CKRResult {
 public:
  CKRResult();
  CKRResult(const CKRResult& other);
  CKRResult(CKRResult&& other) noexcept = default;
  // A copy whose region image and mask share other's buffers (reference
  // counted, not cloned): for copies that only keep a state, such as the
  // undo history. Whoever changes an image replaces it, never writes into it.
  static CKRResult SharedCopy(const CKRResult& other);
  CKRResult& operator=(const CKRResult& other);
  CKRResult& operator=(CKRResult&& other) noexcept = default;
  virtual ~CKRResult() = default;

  // The constructed state (used by the constructors).
  void Reset();

  // Same storage key: terminal code, recognition date-time, recognition
  // number, item number and sub number.
  bool IsSameRecord(const CKRResult& other) const;

  // Stores a clone of image as the region image (an empty image: none).
  void SetImage(const cv::Mat& image);
  // Replaces the candidates by copies of list's.
  void SetCandidates(const CKRResultDataList& list);

  QString GetTerminalCode() const { return m_strTerminalCode; }
  void SetTerminalCode(const QString& s) { m_strTerminalCode = s; }
  QString GetRecogDateTime() const { return m_strRecogDateTime; }
  void SetRecogDateTime(const QString& s) { m_strRecogDateTime = s; }
  QString GetItemCode() const { return m_resultData.m_strItemCode; }
  double GetDistance() const { return m_resultData.m_dDistance; }

  // Raise the stage to at least 2 / 3; never lower it.
  void MarkFeatureExtracted();
  void MarkRecognized();

  // Staff changes of the data-type word. SetExcluded keeps the kind bits 0-1,
  // the corrected flag and both reliability flags and sets or clears the
  // excluded flag; SetCorrected keeps the kind bits 0-1, the excluded flag and
  // both reliability flags and sets or clears the corrected flag.
  void SetExcluded(bool on);
  void SetCorrected(bool on);
  // Correction by choosing an item: kind bits 0-1 and reliability kept,
  // excluded cleared, corrected set.
  void MarkCorrectedChoice();
  bool IsExcluded() const { return (m_nDataType & DATA_TYPE_EXCLUDED) != 0; }
  bool IsCorrected() const { return (m_nDataType & DATA_TYPE_CORRECTED) != 0; }

  // Sample filter by learning data-type bits (1 master, 2 corrected, 4 high,
  // 8 low reliability, 255 all); an excluded result never matches.
  bool MatchFilter(int mask) const;

  // Binary form: keys, item code, rank, distance and features.
  void Serialize(QDataStream& ar, bool storing);

  // ----- Sample and candidate files (sample_file.cpp) -----

  // Opens a sample or candidate file, creating it empty (with its BOM) first
  // when missing; failures are logged. OpenRecogFile retries up to attempts
  // times, pausing pauseMs between attempts.
  static bool GetRecogFile(mv::Utf16File& file, const QString& path, mv::Utf16File::Mode mode);
  static bool OpenRecogFile(mv::Utf16File& file, const QString& path, mv::Utf16File::Mode mode, int attempts,
                            int pauseMs = 200);

  // Appends this result's row (and the header when the file is new).
  bool SaveRecogItemFile(const QString& path) const;
  bool SaveRecogItem(mv::Utf16File* file) const;
  // Appends this result's candidate row with the columns of mask.
  bool SaveRecogCandidateFile(const QString& path, int columnMask) const;
  bool SaveRecogCandidate(mv::Utf16File* file, int columnMask) const;

  // Fills the result from one sample row with featureCount features.
  bool ParseRecogItemCsv(QStringView line, int featureCount);

  // The header line of a sample file with featureCount feature columns and
  // this result's row, without line end.
  static QString RecogItemHeader(int featureCount);
  void AppendRecogItemRow(QString& out) const;
  static QString RecogCandidateHeader(int columnMask);
  void AppendRecogCandidateRow(QString& out, int columnMask) const;

  // ----- Tray export (tray_export.cpp) -----

  // Writes the region image on a background of colour (red in bits 0-7,
  // green 8-15, blue 16-23) outside the mask.
  bool SaveImageWithBackground(const QString& path, unsigned color) const;

  // ----- Database: this result's rows (result_db.cpp) -----
  // Each runs one statement of statements (prepared once per operation) in
  // the caller's transaction, which the caller commits or rolls back. False
  // without a connection or started transaction (nothing touched), or with
  // m_strDbError set after a failure.
  // Inserts the row; unset registration and update times become "now".
  bool InsertRecogItemFeature(KRRecogStatements& statements);
  // Inserts the candidate row (five best candidates, missing ones '' and -1).
  bool InsertRecogItemCandidate(KRRecogStatements& statements);
  // Updates data type, item code, update time and synced flag of the row,
  // with withFeatures also rank, similarity and every feature. False when no
  // row has the result's key.
  bool UpdateRecogItemFeature(KRRecogStatements& statements, bool withFeatures);
  // Deletes the row; true also when there was none (rowsDeleted, when
  // given, tells which: the rows the statement removed).
  bool DeleteRecogItemFeature(KRRecogStatements& statements, int* rowsDeleted = nullptr);
  // Whether a row with the result's key exists.
  bool ExistsRecogItemFeature(KRRecogStatements& statements, bool& exists);
  // ----- end of database -----

  CKRResultData m_resultData;          // the chosen item and its distance
  std::vector<double> m_arrFeature;    // feature vector
  CKRResultDataList m_listCandidate;   // candidates, best first
  CPointArr m_ptArr;                   // outline with holes (tray image pixels)
  CPointArr m_ptArrTurned;             // the same in the half-turned image
  cv::Mat m_imgRegion;                 // region image (colour); empty when none
  cv::Mat m_imgMask;                   // region mask, same size
  int m_nStage = RESULT_STAGE_NONE;
  QString m_strTerminalCode;
  QString m_strRecogDateTime;          // "%04d%02d%02d-%02d%02d%02d"
  int m_nRecogNumber = -1;
  int m_nItemNumber = -1;              // 1-based position in the tray
  int m_nDataType = 0;                 // kind and flags, DATA_TYPE_*
  int m_nSubNumber = 0;
  int m_nRank = -1;                    // 1-based rank of the chosen item, -1 absent
  int m_nSynced = 0;
  qint64 m_tRegist = 0;                // seconds since 1970 UTC, 0 unset
  qint64 m_tUpdate = 0;
  QString m_strLabelItemCode;          // item code the region carried when stored
  QString m_strDbError;                // last failed database statement

 private:
  struct ShareImages {};
  CKRResult(const CKRResult& other, ShareImages);
};

#pragma once
// CKRResultList: the results of one tray image with the tray's images, its
// amount and tax, and borrowed pointers to the parameter sets it is
// extracted and recognised with. Also the per-item list of the sample
// archive.

#include "model/result.h"

#include <QDateTime>
#include <QString>
#include <opencv2/core.hpp>

#include <cstdint>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class CExtractRegionParam;
class CSplitRegionParam;
class CShapeMatchParamArr;
class CLearnParam;
class CKRItemList;
// --- region recognition step: begin (defined in engine/recognize.cpp) ---
class CKRLearning;
// --- region recognition step: end ---
class KRDatabase;  // database (result_list_db.cpp)
class KRTrayPictureFile;

// Fault seam of a tray's store (tests): the hook is asked after each row
// SaveRecogData or SaveRecogDataToDB writes (the result row, then the
// candidate row, of each region in tray order) with the row's kind and item
// number; false stops the store there as a failed write would. A test ends
// the process in it to see what a kill between two rows leaves. None unless
// a test installs one; installed before a store starts and removed after it.
enum class KRTrayRow { Result, Candidate };
using KRTrayRowHook = std::function<bool(KRTrayRow row, int itemNumber)>;
void KRSetTrayRowHook(KRTrayRowHook hook);

class CKRResultList : public std::vector<CKRResult> {
 public:
  CKRResultList();
  CKRResultList(const CKRResultList& other);
  CKRResultList(CKRResultList&& other) noexcept;
  CKRResultList& operator=(const CKRResultList& other);
  CKRResultList& operator=(CKRResultList&& other) noexcept;
  virtual ~CKRResultList() = default;

  // Makes target an independent copy of this list (results and images
  // cloned, parameter pointers shared). Locks are not copied.
  void Copy(CKRResultList& target) const;
  // The same, except that target shares this list's images and the results'
  // region images (reference counted, not cloned): a cheap copy of a state
  // for the undo history. Nobody writes into a tray or region image in place.
  void CopyShared(CKRResultList& target) const;
  // Removes every result and resets every field; the time stamps become now.
  // releaseImages is accepted for the callers' sake: the images are always
  // dropped (cv::Mat releases what it owns).
  void Clear(bool releaseImages = true);
  void ReleaseImages();

  // Tray images from a file (sourceFlag 0) or handed over directly.
  bool SetImageFile(const QString& path, int sourceFlag);
  bool LoadImageFile();
  bool SetImage(const cv::Mat& work, const cv::Mat& tray);
  bool SetImageCapture(const cv::Mat& work, const cv::Mat& tray, const cv::Mat& third);
  // The same with pictures the caller hands over (its own copies, used by
  // nobody else afterwards): kept as they are, without a second copy.
  bool SetImageCapture(cv::Mat&& work, cv::Mat&& tray, cv::Mat&& third);

  // ----- Region extraction and features (defined by the recognition
  //       engine, src/engine/extract_region.cpp; only engine users call them)
  // Finds every bread of the tray image and appends one result per region
  // (outline, holes, turned outline). True when the list holds a result.
  bool ExtractRegion();
  // Cuts out result n's image and mask and fills its feature vector. False
  // without tray image or learning parameters, or for an index beyond the
  // results.
  bool ExtractFeature(int n);
  // ----- end of region extraction and features

  QString GetImageName() const { return m_strImageName; }
  // The picture that stands for the settled tray: the checkout picture when
  // one was saved, else the file the tray image was loaded from (may be empty).
  QString GetTrayPictureFile() const {
    return m_strCheckoutImageFile.isEmpty() ? m_strImageFile : m_strCheckoutImageFile;
  }
  // Results without DATA_TYPE_EXCLUDED.
  int GetValidResultCount() const;

  // Keeps the tray's price at items in m_dAmount and m_dTax (PriceTray,
  // tray_price.h: the sold results, their unit prices, the tax by taxType and
  // taxRate). Nothing without items.
  void CalcAmount(const CKRItemList* items, int taxType, double taxRate);

  // Reads the key columns of a sample file (rows without feature columns)
  // into results appended to this list.
  bool LoadRecogItemCsv(const QString& path);

  // Writes the tray's images, masks, sample rows, candidate rows and region
  // images to files (tray_export.cpp). The same tray stored again (after a
  // failure part-way, or a kill) writes only the rows the files lack: a row
  // is there when a complete line of its file has its keys (terminal code,
  // recognition date-time and number, item number, sub number 0). Candidate
  // rows without key columns (candidateMask without bit 1) cannot be told
  // apart: one is taken as there when its region's sample row is. Pictures
  // and masks are written again whole.
  bool SaveRecogData(bool saveImages, const QString& terminalCode, int recogNumber, bool saveRegionImages,
                     const QString& imageExt, int candidateMask, int recordKind, const QString& recogDateTime,
                     int synced);
  // The (item number, sub number) keys of the rows of the sample file at
  // path with that terminal code and recognition number (none when the file
  // is missing or unreadable).
  static std::set<std::pair<int, int>> StoredRowKeys(const QString& path, const QString& terminalCode,
                                                     int recogNumber);
  // Calls row for each line of the sample or candidate file (with key
  // columns) at path whose keys hold that terminal code and recognition
  // number, with the line's recognition date-time, item number and sub
  // number. True also when there is no file; false when it is there but
  // cannot be read.
  static bool ForEachStoredRow(
      const QString& path, const QString& terminalCode, int recogNumber,
      const std::function<void(const QString& recogDateTime, int itemNumber, int subNumber, QStringView line)>& row);

  // ----- Database (result_list_db.cpp) -----
  // SaveRecogData with the sample and candidate rows written to the database
  // (candidate rows when saveCandidates); images and masks are files as
  // there. A tray with no row to store writes its images and is done without
  // a connection. Otherwise the database is reached first, and the tray's
  // rows go in one transaction: a failure leaves none of them, and none of
  // the pictures this call made (files that were there before are left).
  // With skipWhenStored, a tray whose first row is in the table already (an
  // earlier call stored it) is left as it is and reported stored.
  bool SaveRecogDataToDB(bool saveImages, const QString& terminalCode, int recogNumber, bool saveRegionImages,
                         const QString& imageExt, bool saveCandidates, int recordKind,
                         const QString& recogDateTime, int synced, const KRDatabase& database,
                         bool skipWhenStored = false);
  // ----- end of database -----

  cv::Mat m_imgWork;      // copy of the tray image the pipeline works on
  cv::Mat m_imgTray;      // tray image as captured or loaded
  cv::Mat m_imgThird;     // a further camera image handed over with a capture
  cv::Mat m_imgFourth;    // cleared and copied with the others
  cv::Rect m_rcInput;     // input area within the tray image
  QString m_strImageFile; // file the tray image was loaded from
  // The checkout picture the account buttons saved (the tray as the clerk
  // saw it); empty when none was saved.
  QString m_strCheckoutImageFile;
  // The camera's tray picture (m_imgTray) written to a file of its own when
  // the tray was taken, for a sale's record to keep by a link; null when
  // none was. Shared by the tray's copies and gone with its picture.
  std::shared_ptr<const KRTrayPictureFile> m_pTrayPictureFile;
  int m_nSource = 1;      // 1: images handed over directly; 0: from a file
  int m_nMaskFlag = 0;    // masks of a file source exist already: write none
  int m_nSelected = -1;   // index of the tapped result (screens)
  double m_dAmount = 0.0;
  double m_dTax = 0.0;
  int m_nStage = RESULT_STAGE_NONE;
  int m_nRecognize = 1;
  CExtractRegionParam* m_pExtractRegionParam = nullptr;  // not owned
  CSplitRegionParam* m_pSplitRegionParam = nullptr;      // not owned
  int* m_pSplitSwitch = nullptr;                         // not owned, unused
  CShapeMatchParamArr* m_pShapeMatchParam = nullptr;     // not owned
  CLearnParam* m_pLearnParam = nullptr;                  // not owned
  // Image lock (results, totals and stage), display lock, results lock.
  mutable std::recursive_mutex m_csImage;
  mutable std::recursive_mutex m_csDisplay;
  mutable std::recursive_mutex m_csResults;
  QDateTime m_tmRecog;    // first time stamp (local)
  QDateTime m_tmCheckout; // second time stamp (local)
  QString m_strImageName;
  // Which tray this is: a number no other tray of this run of the program
  // had, given anew whenever the list is emptied, and kept by copies (the
  // undo history, a sale's copy). A sale knows its trays by it.
  std::uint64_t m_nTrayId = 0;

  // --- region recognition step: begin (defined in engine/recognize.cpp) ---
  // Decides what result n is: asks the main learner (combined with sub
  // learner A when SECOND_RECOG_TYPE bit 0 is set) for candidates, corrects
  // their distances (CORRECT_RELIABILITY), keeps the enabled items of items,
  // pads or trims the list to count candidates (count <= 0: as many as items
  // has), chooses the first, judges the reliability, optionally confirms the
  // choice with sub learner B (SECOND_RECOG_TYPE bit 1), applies the labelled
  // item code, and excludes a result whose chosen item is not among its
  // candidates. The settings are the main learner's. Each learner is called
  // under its own lock. False, changing nothing, without a main learner, an
  // item list or results; std::out_of_range for n beyond the results.
  bool Recognize(int count, int n, CKRLearning* mainLearner, CKRLearning* subLearnerA, CKRLearning* subLearnerB,
                 const CKRItemList* items);
  // --- region recognition step: end ---

 private:
  void copyFieldsFrom(const CKRResultList& src);

  // Shared by SaveRecogData and SaveRecogDataToDB (tray_export.cpp).
  // Excluded regions scored worse than INIT_EXCLUDE_SCORE are not stored.
  bool IsSkippedOnSave(const CKRResult& r) const;
  // The tray image's path (the source file's extension for a tray from a
  // file, else imageExt).
  QString TrayImagePath(const QString& terminal, const QString& date, const QString& dateTime,
                        const QString& imageExt, int recogNumber) const;
  // Writes the tray image and one mask per stored region; false when the
  // tray image could not be written (a missing mask is only logged). The
  // files it made that were not there before are added to *created.
  bool SaveTrayImageAndMasks(const QString& terminal, const QString& date, const QString& dateTime,
                             const QString& imageExt, int recogNumber, const QString& context,
                             QStringList* created = nullptr) const;
  // Whether any result is to be stored as a row.
  bool HasResultToStore() const;
  // Gives result i the keys of this tray before its rows are written.
  void StampResultForSave(size_t i, const QString& terminalCode, const QString& recogDateTime, int recogNumber,
                          int recordKind, int synced);
  // Asks the fault seam (KRSetTrayRowHook) after a row was written.
  static bool RowWritten(KRTrayRow row, int itemNumber);
  // The region picture of a stored result, on a white background.
  static bool SaveRegionPicture(const CKRResult& r, const QString& terminal, const QString& date,
                                const QString& dateTime, int recogNumber, QStringList* created = nullptr);
};

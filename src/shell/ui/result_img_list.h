#pragma once
// The candidate grid of the correction screen (CKRResultDataImgList) and
// the sample grid of the recognition-data edit screen (CKRResultImgList).

#include "shell/ui/img_list.h"

#include "model/item.h"
#include "model/result_data.h"
#include "model/result_list.h"

#include <set>

class CKRResultDataImgList : public CKRImgList {
 public:
  explicit CKRResultDataImgList(QWidget* parent = nullptr);
  ~CKRResultDataImgList() override;

  // " n. name" of the cell's candidate.
  void DrawCellBack(QPainter& painter, const mv::Rect& caption, int cell) override;
  // Picture, distance (blue, bottom-right), code (top-right), price.
  void DrawCell(QPainter& painter, const mv::Rect& area, int cell) override;

  CKRItemList* m_pItemList = nullptr;              // not owned
  CKRResultDataList* m_pCandidateList = nullptr;  // not owned
  int m_bShowCode = 0;
  int m_bShowDistance = 0;

 private:
  // The item of the cell's candidate, or null; with the item list's lock held.
  CKRItem* ItemOfCell(int cell);
};

class CKRResultImgList : public CKRImgList {
 public:
  explicit CKRResultImgList(QWidget* parent = nullptr);
  ~CKRResultImgList() override;

  // The sample's picture (its file looked up once), corrected and check
  // marks.
  void DrawCell(QPainter& painter, const mv::Rect& area, int cell) override;

  // Binds the samples; their missing pictures are looked for again.
  void SetResultList(CKRResultList* results);

  CKRResultList* m_pResultList = nullptr;  // not owned
  QString m_strImageDir;                   // folder of the sample pictures
  int m_bCorrectedMark = 0;

 protected:
  // The first existing picture file of the sample; empty when none.
  virtual QString FindSampleFile(const CKRResult& result) const;

 private:
  // A sample without a picture file is searched again only after a rebind
  // or a page change, not at every paint.
  void ForgetMissingWhenRebound();
  bool LoadSamplePicture(CKRResult& result, const mv::Rect& cell);

  std::set<QString> m_missing;  // storage keys of samples without a file
  const CKRResultList* m_missingList = nullptr;
  int m_missingPage = 0;
  KRKeyedPicture m_keyedCorrected;
};

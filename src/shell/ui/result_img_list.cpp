/*
 * Draws the cells of two picture lists: recognition candidates shown with their item's picture,
 * and recognised results shown with their sample picture. Both load pictures only when a cell is
 * drawn and keep them in the model object, so drawing changes the model and runs under the lock of
 * the list concerned. The result list also remembers which samples could not be loaded, so that
 * repainting does not search the disk again.
 */
#include "shell/ui/result_img_list.h"

#include "shell/text_format.h"

#include "foundation/kr_utility.h"
#include "model/result.h"

#include <QFile>
#include <QPainter>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <mutex>

namespace {

// Identifies a result in m_missing. The separators keep neighbouring numbers apart: item 1, sub 12
// gives 1|12 while item 11, sub 2 gives 11|2.
QString StorageKey(const CKRResult& r) {
  return QStringLiteral("%1|%2|%3|%4|%5")
      .arg(r.m_strTerminalCode, r.m_strRecogDateTime)
      .arg(r.m_nRecogNumber)
      .arg(r.m_nItemNumber)
      .arg(r.m_nSubNumber);
}

}  // namespace

// ----- CKRResultDataImgList -----

CKRResultDataImgList::CKRResultDataImgList(QWidget* parent) : CKRImgList(parent) {}

CKRResultDataImgList::~CKRResultDataImgList() = default;

// Goes from cell to candidate to item code to item, and gives null where a step finds nothing. The
// callers lock m_pItemList first and hold it as long as they use the item.
CKRItem* CKRResultDataImgList::ItemOfCell(int cell) {
  if (m_pItemList == nullptr || m_pCandidateList == nullptr) return nullptr;
  const CKRResultData* candidate = m_pCandidateList->GetAt(cell);
  if (candidate == nullptr) return nullptr;
  return m_pItemList->FindItem(candidate->GetItemCode());
}

void CKRResultDataImgList::DrawCellBack(QPainter& painter, const mv::Rect& caption, int cell) {
  if (m_pItemList == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(m_pItemList->m_lock);
  const CKRItem* item = ItemOfCell(cell);
  if (item == nullptr) return;
  // Cells count from 0 but are shown from 1.
  const QString text = QStringLiteral(" %1. %2").arg(FormatIntegerPlain(cell + 1), item->GetItemNameForDisp());
  DrawTextThickWnd(painter, text, m_nAlign, CaptionColor(cell), caption);
}

void CKRResultDataImgList::DrawCell(QPainter& painter, const mv::Rect& area, int cell) {
  if (m_pItemList == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(m_pItemList->m_lock);
  CKRItem* item = ItemOfCell(cell);
  if (item == nullptr) return;
  // Needs no check of its own: ItemOfCell gave an item, so the candidate list and this candidate
  // exist.
  const CKRResultData* candidate = m_pCandidateList->GetAt(cell);

  // Loaded at the first drawing and kept in the item; if it is still empty afterwards, the
  // substitute is drawn.
  if (item->m_imgItem.empty()) item->LoadImage(CKRUtility::GetItemImageFile(item->GetItemCode()));
  if (!item->m_imgItem.empty()) DrawFitted(painter, item->m_imgItem, area);
  else DrawNoImage(painter, area);

  // Rounds to the nearest pixel: an m_nSelectWidth of 3 gives 4.5 + 0.5 = 5. The price below uses
  // the plain width, here 3.
  const int inset = static_cast<int>(m_nSelectWidth * 1.5 + 0.5);
  const mv::Rect texts = KRDeflate(area, inset, inset);
  if (m_bShowDistance) {
    DrawTextThickWnd(painter, QString::number(candidate->m_dDistance, 'f', 2), KR_ALIGN_RIGHT | KR_ALIGN_BOTTOM,
                     KRRgb(0, 0, 255), texts);
  }
  if (m_bShowCode) DrawTextThickWnd(painter, item->GetItemCode(), KR_ALIGN_RIGHT, m_crText, texts);
  if (m_bShowPrice) {
    const int priceInset = static_cast<int>(m_nSelectWidth + 0.5);
    DrawPrice(painter, item->m_dUnitPrice, KRDeflate(area, priceInset, priceInset), m_font);
  }
}

// ----- CKRResultImgList -----

CKRResultImgList::CKRResultImgList(QWidget* parent) : CKRImgList(parent) { m_nCaptionHeight = 0; }

CKRResultImgList::~CKRResultImgList() = default;

// Clears the failed samples even when the same list is set again, so they get another try.
// ClampPage comes after m_nCount has the new size.
void CKRResultImgList::SetResultList(CKRResultList* results) {
  m_pResultList = results;
  m_nCount = results != nullptr ? static_cast<int>(results->size()) : 0;
  m_missing.clear();
  m_missingList = results;
  ClampPage();
}

// Failures count only for the list and page they were met on. Turning the page and coming back
// therefore searches for the files again.
void CKRResultImgList::ForgetMissingWhenRebound() {
  if (m_missingList != m_pResultList || m_missingPage != m_nPage) {
    m_missing.clear();
    m_missingList = m_pResultList;
    m_missingPage = m_nPage;
  }
}

// Leaves one part of the name open with the wildcard and takes the first match that exists; an
// empty string means none was found.
QString CKRResultImgList::FindSampleFile(const CKRResult& result) const {
  const QString date = result.m_strRecogDateTime.left(8);
  const QString pattern = CKRUtility::MakeRecogItemImagePattern(
      result.m_strTerminalCode, date, result.m_strRecogDateTime, result.m_nRecogNumber, result.m_nItemNumber,
      result.m_nSubNumber, QStringLiteral("*"), m_strImageDir);
  if (pattern.isEmpty()) return {};
  QStringList files;
  CKRUtility::FindFilesByPattern(files, pattern);
  for (const QString& file : files) {
    if (CKRUtility::IsFileExist(file)) return file;
  }
  return {};
}

// Returns false at once for a sample already known to be missing. No file and an undecodable file
// are both recorded as missing.
bool CKRResultImgList::LoadSamplePicture(CKRResult& result, const mv::Rect& cell) {
  const QString key = StorageKey(result);
  if (m_missing.count(key)) return false;
  const QString file = FindSampleFile(result);
  cv::Mat picture;
  if (!file.isEmpty()) {
    // imread reports most failures by an empty picture but can also throw; both end in the same
    // empty() check.
    try {
      picture = cv::imread(QFile::encodeName(file).toStdString(), cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
      picture.release();
    }
  }
  if (picture.empty()) {
    m_missing.insert(key);
    return false;
  }
  const mv::Rect fitted = KRFitRect(cell, picture.cols, picture.rows);
  // cv::resize rejects an empty target size, so a cell without room keeps the picture at full
  // size. Otherwise the scaled copy is stored, and later drawings reuse it.
  if (fitted.Width() > 0 && fitted.Height() > 0) {
    cv::Mat resized;
    cv::resize(picture, resized, cv::Size(fitted.Width(), fitted.Height()), 0, 0, cv::INTER_CUBIC);
    result.SetImage(resized);
  } else {
    result.SetImage(picture);
  }
  return true;
}

void CKRResultImgList::DrawCell(QPainter& painter, const mv::Rect& area, int cell) {
  if (m_pResultList == nullptr) return;
  // Must come before loading, which trusts m_missing.
  ForgetMissingWhenRebound();
  std::lock_guard<std::recursive_mutex> lock(m_pResultList->m_csImage);
  // Checked against the list itself under the lock, as its size may differ from the count taken in
  // SetResultList.
  if (cell < 0 || cell >= static_cast<int>(m_pResultList->size())) return;
  CKRResult& result = (*m_pResultList)[cell];

  if (result.m_imgRegion.empty()) LoadSamplePicture(result, area);
  if (!result.m_imgRegion.empty()) DrawFitted(painter, result.m_imgRegion, area);
  else DrawNoImage(painter, area);

  if (m_bCorrectedMark && (result.m_nDataType & DATA_TYPE_CORRECTED)) {
    const QImage& mark = KRBuiltInPicture(IDB_CORRECTED_MARK);
    // An m_nSelectWidth of 3 gives 3.6 + 0.5, cut to 4.
    const int inset = static_cast<int>(m_nSelectWidth * 1.2 + 0.5);
    KRDrawPicture(painter, m_keyedCorrected.Get(&mark, KR_KEY_RED), CornerMarkRect(area, inset, mark));
  }
  // Drawn last so that it lies over the picture and the corrected mark.
  DrawCheckMark(painter, area, IsSelected(cell));
}

/*
 * Holds the recognition results of one tray together with its images, parameters, amounts and
 * times, and moves them between memory, image files and CSV rows. Clear sets the starting state
 * and gives the list a new tray id, while copies and moves carry the id along. Copy duplicates the
 * image pixels and CopyShared shares them; both finish with copyFieldsFrom, which handles
 * everything besides results and images. Pricing visits sold and unsold regions separately, and
 * the CSV readers either scan stored rows by key or append whole rows as results.
 */
#include "model/result_list.h"

#include "model/csv_fields.h"
#include "model/item.h"
#include "model/tray_price.h"
#include "model/utf16_file.h"

#include "foundation/log_manager.h"
#include "platform/clock.h"

#include <QFile>
#include <QFileInfo>
#include <opencv2/imgcodecs.hpp>

#include <atomic>

namespace {

cv::Mat cloneOrNone(const cv::Mat& m) { return m.empty() ? cv::Mat() : m.clone(); }

std::uint64_t NextTrayId() {
  // Ids start at 1, and the atomic counter gives each call a different one even across threads.
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1) + 1;
}

}  // namespace

CKRResultList::CKRResultList() { Clear(false); }

// Delegating to the default constructor uses up one tray id, which Copy then replaces with the
// other list's id.
CKRResultList::CKRResultList(const CKRResultList& other) : CKRResultList() { other.Copy(*this); }

// Moving the base takes only the vector's elements, so the remaining members of other can still be
// read below.
CKRResultList::CKRResultList(CKRResultList&& other) noexcept : std::vector<CKRResult>(std::move(other)) {
  copyFieldsFrom(other);
  m_imgWork = std::move(other.m_imgWork);
  m_imgTray = std::move(other.m_imgTray);
  m_imgThird = std::move(other.m_imgThird);
  m_imgFourth = std::move(other.m_imgFourth);
}

CKRResultList& CKRResultList::operator=(const CKRResultList& other) {
  other.Copy(*this);
  return *this;
}

CKRResultList& CKRResultList::operator=(CKRResultList&& other) noexcept {
  // Without this test, moving a list onto itself could lose its results.
  if (this == &other) return *this;
  std::vector<CKRResult>::operator=(std::move(other));
  copyFieldsFrom(other);
  m_imgWork = std::move(other.m_imgWork);
  m_imgTray = std::move(other.m_imgTray);
  m_imgThird = std::move(other.m_imgThird);
  m_imgFourth = std::move(other.m_imgFourth);
  return *this;
}

// The one list of plain members for all copies and moves. A new member has to be added here and in
// Clear, or it stays behind when a list is copied.
void CKRResultList::copyFieldsFrom(const CKRResultList& src) {
  m_rcInput = src.m_rcInput;
  m_strImageFile = src.m_strImageFile;
  m_strCheckoutImageFile = src.m_strCheckoutImageFile;
  m_pTrayPictureFile = src.m_pTrayPictureFile;
  m_nSource = src.m_nSource;
  m_nMaskFlag = src.m_nMaskFlag;
  m_nSelected = src.m_nSelected;
  m_dAmount = src.m_dAmount;
  m_dTax = src.m_dTax;
  m_nStage = src.m_nStage;
  m_nRecognize = src.m_nRecognize;
  m_pExtractRegionParam = src.m_pExtractRegionParam;
  m_pSplitRegionParam = src.m_pSplitRegionParam;
  m_pSplitSwitch = src.m_pSplitSwitch;
  m_pShapeMatchParam = src.m_pShapeMatchParam;
  m_pLearnParam = src.m_pLearnParam;
  m_tmRecog = src.m_tmRecog;
  m_tmCheckout = src.m_tmCheckout;
  m_strImageName = src.m_strImageName;
  m_nTrayId = src.m_nTrayId;
}

void CKRResultList::Copy(CKRResultList& target) const {
  if (&target == this) return;
  static_cast<std::vector<CKRResult>&>(target) = static_cast<const std::vector<CKRResult>&>(*this);
  target.m_imgWork = cloneOrNone(m_imgWork);
  target.m_imgTray = cloneOrNone(m_imgTray);
  target.m_imgThird = cloneOrNone(m_imgThird);
  target.m_imgFourth = cloneOrNone(m_imgFourth);
  target.copyFieldsFrom(*this);
}

void CKRResultList::CopyShared(CKRResultList& target) const {
  if (&target == this) return;
  // Built aside and moved in at the end, so the target keeps its old results if a copy throws.
  std::vector<CKRResult> results;
  results.reserve(size());
  for (const CKRResult& r : *this) results.push_back(CKRResult::SharedCopy(r));
  static_cast<std::vector<CKRResult>&>(target) = std::move(results);
  // Assigning a cv::Mat shares its pixel buffer, so drawing into one list's image shows in the
  // other.
  target.m_imgWork = m_imgWork;
  target.m_imgTray = m_imgTray;
  target.m_imgThird = m_imgThird;
  target.m_imgFourth = m_imgFourth;
  target.copyFieldsFrom(*this);
}

// The flag has no effect: images are released on every call.
void CKRResultList::Clear(bool /*releaseImages*/) {
  clear();
  ReleaseImages();
  m_rcInput = cv::Rect();
  m_strImageFile.clear();
  m_strCheckoutImageFile.clear();
  m_nSource = 1;
  m_nMaskFlag = 0;
  m_nSelected = -1;
  m_dAmount = 0.0;
  m_dTax = 0.0;
  m_nStage = RESULT_STAGE_NONE;
  m_nRecognize = 1;
  m_pExtractRegionParam = nullptr;
  m_pSplitRegionParam = nullptr;
  m_pSplitSwitch = nullptr;
  m_pShapeMatchParam = nullptr;
  m_pLearnParam = nullptr;
  m_tmRecog = mv::clock().now();
  // Both times start from one clock reading and are therefore equal.
  m_tmCheckout = m_tmRecog;
  m_strImageName.clear();
  m_nTrayId = NextTrayId();
}

void CKRResultList::ReleaseImages() {
  m_imgWork.release();
  m_imgTray.release();
  m_imgThird.release();
  m_imgFourth.release();
  m_pTrayPictureFile.reset();
}

bool CKRResultList::SetImageFile(const QString& path, int sourceFlag) {
  // Replaces the path and source flag even if loading then fails; the results and the checkout
  // image path stay as they are.
  m_strImageFile = path;
  m_nSource = sourceFlag;
  ReleaseImages();
  return LoadImageFile();
}

bool CKRResultList::LoadImageFile() {
  ReleaseImages();
  if (!m_strImageFile.isEmpty() && QFileInfo::exists(m_strImageFile)) {
    // imread returns an empty matrix for a file it cannot decode, which makes the method return
    // false.
    m_imgTray = cv::imread(QFile::encodeName(m_strImageFile).toStdString(), cv::IMREAD_COLOR);
    // A clone, so that changes to the work image leave the tray image intact.
    if (!m_imgTray.empty()) m_imgWork = m_imgTray.clone();
  }
  return !m_imgTray.empty();
}

// Stores private copies and drops the file paths, as the images no longer come from a file. An
// empty input is kept as an empty image and makes the result false.
bool CKRResultList::SetImage(const cv::Mat& work, const cv::Mat& tray) {
  m_strImageFile.clear();
  m_strCheckoutImageFile.clear();
  m_nSource = 1;
  ReleaseImages();
  m_imgWork = cloneOrNone(work);
  m_imgTray = cloneOrNone(tray);
  return !work.empty() && !tray.empty();
}

bool CKRResultList::SetImageCapture(const cv::Mat& work, const cv::Mat& tray, const cv::Mat& third) {
  // The clones are temporaries, so the call goes to the overload below, which takes them over
  // without copying again.
  return SetImageCapture(cloneOrNone(work), cloneOrNone(tray), cloneOrNone(third));
}

bool CKRResultList::SetImageCapture(cv::Mat&& work, cv::Mat&& tray, cv::Mat&& third) {
  m_strImageFile.clear();
  m_strCheckoutImageFile.clear();
  m_nSource = 1;
  ReleaseImages();
  m_imgWork = std::move(work);
  m_imgTray = std::move(tray);
  m_imgThird = std::move(third);
  // The third image is optional and does not affect the result.
  return !m_imgWork.empty() && !m_imgTray.empty();
}

int CKRResultList::GetValidResultCount() const {
  int n = 0;
  for (const CKRResult& r : *this) {
    if (!(r.m_nDataType & DATA_TYPE_EXCLUDED)) ++n;
  }
  return n;
}

void CKRResultList::CalcAmount(const CKRItemList* items, int taxType, double taxRate) {
  // Without a price list the previous amount and tax stay in place.
  if (items == nullptr) return;
  const KRTrayPrice price = PriceTray(*this, *items, taxType, taxRate);
  m_dAmount = price.amount;
  m_dTax = price.tax;
}

double KRTaxOf(double amount, int taxType, double taxRate) {
  if (taxRate <= 0) return 0.0;
  // The amount already contains the tax: 110 at 10 percent gives 110 * 10 / 110 = 10.
  if (taxType == 0 || taxType == 1) return (amount * taxRate) / (taxRate + 100.0);
  // The tax comes on top of the amount: 100 at 10 percent gives 100 * 10 / 100 = 10.
  if (taxType == 2 || taxType == 3) return (amount * taxRate) / 100.0;
  return 0.0;
}

KRTrayPrice PriceTray(const CKRResultList& tray, const CKRItemList& prices, int taxType, double taxRate) {
  KRTrayPrice price;
  ForEachSoldRegion(tray, prices, [&](size_t, const CKRResult&, const CKRItem& item) {
    ++price.count;
    price.amount += item.m_dUnitPrice;
  });
  // Worked out once from the total, not summed per item. Unsold regions are only counted and add
  // nothing to the amount.
  price.tax = KRTaxOf(price.amount, taxType, taxRate);
  ForEachUnsoldRegion(tray, prices, [&](size_t, const CKRResult&) { ++price.unsold; });
  return price;
}

std::set<std::pair<int, int>> CKRResultList::StoredRowKeys(const QString& path, const QString& terminalCode,
                                                           int recogNumber) {
  std::set<std::pair<int, int>> keys;
  // Repeated keys collapse in the set. A file that is missing and one that cannot be read both
  // give an empty set; ForEachStoredRow itself tells them apart.
  ForEachStoredRow(path, terminalCode, recogNumber,
                   [&](const QString&, int item, int sub, QStringView) { keys.emplace(item, sub); });
  return keys;
}

bool CKRResultList::ForEachStoredRow(
    const QString& path, const QString& terminalCode, int recogNumber,
    const std::function<void(const QString& recogDateTime, int itemNumber, int subNumber, QStringView line)>& row) {
  // No file yet means no stored rows, which is not an error.
  if (!QFileInfo::exists(path)) return true;
  mv::Utf16File file;
  if (!CKRResult::GetRecogFile(file, path, mv::Utf16File::Mode::Read)) return false;
  QString text;
  const bool read = file.readAll(text);
  file.close();
  if (!read) return false;
  QStringView rest(text);
  QStringView line;
  std::vector<mv::csv::Field> fields;
  // Only the key columns of each row are looked at; the number is compared
  // before the terminal code, which most rows differ in.
  const QString number = QString::number(recogNumber);
  while (mv::csv::nextLine(rest, line)) {
    qsizetype end = 0;
    // Stops just past the sixth comma, so a row such as "T1,d,7,3,0,1,A,..." is cut to
    // "T1,d,7,3,0,1," and the long remainder is never split.
    for (int commas = 0; end < line.size() && commas < 6; ++end) {
      if (line[end] == u',') ++commas;
    }
    mv::csv::split(line.first(end), fields);
    if (fields.size() < 6 || fields[2].value() != number || fields[0].value() != terminalCode) continue;
    // The line is a view into the text read above, so the callback must copy whatever it wants to
    // keep.
    row(fields[1].value(), fields[3].value().toInt(), fields[5].value().toInt(), line);
  }
  return true;
}

// Appends to the results already held; a caller who wants only the file's rows has to clear the
// list first.
bool CKRResultList::LoadRecogItemCsv(const QString& path) {
  mv::Utf16File file;
  if (!CKRResult::GetRecogFile(file, path, mv::Utf16File::Mode::Read)) return false;
  QString text;
  const bool read = file.readAll(text);
  file.close();
  if (!read) return false;
  // Lines end with CR LF, LF or a lone CR.
  QStringView rest(text);
  bool header = true;
  bool any = false;
  int skipped = 0;
  QStringView line;
  while (mv::csv::nextLine(rest, line)) {
    any = true;
    // The first line is dropped without looking at its content.
    if (header) {
      header = false;
      continue;
    }
    // Blank lines are passed over and not counted as skipped rows.
    if (line.trimmed().isEmpty()) continue;
    CKRResult r;
    if (r.ParseRecogItemCsv(line, 0)) {
      // The item code read from the file also becomes the label of the row.
      r.m_strLabelItemCode = r.m_resultData.m_strItemCode;
      push_back(std::move(r));
    } else {
      ++skipped;
    }
  }
  // One warning with the total, so that a file with many bad rows does not flood the log.
  if (skipped > 0) {
    CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("CKRResultList::LoadRecogItemCsv"),
                         QStringLiteral("%1 rows skipped in %2").arg(skipped).arg(path));
  }
  // True as soon as the file has a line, even if that is only the header or no row could be
  // parsed.
  return any;
}

/*
 * Keeps the data that screens and workers share: item lists, trays with their pictures and prices,
 * learners and the sample archive. A change of the item master flows through
 * RecalcItemListForSale, which publishes a finished price list; PriceOf, PriceOfTrays and
 * RepriceTray then price a tray from it, or from the prices recorded for a held sale. Tray methods
 * nest their locks in one order, the array, then a tray's image, then its results, and call each
 * other with locks held, which works because these mutexes are recursive. Learners are loaded
 * outside their slot and swapped in as shared pointers, so a failed load leaves no half-read model
 * there.
 */
#include "shell/client_data.h"

#include "engine/learning.h"
#include "engine/learning_minor.h"
#include "engine/learning_nearest.h"
#include "foundation/app_context.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "model/kr_database.h"

#include <QFile>
#include <QFileInfo>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

const QString kDataContext = QStringLiteral("CKRClientData");

QString Ctx(const char* method) { return kDataContext + QStringLiteral("::") + QLatin1String(method); }

// Compares the canonical path of the directory holding the file, so links and ".." are resolved
// and the file itself need not exist. A folder or parent directory that does not exist gives an
// empty canonical path and counts as outside. The slash added to the prefix keeps sibling names
// apart: with the folder /data/Tmp, /data/Tmp/a/x.png is inside and /data/Tmp2/x.png is not.
bool IsInside(const QString& path, const QString& folder) {
  if (folder.isEmpty()) return false;
  const QString real = QFileInfo(folder).canonicalFilePath();
  const QString file = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
  return !real.isEmpty() && !file.isEmpty() && (file == real || file.startsWith(real + QLatin1Char('/')));
}

// A picture the program made itself, safe to delete with its tray.
bool IsTemporaryPicture(const QString& path) {
  return IsInside(path, CKRUtility::GetTmpDir()) || IsInside(path, CKRUtility::GetRecogImagesTmpDir());
}

void RemoveTemporaryPicture(const QString& path) {
  if (!path.isEmpty() && QFileInfo::exists(path) && IsTemporaryPicture(path)) QFile::remove(path);
}

}  // namespace

// The price list is an empty list from the start, not a null pointer, because PriceOf dereferences
// what SalePrices hands out and may run before the first RecalcItemListForSale.
CKRClientData::CKRClientData() : m_pSalePrices(std::make_shared<const CKRItemList>()) {
  // Room for the full five lists is taken at once, so a later emplace_back moves no list.
  // References from GetCurrentResultList and locks held on a list depend on that; raising the
  // limit in AddResultList without this reserve would break them.
  m_ResultListArr.reserve(KR_MAX_RESULT_LIST_COUNT);
  // At least one list must exist: GetCurrentResultList clamps to size - 1, which would be -1 for
  // an empty array.
  m_ResultListArr.emplace_back();
}

CKRClientData::~CKRClientData() = default;

// ----- item lists -----

void CKRClientData::RecalcItemListForSale() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("RecalcItemListForSale"));
  m_ItemListForSale.Clear();
  for (const CKRItem& item : m_ItemMaster) {
    if (item.m_nEnableFlag != 0) m_ItemListForSale.push_back(item);
  }
  // Kept as an atomic so that HasRecognizedResult can ask whether the master is empty without
  // taking an item-list lock while it holds tray locks.
  m_nItemMasterCount.store(static_cast<int>(m_ItemMaster.size()));
  m_bItemListForSaleChanged.store(1);
  // Built as a new list rather than by editing the published one: a thread still pricing with the
  // old pointer keeps a complete, unchanged list until it lets go.
  auto prices = std::make_shared<CKRItemList>();
  prices->reserve(m_ItemMaster.size());
  for (const CKRItem& item : m_ItemMaster) {
    prices->emplace_back();
    prices->back().Copy(item, false);
  }
  {
    // The block ends the lock before RepriceTrays runs. That call reaches SalePrices, which takes
    // this same non-recursive mutex, so holding it longer would deadlock. The new pointer must
    // also be in place by then, or the trays would be totalled at the old prices.
    std::lock_guard<std::mutex> lock(m_csSalePrices);
    m_pSalePrices = std::move(prices);
  }
  // The trays on the screen are sold at these prices from now on (a held
  // tray at those it was recorded with), and shown at them.
  RepriceTrays();
  PricesChanged();
  CKRLogManager::Write(KR_LOG_DEBUG, Ctx("RecalcItemListForSale"), QStringLiteral("Need to Copy ItemList for Sale"));
}

// ----- tray lists -----

CKRResultList& CKRClientData::GetCurrentResultList() {
  // The lock covers only the choice of the list; whoever uses the returned reference takes that
  // list's own locks. An index past the end falls back to the last list: index 4 with two lists
  // gives list 1.
  std::lock_guard<std::recursive_mutex> lock(m_csResultListArr);
  const int index = m_nResultListIndex.load();
  const int last = static_cast<int>(m_ResultListArr.size()) - 1;
  return m_ResultListArr[static_cast<size_t>(std::clamp(index, 0, last))];
}

bool CKRClientData::HasRecognizedResult(int index) const {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("HasRecognizedResult"));
  std::lock_guard<std::recursive_mutex> lock(m_csResultListArr);
  if (index < 0 || index >= static_cast<int>(m_ResultListArr.size())) return false;
  if (m_nItemMasterCount.load() <= 0) return false;
  const CKRResultList& list = m_ResultListArr[static_cast<size_t>(index)];
  std::lock_guard<std::recursive_mutex> image(list.m_csImage);
  return list.GetValidResultCount() > 0;
}

// The array's lock is taken afresh for each index, so trays may change between two steps. A caller
// that needs one consistent answer holds m_csResultListArr around the call, as SetTraysAside does.
bool CKRClientData::IsResultExist() const {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("IsResultExist"));
  const int count = m_nResultListCount.load();
  for (int i = 0; i < count; ++i) {
    if (HasRecognizedResult(i)) return true;
  }
  return false;
}

bool CKRClientData::HasSomethingToSettle(int captureMode) const {
  if (captureMode != 0) return IsResultExist();
  KRTrayPrice sold;
  return PriceOfTrays(sold) && sold.count > 0;
}

bool CKRClientData::GetResultListArr(std::vector<CKRResultList>& out, int firstIndex, bool wait) const {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("GetResultListArr"));
  out.clear();
  std::lock_guard<std::recursive_mutex> lock(m_csResultListArr);
  const int count = std::min(m_nResultListCount.load(), static_cast<int>(m_ResultListArr.size()));
  for (int i = std::max(firstIndex, 0); i < count; ++i) {
    const CKRResultList& list = m_ResultListArr[static_cast<size_t>(i)];
    std::lock_guard<std::recursive_mutex> image(list.m_csImage);
    // Only the results lock is tried without waiting; the array's and the image lock above are
    // waited for in either mode. A true return with an empty out means that no list qualified,
    // while false means that a list was busy.
    std::unique_lock<std::recursive_mutex> results(list.m_csResults, std::defer_lock);
    if (wait) {
      results.lock();
    } else if (!results.try_lock()) {
      out.clear();
      return false;
    }
    if (!HasRecognizedResult(i)) continue;
    out.emplace_back();
    list.CopyShared(out.back());
  }
  return true;
}

void CKRClientData::ClearResultList() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("ClearResultList"));
  std::lock_guard<std::recursive_mutex> lock(m_csResultListArr);
  // Goes over the whole array, not just the trays in use, and keeps its length. The emptied lists
  // stay allocated, and AddResultList takes them up again.
  for (CKRResultList& list : m_ResultListArr) {
    std::lock_guard<std::recursive_mutex> image(list.m_csImage);
    // A feature worker recognises a region under the results lock: the list
    // is never emptied under it.
    std::lock_guard<std::recursive_mutex> results(list.m_csResults);
    // The held check and the deletion come before Clear, since both need what the list still
    // contains: an empty tray is never reported as held, and the picture is found by the name
    // stored in the list.
    if (!IsTrayHeld(list)) RemoveTemporaryPicture(list.m_strImageFile);
    list.Clear(true);
  }
  m_nResultListIndex.store(0);
  m_nResultListCount.store(1);
}

bool CKRClientData::IsTrayHeld(const CKRResultList& tray) const {
  return m_pHeldTrays != nullptr && !tray.empty() && m_pHeldTrays->IsHeld(tray);
}

std::shared_ptr<const CKRItemList> CKRClientData::RecordedPricesOf(const CKRResultList& tray) const {
  if (m_pHeldTrays == nullptr || tray.empty()) return nullptr;
  return m_pHeldTrays->RecordedPrices(tray);
}

QString CKRClientData::DropTrays() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("DropTrays"));
  QString notice;
  {
    std::lock_guard<std::recursive_mutex> lock(m_csResultListArr);
    // Collects the image locks of all trays, on the screen and aside, and keeps them past the
    // loop. The pointers in leaving therefore refer to trays that nobody holding to the locks can
    // alter while the journal looks at them.
    std::vector<std::unique_lock<std::recursive_mutex>> locks;
    std::vector<const CKRResultList*> leaving;
    for (std::vector<CKRResultList>* trays : {&m_ResultListArr, &m_TraysAside}) {
      for (CKRResultList& list : *trays) {
        locks.emplace_back(list.m_csImage);
        if (list.empty()) continue;
        leaving.push_back(&list);
        if (!IsTrayHeld(list)) RemoveTemporaryPicture(list.m_strCheckoutImageFile);
      }
    }
    // The journal is told while the trays are still whole; after ClearResultList it would be
    // handed emptied lists. Empty trays were skipped above, and with none left it is not called
    // and the notice stays empty.
    if (m_pHeldTrays != nullptr && !leaving.empty()) notice = m_pHeldTrays->TraysLeaving(leaving);
    for (CKRResultList& list : m_TraysAside) {
      if (!IsTrayHeld(list)) RemoveTemporaryPicture(list.m_strImageFile);
    }
    ClearResultList();
    // The image locks must go before m_TraysAside is cleared: they point at mutexes inside those
    // lists, and destroying a locked mutex, or unlocking a destroyed one, is undefined behaviour.
    locks.clear();
    m_TraysAside.clear();
  }
  m_ImageFileQueue.clear();
  m_EditHistMan.Clear();
  return notice;
}

const CKRSettings* CKRClientData::PricingSettings() const { return KRSettings(); }

std::shared_ptr<const CKRItemList> CKRClientData::SalePrices() const {
  std::lock_guard<std::mutex> lock(m_csSalePrices);
  return m_pSalePrices;
}

std::shared_ptr<const CKRItemList> CKRClientData::PricesOf(const CKRResultList& tray) const {
  if (std::shared_ptr<const CKRItemList> recorded = RecordedPricesOf(tray)) return recorded;
  return SalePrices();
}

KRTrayPrice CKRClientData::PriceOf(const CKRResultList& tray) const {
  const CKRSettings* settings = PricingSettings();
  if (settings == nullptr || tray.m_nStage < RESULT_STAGE_RECOGNIZED) return {};
  // The shared pointer returned by PricesOf is a temporary that lives until the end of this
  // statement, so the price list stays alive through PriceTray even when another thread publishes
  // a new one meanwhile.
  return PriceTray(tray, *PricesOf(tray), settings->TAX_TYPE, settings->TAX_RATE);
}

bool CKRClientData::PriceOfTrays(KRTrayPrice& sum, bool wait) const {
  sum = KRTrayPrice{};
  std::lock_guard<std::recursive_mutex> lock(m_csResultListArr);
  const int count = std::min(m_nResultListCount.load(), static_cast<int>(m_ResultListArr.size()));
  for (int i = 0; i < count; ++i) {
    const CKRResultList& tray = m_ResultListArr[static_cast<size_t>(i)];
    std::lock_guard<std::recursive_mutex> image(tray.m_csImage);
    std::unique_lock<std::recursive_mutex> results(tray.m_csResults, std::defer_lock);
    if (wait) {
      results.lock();
    } else if (!results.try_lock()) {
      // The part summed so far is thrown away. With a first tray at 300 already added and the
      // second one busy, the caller gets false and an empty sum, not 300, which could pass for the
      // total of the sale.
      sum = KRTrayPrice{};
      return false;
    }
    sum += PriceOf(tray);
  }
  return true;
}

void CKRClientData::RepriceTray(CKRResultList& tray) const {
  const CKRSettings* settings = PricingSettings();
  if (settings == nullptr) return;
  std::lock_guard<std::recursive_mutex> image(tray.m_csImage);
  // A feature worker prices the region it recognised under this lock, at
  // the prices it reads there: before this, or already at these.
  std::lock_guard<std::recursive_mutex> results(tray.m_csResults);
  // Unlike PriceOf, this has no check of the stage, so a tray still being recognised gets its
  // totals brought up to date too. Without settings the method has already returned and the old
  // totals stay.
  tray.CalcAmount(PricesOf(tray).get(), settings->TAX_TYPE, settings->TAX_RATE);
}

void CKRClientData::RepriceTrays() {
  std::lock_guard<std::recursive_mutex> lock(m_csResultListArr);
  for (CKRResultList& tray : m_ResultListArr) RepriceTray(tray);
}

bool CKRClientData::AddResultList() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("AddResultList"));
  std::lock_guard<std::recursive_mutex> lock(m_csResultListArr);
  const int count = m_nResultListCount.load();
  if (count >= KR_MAX_RESULT_LIST_COUNT) return false;
  // Grows the array only when no spare list is left. After a clear with three lists allocated the
  // count is 1, so the next tray reuses list 1 and nothing is added. The reused list is not
  // emptied here: lists beyond the count are expected to be empty already, as ClearResultList and
  // SetTraysAside leave them.
  if (static_cast<int>(m_ResultListArr.size()) < count + 1) m_ResultListArr.emplace_back();
  m_nResultListIndex.store(count);
  m_nResultListCount.store(count + 1);
  return true;
}

bool CKRClientData::SetTraysAside() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("SetTraysAside"));
  std::lock_guard<std::recursive_mutex> lock(m_csResultListArr);
  // A second call while trays are aside changes nothing, so the first customer's trays and their
  // saved index are not overwritten or mixed with later captures.
  if (!m_TraysAside.empty() || !IsResultExist()) return false;
  const int count = std::min(m_nResultListCount.load(), static_cast<int>(m_ResultListArr.size()));
  for (int i = 0; i < count; ++i) {
    CKRResultList& list = m_ResultListArr[static_cast<size_t>(i)];
    std::lock_guard<std::recursive_mutex> image(list.m_csImage);
    std::lock_guard<std::recursive_mutex> results(list.m_csResults);
    // The contents move but the mutexes do not, since a std::recursive_mutex cannot be moved: the
    // two guards above still belong to the list in the array, and the tray aside has locks of its
    // own.
    m_TraysAside.push_back(std::move(list));
    // Emptied here: the list keeps no name of the picture that went aside,
    // which a clear of the trays would delete.
    list.Clear(true);
  }
  m_nTraysAsideIndex = m_nResultListIndex.load();
  m_nResultListIndex.store(0);
  m_nResultListCount.store(1);
  CKRLogManager::Write(KR_LOG_INFO, Ctx("SetTraysAside"), QStringLiteral("%1 trays set aside").arg(count));
  return true;
}

bool CKRClientData::TakeTraysBack() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("TakeTraysBack"));
  std::lock_guard<std::recursive_mutex> lock(m_csResultListArr);
  if (m_TraysAside.empty()) return false;
  // Must come before the trays are moved in, because assigning over a list would lose the name of
  // its temporary picture before the file could be deleted. It leaves m_TraysAside untouched.
  ClearResultList();
  const int count = static_cast<int>(m_TraysAside.size());
  while (static_cast<int>(m_ResultListArr.size()) < count) m_ResultListArr.emplace_back();
  for (int i = 0; i < count; ++i) {
    CKRResultList& list = m_ResultListArr[static_cast<size_t>(i)];
    {
      std::lock_guard<std::recursive_mutex> image(list.m_csImage);
      std::lock_guard<std::recursive_mutex> results(list.m_csResults);
      list = std::move(m_TraysAside[static_cast<size_t>(i)]);
    }
    // The prices may have changed meanwhile (the item master was edited).
    RepriceTray(list);
  }
  m_TraysAside.clear();
  m_nResultListCount.store(count);
  m_nResultListIndex.store(std::clamp(m_nTraysAsideIndex, 0, count - 1));
  CKRLogManager::Write(KR_LOG_INFO, Ctx("TakeTraysBack"), QStringLiteral("%1 trays taken back").arg(count));
  // The main screen takes the next tray into the current one: a tray the
  // recognition screen showed when the menu was opened is kept beside it.
  bool recognised = false;
  {
    const CKRResultList& current = GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> image(current.m_csImage);
    recognised = current.m_nStage >= RESULT_STAGE_RECOGNIZED;
  }
  // With three trays back and tray 1 current and recognised, this makes the count 4 and the index
  // 3. With five in use it returns false and alters nothing, so the restored tray stays current;
  // the result can therefore be ignored.
  if (recognised) AddResultList();
  return true;
}

bool CKRClientData::HasTraysAside() const {
  std::lock_guard<std::recursive_mutex> lock(m_csResultListArr);
  return !m_TraysAside.empty();
}

// The callback runs inside the loop over m_TraysAside. It may call methods that take the array's
// lock again on this thread, but it must not set trays aside, take them back or drop them, which
// would change the array being walked.
void CKRClientData::VisitTraysAside(const std::function<void(const CKRResultList&)>& visit) const {
  std::lock_guard<std::recursive_mutex> lock(m_csResultListArr);
  for (const CKRResultList& tray : m_TraysAside) {
    std::lock_guard<std::recursive_mutex> image(tray.m_csImage);
    visit(tray);
  }
}

// ----- learners -----

std::shared_ptr<CKRLearning> CKRClientData::CreateLearning(int mode, int subIndex) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("CreateLearning"));
  std::shared_ptr<CKRLearning> learner;
  if (mode == 3) {
    learner = std::make_shared<CKRLearningNearestNeighbor>();
    learner->Clear();
  } else {
    learner = std::make_shared<CKRLearningMinor>();
  }
  // The model file is checked against the layout of these parameters.
  if (const CKRSettings* settings = KRSettings()) learner->m_learnParam = settings->m_learnParam;
  // LearningSlot compares this with the mode it is asked for; a learner whose kind differs is
  // replaced by an empty one on the next request.
  learner->m_nLearnerKind = mode;
  learner->m_nRole = subIndex;
  return learner;
}

// The lock is held while a learner is built, so two callers asking for the same mode get the same
// object. CreateLearning must not take m_csLearners, which is not recursive. The index is not
// checked here: the callers pass 0, 1 or 2.
std::shared_ptr<CKRLearning> CKRClientData::LearningSlot(int subIndex, int mode) {
  std::lock_guard<std::mutex> lock(m_csLearners);
  std::shared_ptr<CKRLearning>& slot = m_pLearning[subIndex];
  if (!slot || slot->m_nLearnerKind != mode) slot = CreateLearning(mode, subIndex);
  return slot;
}

std::shared_ptr<CKRLearning> CKRClientData::Learning(int mode) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("Learning"));
  return LearningSlot(0, mode);
}

std::shared_ptr<CKRLearning> CKRClientData::LearningSub1(int mode) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("LearningSub1"));
  return LearningSlot(1, mode);
}

std::shared_ptr<CKRLearning> CKRClientData::LearningSub2(int mode) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("LearningSub2"));
  return LearningSlot(2, mode);
}

std::shared_ptr<CKRLearning> CKRClientData::GetLearner(int subIndex) const {
  if (subIndex < 0 || subIndex > 2) return nullptr;
  std::lock_guard<std::mutex> lock(m_csLearners);
  return m_pLearning[subIndex];
}

void CKRClientData::InstallLearner(int subIndex, std::shared_ptr<CKRLearning> learner) {
  if (subIndex < 0 || subIndex > 2) return;
  std::lock_guard<std::mutex> lock(m_csLearners);
  m_pLearning[subIndex] = std::move(learner);
}

// The file is read into a learner that no slot knows yet, without holding m_csLearners, so
// GetLearner keeps answering with the previous learner during a long load. Exceptions are caught
// and logged here and count as a failed load.
bool CKRClientData::LoadLearningInto(int subIndex, int mode, const QString& path) {
  const QString context = Ctx(subIndex == 0 ? "LoadLearning" : subIndex == 1 ? "LoadLearningSub1" : "LoadLearningSub2");
  std::shared_ptr<CKRLearning> fresh = CreateLearning(mode, subIndex);
  bool ok = false;
  try {
    ok = fresh->Load(path) != 0;
    if (!ok) CKRLogManager::Write(KR_LOG_ERROR, context, fresh->GetLastError() + QStringLiteral(" (") + path + QLatin1Char(')'));
  } catch (const cv::Exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QString::fromStdString(e.msg));
  } catch (const std::exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QString::fromUtf8(e.what()).left(255));
  } catch (...) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("エラー"));
  }
  // Never a half-read model: the fresh learner, or, emptied, the one that
  // remembers why its model was refused, for the screens to show.
  if (!ok) fresh->Clear();
  InstallLearner(subIndex, fresh);
  if (ok) m_strLearningResultName = QFileInfo(path).fileName();
  return ok;
}

QString CKRClientData::ItemMasterSaveRefusal(const CKRSettings& settings) const {
  if (settings.DB_USED == 0 || m_bItemMasterUnread.load() == 0) return {};
  return QStringLiteral("データベースの商品マスタを読み込めていないため、商品マスタは保存できません。\n"
                        "データベースを確認して、Miravel を起動し直してください。");
}

bool CKRClientData::PosPricesInHundredths(const CKRSettings& settings) {
  return CKRUtility::GetLanguage() == 1 && settings.IsLinkTypeMVPOS();
}

bool CKRClientData::LoadItemTable(CKRItemList& items, const KRDatabase& database, bool hundredths) {
  if (!items.LoadFromDB(database)) return false;
  if (hundredths) {
    // Done once per successful read: a table price of 1250 becomes 12.5 in memory. Running it
    // again on the same list would give 0.125, and after a failed read the list is returned
    // without any conversion.
    for (CKRItem& item : items) item.m_dUnitPrice /= 100.0;
  }
  return true;
}

bool CKRClientData::SaveItemTable(CKRItemList& items, const KRDatabase& database, bool hundredths) {
  if (!hundredths) return items.SaveToDB(database);
  CKRItemList table;
  // Assigns only the vector part, which copies the items and leaves the lock and the other members
  // of the scratch list alone. The conversion below then never touches the prices in memory.
  static_cast<std::vector<CKRItem>&>(table) = items;
  // Rounded to the cent the table keeps, so that 1.2 goes in as 120, not
  // as 120.00000000000001.
  for (CKRItem& item : table) item.m_dUnitPrice = std::round(item.m_dUnitPrice * 10000.0) / 100.0;
  const bool saved = table.SaveToDB(database);
  // SaveToDB leaves its message in the scratch list, which is gone after the return, so it is
  // carried over to the list the caller knows.
  items.m_strError = table.m_strError;
  return saved;
}

bool CKRClientData::StoreItemMaster(const CKRSettings& settings) {
  if (const QString refusal = ItemMasterSaveRefusal(settings); !refusal.isEmpty()) {
    m_ItemMaster.m_strError = refusal;
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("StoreItemMaster"), refusal);
    return false;
  }
  if (settings.DB_USED != 0) {
    return SaveItemTable(m_ItemMaster, KRDatabase::FromSettings(settings), PosPricesInHundredths(settings));
  }
  return m_ItemMaster.SaveCsv(CKRUtility::GetItemMasterFile());
}

bool CKRClientData::LoadLearning(int mode) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("LoadLearning"));
  const QString path = CKRUtility::GetLearningResultFile(mode);
  if (path.isEmpty() || !CKRUtility::IsFileExist(path)) {
    Learning(mode);
    m_strLearningResultName = KR_LEARNING_RESULT_INIT_NAME;
    return true;
  }
  return LoadLearningInto(0, mode, path);
}

bool CKRClientData::LoadLearningSub1(int mode) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("LoadLearningSub1"));
  const QString path = CKRUtility::GetLearningResultSubFile(mode);
  if (path.isEmpty() || !CKRUtility::IsFileExist(path)) {
    LearningSub1(mode);
    return true;
  }
  return LoadLearningInto(1, mode, path);
}

// Asks for its path with the same call as LoadLearningSub1, so for one mode both sub learners read
// the same file, each into an object of its own with its own role.
bool CKRClientData::LoadLearningSub2(int mode) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("LoadLearningSub2"));
  const QString path = CKRUtility::GetLearningResultSubFile(mode);
  if (path.isEmpty() || !CKRUtility::IsFileExist(path)) {
    LearningSub2(mode);
    return true;
  }
  return LoadLearningInto(2, mode, path);
}

// ----- sample archive -----

CKRResultListMap& CKRClientData::GetSampleArchive() {
  std::lock_guard<std::recursive_mutex> lock(m_csSampleArchive);
  if (!m_bSampleArchiveLoaded) {
    KRLogScope scope(KR_LOG_DEBUG, Ctx("GetSampleArchive"));
    m_SampleArchive.Clear();
    if (m_sampleArchiveLoader && !m_sampleArchiveLoader(m_SampleArchive)) {
      CKRLogManager::Write(KR_LOG_ERROR, Ctx("GetSampleArchive"), QStringLiteral("the sample archive could not be read"));
    }
    // Set after a failed read too, and when no loader is installed. The archive then counts as
    // loaded with whatever it holds, and the loader is not tried again on every request;
    // ReleaseSampleArchive is what allows another attempt.
    m_bSampleArchiveLoaded = true;
  }
  return m_SampleArchive;
}

void CKRClientData::ReleaseSampleArchive() {
  std::lock_guard<std::recursive_mutex> lock(m_csSampleArchive);
  m_SampleArchive.Clear();
  m_bSampleArchiveLoaded = false;
}

// Replaces the loader only. An archive already marked as loaded stays as it is, so a new loader
// takes effect at the first request after ReleaseSampleArchive.
void CKRClientData::SetSampleArchiveLoader(std::function<bool(CKRResultListMap&)> loader) {
  m_sampleArchiveLoader = std::move(loader);
}

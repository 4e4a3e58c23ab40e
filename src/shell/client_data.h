#pragma once
// CKRClientData: the data half of the document, everything the screens and
// workers share: the item master and the items on sale, up to five tray
// lists, the three learners, the queue of image files still to recognise,
// the two lists of recognition data waiting to be deleted, the sample
// archive (loaded when first asked for) and the flags.
//
// Locks and threads:
//   - item lists: each has its own lock (CKRItemList::m_lock); whoever needs
//     both takes them through LockBothItemLists (master first). Every change
//     of the item master is followed, under both locks, by
//     RecalcItemListForSale.
//   - tray lists: each CKRResultList has its own locks; the vector itself
//     (its size) is guarded here, so AddResultList on the UI thread and the
//     sale export worker's snapshot never meet half-way. The vector never
//     reallocates: a list's address stays valid for the document's life.
//   - learners: held by shared pointers; a learner that is replaced lives on
//     for whoever still holds it. Workers take their learner with GetLearner
//     before they start and never call Learning (which may replace one).
//   - the prices trays are sold at (SalePrices): a list never changed once
//     made, its pointer replaced under a lock of its own; any thread.
//   - the flags, the tray index and count are atomics.
//   - the dialog folders, the learning-result name, the last error text, the
//     image queue and the sample archive belong to the UI thread.

#include "model/item.h"
#include "model/result_list.h"
#include "model/result_list_map.h"
#include "model/tray_price.h"
#include "shell/edit_hist.h"
#include "shell/held_trays.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CKRLearning;
class CKRSettings;
class KRDatabase;

inline constexpr int KR_MAX_RESULT_LIST_COUNT = 5;
// The learning-result name of a main learner started without a file.
inline const QString KR_LEARNING_RESULT_INIT_NAME = QStringLiteral("LearningResult_Init");

class CKRClientData {
 public:
  CKRClientData();
  virtual ~CKRClientData();
  CKRClientData(const CKRClientData&) = delete;
  CKRClientData& operator=(const CKRClientData&) = delete;

  // ----- Item lists -----
  CKRItemList m_ItemListForSale;
  CKRItemList m_ItemMaster;
  // Rebuilds the items on sale: a copy of every item of the master whose
  // enable flag is set, in master order; makes the prices trays are sold at
  // anew from the master (SalePrices) and re-prices the trays (RepriceTrays).
  // The caller holds both locks.
  void RecalcItemListForSale();

  // ----- Tray lists -----
  std::vector<CKRResultList> m_ResultListArr;
  std::atomic<int> m_nResultListIndex{0};
  std::atomic<int> m_nResultListCount{1};
  // Guards the size of m_ResultListArr (taken before a list's own locks).
  mutable std::recursive_mutex m_csResultListArr;
  // The current tray list.
  CKRResultList& GetCurrentResultList();
  // TRUE when 0 <= index < number of lists, that list has a result that is
  // not excluded, and the item master is not empty.
  bool HasRecognizedResult(int index) const;
  bool IsResultExist() const;
  // Whether an account press has something to settle. In the checkout
  // (captureMode 0) a sale is made of what the trays sell: some bread must
  // sell at the prices its tray is charged (PriceOfTrays counts one); trays
  // whose every bread sells nothing (their items gone) are settled as an
  // empty tray is, never as an empty sale. In a capture for learning any
  // region not excluded counts (IsResultExist).
  bool HasSomethingToSettle(int captureMode) const;
  // Copies of the lists from firstIndex on that HasRecognizedResult, each
  // taken under its image lock and its results lock (a feature worker writes
  // a region's results under the latter). The copies share the lists' images
  // (nobody writes into one in place): a sale's copy of a camera tray costs
  // no clone of its picture on the way to the POS.
  // Without wait, a list whose results lock is held makes it return false
  // at once with out empty: a screen paints again a moment later rather
  // than wait for a worker.
  bool GetResultListArr(std::vector<CKRResultList>& out, int firstIndex = 0, bool wait = true) const;
  // Clears every list under its image lock, deleting its image file when that
  // is a temporary picture of the program (the data root's "Tmp" folder or
  // the temporary recognition-image folder; never a picture a user chose)
  // and the tray is not held (its sale still needs it); then index 0 and
  // count 1.
  void ClearResultList();
  // Makes the next tray current (up to five); FALSE with five in use.
  bool AddResultList();
  // The customer's gathered trays wait while the clerk is away from the
  // checkout (the maintenance menu and the screens it leads to use the
  // trays for their own captures): when a tray in use holds a recognised
  // result, every tray in use is moved aside, pictures and all, and the
  // document is left with one empty tray. TRUE when trays were set aside;
  // trays already aside stay as they are. UI thread.
  bool SetTraysAside();
  // Back at the checkout: whatever the trays hold now is cleared
  // (ClearResultList) and the trays set aside come back as they were (the
  // same count and current tray), priced at today's prices. A current tray
  // that came back recognised (the menu was opened on the recognition
  // screen) stays one of them, and a fresh tray after them is the current
  // one, as 次のトレイ leaves them; with five in use it stays current. TRUE
  // when there were trays aside. UI thread.
  bool TakeTraysBack();
  bool HasTraysAside() const;
  // Visits each tray set aside under its image lock, the array's lock held
  // throughout (a caller that holds it too sees the trays on the screen and
  // those aside at one moment). Any thread.
  void VisitTraysAside(const std::function<void(const CKRResultList&)>& visit) const;

  std::deque<QString> m_ImageFileQueue;

  // ----- Trays whose sale is already partly recorded -----
  // Answered by the program's sale journal; null: no tray is held.
  KRHeldTrays* m_pHeldTrays = nullptr;
  // The caller holds the tray's image lock.
  bool IsTrayHeld(const CKRResultList& tray) const;
  // The prices a held tray's sale was recorded with, else null. The caller
  // holds the tray's image lock.
  std::shared_ptr<const CKRItemList> RecordedPricesOf(const CKRResultList& tray) const;
  // Every tray leaves the screen unsold (back, cancel, the POS's cancel or
  // its next customer): the queue of image files and the undo history go
  // with them, and the pictures the program made for them (checkout picture,
  // temporary tray picture) are deleted, except those a held sale still
  // needs. Returns what the clerk must be told of a held sale among them
  // ("" when nothing). The trays set aside leave with them. UI thread.
  QString DropTrays();

  // ----- What a tray is shown at and charged -----
  // The screens (labels, count, totals), the customer window and the sale
  // all price a tray here, so that what is shown is what is charged.
  //
  // The prices trays are sold at now: every item of the item master as last
  // rebuilt, on sale or not (being on sale decides what a bread may be
  // recognised or corrected as; a bread recognised before its item went off
  // sale is still on the tray and is sold at its price), without pictures.
  // Made anew by RecalcItemListForSale and never changed: any thread, no
  // item-list lock, no copy.
  std::shared_ptr<const CKRItemList> SalePrices() const;
  // The prices of one tray: those its sale was recorded with when it is
  // held, else SalePrices(). The caller holds the tray's image lock.
  std::shared_ptr<const CKRItemList> PricesOf(const CKRResultList& tray) const;
  // What a recognised tray is shown at and charged: its sold regions
  // (ForEachSoldRegion) at PricesOf, with the tax of PricingSettings.
  // Nothing for a tray still being recognised (stage below 3). The caller
  // holds the tray's image lock and its results lock (a feature worker
  // writes a region's item under it).
  KRTrayPrice PriceOf(const CKRResultList& tray) const;
  // The sum of PriceOf over the trays in use (the gathered sale), each read
  // under its image and results locks; the array's lock is taken first.
  // Without wait, a tray whose results lock a worker holds makes it return
  // false at once with nothing summed: a screen paints again a moment later.
  bool PriceOfTrays(KRTrayPrice& sum, bool wait = true) const;
  // Keeps a tray's own totals (m_dAmount, m_dTax) at the prices it is sold
  // at (PricesOf), whatever its stage, after a change of its regions (a
  // correction, an undo, the live list taken over). Takes its image and
  // results locks.
  void RepriceTray(CKRResultList& tray) const;
  // The same for every tray after a change of the prices: a tray that is
  // not held goes to the new ones, a held tray stays at those it was
  // recorded with. Takes the array's lock first.
  void RepriceTrays();
  // The settings whose tax the trays are priced with (the installed store).
  virtual const CKRSettings* PricingSettings() const;
  // Told at the end of RecalcItemListForSale, on the thread that changed the
  // prices: whatever shows a tray draws it again.
  virtual void PricesChanged() {}

  // ----- Learners -----
  // A new learner for mode (3: nearest neighbour, else minor components)
  // with the role subIndex (0 main, 1 and 2 the sub learners) and the
  // learning parameters of the installed settings store.
  static std::shared_ptr<CKRLearning> CreateLearning(int mode, int subIndex);
  // The learner of slot 0/1/2, made again (empty) when it was built for
  // another mode. UI thread (start-up, learning-result loads, settings).
  std::shared_ptr<CKRLearning> Learning(int mode);
  std::shared_ptr<CKRLearning> LearningSub1(int mode);
  std::shared_ptr<CKRLearning> LearningSub2(int mode);
  // The learner of a slot as it is, or null; any thread.
  std::shared_ptr<CKRLearning> GetLearner(int subIndex) const;
  // Puts a learner into a slot (a trained or loaded one); any thread, with
  // the workers that use the slot stopped.
  void InstallLearner(int subIndex, std::shared_ptr<CKRLearning> learner);
  // Loads the learning-result file of mode into a fresh learner and installs
  // it. A missing file keeps the slot's learner (made when missing) and
  // reports TRUE ("LearningResult_Init" for the main learner). A file that
  // fails to load installs an empty learner that holds the reason
  // (CKRLearning::GetRefusedReason) and reports FALSE; the reason is logged
  // at level 1.
  bool LoadLearning(int mode);
  bool LoadLearningSub1(int mode);
  bool LoadLearningSub2(int mode);

  // ----- Recognition data waiting to be deleted -----
  CKRItemList m_ItemListToDelete;      // guarded by its m_lock
  CKRResultList m_ResultListToDelete;  // guarded by its m_csDisplay

  // ----- Sample archive -----
  // The stored samples, loaded by the loader on the first request (again
  // after ReleaseSampleArchive). UI thread, except the count worker, which
  // trims what is loaded while it holds m_csSampleArchive; the UI thread
  // holds it too around changes made while that worker may run.
  CKRResultListMap& GetSampleArchive();
  mutable std::recursive_mutex m_csSampleArchive;
  bool IsSampleArchiveLoaded() const { return m_bSampleArchiveLoaded; }
  void ReleaseSampleArchive();
  void SetSampleArchiveLoader(std::function<bool(CKRResultListMap&)> loader);

  // ----- Flags and texts -----
  std::atomic<int> m_bItemListForSaleChanged{1};
  QString m_strRecogResultDir;
  QString m_strLearningResultDir;
  QString m_strItemMasterDir;
  QString m_strRecogImageDir;
  QString m_strItemImageDir;
  QString m_strLearningResultName;
  std::atomic<int> m_bDataReady{0};
  std::atomic<int> m_bCameraReady{0};
  QString m_strLastError;
  std::atomic<int> m_nLearnCount{0};
  std::atomic<int> m_bExiting{0};
  // The undo history of the current tray.
  CEditHistMan m_EditHistMan{this};
  // Seconds since 1970 of the last daily housekeeping.
  std::atomic<qint64> m_tHousekeepingDate{0};
  // Set while the item table of the database could not be read (start-up),
  // cleared once it has been: the list in memory is then not the item
  // master, and no save may replace the table with it (ItemMasterSaveRefusal).
  std::atomic<int> m_bItemMasterUnread{0};
  // Why the item master may not be saved now (the table in database mode
  // could not be read); empty when it may. Any thread.
  QString ItemMasterSaveRefusal(const CKRSettings& settings) const;

  // ----- The unit of the prices -----
  // An English terminal linked to "MVPOS": the POS's item rows, and in
  // database mode the item table the POS keeps, carry prices in hundredths
  // of what the terminal shows and sells. Memory and the item-master file
  // always hold the terminal's unit; the conversion happens where POS rows
  // are read and where the table is read or written, nowhere else.
  static bool PosPricesInHundredths(const CKRSettings& settings);
  // The item table read into items in the terminal's unit (divided when the
  // table keeps hundredths). False with the error in items.m_strError.
  static bool LoadItemTable(CKRItemList& items, const KRDatabase& database, bool hundredths);
  // items written to the item table in the unit the table keeps; items
  // themselves stay in the terminal's unit. The error in items.m_strError.
  static bool SaveItemTable(CKRItemList& items, const KRDatabase& database, bool hundredths);
  // Stores the item master: the item table (DB_USED) in its unit, else the
  // item-master file. The caller holds the master's lock. Refused (false,
  // the reason in the master's m_strError) while ItemMasterSaveRefusal says
  // why. Every writer of the item master goes through here.
  bool StoreItemMaster(const CKRSettings& settings);

 private:
  std::shared_ptr<CKRLearning> LearningSlot(int subIndex, int mode);
  bool LoadLearningInto(int subIndex, int mode, const QString& path);

  mutable std::mutex m_csSalePrices;
  std::shared_ptr<const CKRItemList> m_pSalePrices;
  mutable std::mutex m_csLearners;
  std::shared_ptr<CKRLearning> m_pLearning[3];
  // SetTraysAside: the trays in use then, in order, and the current one.
  // Guarded by m_csResultListArr.
  std::vector<CKRResultList> m_TraysAside;
  int m_nTraysAsideIndex = 0;
  std::atomic<int> m_nItemMasterCount{0};
  CKRResultListMap m_SampleArchive;
  bool m_bSampleArchiveLoaded = false;
  std::function<bool(CKRResultListMap&)> m_sampleArchiveLoader;
};

// Holds the lock of the item master and then the lock of the items on sale
// for its lifetime, releasing them in reverse order.
class KRItemListsLock {
 public:
  explicit KRItemListsLock(CKRClientData& data)
      : master_(data.m_ItemMaster.m_lock), sale_(data.m_ItemListForSale.m_lock) {}
  KRItemListsLock(const KRItemListsLock&) = delete;
  KRItemListsLock& operator=(const KRItemListsLock&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> master_;  // declared first: locked first, released last
  std::lock_guard<std::recursive_mutex> sale_;
};

[[nodiscard]] inline KRItemListsLock LockBothItemLists(CKRClientData& data) { return KRItemListsLock(data); }

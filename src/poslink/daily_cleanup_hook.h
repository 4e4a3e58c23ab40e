#pragma once
// DailyCleanupHook: the day's clean-up that the first sale of a new day asks
// for (CKRClientDoc::InitDocDeleteRecogImage, InitDocDeleteRecogData and
// InitDocDeleteCheckoutData). The terminal housekeeping implements it on a
// worker of its own and the program wires it; the sale worker only asks, so
// its run (and the buttons it gives back) never waits for a long sweep of
// the sample archive.

#include <memory>

class CKRSettings;

// Which of the three deletions to run (each by its keep limits).
struct DailyCleanupRequest {
  bool deleteRecogImages = false;   // RECOG_IMAGES_BACKUP_DAYS > 0
  bool deleteRecogData = false;     // RECOG_ITEM_BACKUP_DAYS, RECOG_ITEM_BACKUP_DATA_COUNT or
                                    // RECOG_CANDIDATE_BACKUP_DAYS > 0
  bool deleteCheckoutData = false;  // RECOG_CHECKOUT_BACKUP_DAYS > 0

  bool Any() const { return deleteRecogImages || deleteRecogData || deleteCheckoutData; }
};

class DailyCleanupHook {
 public:
  virtual ~DailyCleanupHook() = default;
  // Starts the requested deletions on the hook's own worker and returns at
  // once. settings is a copy for the clean-up alone, with
  // IS_REALTIME_LEARNING 0 (the deletion of recognition data must not ask for
  // real-time learning), so the screens' store never holds that 0. False
  // when the clean-up could not start (one is still running): the sale
  // worker then keeps the day's stamp and asks again at a later sale.
  virtual bool StartDailyCleanup(const DailyCleanupRequest& request, std::shared_ptr<const CKRSettings> settings) = 0;
};

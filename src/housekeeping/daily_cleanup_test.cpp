/*
 * Runs the clean-up worker on dated folders, first for checkout files alone and then for images,
 * and compares the folder names left after each Wait.
 */
#include "housekeeping/daily_cleanup.h"
#include "housekeeping/test_support.h"

#include "foundation/settings.h"

#include <gtest/gtest.h>

namespace {

using mvtest::writeFile;

// Sorted by name and joined with blanks, so one string comparison shows both what was deleted and
// what was kept.
QString names(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name).join(' ');
}

// The worker runs exactly the deletions asked for, with the settings copy it
// was given (not the store's limits), and takes the next request once the
// first has ended.
TEST(DailyCleanupWorkerTest, RunsTheRequestedDeletionsWithItsCopy) {
  mvtest::DataRoot root;
  // With the clock at 2 January 2024 and a limit of 3 days, 20231220 is 13 days old and goes,
  // while 20240102 is the current day and stays.
  mvtest::ClockGuard clock(QDateTime(QDate(2024, 1, 2), QTime(10, 0)));
  for (const char* dir : {"RecogData/RecogImages", "RecogData/RecogCheckOut"}) {
    for (const char* day : {"20231220", "20240102"}) ASSERT_TRUE(writeFile(root.path(dir) + "/" + day + "/f.jpg", "x"));
  }
  auto copy = std::make_shared<CKRSettings>(0);
  copy->RECOG_IMAGES_BACKUP_DAYS = 3;
  copy->RECOG_CHECKOUT_BACKUP_DAYS = 3;
  copy->m_learnParam.IS_REALTIME_LEARNING = 0;

  mv::DailyCleanupWorker worker;
  DailyCleanupRequest checkoutOnly;
  checkoutOnly.deleteCheckoutData = true;
  ASSERT_TRUE(worker.StartDailyCleanup(checkoutOnly, copy));
  // The deletion runs on another thread, so the folders may be read only after this.
  worker.Wait();
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(worker.LastError(), QString());
  EXPECT_EQ(names(root.path("RecogData/RecogCheckOut")), "20240102");
  EXPECT_EQ(names(root.path("RecogData/RecogImages")), "20231220 20240102") << "not asked for";

  DailyCleanupRequest images;
  images.deleteRecogImages = true;
  ASSERT_TRUE(worker.StartDailyCleanup(images, copy));
  worker.Wait();
  EXPECT_EQ(names(root.path("RecogData/RecogImages")), "20240102");
  EXPECT_FALSE(worker.StartDailyCleanup(images, nullptr)) << "no settings, no clean-up";
}

}  // namespace

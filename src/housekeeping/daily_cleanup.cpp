/*
 * Runs the requested deletions one after another and hands back the first error text, either on
 * the calling thread or on the worker's own. StartDailyCleanup sets running_ and launches Run,
 * which stores the error and clears running_ last; the next start then joins that ended thread.
 */
#include "housekeeping/daily_cleanup.h"

#include "housekeeping/cleanup.h"

#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "model/kr_database.h"

namespace mv {

QString RunDailyCleanup(const DailyCleanupRequest& request, const CKRSettings& settings) {
  QString first;
  auto note = [&first](bool ok, const QString& error) {
    // A failure without text still gets one, because an empty result means that nothing failed.
    if (!ok && first.isEmpty()) first = error.isEmpty() ? QStringLiteral("clean-up failed") : error;
  };
  QString error;
  // error is bound by reference, so note reads the text after the deletion has filled it.
  if (request.deleteRecogImages) note(DeleteOldRecogImages(settings, nullptr, &error), error);
  // Otherwise a later failure without text would report this one's.
  error.clear();
  if (request.deleteRecogData) {
    note(DeleteOldRecogData(settings, KRDatabase::FromSettings(settings), nullptr, &error), error);
  }
  error.clear();
  if (request.deleteCheckoutData) note(DeleteOldCheckoutData(settings, nullptr, &error), error);
  return first;
}

DailyCleanupWorker::~DailyCleanupWorker() { Wait(); }

bool DailyCleanupWorker::StartDailyCleanup(const DailyCleanupRequest& request,
                                           std::shared_ptr<const CKRSettings> settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_.load() || !settings) return false;
  if (thread_.joinable()) thread_.join();  // the last one has ended
  // Set before the thread exists; set afterwards, it could overwrite the false of a quick run and
  // block later requests.
  running_.store(true);
  thread_ = std::thread(&DailyCleanupWorker::Run, this, request, std::move(settings));
  return true;
}

void DailyCleanupWorker::Wait() {
  std::thread running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running = std::move(thread_);
  }
  // Joined outside the lock: the clean-up takes it to leave its error.
  if (running.joinable()) running.join();
}

QString DailyCleanupWorker::LastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

void DailyCleanupWorker::Run(DailyCleanupRequest request, std::shared_ptr<const CKRSettings> settings) {
  const QString error = RunDailyCleanup(request, *settings);
  if (!error.isEmpty()) CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("DailyCleanupWorker::Run"), error);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastError_ = error;
  }
  // Cleared after the lock is released, so the join in StartDailyCleanup cannot deadlock on
  // mutex_.
  running_.store(false);
}

}  // namespace mv

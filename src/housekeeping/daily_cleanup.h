#pragma once
// DailyCleanupWorker: the terminal's daily clean-up (old recognition images,
// recognition data and checkout files, by their keep limits) on a worker of
// its own, as the first sale of a day asks for it through the sale worker's
// DailyCleanupHook. The program wires one for both sale workers.
//
// The sweep of the sample archive can take long; the sale that asked for it
// has long given the clerk the buttons back. One clean-up at a time: a
// request while one runs is refused, and the sale worker asks again at a
// later sale. The destructor waits for a running clean-up.

#include "poslink/daily_cleanup_hook.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace mv {

class DailyCleanupWorker : public DailyCleanupHook {
 public:
  DailyCleanupWorker() = default;
  ~DailyCleanupWorker() override;
  DailyCleanupWorker(const DailyCleanupWorker&) = delete;
  DailyCleanupWorker& operator=(const DailyCleanupWorker&) = delete;

  bool StartDailyCleanup(const DailyCleanupRequest& request, std::shared_ptr<const CKRSettings> settings) override;

  bool IsRunning() const { return running_.load(); }
  // Waits for a running clean-up to end.
  void Wait();
  // The error text of the last clean-up's first failing deletion ("" when
  // all succeeded); read it after Wait.
  QString LastError() const;

 private:
  void Run(DailyCleanupRequest request, std::shared_ptr<const CKRSettings> settings);

  mutable std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  QString lastError_;
};

// The three deletions of a request in their order (images, recognition data,
// checkout files), each with the settings given; a failing one is logged
// and the next still runs. Returns the first error text ("" when none).
QString RunDailyCleanup(const DailyCleanupRequest& request, const CKRSettings& settings);

}  // namespace mv

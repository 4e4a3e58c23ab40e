#pragma once
// KRMainWorkers: the long-lived workers of the main screen and the two
// operations that start and stop them by thread bits. Widget-free: the
// screen hands in what the workers need (KRMainWorkersEnv) and carries out
// the rest.
//
// Waits on the UI thread are bounded: StopThread(bits, true) waits at most
// kWorkerStopBoundMs for all the workers it stops; a hit bound is logged (an
// error; a warning for a shorter bound the caller chose) and reported, so
// the command that asked can restart what it stopped instead of taking a
// picture or opening a dialog under a running worker. A
// grabbing worker that was late is started, once it has ended, when a start
// asked for it meanwhile. A deletion worker that
// is still busy when a new list is to be handed over is polled by a timer
// (every kDeletionPollMs, at most kDeletionPolls times), never by a sleep.
// Worker fields are written only while the worker waits: a start to a
// running export or backup worker is absorbed without touching them.

#include "checkout/main_rules.h"

#include "camera/auto_camera_property_thread.h"
#include "camera/capture_image_thread.h"
#include "housekeeping/daily_cleanup.h"
#include "housekeeping/housekeeping_workers.h"
#include "learningtools/capture_frame_source.h"
#include "learningtools/create_learning_thread.h"
#include "learningtools/extract_region_thread.h"
#include "poslink/export_recog_item_thread.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class CKRCapture;
class CKRClientAppData;
class CKRClientDoc;
class CKRResultList;
class CKRSettings;
class ExportOwnerSink;
class KRCameraWorkerOwner;
class KRColorFitHook;
class KRWorkerProgressBar;

struct KRMainWorkersEnv {
  CKRClientDoc* doc = nullptr;
  CKRSettings* settings = nullptr;
  CKRClientAppData* app = nullptr;        // may be null
  CKRResultList* liveList = nullptr;      // the screen's live list
  // The screen's session number, guarded by the live list's display lock:
  // the region worker writes only the passes of the session it was started in.
  const std::uint64_t* liveSession = nullptr;
  ExportOwnerSink* exportSink = nullptr;  // posts to the screen
  KRCameraWorkerOwner* cameraOwner = nullptr;
  KRColorFitHook* colorFit = nullptr;
  KRWorkerProgressBar* learningProgress = nullptr;
  std::atomic<double>* frameRate = nullptr;  // the frame's measured rate
  int ownerId = 0;                          // the screen's UiDispatcher id
  // The frame has a customer window (asked at each hand-over: the frame
  // makes it after the screens).
  std::function<bool()> hasSubWindow;
  std::function<CKRCapture*()> capture;     // the capture object or null
  // The screen's tray capture is still grabbing (its own thread); may be
  // empty when the screen has none.
  std::function<bool()> trayCaptureUnderWay;
  // Shows or hides the screen's progress bar for realtime learning.
  std::function<void(bool)> showLearningProgress;
  // Runs work after ms on the UI thread (the deletion poll); the default
  // is a single-shot timer.
  std::function<void(int ms, std::function<void()>)> later;
  // Today as "yyyyMMdd" (the default reads the clock).
  std::function<QString()> today;
};

class KRMainWorkers {
 public:
  explicit KRMainWorkers(KRMainWorkersEnv env);
  ~KRMainWorkers();
  KRMainWorkers(const KRMainWorkers&) = delete;
  KRMainWorkers& operator=(const KRMainWorkers&) = delete;

  void StartThread(unsigned flags);
  // Sets the stop event of every addressed worker that has a thread; with
  // wait, waits for their done signals, at most boundMs in all. The bits
  // whose worker did not stop in time (logged at level 1); 0 when all
  // stopped.
  unsigned StopThread(unsigned flags, bool wait, int boundMs = kWorkerStopBoundMs);
  // Whether a worker of these thread bits is still in its job.
  bool IsAnyUnderWay(unsigned flags) const;
  // Whether every worker has ended its job, waiting at most timeoutMs.
  bool WaitThreadsStopped(int timeoutMs);
  // The shut-down: stops everything, ends the threads of the live-capture,
  // region-extraction, export, backup and adjustment workers, waiting at
  // most boundMs for the export and backup workers (logged when hit) and
  // the daily clean-up. False when something was left running.
  bool EndThreads(int boundMs = kShutdownWaitMs);

  bool IsUnderWay(KRMainWorker worker) const;
  bool IsHandOverRunning() const { return m_thExportRecogItem.IsRunBusy(); }
  // The date of the last realtime learning start and whether it was the
  // first of its day.
  const QString& LastLearningDate() const { return m_strLastLearningDate; }
  bool LastLearningFirstOfDay() const { return m_bLastLearningFirstOfDay; }
  // Pending deletion polls (a worker still busy with an earlier list).
  int PendingDeletionPolls() const { return m_nPendingPolls; }

  // The account variant (1 or 2) the next hand-over uses.
  void SetAccountVariant(int variant) { m_nAccountVariant = variant; }
  int AccountVariant() const { return m_nAccountVariant; }

  // Takes back the grab abort these workers' stops set, unless something
  // told to stop still grabs: a grabbing worker that did not stop in time
  // (asked again every kLateGrabberPollMs until it has ended), or the
  // screen's tray capture. The screen calls it when its tray capture has
  // ended.
  void ReleaseGrabAbort();
  static constexpr int kLateGrabberPollMs = 100;

 private:
  // The real-time learning run's copy of the settings; declared before the
  // workers, so that it outlives a run the shut-down had to leave running.
  std::unique_ptr<CKRSettings> m_pLearningSettings;

 public:
  CKRCaptureImageThread m_thCapture;
  CKRExtractRegionThread m_thExtractRegion;
  CKRCreateLearningThread m_thCreateLearning;
  CKRDeleteRecogDataCountThread m_thDeleteRecogDataCount;
  CKRExportRecogItemThread m_thExportRecogItem;
  CKRBackupThread m_thBackup;
  CKRAutoCameraPropertyThread m_thAutoCameraProperty;
  CKRDeleteRecogDataItemThread m_thDeleteRecogDataItem;
  CKRDeleteRecogDataResultListThread m_thDeleteRecogDataResultList;
  mv::DailyCleanupWorker m_dailyCleanup;

 private:
  CKRCalcThread& Worker(KRMainWorker worker);
  const CKRCalcThread& Worker(KRMainWorker worker) const;
  KRWorkerStartState StateFor(KRMainWorker worker) const;
  void StartOne(KRMainWorker worker, unsigned flags);
  void StartLearning(unsigned flags);
  void StartDeletion(KRMainWorker worker);
  void PollDeletion(KRMainWorker worker, int pollsLeft);
  bool HandOverDeletion(KRMainWorker worker);
  void ReleaseGrabAbort(CKRCapture* capture);
  void PollLateGrabbers();

  KRMainWorkersEnv m_env;
  std::unique_ptr<KRCaptureFrameSource> m_frameSource;
  CKRCapture* m_pFrameSourceCapture = nullptr;
  QString m_strLastLearningDate;
  bool m_bLastLearningFirstOfDay = false;
  int m_nAccountVariant = 1;
  int m_nPendingPolls = 0;
  // The grabbing workers told to stop that had not stopped when asked.
  unsigned m_nLateGrabbers = 0;
  // Starts asked for while such a worker still ended: made once it has.
  unsigned m_nStartWhenEnded = 0;
  bool m_bLatePoll = false;  // a poll for them is scheduled
  bool m_bPolling[2] = {false, false};
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

#pragma once
// How the recognition screen hands a settled tray to the sale worker. The
// program's form runs CKRExportRecogItemThread with a sink that posts every
// call to the screen; tests put a fake in its place.

#include "poslink/export_owner_sink.h"

#include <functional>
#include <memory>

class CKRClientDoc;
class CKRClientAppData;
class CKRSettings;
class DailyCleanupHook;

// What the worker shares with the main screen's: its daily clean-up worker
// (one clean-up at a time for the terminal) and whether its real-time
// learning runs. Asked at every start, on the UI thread; either may answer
// null or false.
struct KRSaleHandOverWiring {
  std::function<DailyCleanupHook*()> cleanup;
  std::function<bool()> isRealtimeLearningRunning;
};

class KRSaleHandOver {
 public:
  virtual ~KRSaleHandOver() = default;
  // Starts a hand-over of the document's trays (UI thread). False, taking
  // nothing, while one is under way: two quick presses give one sale.
  virtual bool Start(int captureMode, bool fromCamera, bool hasSubWindow) = 0;
  // From the start until the screen may start the next one.
  virtual bool IsBusy() const = 0;
  // Asks the worker to stop; nothing waits.
  virtual void Stop() = 0;
  // Whether the worker's thread is idle or gone, waiting at most timeoutMs.
  virtual bool WaitStopped(int timeoutMs) = 0;
  // Ends the worker's thread (program close), waiting at most timeoutMs.
  virtual bool Quit(int timeoutMs) = 0;
};

// The sale hand-over worker of a screen: ownerId is the screen's dispatcher
// id, controls the screen itself (it outlives the worker).
std::unique_ptr<KRSaleHandOver> KRMakeExportHandOver(CKRClientDoc* doc, CKRSettings* settings, CKRClientAppData* app,
                                                     int ownerId, ExportOwnerControls* controls,
                                                     KRSaleHandOverWiring wiring);

#pragma once
// CKRExportRecogItemThread: the sale hand-over worker that the recognition
// screen (owner kind 1) and the main screen (owner kind 0) each own. One run
// per start (KRExportRun); it reaches its owner only through its
// ExportOwnerSink.
//
// The owner fills the members and calls Start on the UI thread. Start takes
// a copy of the settings and of the modes for the run and returns false,
// taking nothing, while a run is under way; an owner hides its buttons only
// for a start that was taken. A run is under way from its start until the
// owner may start the next one: until the trays are settled on the UI
// thread, or until the run failed (its trays kept) or was stopped.

#include "poslink/export_recog_item.h"

#include "foundation/calc_thread.h"

#include <atomic>
#include <functional>
#include <memory>

class CKRExportRecogItemThread : public CKRCalcThread {
 public:
  CKRExportRecogItemThread();
  ~CKRExportRecogItemThread() override;

  // ----- Filled by the owner (UI thread) -----
  CKRClientDoc* m_pDoc = nullptr;
  CKRSettings* m_pSettings = nullptr;    // the screens' store
  CKRClientAppData* m_pApp = nullptr;    // modes, start.txt path, StartLinkPos; may be null
  ExportOwnerSink* m_pSink = nullptr;
  DailyCleanupHook* m_pCleanup = nullptr;
  SaleJournal* m_pJournal = nullptr;     // null: SharedSaleJournal()
  SaleWriters* m_pWriters = nullptr;     // null: the real writers
  PosShareLayer* m_pShare = nullptr;     // null: the real share layer
  std::function<bool()> m_isRealtimeLearningRunning;
  int m_nOwnerKind = 1;                  // 1 recognition screen, 0 main screen
  int m_nCaptureMode = 0;
  int m_nImageSourceFlag = 0;
  bool m_bSubWindow = false;

  // Starts a run (UI thread). False when a run is under way or the thread
  // cannot be made.
  bool Start();
  bool IsRunBusy() const { return m_busy->load(); }

  int Calc(int count, mv::Event* const* handles) override;
  // Shows the error text of the last failure on the owner.
  void UpdateDispError();

 private:
  struct RunInput {
    std::shared_ptr<CKRSettings> settings;
    ExportRunRequest request;
  };

  std::shared_ptr<std::atomic<bool>> m_busy = std::make_shared<std::atomic<bool>>(false);
  RunInput m_input;  // written by Start before the start event, read by Calc after it
};

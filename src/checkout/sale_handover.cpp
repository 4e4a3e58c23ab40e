/*
 * Drives one export worker for the screen that owns it. Start fills the worker's fields and sets
 * it running; the other calls read its state or set its events, and the worker is given the sink
 * held here. Stop only asks a run to end, while Quit ends the thread itself.
 */
#include "checkout/sale_handover.h"

#include "poslink/export_recog_item_thread.h"

#include <QElapsedTimer>

#include <thread>

namespace {

class ExportHandOver : public KRSaleHandOver {
 public:
  ExportHandOver(CKRClientDoc* doc, CKRSettings* settings, CKRClientAppData* app, int ownerId,
                 ExportOwnerControls* controls, KRSaleHandOverWiring wiring)
      : m_sink(ownerId, controls), m_wiring(std::move(wiring)) {
    m_worker.m_pDoc = doc;
    m_worker.m_pSettings = settings;
    m_worker.m_pApp = app;
    m_worker.m_pSink = &m_sink;
    m_worker.m_nOwnerKind = 1;
  }
  ~ExportHandOver() override { Quit(5000); }

  bool Start(int captureMode, bool fromCamera, bool hasSubWindow) override {
    // Refusing before any field is written keeps the inputs of a run under way unchanged.
    if (m_worker.IsRunBusy()) return false;
    m_worker.m_nCaptureMode = captureMode;
    m_worker.m_nImageSourceFlag = fromCamera ? 1 : 0;
    m_worker.m_bSubWindow = hasSubWindow;
    // Calling an empty std::function throws, so a missing hook becomes null here.
    m_worker.m_pCleanup = m_wiring.cleanup ? m_wiring.cleanup() : nullptr;
    m_worker.m_isRealtimeLearningRunning = m_wiring.isRealtimeLearningRunning;
    return m_worker.Start();
  }
  bool IsBusy() const override { return m_worker.IsRunBusy(); }
  void Stop() override {
    // An idle worker is left alone: its next run starts clean.
    if (m_worker.IsThreadCreated() && m_worker.IsRunBusy()) m_worker.m_evStop.set();
  }
  bool WaitStopped(int timeoutMs) override {
    QElapsedTimer t;
    t.start();
    while (m_worker.IsThreadCreated() && m_worker.GetState() == CALC_STATE_RUN) {
      // With a timeout of 0 a running worker gives false at once, without a sleep.
      if (t.elapsed() >= timeoutMs) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  bool Quit(int timeoutMs) override {
    // The thread signals its end once: a second quit (the screen's, then
    // this object's own) must not wait for it again.
    if (!m_worker.IsThreadCreated() || m_bExited) return true;
    m_worker.m_evStop.set();
    m_worker.m_evQuit.set();
    // After a timeout this stays false, so a later call, such as the destructor's, sets the events
    // and waits once more.
    m_bExited = m_worker.m_evExited.wait(timeoutMs) == 0;
    return m_bExited;
  }

 private:
  // Declared before the worker, which keeps a pointer to it: members are destroyed in reverse
  // order, so the worker goes first.
  DispatcherExportOwnerSink m_sink;
  KRSaleHandOverWiring m_wiring;
  CKRExportRecogItemThread m_worker;
  bool m_bExited = false;
};

}  // namespace

std::unique_ptr<KRSaleHandOver> KRMakeExportHandOver(CKRClientDoc* doc, CKRSettings* settings, CKRClientAppData* app,
                                                     int ownerId, ExportOwnerControls* controls,
                                                     KRSaleHandOverWiring wiring) {
  return std::make_unique<ExportHandOver>(doc, settings, app, ownerId, controls, std::move(wiring));
}

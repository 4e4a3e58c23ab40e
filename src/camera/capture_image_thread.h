#pragma once
// CKRCaptureImageThread: keeps a camera screen's live picture fresh. On its
// own thread it grabs a frame again and again, paces itself to a target rate,
// measures the rate it reaches and tells its windows after every grab whether
// it brought a new frame (a failed grab is told too: the camera's state may
// have changed, but there is no new picture to show). A type-0
// camera that keeps answering slowly (or failing: a V4L2 read of an unplugged
// camera fails at once) is given up, and the owner asked to re-initialise it.
//
// The owner sets the members before each start (m_pCapture, m_nFrameRate,
// m_pOwner, m_pFrameRateOwner) and calls ResetTick; it stops the worker, and
// waits for its done event, before it reopens, re-creates or deletes the
// capture object.

#include "foundation/calc_thread.h"

#include <atomic>
#include <functional>

class CKRCapture;
class KRCameraWorkerOwner;

class CKRCaptureImageThread : public CKRCalcThread {
 public:
  // Grabs slower than this many times in a row give the camera up.
  static constexpr int kSlowGrabsToGiveUp = 5;
  // The shortest pause between two grabs (ms).
  static constexpr int kMinPauseMs = 50;
  // The pause of a step without a camera (ms); a stop or quit ends it.
  static constexpr int kIdlePauseMs = 100;
  // WM_KR_UPDATE_IMAGE's wParam after a grab: a new frame, or none (the
  // grab failed).
  static constexpr int kFrameGrabbed = 1;
  static constexpr int kFrameMissed = 2;

  CKRCaptureImageThread();
  ~CKRCaptureImageThread() override;

  int Calc(int count, mv::Event* const* handles) override;

  // The milliseconds of the pacing clock (steady, not wall time).
  double Tick() const;
  // m_nLastTick := now (the owner does it at every start).
  void ResetTick();

  // The camera; while it is null a step only waits for the stop or quit
  // (at most kIdlePauseMs). Set to null when the camera is given up.
  std::atomic<CKRCapture*> m_pCapture{nullptr};
  std::atomic<int> m_nFrameRate{10};  // target frames per second
  std::atomic<int> m_nSlowLimit{1000};  // ms: a grab slower than this is slow
  int m_nSlowCount = 0;
  // Receives the measured rate (the main frame's value, read for display).
  std::atomic<double>* m_pFrameRateOwner = nullptr;
  double m_nLastTick = 0.0;
  // Where the frame and give-up messages go (owner and second window).
  KRCameraWorkerOwner* m_pOwnerSink = nullptr;
  // The pacing clock in ms; tests replace it.
  std::function<double()> m_tick;
};

#include "camera/capture_image_thread.h"

#include "camera/camera_owner.h"
#include "camera/capture.h"
#include "foundation/kr_messages.h"
#include "platform/clock.h"
#include "platform/event.h"

#include <chrono>

namespace {

double steadyMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CKRCaptureImageThread::CKRCaptureImageThread() : m_tick(steadyMs) {
  m_bRepeat = 1;
  m_nLastTick = Tick();
}

CKRCaptureImageThread::~CKRCaptureImageThread() { QuitAndWait(); }

double CKRCaptureImageThread::Tick() const { return m_tick ? m_tick() : steadyMs(); }

void CKRCaptureImageThread::ResetTick() { m_nLastTick = Tick(); }

int CKRCaptureImageThread::Calc(int count, mv::Event* const* handles) {
  const std::span<mv::Event* const> events(handles, static_cast<size_t>(count));
  const auto poll = [&] { return mv::WaitAny(events, 0); };
  // Every pause of this step (the capture's own included) ends on stop or quit.
  mv::PauseWakeScope wake({handles[0], handles[1]});

  int result = poll();
  CKRCapture* capture = m_pCapture.load();
  if (result != mv::kWaitTimeout) return result;
  if (!capture) {
    // Nothing to grab (the camera was given up): the loop calls the step
    // again at once, so the step waits here for the owner's stop or quit
    // rather than spinning until it comes.
    mv::sleeper().sleepMsUnless(kIdlePauseMs, events);
    return poll();
  }

  const double t0 = Tick();
  const bool grabbed = capture->CapCamera(KR_SHOT_NORMAL);
  if ((result = poll()) != mv::kWaitTimeout) return result;
  const double elapsed = Tick() - t0;

  // A type-0 camera that answers too slowly, or not at all, is given up.
  if (capture->m_nCameraType != KR_CAMERA_TYPE_BASLER) {
    const int limit = m_nSlowLimit.load();
    const bool slow = (limit > 0 && elapsed > limit) || !grabbed;
    m_nSlowCount = slow ? m_nSlowCount + 1 : 0;
    if (m_nSlowCount >= kSlowGrabsToGiveUp) {
      m_nSlowCount = 0;
      m_pCapture.store(nullptr);
      if (m_pOwnerSink) m_pOwnerSink->PostToOwner(WM_KR_INIT_CAMERA, 1, 0);
      return poll();
    }
  }

  const int rate = m_nFrameRate.load();
  if (elapsed > 0 && rate > 0) {
    const int wait = static_cast<int>(1000.0 / rate - elapsed);
    mv::sleeper().sleepMsUnless(wait > kMinPauseMs ? wait : kMinPauseMs, events);
  }
  if ((result = poll()) != mv::kWaitTimeout) return result;

  const double now = Tick();
  if (now != m_nLastTick && m_pFrameRateOwner) m_pFrameRateOwner->store(1000.0 / (now - m_nLastTick));
  m_nLastTick = now;

  if ((result = poll()) != mv::kWaitTimeout) return result;
  if (m_pOwnerSink) {
    const int frame = grabbed ? kFrameGrabbed : kFrameMissed;
    m_pOwnerSink->PostToOwner(WM_KR_UPDATE_IMAGE, frame, 0);
    m_pOwnerSink->PostToSecond(WM_KR_UPDATE_IMAGE, frame, 0);
  }
  return poll();
}

/*
 * Adjusts camera brightness and white balance on a worker thread, with Calc choosing the routine
 * by camera type and posting the outcome at the end. The MCM4302 routine remembers the current
 * values, optionally writes starting values, then alternates a shutter loop with a white-balance
 * loop. Each loop shrinks the capture's picture, measures it inside a mask, corrects the parameter
 * set and waits for the effect. Two results travel side by side: success goes by reference, while
 * the return value says whether a stop or quit was seen. Pictures are read under the capture lock
 * and parameters changed under m_csParam, neither of which is held across the loops' pauses.
 */
#include "camera/auto_camera_property_thread.h"

#include "camera/calib_common.h"
#include "camera/camera_owner.h"
#include "camera/camera_texts.h"
#include "camera/chess_color.h"
#include "camera/capture.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/kr_messages.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "platform/clock.h"
#include "platform/event.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace T = kr_camera_text;

namespace {

const QString kClass = QStringLiteral("CKRAutoCameraPropertyThread");
QString ctx(const char* method) { return kClass + QStringLiteral("::") + QLatin1String(method); }

// The MCM4302 set-up's values.
constexpr int kInitShutter = 50;
constexpr int kInitWbR = 128;
constexpr int kInitWbG = 116;
constexpr int kInitWbB = 116;

}  // namespace

CKRAutoCameraPropertyThread::CKRAutoCameraPropertyThread() = default;

// The thread has to end here and not in a base destructor, because by then the events and images
// that Calc uses would already be destroyed.
CKRAutoCameraPropertyThread::~CKRAutoCameraPropertyThread() { QuitAndWait(); }

int CKRAutoCameraPropertyThread::Calc(int count, mv::Event* const* handles) {
  KRLogScope scope(KR_LOG_DEBUG, ctx("Calc"));
  // The order of the handles gives poll its results: 0 for stop, 1 for quit.
  m_evPollStop = count > 0 ? handles[0] : nullptr;
  m_evPollQuit = count > 1 ? handles[1] : nullptr;
  // Every pause of the run (the parameter sets' included) ends on stop or quit.
  m_evStopping.reset();
  // m_evStopping must be reset before this point. Still set from an earlier stopped run, it would
  // cut short every pause of this one.
  mv::PauseWakeScope wake({m_evPollStop, m_evPollQuit, &m_evStopping});
  int success = 0;
  int result = mv::kWaitTimeout;
  const int type = m_pSettings ? m_pSettings->CAMERA_TYPE : -1;
  if (type == KR_CAMERA_TYPE_DIRECTSHOW) {
    result = AdjustMCM4302(success);
  } else if (type == KR_CAMERA_TYPE_BASLER) {
    result = AdjustBasler(success);
  }
  // Posted on every path, so the owner hears the end of a run even when it was stopped or the
  // camera type matched neither branch; success is then 0.
  post(WM_KR_AUTO_CAMERA_PROPERTY_DONE, success);
  return result;
}

// ----- Small helpers -----

int CKRAutoCameraPropertyThread::poll() {
  // A timeout of 0 only tests the events. kWaitTimeout therefore means "carry on", and callers
  // hand any other value up unchanged.
  const int result = mv::WaitAny({m_evPollStop, m_evPollQuit}, 0);
  if (result != mv::kWaitTimeout) m_evStopping.set();
  return result;
}

void CKRAutoCameraPropertyThread::pause(int ms) {
  if (ms > 0) mv::sleeper().sleepMsUnless(ms, {m_evPollStop, m_evPollQuit, &m_evStopping});
}

void CKRAutoCameraPropertyThread::post(int message, int wParam) {
  if (m_pOwnerSink) m_pOwnerSink->PostToOwner(message, wParam, 0);
}

void CKRAutoCameraPropertyThread::showMessage(const QString& text, int timeMs) {
  if (m_pOwnerSink) m_pOwnerSink->ShowMessage(text, timeMs);
  // The main screen held the worker for the time the text is shown.
  pause(timeMs);
}

// A stop overrides even a loop that has just converged. A plain failure holds the worker for
// m_nMessageTime and then for kFailurePauseMs on top.
int CKRAutoCameraPropertyThread::finishLoop(int& success, const QString& failureText) {
  const int result = poll();
  if (result != mv::kWaitTimeout) {
    success = 0;
  } else if (!success) {
    showMessage(failureText, m_nMessageTime);
    pause(kFailurePauseMs);
  }
  return result;
}

bool CKRAutoCameraPropertyThread::reportSaved() {
  QString notSaved;
  const bool saved = KRSaveImageChecked(*m_pSettings, ctx("Calc"), &notSaved);
  // The camera keeps the adjusted values; only a written file is "done".
  showMessage(saved ? T::kAdjustDone : notSaved, m_nMessageTime);
  post(WM_KR_UPDATE_IMAGE, 0);
  return saved;
}

void CKRAutoCameraPropertyThread::prepareImages() {
  cv::Size input;
  {
    CKRCapture::CaptureLock lock = m_pCapture->LockCapture();
    input = m_pCapture->m_pImgInput.size();
  }
  // An input of 1280 x 960 gives 320 x 240. The lower limit of 1 keeps the size valid for a tiny
  // or empty input, as cv::resize needs a non-empty target.
  const cv::Size quarter(std::max(1, input.width / 4), std::max(1, input.height / 4));
  m_pImgQuarter = cv::Mat::zeros(quarter, CV_8UC3);
  for (cv::Mat* mask : {&m_pImgMaskExtract, &m_pImgMaskBlack, &m_pImgMaskWhite}) {
    *mask = cv::Mat::zeros(quarter, CV_8UC1);
  }
  m_bChessMask = false;
}

// prepareImages must have run first, since the target size is taken from m_pImgQuarter. This keeps
// picture and masks the same size. Grabbing and shrinking share one lock, so no other holder can
// replace the frame in between. With an empty input the previous quarter image stays.
void CKRAutoCameraPropertyThread::MakeQuarterImage(bool grab) {
  CKRCapture::CaptureLock lock = m_pCapture->LockCapture();
  if (grab) m_pCapture->CapCamera(KR_SHOT_NORMAL);
  if (!m_pCapture->m_pImgInput.empty()) {
    cv::resize(m_pCapture->m_pImgInput, m_pImgQuarter, m_pImgQuarter.size(), 0, 0, cv::INTER_CUBIC);
  }
}

double CKRAutoCameraPropertyThread::meanInMask(const cv::Mat& mask) const {
  // A mask without a set pixel gives 0, which the shutter loop reads as a very dark picture.
  const cv::Scalar m = cv::mean(m_pImgQuarter, mask);
  return (m[0] + m[1] + m[2]) / 3.0;
}

// ----- Masks -----

bool CKRAutoCameraPropertyThread::FindChessMask() {
  // Cleared before the search, so that after a miss the loops measure in the extraction rectangle
  // instead of in cells found earlier.
  m_bChessMask = false;
  // The board's geometry from the capture's record; the search runs on a
  // record of its own, so the capture's stays untouched by this thread.
  int rows = 0, cols = 0;
  {
    CKRCapture::CaptureLock lock = m_pCapture->LockCapture();
    rows = m_pCapture->m_calib.m_nRowCount;
    cols = m_pCapture->m_calib.m_nColumnCount;
  }
  cv::Mat dark, bright;
  if (!mv::FindChessCellMasks(m_pImgQuarter, rows, cols, dark, bright)) return false;
  m_pImgMaskBlack = dark;
  m_pImgMaskWhite = bright;
  m_bChessMask = true;
  return true;
}

void CKRAutoCameraPropertyThread::MakeExtractMask() {
  m_pImgMaskExtract.setTo(0);
  QRect r;
  {
    CKRCapture::CaptureLock lock = m_pCapture->LockCapture();
    // The capture lock is taken before the parameter mutex. Code that needs both should keep this
    // order, or two threads could block each other.
    std::lock_guard<std::recursive_mutex> paramLock(m_pCapture->m_csParam);
    if (m_pCapture->m_pCapParam) r = m_pCapture->m_pCapParam->GetExtractRect(m_pCapture->m_bTranspose);
  }
  // An empty rectangle leaves the mask all zero. Otherwise the edges are divided by 4 to match the
  // quarter image: x 100 with width 200 fills columns 25 to 75.
  if (r.isEmpty()) return;
  // Right and bottom as the edges past the rectangle; both corners filled.
  cv::rectangle(m_pImgMaskExtract, cv::Point(r.x() / 4, r.y() / 4),
                cv::Point((r.x() + r.width()) / 4, (r.y() + r.height()) / 4), cv::Scalar(255), cv::FILLED);
}

// ----- The MCM4302 controllers' arithmetic -----

CKRAutoCameraPropertyThread::ShutterStep CKRAutoCameraPropertyThread::McmShutterStep(double mean, double target,
                                                                                   double integral,
                                                                                   double previousError, double dt,
                                                                                   double kp, double ki) {
  ShutterStep s;
  s.error = mean - target;
  // Trapezoid rule: the mean of the last two errors times dt. With no history, an error of 10 and
  // dt 0.1 add 0.5.
  s.integral = integral + (previousError + s.error) / 2.0 * dt;
  const double u = kp * s.error + ki * s.integral;
  // Rounds to the nearest whole step, halves away from zero: with kp 1 and ki 0.1 the example
  // gives u = 10.05 and step 10. A positive step means too bright.
  s.step = static_cast<int>(u >= 0 ? std::trunc(u + 0.5) : std::trunc(u - 0.5));
  return s;
}

int CKRAutoCameraPropertyThread::McmWhiteBalanceStep(double difference) {
  if (difference == 0.0) return 0;
  // Rounded like the shutter step but capped: 0.4 gives 0, 0.6 gives 1, -2.5 gives -3 and 8.4
  // gives 5.
  const int size = static_cast<int>(std::trunc(std::min(std::abs(difference) + 0.5, double(kMaxWhiteBalanceStep))));
  return difference > 0 ? size : -size;
}

// ----- MCM4302 -----

int CKRAutoCameraPropertyThread::AdjustMCM4302(int& success) {
  KRLogScope scope(KR_LOG_DEBUG, ctx("AdjustMCM4302"));
  success = 1;
  CCapParamMCM4302* p = m_pCapture ? m_pCapture->Mcm4302Param() : nullptr;
  // Nothing has been changed yet, so this exit needs no restore.
  if (!m_pCapture || !m_pCapture->m_bOpened || !m_pCapture->IsMCM4302() || !p) {
    if (m_pOwnerSink) m_pOwnerSink->SetControlsVisible(true);
    success = 0;
    return poll();
  }
  showMessage(T::kAdjusting, 0);
  post(WM_KR_UPDATE_IMAGE, 0);
  prepareImages();

  {
    std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
    if (p->m_nExposureAuto != 0 || p->m_nExposureLock == 0) {
      p->m_nExposureAuto = 0;
      p->m_nExposureFpsFix = 0;
      p->m_nExposureLock = 1;
    }
    // Must be read before the set-up below overwrites the same fields, otherwise restoreMcm would
    // put back the starting values.
    m_keptGain = p->m_nGain;
    m_keptShutter = p->m_nShutterSpeed;
    m_keptWbR = p->m_nWhiteBalanceR;
    m_keptWbG = p->m_nWhiteBalanceG;
    m_keptWbB = p->m_nWhiteBalanceB;

    if (m_bInitCamera) {
      success = p->SetPropertiesGainInit() ? 1 : 0;
      if (success) success = p->CameraBusyWait() ? 1 : 0;
      if (success) {
        p->m_nGain = m_pSettings->GAIN_DEF;
        p->m_nShutterSpeed = kInitShutter;
        success = p->SetPropertiesGain() ? 1 : 0;
      }
      if (success && p->m_nWhiteBalanceAuto == 0) {
        p->m_nWhiteBalancePattern = 0;
        p->m_nWhiteBalanceR = kInitWbR;
        p->m_nWhiteBalanceG = kInitWbG;
        p->m_nWhiteBalanceB = kInitWbB;
        success = p->SetPropertiesWB() ? 1 : 0;
      }
    }
  }
  if (!success) {
    showMessage(T::kInitAdjustFailed, m_nMessageTime);
    post(WM_KR_UPDATE_IMAGE, 0);
  }

  int result = poll();
  if (result != mv::kWaitTimeout) {
    post(WM_KR_UPDATE_CONTROL_VISIBLE, 1);
    success = 0;
    return result;
  }
  m_bChessMask = false;
  MakeExtractMask();

  // Ends a run stopped during the passes: restores the camera, fails the run and passes the wait
  // result through to Calc.
  const auto stopPath = [&](int r) {
    restoreMcm();
    post(WM_KR_UPDATE_CONTROL_VISIBLE, 1);
    success = 0;
    return r;
  };
  // The loops influence each other: the shutter is judged by the mean of all three channels, which
  // new red and blue gains shift. Repeating the pair lets both settle. After a failure the
  // remaining passes do nothing.
  for (int pass = 0; pass < kPasses; ++pass) {
    if (success) {
      if ((result = AdjustShutterMCM4302(success)) != mv::kWaitTimeout) return stopPath(result);
      post(WM_KR_UPDATE_IMAGE, 0);
      pause(kPassPauseMs);
      if ((result = poll()) != mv::kWaitTimeout) return stopPath(result);
    }
    bool wbAuto = false;
    {
      std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
      wbAuto = p->m_nWhiteBalanceAuto != 0;
    }
    if (!wbAuto && success) {
      if ((result = AdjustWhiteBalanceMCM4302(success)) != mv::kWaitTimeout) return stopPath(result);
      post(WM_KR_UPDATE_IMAGE, 0);
      pause(kPassPauseMs);
      if ((result = poll()) != mv::kWaitTimeout) return stopPath(result);
    }
  }

  if (success) {
    {
      // The settings receive the adjusted set only here, after all passes succeeded, and must have
      // it before reportSaved writes the file.
      std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
      m_pSettings->m_mcm4302Param.Copy(*p);
    }
    if (!reportSaved()) success = 0;
  } else {
    restoreMcm();
  }
  post(WM_KR_UPDATE_CONTROL_VISIBLE, 1);
  // A stop arriving this late changes the return value but no longer the success.
  return poll();
}

// Serves both the stop path and a failed run. White balance is written back only while its
// automatic mode is off, the same condition under which the run changes it.
void CKRAutoCameraPropertyThread::restoreMcm() {
  CCapParamMCM4302* p = m_pCapture->Mcm4302Param();
  if (!p) return;
  std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
  p->m_nGain = m_keptGain;
  p->m_nShutterSpeed = m_keptShutter;
  p->SetPropertiesGain();
  if (p->m_nWhiteBalanceAuto == 0) {
    p->m_nWhiteBalancePattern = 0;
    p->m_nWhiteBalanceR = m_keptWbR;
    p->m_nWhiteBalanceG = m_keptWbG;
    p->m_nWhiteBalanceB = m_keptWbB;
    p->SetPropertiesWB();
  }
}

int CKRAutoCameraPropertyThread::AdjustShutterMCM4302(int& success) {
  KRLogScope scope(KR_LOG_DEBUG, ctx("AdjustShutterMCM4302"));
  CCapParamMCM4302* p = m_pCapture ? m_pCapture->Mcm4302Param() : nullptr;
  if (!m_pCapture || !m_pCapture->m_bOpened || !m_pCapture->IsMCM4302() || !p) {
    success = 0;
    return poll();
  }
  const CKRSettings& s = *m_pSettings;
  const double tolerance = s.DIS_MAX_BRIGHTNESS;
  // Settings of 100 for all three constants give dt 0.1, kp 1 and ki 0.1.
  const double dt = s.AUTO_CAMERA_PARAM_DELTA / 1000.0;
  const double kp = s.AUTO_CAMERA_PARAM_KP / 100.0;
  const double ki = s.AUTO_CAMERA_PARAM_KI / 1000.0;
  double integral = 0.0;
  double previousError = 0.0;
  int misses = 0;
  for (int i = 0; i < kMcmShutterIterations; ++i) {
    const int result = poll();
    if (result != mv::kWaitTimeout) {
      success = 0;
      return result;
    }
    MakeQuarterImage(false);
    // Misses add up over the whole loop and need not be consecutive. Up to the ninth, the loop
    // goes on with the extraction rectangle and its own target.
    if (!FindChessMask() && ++misses >= kMaxMisses) {
      success = 0;
      break;
    }
    const double target = m_bChessMask ? s.TARGET_CHESSBOARD_COLOR : s.TARGET_BRIGHTNESS;
    const double mean = meanInMask(m_bChessMask ? m_pImgMaskBlack : m_pImgMaskExtract);
    if (std::abs(mean - target) < tolerance) {
      success = 1;
      break;
    }
    const ShutterStep step = McmShutterStep(mean, target, integral, previousError, dt, kp, ki);
    integral = step.integral;
    previousError = step.error;
    // A correction that rounds to 0 would leave the shutter as it is, so the loop accepts the
    // brightness even outside the tolerance.
    if (step.step == 0) {
      success = 1;
      break;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
      // Subtracted because a positive step means too bright. With the constants above, a first
      // mean of 30 against 70 gives step -40, so shutter 50 becomes 90.
      p->m_nShutterSpeed = std::clamp(p->m_nShutterSpeed - step.step, kMinShutter, kMaxShutter);
      p->SetPropertiesGain();
    }
    // The loop does not grab, so a frame taken with the new shutter has to arrive during this
    // pause. Measuring an old frame would add the same error to the integral again.
    pause(s.AUTO_BRIGHTNESS_WATT_TIME);
    if (i == kMcmShutterIterations - 1) success = 0;  // no convergence
  }
  return finishLoop(success, T::kBrightnessFailed);
}

int CKRAutoCameraPropertyThread::AdjustWhiteBalanceMCM4302(int& success) {
  KRLogScope scope(KR_LOG_DEBUG, ctx("AdjustWhiteBalanceMCM4302"));
  CCapParamMCM4302* p = m_pCapture ? m_pCapture->Mcm4302Param() : nullptr;
  if (!m_pCapture || !m_pCapture->m_bOpened || !m_pCapture->IsMCM4302() || !p) {
    success = 0;
    return poll();
  }
  const double tolerance = m_pSettings->DIS_MAX_WHITEBALANCE;
  const int wait = m_pSettings->AUTO_WHITEBALANCE_WATT_TIME;
  int misses = 0;
  for (int i = 0; i < kMcmWhiteBalanceIterations; ++i) {
    const int result = poll();
    if (result != mv::kWaitTimeout) {
      success = 0;
      return result;
    }
    MakeQuarterImage(false);
    if (!FindChessMask() && ++misses >= kMaxMisses) {
      success = 0;
      break;
    }
    const cv::Scalar bgr = cv::mean(m_pImgQuarter, m_bChessMask ? m_pImgMaskBlack : m_pImgMaskExtract);
    // Green is the reference and its gain stays untouched. Means of B 90, G 100 and R 108 give dR
    // -8 and dB 10, so red falls by 5 and blue rises by 5.
    const double dR = bgr[1] - bgr[2];
    const double dB = bgr[1] - bgr[0];
    if (std::abs(dR) < tolerance && std::abs(dB) < tolerance) {
      success = 1;
      break;
    }
    bool outside = false;
    {
      std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
      int r = p->m_nWhiteBalanceR + McmWhiteBalanceStep(dR);
      int b = p->m_nWhiteBalanceB + McmWhiteBalanceStep(dB);
      // Checked before clamping, which would hide the overrun: red 253 plus 5 is sent as 255, and
      // the loop then fails.
      outside = r < 0 || r > 255 || b < 0 || b > 255;
      // A gain the library cannot take is not sent: the nearest one is.
      p->m_nWhiteBalanceR = std::clamp(r, 0, 255);
      p->m_nWhiteBalanceB = std::clamp(b, 0, 255);
      p->SetPropertiesWB();
    }
    if (outside) {
      success = 0;
      break;
    }
    pause(wait);
    // The last correction is never measured, so it cannot count as converged.
    if (i == kMcmWhiteBalanceIterations - 1) success = 0;  // no convergence
  }
  return finishLoop(success, T::kWhiteBalanceFailed);
}

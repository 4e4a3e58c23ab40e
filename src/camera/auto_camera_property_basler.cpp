// The Basler branch of the automatic camera adjustment.

#include "camera/auto_camera_property_thread.h"

#include "camera/camera_calib.h"
#include "camera/camera_owner.h"
#include "camera/camera_texts.h"
#include "camera/capture.h"
#include "foundation/camera_node_map.h"
#include "foundation/cap_param_basler.h"
#include "foundation/kr_messages.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "platform/event.h"

#include <algorithm>
#include <cmath>

namespace T = kr_camera_text;

namespace {

const QString kClass = QStringLiteral("CKRAutoCameraPropertyThread");
QString ctx(const char* method) { return kClass + QStringLiteral("::") + QLatin1String(method); }

const QString kExposureTime = QStringLiteral("ExposureTime");
const QString kBalanceRatioSelector = QStringLiteral("BalanceRatioSelector");
const QString kBalanceRatio = QStringLiteral("BalanceRatio");

// A refused write is logged; the loop goes on as the camera's SDK let it.
void writeOrLog(mv::CameraNodeMap& nodes, bool ok, const QString& context) {
  // The caller's write has finished before this body runs, so lastError() still describes that
  // write.
  if (!ok) CKRLogManager::Write(KR_LOG_WARNING, context, nodes.lastError());
}

}  // namespace

// Having nobody to ask counts as a no. The question is held by a shared_ptr because the sink may
// still be using it when the wait here ends early, by timeout or by the stop or quit event.
bool CKRAutoCameraPropertyThread::askWithoutBoard() {
  if (!m_pOwnerSink) return false;
  auto question = std::make_shared<KRQuestion>(T::kAskWithoutBoard);
  m_pOwnerSink->AskOkCancel(question);
  mv::Event* const wake[2] = {m_evPollStop, m_evPollQuit};
  return question->WaitForOk(m_nQuestionTimeoutMs, wake);
}

// Two results travel separately: the return value is what poll() saw, with kWaitTimeout meaning
// carry on, and success tells whether the adjustment worked. The order is to record the starting
// values, find the board, run the exposure and white balance loops, fit the colours, and finally
// save or restore.
int CKRAutoCameraPropertyThread::AdjustBasler(int& success) {
  KRLogScope scope(KR_LOG_DEBUG, ctx("AdjustBasler"));
  success = 1;
  CCapParamBasler* p = m_pCapture ? m_pCapture->BaslerParam() : nullptr;
  if (!m_pCapture || !m_pCapture->m_bOpened || !p) {
    if (m_pOwnerSink) m_pOwnerSink->SetControlsVisible(true);
    success = 0;
    return poll();
  }
  showMessage(T::kAdjusting, 0);
  post(WM_KR_UPDATE_IMAGE, 0);
  m_pCapture->GetPropertiesFromCamera();
  prepareImages();

  {
    std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
    p->m_nGainAuto = 0;
    p->m_nBalanceWhiteAuto = 0;
    p->m_nExposureAuto = 0;
    // Taken after GetPropertiesFromCamera(), so these describe the state at the start;
    // restoreBasler() puts them back after a failure or a stop.
    m_keptBaslerGain = p->m_dGain;
    m_keptTarget = p->m_nBaslerTargetBrightness;
    m_keptRatioR = p->m_dBalanceRatioR;
    m_keptRatioG = p->m_dBalanceRatioG;
    m_keptRatioB = p->m_dBalanceRatioB;
    m_keptExposure = p->m_dExposureTime;
    if (const auto nodes = m_pCapture->NodeMap()) {
      if (!p->SetProperties(*nodes)) CKRLogManager::Write(KR_LOG_WARNING, ctx("AdjustBasler"), nodes->lastError());
    }
  }

  int result = poll();
  // None of the kept values has been altered yet, so this exit does not need restoreBasler().
  if (result != mv::kWaitTimeout) {
    post(WM_KR_UPDATE_CONTROL_VISIBLE, 1);
    success = 0;
    return result;
  }
  MakeExtractMask();
  MakeQuarterImage(true);
  // The question is put only when no board is found. An OK continues with the extraction mask in
  // place of the white cells.
  if (!FindChessMask() && !askWithoutBoard()) {
    showMessage(T::kNoBoardFound, m_nMessageTime);
    pause(kFailurePauseMs);
    // There is no return here: the cleared flag skips the passes and the colour fit, and the
    // common ending restores the values and shows the controls again.
    success = 0;
  }

  {
    // A target given to the thread wins; otherwise the one in the settings is used.
    // restoreBasler() undoes this along with the rest.
    std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
    p->m_nBaslerTargetBrightness =
        m_nTargetBrightness == kTargetUnset ? m_pSettings->m_baslerParam.m_nBaslerTargetBrightness : m_nTargetBrightness;
  }

  // Shared exit for a stop or quit during the passes. It passes the poll result on, so the caller
  // can tell which event ended the work.
  const auto stopPath = [&](int r) {
    restoreBasler();
    post(WM_KR_UPDATE_CONTROL_VISIBLE, 1);
    success = 0;
    return r;
  };
  // New colour ratios can shift the measured brightness, so exposure is adjusted again in the next
  // pass. Each loop is entered only while success is 1, which both loops rely on.
  for (int pass = 0; pass < kPasses && success; ++pass) {
    if ((result = AdjustExposureBasler(success)) != mv::kWaitTimeout) return stopPath(result);
    post(WM_KR_UPDATE_IMAGE, 0);
    pause(kPassPauseMs);
    // The events are looked at before success, so a stop is reported as a stop even if the
    // exposure loop has just failed.
    if ((result = poll()) != mv::kWaitTimeout) return stopPath(result);
    if (!success) break;
    if ((result = AdjustWhiteBalanceBasler(success)) != mv::kWaitTimeout) return stopPath(result);
    post(WM_KR_UPDATE_IMAGE, 0);
    pause(kPassPauseMs);
    if ((result = poll()) != mv::kWaitTimeout) return stopPath(result);
  }

  // The board's cell colours let the main screen fit the colour normalisation.
  if (success && m_bChessMask) {
    // The statistics come in OpenCV's channel order, blue, green, red, which is why index 2 goes
    // to the R medians below.
    double black[3], white[3];
    CalcMaskedColorStat(m_pImgQuarter, m_pImgMaskBlack, black[0], black[1], black[2]);
    CalcMaskedColorStat(m_pImgQuarter, m_pImgMaskWhite, white[0], white[1], white[2]);
    if (m_pColorFit) {
      // Holds white R, G, B and then black R, G, B, so a failed fit can put back the old medians
      // in the parameters and the settings.
      int kept[6];
      {
        std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
        kept[0] = p->m_nChessWhiteMedianR;
        kept[1] = p->m_nChessWhiteMedianG;
        kept[2] = p->m_nChessWhiteMedianB;
        kept[3] = p->m_nChessBlackMedianR;
        kept[4] = p->m_nChessBlackMedianG;
        kept[5] = p->m_nChessBlackMedianB;
        // The cast drops the fraction: 200.9 is stored as 200.
        p->m_nChessWhiteMedianR = static_cast<int>(white[2]);
        p->m_nChessWhiteMedianG = static_cast<int>(white[1]);
        p->m_nChessWhiteMedianB = static_cast<int>(white[0]);
        p->m_nChessBlackMedianR = static_cast<int>(black[2]);
        p->m_nChessBlackMedianG = static_cast<int>(black[1]);
        p->m_nChessBlackMedianB = static_cast<int>(black[0]);
        m_pSettings->m_baslerParam.Copy(*p);
      }
      // The fit stores under the capture lock and then the parameter lock;
      // it is called holding neither, so the two are always taken in that
      // order.
      if (!m_pColorFit->CalcNormalizeImageColorParam(m_pImgMaskBlack, m_pImgMaskWhite, m_pImgQuarter)) {
        // Called before the parameter lock is taken, to keep the same lock order as the fit.
        m_pColorFit->ResetNormalizeImageColorParam();
        std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
        p->m_nChessWhiteMedianR = kept[0];
        p->m_nChessWhiteMedianG = kept[1];
        p->m_nChessWhiteMedianB = kept[2];
        p->m_nChessBlackMedianR = kept[3];
        p->m_nChessBlackMedianG = kept[4];
        p->m_nChessBlackMedianB = kept[5];
        m_pSettings->m_baslerParam.Copy(*p);
        success = 0;
      }
    }
  }

  if (success) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
      // The adjusted values always reach the settings before they are saved.
      m_pSettings->m_baslerParam.Copy(*p);
      if (m_pSettings->IS_DUAL_SHOT != 0) {
        const CCapParamBasler& saved = m_pSettings->m_baslerParam;
        // The second shot gets the smaller of a share of the new exposure and the configured
        // default. With an exposure of 10000, a rate of 0.5 and a default of 4000 the result is
        // 4000; with a default of 8000 it is 5000. The copy that follows carries it into the
        // settings too.
        p->m_dDualShotExposureTime =
            std::min(saved.m_dExposureTime * saved.m_dDualShotMaxExposureRate, saved.m_dDefDualShotExposureTime);
        m_pSettings->m_baslerParam.Copy(*p);
      }
    }
    if (!reportSaved()) success = 0;
  } else {
    restoreBasler();
  }
  post(WM_KR_UPDATE_CONTROL_VISIBLE, 1);
  return poll();
}

// Puts the kept values back in the parameters even when no node map is there, and sends them to
// the camera when there is one. The recursive parameter lock is held throughout, so no other
// holder sees a half-restored set.
void CKRAutoCameraPropertyThread::restoreBasler() {
  CCapParamBasler* p = m_pCapture->BaslerParam();
  if (!p) return;
  std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
  p->m_dGain = m_keptBaslerGain;
  p->m_nBaslerTargetBrightness = m_keptTarget;
  p->m_dBalanceRatioR = m_keptRatioR;
  p->m_dBalanceRatioG = m_keptRatioG;
  p->m_dBalanceRatioB = m_keptRatioB;
  p->m_dExposureTime = m_keptExposure;
  if (const auto nodes = m_pCapture->NodeMap()) {
    if (!p->SetProperties(*nodes)) CKRLogManager::Write(KR_LOG_WARNING, ctx("restoreBasler"), nodes->lastError());
  }
}

// Steers the exposure time until the mean brightness lies within the tolerance of the target. The
// caller must pass success as 1: the loop clears it at a limit and then breaks on it.
int CKRAutoCameraPropertyThread::AdjustExposureBasler(int& success) {
  KRLogScope scope(KR_LOG_DEBUG, ctx("AdjustExposureBasler"));
  CCapParamBasler* p = m_pCapture ? m_pCapture->BaslerParam() : nullptr;
  if (!m_pCapture || !m_pCapture->m_bOpened || !p) {
    success = 0;
    return poll();
  }
  double target, tolerance, kp, ki, maxExposure;
  {
    std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
    target = p->m_nBaslerTargetBrightness;
    tolerance = p->m_dBaslerDisMaxBrightness;
    kp = p->m_dBaslerAutoBrightnessParamKp;
    ki = p->m_dBaslerAutoBrightnessParamKi;
    // Keeps a fifth of the configured maximum in reserve, after scaling by 1000: a setting of 30
    // gives a ceiling of 24000.
    maxExposure = p->m_nMaxExposureTime * 1000.0 * 0.8;
  }
  double accumulated = 0.0;
  double previousError = 0.0;
  bool first = true;
  for (int i = 0; i < kBaslerIterations; ++i) {
    const int result = poll();
    if (result != mv::kWaitTimeout) {
      success = 0;
      return result;
    }
    MakeQuarterImage(true);
    // With a board only its white cells are measured, so the rest of the scene does not influence
    // the exposure.
    const double mean = meanInMask(m_bChessMask ? m_pImgMaskWhite : m_pImgMaskExtract);
    if (std::abs(mean - target) < tolerance) {
      success = 1;
      break;
    }
    double exposure = 0.0;
    {
      std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
      if (first) {
        // The first step only tells the direction; its sign is kept in the
        // sum the later steps are taken from, as the camera always did.
        previousError = mean - target;
        const double d = mean < target ? kFirstExposureStep : -kFirstExposureStep;
        accumulated = d;
        p->m_dExposureTime += d;
        first = false;
      } else {
        const double error = mean - target;
        // With kp 1, ki 0.5, a target of 100, a mean of 80 and a previous error of -25, u is 1 * 5
        // + 0.5 * -20 = -5. The sum falls by 5, and the exposure then moves by minus the whole
        // sum, not by u alone.
        const double u = kp * (error - previousError) + ki * error;
        previousError = error;
        // The fraction is cut towards zero, so a u between -1 and 1 leaves the sum unchanged, yet
        // the sum is still applied once more.
        accumulated += std::trunc(u);
        p->m_dExposureTime -= accumulated;
      }
      // Reaching either limit ends the loop as a failure. The clamped value is still written to
      // the camera before the break, and AdjustBasler() then restores the old one.
      if (p->m_dExposureTime < kMinExposure) {
        p->m_dExposureTime = kMinExposure;
        success = 0;
      } else if (p->m_dExposureTime > maxExposure) {
        p->m_dExposureTime = maxExposure;
        success = 0;
      }
      // Copied out so that the camera write below happens without the parameter lock.
      exposure = p->m_dExposureTime;
    }
    if (const auto nodes = m_pCapture->NodeMap()) {
      writeOrLog(*nodes, nodes->setFloat(kExposureTime, exposure), ctx("AdjustExposureBasler"));
    }
    if (!success) break;
    // Gives the new exposure time to take effect before the next image is measured.
    pause(m_pSettings->AUTO_BRIGHTNESS_WATT_TIME);
    // The step just made would not be measured again, so running out of iterations counts as
    // failure.
    if (i == kBaslerIterations - 1) success = 0;  // no convergence
  }
  return finishLoop(success, T::kBrightnessFailed);
}

// Balances the picture by moving the red and blue ratios until all three channel means lie near
// their average. Green serves as the fixed reference: its ratio is limited and written, but never
// stepped. As in the exposure loop, success must be 1 on entry.
int CKRAutoCameraPropertyThread::AdjustWhiteBalanceBasler(int& success) {
  KRLogScope scope(KR_LOG_DEBUG, ctx("AdjustWhiteBalanceBasler"));
  CCapParamBasler* p = m_pCapture ? m_pCapture->BaslerParam() : nullptr;
  if (!m_pCapture || !m_pCapture->m_bOpened || !p) {
    success = 0;
    return poll();
  }
  double tolerance, kp, ki;
  {
    std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
    tolerance = p->m_dBaslerDisMaxWhiteBalance;
    kp = p->m_dBaslerAutoWhiteBalanceParamKp;
    ki = p->m_dBaslerAutoWhiteBalanceParamKi;
  }
  double dR = 0.0, dB = 0.0, previousR = 0.0, previousB = 0.0;
  bool first = true;
  for (int i = 0; i < kBaslerIterations; ++i) {
    const int result = poll();
    if (result != mv::kWaitTimeout) {
      success = 0;
      return result;
    }
    MakeQuarterImage(true);
    const cv::Scalar bgr = cv::mean(m_pImgQuarter, m_bChessMask ? m_pImgMaskWhite : m_pImgMaskExtract);
    // With means of B 90, G 100 and R 110 the grey is 100, giving eR -10, eG 0 and eB 10; the
    // first step then lowers the red ratio and raises the blue one.
    const double grey = (bgr[0] + bgr[1] + bgr[2]) / 3.0;
    const double eR = grey - bgr[2];
    const double eG = grey - bgr[1];
    const double eB = grey - bgr[0];
    if (std::abs(eR) < tolerance && std::abs(eG) < tolerance && std::abs(eB) < tolerance) {
      success = 1;
      break;
    }
    double ratios[3];
    {
      std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
      if (first) {
        dR = bgr[2] < grey ? kFirstRatioStep : -kFirstRatioStep;
        dB = bgr[0] < grey ? kFirstRatioStep : -kFirstRatioStep;
        first = false;
      } else {
        // dR and dB are running steps that each round corrects and applies again. With kp 0.01, ki
        // 0.001 and eR going from -10 to -4, dR changes by 0.06 - 0.004, so a step of -0.1 shrinks
        // to -0.044.
        dR += kp * (eR - previousR) + ki * eR;
        dB += kp * (eB - previousB) + ki * eB;
      }
      p->m_dBalanceRatioR += dR;
      p->m_dBalanceRatioB += dB;
      // Green is checked too, so a starting ratio outside the range also ends the adjustment as a
      // failure.
      for (double* ratio : {&p->m_dBalanceRatioR, &p->m_dBalanceRatioG, &p->m_dBalanceRatioB}) {
        if (*ratio < kMinRatio || *ratio > kMaxRatio) {
          *ratio = std::clamp(*ratio, kMinRatio, kMaxRatio);
          success = 0;
        }
      }
      ratios[0] = p->m_dBalanceRatioR;
      ratios[1] = p->m_dBalanceRatioG;
      ratios[2] = p->m_dBalanceRatioB;
    }
    if (const auto nodes = m_pCapture->NodeMap(); nodes && mv::isWritable(nodes->access(kBalanceRatioSelector))) {
      const QString channels[3] = {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")};
      for (int c = 0; c < 3; ++c) {
        // BalanceRatio acts on the channel selected at that moment, so the selector goes first. If
        // it is refused, the && skips the ratio, which would otherwise land on another channel.
        writeOrLog(*nodes, nodes->setEnum(kBalanceRatioSelector, channels[c]) && nodes->setFloat(kBalanceRatio, ratios[c]),
                   ctx("AdjustWhiteBalanceBasler"));
      }
    }
    if (!success) break;
    pause(m_pSettings->AUTO_WHITEBALANCE_WATT_TIME);
    // Stored after the first round as well, so the second one already has a difference to work
    // with.
    previousR = eR;
    previousB = eB;
    if (i == kBaslerIterations - 1) success = 0;  // no convergence
  }
  return finishLoop(success, T::kWhiteBalanceFailed);
}

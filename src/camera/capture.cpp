/*
 * Runs one camera, either a Basler or a DirectShow device on an MCM4302 board, from opening it to
 * finished pictures. The constructor creates the parameter set, InitCamera opens and configures
 * the device, and CapCamera grabs a frame and hands it to runPipeline, which rotates, corrects,
 * cuts out and normalises it. Finished pictures are published under locks of their own, so that
 * readers need not wait for a grab. The capture lock is taken first, then m_csParam, then
 * m_sharedMutex; nested calls take the first two again, so both must stay recursive.
 */
#include "camera/capture.h"

#include "camera/camera_devices.h"
#include "camera/camera_texts.h"
#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/cap_param_web.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/mcm4302u.h"
#include "platform/clock.h"
#include "platform/text_file.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <thread>

namespace T = kr_camera_text;

namespace {

const QString kClass = QStringLiteral("CKRCapture");

QString ctx(const char* method) { return kClass + QStringLiteral("::") + QLatin1String(method); }

// Leaves the buffer to whoever else holds it (a picture taken without a
// copy): the image is then filled into a buffer of its own.
void detachShared(cv::Mat& image) {
  // Releasing drops only this header's reference; the other holder keeps its pixels. Without it a
  // copyTo of the same size would write into the picture that holder is still using.
  if (image.u != nullptr && image.u->refcount > 1) image.release();
}

// Pauses of the board search and release.
constexpr int kBoardNumPauseMs = 500;
constexpr int kBoardInitPauseMs = 500;
constexpr int kBoardErrorPauseMs = 300;
constexpr int kBoardFiniPauseMs = 200;
// The shot number runs from 1 to this value and then starts at 1 again.
constexpr int kCapNoMax = 999999;

QString shotLabel(int shot) {
  switch (shot) {
    case KR_SHOT_DUAL_FIRST: return T::kShotDualFirst;
    case KR_SHOT_DUAL_SECOND: return T::kShotDualSecond;
    default: return T::kShotNormal;
  }
}

QString speedText(const QString& mode) {
  static const QStringList known = {QStringLiteral("LowSpeed"), QStringLiteral("FullSpeed"),
                                    QStringLiteral("HighSpeed"), QStringLiteral("SuperSpeed")};
  // A speed that could not be read, or one outside the list, is logged as Unknown.
  return known.contains(mode) ? mode : QStringLiteral("Unknown");
}

void logError(const QString& context, const QString& text) { CKRLogManager::Write(KR_LOG_ERROR, context, text); }
void logWarning(const QString& context, const QString& text) { CKRLogManager::Write(KR_LOG_WARNING, context, text); }
void logInfo(const QString& context, const QString& text) { CKRLogManager::Write(KR_LOG_INFO, context, text); }

// The error of a refused feature write, in the form of a library error.
mv::CameraError nodeError(mv::CameraNodeMap& nodes, const QString& feature, int line) {
  // The text comes from lastError, so this is called straight after the refusal, before another
  // node access. The line is passed in because __LINE__ here would name this helper instead of the
  // failed step.
  return {nodes.lastError(), feature, QStringLiteral(__FILE__), line};
}

}  // namespace

// Waits ms of real time even when the installed sleeper returns at once, as a simulated one may.
// Loops that poll against a steady-clock deadline would otherwise spin.
void KRGrabWaitStep(int ms, std::initializer_list<mv::Event*> wake) {
  if (ms <= 0) return;
  const std::span<mv::Event* const> events(wake.begin(), wake.size());
  const auto begun = std::chrono::steady_clock::now();
  mv::sleeper().sleepMsUnless(ms, events);
  // The elapsed time is cut to whole milliseconds, so the rest is rounded up: of 2 ms with 1.7 ms
  // gone, 1 ms is still waited.
  const auto rest = std::chrono::milliseconds(ms) -
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
  if (rest.count() <= 0) return;
  if (events.empty()) {
    std::this_thread::sleep_for(rest);
    return;
  }
  mv::WaitAnyUnconsumed(events, static_cast<int>(rest.count()));
}

CKRCapture::CKRCapture(int nCameraType, int nDeviceIndex, int nBoardNo)
    : m_nDeviceIndex(nDeviceIndex),
      m_nBoardNo(nBoardNo),
      m_nCameraType(nCameraType),
      m_devices(mv::cameraDevices()),
      m_bCaptureTest(CKRUtility::IsCaptureTest()) {
  // The device set was picked in the initialiser list, so simulated devices have to be installed
  // before the object is constructed. The result of Init is not kept; a missing board shows when
  // InitCamera returns false.
  KRLogScope scope(KR_LOG_INFO, ctx("CKRCapture"));
  m_calib.Init();
  Init();
}

CKRCapture::~CKRCapture() {
  KRLogScope scope(KR_LOG_INFO, ctx("~CKRCapture"));
  // Users are stopped before Cleanup, because their sequences work on the camera and the parameter
  // set that Cleanup takes away.
  StopUsers(kStopUsersBoundMs);
  Cleanup();
  m_calib.Release();
  m_matFrame.release();
  m_videoCapture.reset();
  m_strDeviceName.clear();
  m_arrResolution.clear();
}

// ----- Init -----

bool CKRCapture::Init() {
  KRLogScope scope(KR_LOG_INFO, ctx("Init"));
  const QString context = ctx("Init");
  m_bOpened = false;
  releaseImages();
  m_bDistortion = false;
  m_bBirdsEye = false;
  m_bTranspose = false;
  m_bBoardFound = false;
  closeBasler();
  // -2 means no flip: cv::flip uses -1, 0 and 1, and runPipeline flips only for values in that
  // range.
  m_nFlipMode = -2;

  std::lock_guard<std::recursive_mutex> paramLock(m_csParam);
  if (m_nCameraType == KR_CAMERA_TYPE_BASLER) {
    auto basler = std::make_unique<CCapParamBasler>();
    basler->m_strCameraName = QStringLiteral("basler");
    m_pCapParam = std::move(basler);
    return true;
  }
  // A Basler camera is only looked for in InitCamera; the DirectShow type searches its boards
  // here. Any other type gets no parameter set.
  if (m_nCameraType != KR_CAMERA_TYPE_DIRECTSHOW) return false;

  mv::Mcm4302U& kit = mv::mcm4302u();
  m_pBoardTable.assign(mv::kMcmMaxBoards, 0);
  std::array<int, mv::kMcmMaxBoards> present{};
  // The count goes in as the room in the table and comes back as the number of boards.
  unsigned count = mv::kMcmMaxBoards;
  const int rc = kit.M25U870_GetBoardNum(&count, &present);
  std::copy(present.begin(), present.end(), m_pBoardTable.begin());
  pause(kBoardNumPauseMs);
  const auto logKitError = [&](int code) {
    pause(kBoardErrorPauseMs);
    QByteArray text;
    kit.M25U870_GetErrText(code, &text);
    // The library's text is cut to one byte less than kErrTextSize before it is kept and logged.
    m_szKitError = text.left(CCapParamMCM4302::kErrTextSize - 1);
    logError(context, mv::fromAnsi(m_szKitError));
  };
  if (rc != mv::kMcmOk) {
    logKitError(rc);
    // Entries filled in before the search failed must not count as boards, since IsMCM4302 and
    // Cleanup decide by this table.
    std::fill(m_pBoardTable.begin(), m_pBoardTable.end(), 0);
  } else if (count == 0) {
    logError(context, T::kNoBoard);
  } else {
    // Every board in the table is initialised, not just the selected one, because the selection
    // below may move to another board.
    for (int i = 0; i < mv::kMcmMaxBoards; ++i) {
      if (m_pBoardTable[i] == 0) continue;
      logInfo(context, T::kInitBoard.arg(QStringLiteral("start")).arg(i));
      const int init = kit.M25U870_Init_ForDirectShow(i);
      pause(kBoardInitPauseMs);
      logInfo(context, T::kInitBoard.arg(QStringLiteral("end")).arg(i));
      if (init != mv::kMcmOk) logKitError(init);
    }
    const bool selectedPresent = m_nBoardNo >= 0 && m_nBoardNo < mv::kMcmMaxBoards && m_pBoardTable[m_nBoardNo] != 0;
    if (selectedPresent) {
      m_bBoardFound = true;
    } else {
      // The wanted board is absent, so the first present one takes its place: with board 2 wanted
      // and only entry 1 non-zero, m_nBoardNo becomes 1.
      const auto first = std::find_if(m_pBoardTable.begin(), m_pBoardTable.end(), [](int v) { return v != 0; });
      if (first != m_pBoardTable.end()) {
        m_nBoardNo = static_cast<int>(first - m_pBoardTable.begin());
        m_bBoardFound = true;
      } else {
        // Reached when the count was not zero but no entry of the table is set.
        logError(context, T::kBoardSearchFailed);
      }
    }
  }

  m_videoCapture.reset();
  m_strDeviceName = m_devices.VideoInputs().DeviceName(m_nDeviceIndex);
  // Without a board the device gets the web set, and initDirectShow then refuses to open it.
  if (m_bBoardFound) {
    m_pCapParam = std::make_unique<CCapParamMCM4302>();
  } else {
    m_pCapParam = std::make_unique<CCapParamWeb>();
  }
  m_pCapParam->m_strCameraName = m_strDeviceName;
  // The parameter set exists even when this returns false; the result only tells whether the
  // device has a name.
  return !m_pCapParam->m_strCameraName.isEmpty();
}

// ----- InitCamera -----

bool CKRCapture::InitCamera() {
  KRLogScope scope(KR_LOG_INFO, ctx("InitCamera"));
  // Held for the whole opening, so no grab sees a half-configured camera. capBasler calls this
  // with the lock already held.
  CaptureLock lock = LockCapture();
  // Set again only as the last step of each path, so a failure at any step leaves the camera
  // marked as not opened.
  m_bOpened = false;
  if (m_nCameraType == KR_CAMERA_TYPE_DIRECTSHOW) return initDirectShow();
  if (m_nCameraType == KR_CAMERA_TYPE_BASLER) return initBasler();
  return false;
}

bool CKRCapture::initDirectShow() {
  const QString context = ctx("InitCamera");
  if (!IsMCM4302()) return false;
  std::lock_guard<std::recursive_mutex> paramLock(m_csParam);
  auto* param = Mcm4302Param();
  if (!param) return false;

  logInfo(context, T::kCreateCapture);
  m_videoCapture = m_devices.VideoInputs().Open(m_nDeviceIndex);
  if (!m_videoCapture || !m_videoCapture->IsOpened()) return false;

  logInfo(context, T::kGetDpi);
  // When the device cannot list its sizes, the check is skipped. When it can, an empty list or one
  // without the exact configured size refuses the camera.
  if (GetDPI()) {
    if (m_arrResolution.empty()) return false;
    logInfo(context, T::kCheckDpi);
    const QSize wanted(param->m_nWidth, param->m_nHeight);
    if (std::find(m_arrResolution.begin(), m_arrResolution.end(), wanted) == m_arrResolution.end()) return false;
  }

  logInfo(context, T::kChangeSize);
  m_videoCapture->SetFrameSize(param->m_nWidth, param->m_nHeight);

  logInfo(context, T::kPrepareImage);
  prepareImages(param->m_nWidth, param->m_nHeight);

  logInfo(context, T::kSetMcmProperties);
  // The gain initialisation is optional, and the busy wait belongs to it: m_nInitBusyWait has no
  // effect while m_nInitGain is 0.
  if (param->m_nInitGain != 0) {
    logInfo(context, T::kSetGainInit);
    if (!param->SetPropertiesGainInit()) return false;
    if (param->m_nInitBusyWait != 0) {
      logInfo(context, T::kWaitBusy);
      if (!param->CameraBusyWait()) return false;
    }
  }
  logInfo(context, T::kSetProperties);
  if (!param->SetProperties()) return false;
  m_bOpened = true;
  return true;
}

void CKRCapture::closeBasler() {
  std::shared_ptr<mv::GenICamCamera> camera;
  {
    std::lock_guard<std::mutex> lock(m_sharedMutex);
    // Taken out under the lock and closed outside it: other threads see no camera at once and are
    // not held up while the device closes.
    camera.swap(m_pBaslerCamera);
  }
  if (!camera) return;
  const QString context = ctx("InitCamera");
  if (camera->IsOpen()) {
    camera->Close();
    logInfo(context, T::kCloseOk);
  }
  // Drops this reference only. A caller that still holds the camera or its node map keeps the
  // object alive until it lets go.
  camera.reset();
  logInfo(context, T::kDestroyOk);
}

// Shared end of a failed opening: logs, closes whatever was already opened and returns false, so
// that callers can return its result directly.
bool CKRCapture::failBaslerOpen(const mv::CameraError& error) {
  const QString context = ctx("InitCamera");
  logError(context, T::kOpenError + QLatin1Char(' ') + error.Format());
  logError(context, T::kOpenRetryError);
  closeBasler();
  m_bOpened = false;
  return false;
}

bool CKRCapture::initBasler() {
  const QString context = ctx("InitCamera");
  closeBasler();

  // prepareImages locks this mutex again further down.
  std::lock_guard<std::recursive_mutex> paramLock(m_csParam);
  CCapParamBasler* param = BaslerParam();
  if (!param) return false;

  // Which camera: the first one listed, or the one with the set's serial number.
  mv::GenICamSystem& system = m_devices.GenICam();
  const std::vector<mv::CameraDeviceInfo> devices = system.EnumerateDevices();
  QString id;
  // Without a configured serial number the first listed device is taken, so the choice among
  // several cameras then depends on the order of the list.
  if (param->m_strSerialNumber.isEmpty()) {
    if (devices.empty()) {
      return failBaslerOpen({QStringLiteral("No camera present"), QStringLiteral("EnumerateDevices"),
                             QStringLiteral(__FILE__), __LINE__});
    }
    id = devices.front().id;
  } else {
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const mv::CameraDeviceInfo& d) {
      return d.serialNumber == param->m_strSerialNumber;
    });
    // No device was opened yet and the old one is already closed, so there is nothing to undo
    // here.
    if (it == devices.end()) {
      logError(context, T::kOpenErrorSerial.arg(param->m_strSerialNumber));
      m_bOpened = false;
      return false;
    }
    id = it->id;
  }

  mv::CameraError error;
  std::shared_ptr<mv::GenICamCamera> camera = system.OpenDevice(id, error);
  if (!camera) return failBaslerOpen(error);
  {
    std::lock_guard<std::mutex> lock(m_sharedMutex);
    // The camera becomes visible to baslerCamera before it is configured; m_bOpened is still
    // false, so IsCameraAvailable does not report it yet.
    m_pBaslerCamera = camera;
  }
  mv::CameraNodeMap& nodes = camera->NodeMap();

  // Below SuperSpeed the link is limited (or explicitly not).
  const QString speedFeature = QStringLiteral("BslUSBSpeedMode");
  QString speed;
  // A camera without a readable speed feature keeps its link settings untouched, and speed stays
  // unset for the log line below.
  if (mv::isReadable(nodes.access(speedFeature))) {
    if (!nodes.getEnum(speedFeature, speed)) return failBaslerOpen(nodeError(nodes, speedFeature, __LINE__));
    if (speed != QLatin1String("SuperSpeed")) {
      const QString modeFeature = QStringLiteral("DeviceLinkThroughputLimitMode");
      const QString limitFeature = QStringLiteral("DeviceLinkThroughputLimit");
      // The limit mode is switched on before the limit itself is written; every other mode value
      // switches it off explicitly, whatever the camera had before.
      if (param->m_nDeviceLinkThroughputLimitMode == 1) {
        if (!nodes.setEnum(modeFeature, QStringLiteral("On"))) return failBaslerOpen(nodeError(nodes, modeFeature, __LINE__));
        if (!nodes.setInt(limitFeature, param->m_nDeviceLinkThroughputLimit)) {
          return failBaslerOpen(nodeError(nodes, limitFeature, __LINE__));
        }
      } else if (!nodes.setEnum(modeFeature, QStringLiteral("Off"))) {
        return failBaslerOpen(nodeError(nodes, modeFeature, __LINE__));
      }
    }
  }

  const QString model = camera->ModelName();
  CKRLogManager::SetLogCameraName(model);
  logInfo(context, T::kOpenOk.arg(model));
  logInfo(context, T::kSpeedMode.arg(speedText(speed)));

  if (!camera->IsOpen()) {
    logError(context, T::kCameraNotOpen);
    closeBasler();
    return false;
  }

  // The capture window: offsets to 0 first, so that any size fits, then the
  // size, then the offsets.
  const std::pair<const char*, int> roi[] = {{"OffsetX", 0},
                                             {"OffsetY", 0},
                                             {"Width", param->m_nWidth},
                                             {"Height", param->m_nHeight},
                                             {"OffsetX", param->m_nOffsetX},
                                             {"OffsetY", param->m_nOffsetY}};
  // Written strictly in table order; the first refused value closes the camera again.
  for (const auto& [feature, value] : roi) {
    const QString name = QString::fromLatin1(feature);
    if (!nodes.setInt(name, value)) return failBaslerOpen(nodeError(nodes, name, __LINE__));
  }

  prepareImages(param->m_nWidth, param->m_nHeight);

  // Brightness, white balance and exposure follow once the window stands. Unlike a refused node
  // write above, a failure here is logged with one text for the whole set.
  if (!param->SetProperties(nodes)) {
    logError(context, T::kPropertiesFailed);
    closeBasler();
    return false;
  }
  m_bOpened = true;
  return true;
}

// ----- CapCamera -----

bool CKRCapture::CapCamera(int nShot) {
  KRLogScope scope(KR_LOG_INFO, ctx("CapCamera"));
  // Held through all retries and the pipeline, so the images belong to one shot and other users of
  // the camera wait until it is finished.
  CaptureLock lock = LockCapture();
  if (m_bCaptureTest) {
    // Counts 1 to 999999: 999999 % 999999 is 0, so the number after 999999 is 1.
    m_nCapNo = m_nCapNo % kCapNoMax + 1;
    logInfo(ctx("CapCamera"), T::kCapNo.arg(m_nCapNo));
  }
  bool ok = false;
  // runPipeline reads this to leave out the normalised picture for the first half of a dual shot.
  m_nShot = nShot;
  // The dual shot's first grab is taken at its own exposure on purpose.
  if (nShot != KR_SHOT_DUAL_FIRST) WriteOwedExposure();
  if (m_nCameraType == KR_CAMERA_TYPE_DIRECTSHOW) {
    ok = capDirectShow();
  } else if (m_nCameraType == KR_CAMERA_TYPE_BASLER) {
    ok = capBasler(nShot);
  }
  // The second shot completes a tray. Inside a TrayShots scope this is only noted, and the devices
  // are told when the outermost scope ends.
  if (ok && nShot == KR_SHOT_DUAL_SECOND) {
    if (m_nTrayShots > 0) {
      m_bTrayShotTaken = true;
    } else {
      m_devices.TrayCaptured();
    }
  }
  return ok;
}

// Opens a group of shots that count as one tray. The counter lets scopes nest, and it is changed
// under the capture lock because CapCamera reads it there.
CKRCapture::TrayShots::TrayShots(CKRCapture& capture) : m_capture(capture) {
  CaptureLock lock = m_capture.LockCapture();
  ++m_capture.m_nTrayShots;
}

CKRCapture::TrayShots::~TrayShots() {
  CaptureLock lock = m_capture.LockCapture();
  // With two nested scopes the inner end brings the counter from 2 to 1 and returns, leaving the
  // flag for the outer one. A group without a completed dual shot reports nothing.
  if (--m_capture.m_nTrayShots > 0 || !m_capture.m_bTrayShotTaken) return;
  m_capture.m_bTrayShotTaken = false;
  m_capture.m_devices.TrayCaptured();
}

bool CKRCapture::SetExposureTime(double exposureUs) {
  // Fetched before waiting for the lock; the returned pointer keeps the camera object alive even
  // if it is closed in the meantime.
  const std::shared_ptr<mv::CameraNodeMap> nodes = NodeMap();
  if (!nodes) return false;
  CaptureLock lock = LockCapture();
  if (!nodes->setFloat(QStringLiteral("ExposureTime"), exposureUs)) return false;
  // Value and time are recorded only after the camera accepted the write; grabSettled uses them to
  // wait and to recognise frames taken at the old exposure.
  m_dSettlingExposure = exposureUs;
  m_tmExposureSet = mv::clock().now().toMSecsSinceEpoch();
  return true;
}

bool CKRCapture::RestoreExposureTime(double exposureUs) {
  CaptureLock lock = LockCapture();
  // The value is noted as owed before it is tried, so a refused write is repeated by CapCamera
  // before later shots, the first of a dual shot excepted. Zero or less clears an older debt
  // instead.
  m_dOwedExposure = exposureUs;
  m_bOwedWriteFailed = false;
  m_bExposureOwed = exposureUs > 0;
  return WriteOwedExposure();
}

bool CKRCapture::WriteOwedExposure() {
  CaptureLock lock = LockCapture();
  // Nothing owed counts as success.
  if (m_dOwedExposure <= 0) return true;
  if (!SetExposureTime(m_dOwedExposure)) {
    // Logged once per owed value, because this runs again at each shot while the camera keeps
    // refusing.
    if (!m_bOwedWriteFailed) {
      logError(ctx("CapCamera"), T::kExposureOwed.arg(m_dOwedExposure));
      m_bOwedWriteFailed = true;
    }
    return false;
  }
  m_dOwedExposure = 0;
  m_bOwedWriteFailed = false;
  m_bExposureOwed = false;
  return true;
}

int CKRCapture::exposureSettleWaitMs(mv::GenICamCamera& camera) const {
  // A negative value means the camera gives no settle time; the wait is then the part of the
  // fallback not yet passed since the write.
  const int told = camera.ExposureSettleMs();
  if (told >= 0) return told;
  const qint64 left = m_tmExposureSet + kExposureSettleFallbackMs - mv::clock().now().toMSecsSinceEpoch();
  // 30 ms after the write, 30 ms less than the fallback is left. The bounds cover a write long
  // past (0) and a clock set back, which would otherwise give too long a wait.
  return static_cast<int>(std::clamp<qint64>(left, 0, kExposureSettleFallbackMs));
}

mv::GrabStatus CKRCapture::grabSettled(mv::GenICamCamera& camera, int timeoutMs, mv::CameraError& error) {
  // Grabs until a frame shows the exposure last written. At most kStaleFrameRegrabs + 1 frames are
  // taken, and with no exposure pending the first result is returned unchecked.
  for (int regrab = 0;; ++regrab) {
    if (m_dSettlingExposure > 0) pause(exposureSettleWaitMs(camera));
    const mv::GrabStatus status = camera.GrabOne(timeoutMs, m_matFrame, error);
    // A failed grab leaves m_dSettlingExposure set, so the caller's next attempt waits and checks
    // again.
    if (status != mv::GrabStatus::Ok || m_dSettlingExposure <= 0) return status;
    const double taken = camera.LastFrameExposureUs();
    // The frame may differ by 1 µs or 0.5 %, whichever is more: for 10000 µs that is 50, so 9960
    // passes and 9900 is grabbed again; for 100 µs it is 1. A reported exposure of zero or less
    // cannot be compared and is accepted.
    const double wanted = m_dSettlingExposure;
    // The camera may round a written value to its own step.
    if (taken <= 0 || std::abs(taken - wanted) <= std::max(1.0, wanted * 0.005)) {
      m_dSettlingExposure = 0;
      return status;
    }
    if (regrab == kStaleFrameRegrabs) {
      m_dSettlingExposure = 0;  // the next grabs are not held up by a value that never came
      error = {QStringLiteral("frame taken at exposure %1 instead of %2").arg(taken).arg(wanted),
               QStringLiteral("ExposureTime"), QStringLiteral(__FILE__), __LINE__};
      return mv::GrabStatus::Failed;
    }
  }
}

bool CKRCapture::capDirectShow() {
  if (!m_videoCapture || !m_videoCapture->IsOpened()) return false;
  // Two reads: the first frame can be one the device held back.
  m_videoCapture->Read(m_matFrame);
  // Only the second read decides; a failed first read is passed over.
  if (!m_videoCapture->Read(m_matFrame) || m_matFrame.empty()) return false;
  // OpenCV reports errors as exceptions, which become a failed shot here and do not leave
  // CapCamera.
  try {
    return runPipeline(m_matFrame, true);
  } catch (const std::exception& e) {
    logError(ctx("CapCamera"), QString::fromUtf8(e.what()));
    return false;
  }
}

bool CKRCapture::capBasler(int nShot) {
  const QString context = ctx("CapCamera");
  const QString label = shotLabel(nShot);
  // These values apply only when there is no Basler parameter set. Otherwise the set's values are
  // copied once, so a change during the shot takes effect at the next one.
  int tries = 5, smallPause = 500, largePause = 3000, timeoutMs = 10000;
  {
    std::lock_guard<std::recursive_mutex> paramLock(m_csParam);
    if (const CCapParamBasler* p = BaslerParam()) {
      tries = p->m_nMaxSmallLoopCount;
      smallPause = p->m_nSmallLoopSleepTime;
      largePause = p->m_nLargeLoopSleepTime;
      timeoutMs = p->m_nMaxExposureTime;
    }
  }
  constexpr int kPasses = 2;
  // Each pass makes up to tries grabs and then reconnects: with tries at 5, at most 10 attempts in
  // all.
  for (int pass = 0; pass < kPasses; ++pass) {
    for (int attempt = 0; attempt < tries; ++attempt) {
      // Asked before each attempt, so an abort lets the grab under way finish but begins no
      // further one.
      if (IsAborted()) {
        // Given up because its owner stops its workers (its screen was left,
        // a shot or a reconnect takes the camera): nothing went wrong.
        logWarning(context, label + QLatin1Char(' ') + T::kAborted);
        return false;
      }
      const std::shared_ptr<mv::GenICamCamera> camera = baslerCamera();
      // With no camera the attempts run out at once and the pass goes straight to the reconnect.
      if (!camera) continue;  // nothing to try: no pause either
      mv::CameraError error;
      try {
        const mv::GrabStatus status = grabSettled(*camera, timeoutMs, error);
        switch (status) {
          case mv::GrabStatus::Ok:
            if (runPipeline(m_matFrame, false)) return true;
            return false;  // nothing to cut from this frame: no retry helps
          case mv::GrabStatus::NoFrame:
            logError(context, label + QLatin1Char(' ') + T::kGrabFalse);
            break;
          case mv::GrabStatus::Failed:
            logError(context, label + QLatin1Char(' ') + error.description);
            break;
          case mv::GrabStatus::Error:
            logError(context, label + QLatin1Char(' ') + T::kGrabError + QLatin1Char(' ') + error.Format());
            break;
        }
      } catch (const std::exception& e) {
        logError(context, label + QLatin1Char(' ') + T::kGrabUnknownError + QLatin1Char(' ') + QString::fromUtf8(e.what()));
      }
      // An abort cuts this pause short, and the check at the top of the loop then ends the shot.
      pause(smallPause);
    }
    // Asked again because the last pause may have been cut short; a reconnect would hold up the
    // stopping owner.
    if (IsAborted()) {
      logWarning(context, label + QLatin1Char(' ') + T::kAborted);
      return false;
    }
    logError(context, label + QLatin1Char(' ') + T::kReconnect);
    releaseImages();
    closeBasler();
    // The result is not needed: if opening failed, the next pass finds no camera and comes back
    // here to try once more. After the last pass it leaves a reopened camera for the next shot.
    InitCamera();
    pause(largePause);
  }
  return false;
}

bool CKRCapture::runPipeline(const cv::Mat& frame, bool reportMisfit) {
  // 1. Rotation into the raw image (its buffer reused while the size stays).
  const int flip = m_nFlipMode.load();
  // A transposed picture swaps its sides, so a 640 x 480 frame becomes 480 x 640, and the sizes
  // below follow the raw image, not the frame. Flip 1 gives a quarter turn clockwise and 0 one
  // counterclockwise.
  if (m_bTranspose) {
    if (flip == 1) {
      cv::rotate(frame, m_pImgRaw, cv::ROTATE_90_CLOCKWISE);
    } else if (flip == 0) {
      cv::rotate(frame, m_pImgRaw, cv::ROTATE_90_COUNTERCLOCKWISE);
    } else {
      cv::transpose(frame, m_pImgRaw);
      if (flip == -1) cv::flip(m_pImgRaw, m_pImgRaw, -1);
    }
  } else if (flip >= -1 && flip <= 1) {
    cv::flip(frame, m_pImgRaw, flip);
  } else {
    frame.copyTo(m_pImgRaw);
  }

  // 2.-5. Lens and perspective.
  const cv::Size size = m_pImgRaw.size();
  // New buffers start black. This matters for the undistorted image, which the bird's-eye branch
  // below does not fill.
  for (cv::Mat* image : {&m_pImgUndistort, &m_pImgBirdsEye}) {
    if (image->size() != size || image->type() != m_pImgRaw.type()) {
      image->create(size, m_pImgRaw.type());
      image->setTo(cv::Scalar::all(0));
    }
  }
  // Bird's-eye view counts only while distortion correction is on. Where a correction fails, the
  // uncorrected raw image takes its place, so the later steps have a picture of the current shot.
  if (!m_bDistortion) {
    m_pImgRaw.copyTo(m_pImgUndistort);
    m_pImgRaw.copyTo(m_pImgBirdsEye);
  } else if (!m_bBirdsEye) {
    if (!m_calib.Undistort(m_pImgRaw, m_pImgUndistort)) m_pImgRaw.copyTo(m_pImgUndistort);
    m_pImgUndistort.copyTo(m_pImgBirdsEye);
  } else if (!m_calib.WarpBirdsView(m_pImgRaw, m_pImgBirdsEye)) {
    m_pImgRaw.copyTo(m_pImgBirdsEye);
  }

  // 6. The input area, clipped to the frame.
  QRect area;
  {
    // Locked because the set can be replaced or removed by another thread; without a set there is
    // no area and the shot fails.
    std::lock_guard<std::recursive_mutex> paramLock(m_csParam);
    if (!m_pCapParam) return false;
    area = m_pCapParam->GetInputImageRect(m_bTranspose);
  }
  const cv::Rect asked(area.x(), area.y(), area.width(), area.height());
  // The intersection: an area 200 wide at x 600 in a frame 640 wide keeps x 600 and becomes 40
  // wide; one that lies wholly outside becomes empty.
  const cv::Rect r = asked & cv::Rect(cv::Point(), size);
  if (reportMisfit && r != asked) {
    // A frame came, so the camera is there: the settings ask for an area it
    // does not deliver. Said once per frame size and area; the area is cut
    // to the frame, as the camera start cuts it to the set's size.
    const QString misfit = T::kInputAreaMisfit.arg(size.width).arg(size.height).arg(asked.x).arg(asked.y)
                               .arg(asked.width).arg(asked.height);
    if (misfit != m_strInputMisfit) {
      m_strInputMisfit = misfit;
      logError(ctx("CapCamera"), misfit);
    }
  }
  if (r.empty()) {
    // The input and normalised images still hold the previous shot at this point.
    logError(ctx("CapCamera"), T::kInputAreaEmpty);
    return false;
  }

  // 7. Cut out and normalise.
  detachShared(m_pImgInput);
  // A copy, not a view: the next grab overwrites the bird's-eye buffer and must not change this
  // picture.
  m_pImgBirdsEye(r).copyTo(m_pImgInput);
  if (m_nShot == KR_SHOT_DUAL_FIRST) {
    // The dual shot's picture is used as cut out and never shown (nor
    // published as a live picture): no normalised copy of it is made.
    m_pImgNormalize.release();
    return true;
  }
  detachShared(m_pImgNormalize);
  // The pointer is fetched once, so a table swapped in meanwhile applies from the next shot.
  // Without a table, or for another camera type, the picture is copied unchanged.
  const std::shared_ptr<const cv::Mat> table = m_nCameraType == KR_CAMERA_TYPE_BASLER ? lut() : nullptr;
  if (table) {
    cv::LUT(m_pImgInput, *table, m_pImgNormalize);
  } else {
    m_pImgInput.copyTo(m_pImgNormalize);
  }
  publishLiveFrame();
  return true;
}

namespace {
// Shared by all captures of the process, so a frame number never repeats between cameras, and a
// reader that changes to another capture does not mistake its frame for one already seen. Counting
// begins at 1, which leaves 0 for no frame.
std::atomic<std::uint64_t> g_liveFrames{0};
}  // namespace

void CKRCapture::publishLiveFrame() {
  const std::uint64_t number = ++g_liveFrames;
  {
    // A lock separate from the capture lock: a reader waits for this copy at most, not for a grab.
    std::lock_guard<std::mutex> lock(m_csLive);
    // The buffer is the one a paint handed back: same size, reused in place.
    m_pImgNormalize.copyTo(m_imgLiveFrame);
    m_nLiveFrame = number;
  }
  publishRegionFrames(number);
}

void CKRCapture::publishRegionFrames(std::uint64_t number) {
  std::lock_guard<std::mutex> lock(m_csRegion);
  if (!m_bRegionWanted) return;
  // TakeRegionFrames sets this count back to 0, so it grows past the limit only when that many
  // grabs passed without a request. The next request switches the copies on again.
  if (++m_nRegionIdleGrabs > kRegionFramesIdleGrabs) {
    // Nobody takes the pair any more: no copies, no buffers.
    m_bRegionWanted = false;
    m_imgRegionInput.release();
    m_imgRegionNormalize.release();
    m_nRegionFrame = 0;
    m_bRegionInSlot = false;
    return;
  }
  // The buffers are the ones the worker handed back: reused in place.
  m_pImgInput.copyTo(m_imgRegionInput);
  m_pImgNormalize.copyTo(m_imgRegionNormalize);
  m_nRegionFrame = number;
  m_bRegionInSlot = true;
}

bool CKRCapture::TakeRegionFrames(cv::Mat& input, cv::Mat& normalized, std::uint64_t& seen) {
  std::lock_guard<std::mutex> lock(m_csRegion);
  m_nRegionIdleGrabs = 0;
  // The first request only switches the copies on; the pair arrives with the next published shot,
  // so the caller has to ask again.
  if (!m_bRegionWanted || m_nRegionFrame == 0) {
    m_bRegionWanted = true;
    return false;
  }
  // True here means that the caller's own images are still the current pair, taken by an earlier
  // call. It must therefore keep input, normalized and seen together between calls.
  if (seen == m_nRegionFrame) return true;
  if (!m_bRegionInSlot) return false;  // another caller took it
  // The swap hands the caller's old buffers back for the next shot, which avoids both a copy and a
  // new allocation.
  std::swap(input, m_imgRegionInput);
  std::swap(normalized, m_imgRegionNormalize);
  seen = m_nRegionFrame;
  m_bRegionInSlot = false;
  return true;
}

bool CKRCapture::TakeLiveFrame(cv::Mat& into, std::uint64_t& seen) {
  std::lock_guard<std::mutex> lock(m_csLive);
  // Unlike TakeRegionFrames, an already seen frame returns false: nothing new to paint.
  if (m_nLiveFrame == seen || m_imgLiveFrame.empty()) return false;
  // The slot now holds the reader's previous buffer, which the next publishLiveFrame overwrites;
  // into must not be shared with anyone who still needs it.
  std::swap(into, m_imgLiveFrame);
  seen = m_nLiveFrame;
  return true;
}

// ----- Cleanup and state -----

void CKRCapture::Cleanup() {
  KRLogScope scope(KR_LOG_INFO, ctx("Cleanup"));
  const QString context = ctx("Cleanup");
  // Waits for a shot in progress, so images, table and parameters do not vanish under runPipeline.
  CaptureLock lock = LockCapture();
  releaseImages();
  {
    std::lock_guard<std::mutex> shared(m_sharedMutex);
    m_pLut.reset();
  }
  {
    std::lock_guard<std::recursive_mutex> paramLock(m_csParam);
    m_pCapParam.reset();
  }
  if (m_nCameraType == KR_CAMERA_TYPE_DIRECTSHOW) {
    if (m_videoCapture) m_videoCapture->Release();
    m_videoCapture.reset();
    m_matFrame.release();
    // Read before m_bOpened is cleared at the end. A second Cleanup finds it false and does not
    // close the board again.
    const bool boardOpen = m_bBoardFound && m_bOpened && m_nBoardNo >= 0 &&
                           m_nBoardNo < static_cast<int>(m_pBoardTable.size()) && m_pBoardTable[m_nBoardNo] != 0;
    if (boardOpen) {
      mv::Mcm4302U& kit = mv::mcm4302u();
      logInfo(context, T::kFiniStart.arg(m_nBoardNo));
      const int rc = kit.M25U870_Fini(m_nBoardNo);
      pause(kBoardFiniPauseMs);
      logInfo(context, T::kFiniEnd.arg(m_nBoardNo));
      if (rc != mv::kMcmOk) {
        pause(kBoardErrorPauseMs);
        QByteArray text;
        kit.M25U870_GetErrText(rc, &text);
        m_szKitError = text.left(CCapParamMCM4302::kErrTextSize - 1);
        logError(context, mv::fromAnsi(m_szKitError));
      }
    }
    m_pBoardTable.clear();
  } else if (m_nCameraType == KR_CAMERA_TYPE_BASLER) {
    closeBasler();
  }
  m_bBoardFound = false;
  m_bOpened = false;
}

bool CKRCapture::IsCameraAvailable() const {
  if (m_nCameraType == KR_CAMERA_TYPE_DIRECTSHOW) return m_bOpened;
  if (m_nCameraType == KR_CAMERA_TYPE_BASLER) {
    const auto camera = baslerCamera();
    // Takes no capture lock, so it answers during a long grab too. For a Basler camera the device
    // itself must also report that it is open.
    return m_bOpened && camera && camera->IsOpen();
  }
  return false;
}

bool CKRCapture::IsMCM4302() const {
  // The range check also covers the time after Cleanup, when the table is empty.
  return m_bBoardFound && m_nBoardNo >= 0 && m_nBoardNo < static_cast<int>(m_pBoardTable.size()) &&
         m_pBoardTable[m_nBoardNo] != 0;
}

bool CKRCapture::GetPropertiesFromCamera() {
  KRLogScope scope(KR_LOG_DEBUG, ctx("GetPropertiesFromCamera"));
  if (!m_bOpened) return false;
  // Held while the set is filled from the device, so no other thread reads half-updated values.
  std::lock_guard<std::recursive_mutex> paramLock(m_csParam);
  if (m_nCameraType == KR_CAMERA_TYPE_BASLER) {
    const auto camera = baslerCamera();
    CCapParamBasler* param = BaslerParam();
    return camera && param && param->GetProperties(camera->NodeMap());
  }
  if (m_nCameraType == KR_CAMERA_TYPE_DIRECTSHOW && IsMCM4302()) {
    CCapParamMCM4302* param = Mcm4302Param();
    return param && param->GetProperties();
  }
  return false;
}

void CKRCapture::SetNormalizeColorParam(double aR, double aG, double aB, double bR, double bG, double bB) {
  KRLogScope scope(KR_LOG_DEBUG, ctx("SetNormalizeColorParam"));
  {
    std::lock_guard<std::recursive_mutex> paramLock(m_csParam);
    if (CCapParamBasler* p = BaslerParam()) {
      p->m_dNormalizeImageColorParamAR = aR;
      p->m_dNormalizeImageColorParamAG = aG;
      p->m_dNormalizeImageColorParamAB = aB;
      p->m_dNormalizeImageColorParamBR = bR;
      p->m_dNormalizeImageColorParamBG = bG;
      p->m_dNormalizeImageColorParamBB = bB;
    }
  }
  // A new table is built whole and then swapped in: a grab in progress keeps
  // the one it started with.
  auto table = std::make_shared<cv::Mat>(1, 256, CV_8UC3);
  // In the picture's channel order, blue first, while the parameters come red first.
  const double a[3] = {aB, aG, aR};
  const double b[3] = {bB, bG, bR};
  auto* entry = table->ptr<cv::Vec3b>();
  for (int i = 0; i < 256; ++i) {
    // Each channel becomes b + a * value, rounded and limited to 0..255. With a = 1.2 and b = -10,
    // 100 gives 110, 250 gives 290 and is stored as 255, and 5 gives -4 and is stored as 0.
    for (int c = 0; c < 3; ++c) entry[i][c] = cv::saturate_cast<uchar>(b[c] + a[c] * i);
  }
  std::lock_guard<std::mutex> lock(m_sharedMutex);
  m_pLut = std::move(table);
}

void CKRCapture::ResetDistortion() {
  KRLogScope scope(KR_LOG_DEBUG, ctx("ResetDistortion"));
  // Keeps the maps from being released while a shot uses them. The image dropped here is created
  // again by runPipeline at the next shot; the m_bDistortion switch stays as it is.
  CaptureLock lock = LockCapture();
  m_calib.ReleaseDistortion();
  m_pImgUndistort.release();
}

void CKRCapture::ResetBirdsView() {
  KRLogScope scope(KR_LOG_DEBUG, ctx("ResetBirdsView"));
  CaptureLock lock = LockCapture();
  // Only the perspective and its maps go; the distortion data stays. The m_bBirdsEye switch is not
  // changed.
  m_calib.m_pPerspective.release();
  m_calib.m_pBirdMapX.release();
  m_calib.m_pBirdMapY.release();
  m_pImgBirdsEye.release();
}

bool CKRCapture::SaveCalibration() {
  KRLogScope scope(KR_LOG_DEBUG, ctx("SaveCalibration"));
  CaptureLock lock = LockCapture();
  return m_calib.Save(CKRUtility::GetCalibrationFile());
}

// ----- Video inputs -----

void CKRCapture::GetDeviceName(QStringList& names) {
  KRLogScope scope(KR_LOG_DEBUG, ctx("GetDeviceName"));
  names.clear();
  // The position in the list is the device index, so the list has a fixed length.
  for (int n = 0; n < mv::kVideoDeviceNameCount; ++n) names << m_devices.VideoInputs().DeviceName(n);
}

bool CKRCapture::GetDPI() {
  KRLogScope scope(KR_LOG_DEBUG, ctx("GetDPI"));
  // Filled aside and moved in on success only, so a failed query keeps the sizes known before.
  std::vector<QSize> sizes;
  if (!m_devices.VideoInputs().FrameSizes(m_nDeviceIndex, sizes)) return false;
  m_arrResolution = std::move(sizes);
  return true;
}

bool CKRCapture::ShowPropertyPage() {
  KRLogScope scope(KR_LOG_DEBUG, ctx("ShowPropertyPage"));
  const QString path = m_devices.VideoInputs().DevicePath(m_nDeviceIndex);
  // Without a device path there is nothing to open a dialog for, and this is not logged; only a
  // missing dialog is.
  if (path.isEmpty()) return false;
  if (mv::CallPropertyPageHook(path, m_devices.VideoInputs().DeviceName(m_nDeviceIndex))) return true;
  logError(ctx("ShowPropertyPage"), QStringLiteral("no property dialog for %1").arg(path));
  return false;
}

bool CKRCapture::GetMoniker(int nIndex, QString& devicePath) {
  devicePath = m_devices.VideoInputs().DevicePath(nIndex);
  return !devicePath.isEmpty();
}

bool CKRCapture::GetProperty(int nId, int& value, bool& automatic) {
  return m_devices.VideoInputs().GetProperty(m_nDeviceIndex, nId, value, automatic);
}

bool CKRCapture::SetProperty(int nId, int value, bool automatic) {
  return m_devices.VideoInputs().SetProperty(m_nDeviceIndex, nId, value, automatic);
}

// ----- Switches, locks, images -----

void CKRCapture::SetRotateType(int nRotateType) {
  CaptureLock lock = LockCapture();
  // Type 1 is a quarter turn clockwise, 2 a half turn, 3 a quarter turn counterclockwise, and any
  // other value no rotation. Both fields change under the capture lock, so a shot never mixes an
  // old one with a new one.
  switch (nRotateType) {
    case 1: m_bTranspose = true; m_nFlipMode = 1; break;
    case 2: m_bTranspose = false; m_nFlipMode = -1; break;
    case 3: m_bTranspose = true; m_nFlipMode = 0; break;
    default: m_bTranspose = false; m_nFlipMode = -2; break;
  }
}

CKRCapture::CaptureLock CKRCapture::LockCapture() { return CaptureLock(m_csCapture); }

CKRCapture::CaptureLock CKRCapture::TryLockCapture(int timeoutMs) {
  // Polled rather than a timed lock: the wait is short and rare, and every
  // tool sees a plain try_lock.
  constexpr std::chrono::milliseconds kStep(2);
  // A negative time counts as 0, which still makes one attempt.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  CaptureLock lock(m_csCapture, std::defer_lock);
  while (!lock.try_lock()) {
    // Rounded up, so a remainder of 0.3 ms is still waited for as 1 ms and does not count as
    // expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      CKRLogManager::Write(KR_LOG_WARNING, ctx("TryLockCapture"), T::kLockTimeout.arg(timeoutMs));
      break;
    }
    KRGrabWaitStep(static_cast<int>(std::min(kStep, left).count()));
  }
  // The lock may come back without ownership after a time-out; the caller has to check owns_lock
  // before it touches the camera.
  return lock;
}

CKRCapture::Images CKRCapture::CloneImages() {
  // All five are deep copies made under one lock, so no shot can change them halfway or
  // afterwards.
  CaptureLock lock = LockCapture();
  return {m_pImgRaw.clone(), m_pImgUndistort.clone(), m_pImgBirdsEye.clone(), m_pImgInput.clone(),
          m_pImgNormalize.clone()};
}

std::shared_ptr<mv::CameraNodeMap> CKRCapture::NodeMap() {
  const std::shared_ptr<mv::GenICamCamera> camera = baslerCamera();
  if (!camera || !camera->IsOpen()) return nullptr;
  // The pointer addresses the node map but shares ownership of the camera, so the map stays valid
  // as long as the caller holds it.
  return std::shared_ptr<mv::CameraNodeMap>(camera, &camera->NodeMap());
}

// Null when there is no set or it belongs to another camera type. The set keeps ownership, so hold
// m_csParam while using the pointer if another thread may replace it.
CCapParamBasler* CKRCapture::BaslerParam() { return dynamic_cast<CCapParamBasler*>(m_pCapParam.get()); }
CCapParamMCM4302* CKRCapture::Mcm4302Param() { return dynamic_cast<CCapParamMCM4302*>(m_pCapParam.get()); }

void CKRCapture::SetAbort(const void* holder, bool abort) {
  std::lock_guard<std::mutex> lock(m_csAbort);
  if (abort) {
    m_abortHolders.insert(holder);
  } else {
    m_abortHolders.erase(holder);
  }
  // Several owners can ask for an abort at once. If two have and one withdraws, the event stays
  // set until the other withdraws too.
  if (m_abortHolders.empty()) {
    m_evAbort.reset();
  } else {
    m_evAbort.set();
  }
}

bool CKRCapture::IsAborted() const { return m_evAbort.isSet(); }

int CKRCapture::AddUser(std::function<bool(int)> stop) {
  // The callback gets a time limit in milliseconds and returns whether its sequence has ended. Ids
  // count upwards, so the id of a removed user is not given out again.
  m_users[++m_nLastUser] = std::move(stop);
  return m_nLastUser;
}

void CKRCapture::RemoveUser(int id) { m_users.erase(id); }

bool CKRCapture::StopUsers(int boundMs) {
  bool stopped = true;
  // Each user gets the full limit, so three users with 1000 ms can take 3 seconds together. One
  // that fails does not keep the rest from being stopped.
  for (const auto& [id, stop] : m_users) {
    if (stop && !stop(boundMs)) {
      CKRLogManager::Write(KR_LOG_ERROR, ctx("StopUsers"),
                           QStringLiteral("a device sequence on the camera did not end within %1 ms.").arg(boundMs));
      stopped = false;
    }
  }
  return stopped;
}

void CKRCapture::prepareImages(int width, int height) {
  CaptureLock lock = LockCapture();
  // Sizes below 1 are raised to 1, so the images are never empty, even with a width of 0 in the
  // settings.
  const cv::Size frame(std::max(width, 1), std::max(height, 1));
  for (cv::Mat* image : {&m_pImgRaw, &m_pImgUndistort, &m_pImgBirdsEye}) {
    image->create(frame, CV_8UC3);
    image->setTo(cv::Scalar::all(0));
  }
  QRect area;
  {
    std::lock_guard<std::recursive_mutex> paramLock(m_csParam);
    if (m_pCapParam) area = m_pCapParam->GetInputImageRect(m_bTranspose);
  }
  const cv::Size input(std::max(area.width(), 1), std::max(area.height(), 1));
  for (cv::Mat* image : {&m_pImgInput, &m_pImgNormalize}) {
    // Callers may hold these two pictures without a copy; blackening them in place would wipe the
    // caller's picture.
    detachShared(*image);
    image->create(input, CV_8UC3);
    image->setTo(cv::Scalar::all(0));
  }
}

void CKRCapture::releaseImages() {
  CaptureLock lock = LockCapture();
  for (cv::Mat* image : {&m_pImgRaw, &m_pImgUndistort, &m_pImgBirdsEye, &m_pImgInput, &m_pImgNormalize}) {
    image->release();
  }
}

void CKRCapture::pause(int ms) {
  if (ms <= 0) return;
  // SetAbort ends the pause at once, and a pause begun while an abort stands does not delay the
  // caller either.
  mv::sleeper().sleepMsUnless(ms, {&m_evAbort});
}

std::shared_ptr<const cv::Mat> CKRCapture::lut() const {
  // Only the pointer is copied under the lock; the table lives on for the caller even when a new
  // one replaces it.
  std::lock_guard<std::mutex> lock(m_sharedMutex);
  return m_pLut;
}

std::shared_ptr<mv::GenICamCamera> CKRCapture::baslerCamera() const {
  // As with the table, the caller's copy keeps the camera object alive while closeBasler takes it
  // away from this class.
  std::lock_guard<std::mutex> lock(m_sharedMutex);
  return m_pBaslerCamera;
}

#pragma once
// CKRCapture: the terminal's one camera. It opens a camera of one of two
// back-ends (type 0: an MCM4302 camera through the video inputs and the
// MCM4302 control library, or a plain video camera that only gets a
// parameter set named after it; type 1: a Basler camera through GenICam),
// grabs single frames and turns each, in one fixed pipeline, into five
// images: the rotated raw frame, the lens-corrected frame, the bird's-eye
// frame, the input area cut out of it and a colour-normalised copy of the
// input area.
//
// Locks:
// - m_csCapture is held around every grab and every read of the five images
//   (CapCamera takes it too). Workers wait for it; user-interface callers use
//   TryLockCapture with a bound, whose miss is logged. Only clones leave it
//   (CloneImages).
// - m_csParam is held for every change of the current parameter set
//   (m_pCapParam) and for every device call made with it (workers, dialogs).
//   Lock order: m_csCapture before m_csParam.
// The colour table is swapped whole: a grab uses the table it started with.
//
// An abort (set while an owner stops its workers) ends a Basler retry or
// reconnect at its next try and cuts its pauses short. Each owner holds its
// own: the grabs stay aborted while any owner holds one, and an owner takes
// back only its own, so one owner's restart never revives a grab another
// owner is ending.

#include "camera/camera_calib.h"
#include "camera/genicam_camera.h"
#include "camera/video_input.h"
#include "foundation/cap_param.h"
#include "platform/event.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class CCapParamBasler;
class CCapParamMCM4302;

// One step of a bounded wait for a grab to end (a grabbing worker's stop,
// the capture lock): at most ms, ended early when one of wake is set. The
// step is a pause of the installed sleeper, so that a test sees how long a
// thread waited for a grab; what a sleeper that returns at once (tests that
// run in zero time) left of the step is waited out for real, so that a
// bound stays one of real time.
void KRGrabWaitStep(int ms, std::initializer_list<mv::Event*> wake = {});

namespace mv {
class CameraDevices;
class CameraNodeMap;
}  // namespace mv

// Camera types (the settings' CAMERA_TYPE).
inline constexpr int KR_CAMERA_TYPE_DIRECTSHOW = 0;  // MCM4302 camera, or a plain video camera
inline constexpr int KR_CAMERA_TYPE_BASLER = 1;

// Shot numbers: they only choose the label of the failure lines.
inline constexpr int KR_SHOT_NORMAL = 0;
inline constexpr int KR_SHOT_DUAL_FIRST = 1;
inline constexpr int KR_SHOT_DUAL_SECOND = 2;

class CKRCapture {
 public:
  // The five images of the last grab.
  struct Images {
    cv::Mat raw;
    cv::Mat undistort;
    cv::Mat birdsEye;
    cv::Mat input;
    cv::Mat normalize;
  };
  using CaptureLock = std::unique_lock<std::recursive_mutex>;

  // Members set, the calibration record at its defaults, then Init; the
  // camera is not opened.
  CKRCapture(int nCameraType, int nDeviceIndex, int nBoardNo);
  virtual ~CKRCapture();
  CKRCapture(const CKRCapture&) = delete;
  CKRCapture& operator=(const CKRCapture&) = delete;

  // Board search and a parameter set at its defaults; true when the set has
  // a name.
  bool Init();
  // (Re)opens and configures the camera and prepares the images; true when
  // open. A failure leaves no camera open.
  bool InitCamera();
  // Grabs one frame and runs the pipeline; true when all images hold it.
  bool CapCamera(int nShot);
  void Cleanup();

  // Type 0: open; type 1: a Basler camera is open.
  bool IsCameraAvailable() const;
  // The selected board exists.
  bool IsMCM4302() const;
  // Reads the camera's current values into the parameter set; false when the
  // camera is not open or the read failed.
  bool GetPropertiesFromCamera();
  // The colour table from the six values, which the Basler set also keeps.
  void SetNormalizeColorParam(double aR, double aG, double aB, double bR, double bG, double bB);
  // Drop the lens correction / the perspective (the next grab re-creates the
  // images).
  void ResetDistortion();
  void ResetBirdsView();
  // Writes the calibration record to the calibration file; false when it
  // could not be written.
  bool SaveCalibration();

  // ----- Video inputs (type 0) -----
  // Cleared, then exactly four names (empty where there is no device).
  void GetDeviceName(QStringList& names);
  // Fills m_arrResolution for device m_nDeviceIndex; false when the device
  // cannot be asked (its list is then kept).
  bool GetDPI();
  // The property dialog of device m_nDeviceIndex (a hook of the dialogs);
  // false when there is none.
  bool ShowPropertyPage();
  // The node of the n-th video input; false when there are fewer.
  bool GetMoniker(int nIndex, QString& devicePath);
  bool GetProperty(int nId, int& value, bool& automatic);
  bool SetProperty(int nId, int value, bool automatic);

  // ----- Switches -----
  // IMAGE_ROTATE_TYPE 0-3 to the transpose and flip switches (others as 0).
  void SetRotateType(int nRotateType);

  // ----- Locks and images -----
  CaptureLock LockCapture();
  // The lock within timeoutMs; not owned (and logged) when the bound was hit.
  CaptureLock TryLockCapture(int timeoutMs);
  // Clones of the five images, taken under the lock.
  Images CloneImages();

  // ----- The live picture for painting -----
  // Every grab publishes its colour-normalised picture under a small lock
  // of its own. A screen's paint takes the newest one by swapping buffers
  // with it, so it neither waits for a grab under way nor loses a frame
  // because the next grab already began. False (into untouched) when no
  // frame newer than seen was published; else seen holds the frame's number.
  // Once both buffers have the picture's size nothing is allocated.
  bool TakeLiveFrame(cv::Mat& into, std::uint64_t& seen);

  // ----- The live pictures for the region worker -----
  // The newest grab's input-area picture and its colour-normalised twin,
  // handed over like the live picture through a pair of buffers under a lock
  // of their own. The region worker runs at the lowest priority: were it to
  // copy the pictures under the capture lock, a grab or a stop could wait
  // behind it for as long as a loaded machine keeps it off the processor.
  // True when input and normalized hold the newest pair: swapped in now
  // (seen then holds its number), or already taken by this caller, who keeps
  // passing the same two buffers. False (both untouched) when no pair waits:
  // grabs publish the pair only while someone takes it (the first take asks
  // for it; kRegionFramesIdleGrabs grabs without a take drop it).
  bool TakeRegionFrames(cv::Mat& input, cv::Mat& normalized, std::uint64_t& seen);
  static constexpr int kRegionFramesIdleGrabs = 100;

  // ----- The open Basler camera -----
  // Its node map (kept alive by the pointer); null when no camera is open.
  std::shared_ptr<mv::CameraNodeMap> NodeMap();
  // The parameter set as its own kind; null when it is another kind.
  CCapParamBasler* BaslerParam();
  CCapParamMCM4302* Mcm4302Param();

  // ----- The exposure of a tray's shots (Basler) -----
  // Writes the camera's ExposureTime; false when the write failed. Until the
  // camera takes its frames at the new value, grabs wait: as long as the
  // camera says, or kExposureSettleFallbackMs from the write where it cannot
  // tell; a frame the camera says was taken at another exposure is grabbed
  // again (kStaleFrameRegrabs times at most, then the grab fails). Nobody
  // waits at the write itself: a change can settle while other work runs.
  bool SetExposureTime(double exposureUs);
  // Puts the regular exposure back after a dual shot, as SetExposureTime.
  // A write that fails leaves the value owed: every later grab except a dual
  // shot's first writes it again before it grabs (the live pictures, the
  // calibration screens' and the chessboard picture are not left at the dual
  // exposure), until a write succeeds; a grab whose write fails still grabs.
  bool RestoreExposureTime(double exposureUs);
  // Writes an owed exposure now; true when none is owed any more.
  bool WriteOwedExposure();
  // An exposure is owed: the frames grabbed meanwhile (the live pictures and
  // what was recognised on them) may be taken at the wrong exposure. Any
  // thread, without the capture lock.
  bool IsExposureOwed() const { return m_bExposureOwed.load(); }
  static constexpr int kExposureSettleFallbackMs = 100;
  static constexpr int kStaleFrameRegrabs = 3;

  // The shots of one tray (held under m_csCapture): a regular shot tells the
  // devices that the tray was captured (the simulated scene moves on) only
  // when the last scope ends, so every shot of the tray sees the same tray.
  class TrayShots {
   public:
    explicit TrayShots(CKRCapture& capture);
    ~TrayShots();
    TrayShots(const TrayShots&) = delete;
    TrayShots& operator=(const TrayShots&) = delete;

   private:
    CKRCapture& m_capture;
  };

  // holder: who sets or takes back its abort (any stable address of its
  // own); setting twice holds once. Any thread.
  void SetAbort(const void* holder, bool abort);
  bool IsAborted() const;

  // Expires when this object is destroyed: a modeless dialog that may outlive
  // it checks the token before each use.
  std::weak_ptr<const void> LifeToken() const { return m_pLife; }

  // ----- Users with device sequences of their own -----
  // A dialog that runs device calls on this object from a thread of its own
  // (a sensor panel's sequence) registers how to end them within a bound.
  // Whoever replaces or deletes the object calls StopUsers first and keeps
  // the object when it answers false; the destructor stops them once more.
  // User-interface thread only.
  int AddUser(std::function<bool(int boundMs)> stop);
  void RemoveUser(int id);
  // True when every user's sequence has ended within boundMs (each logged
  // when it did not).
  bool StopUsers(int boundMs);
  static constexpr int kStopUsersBoundMs = 5000;

  // ---- Members ----
  std::recursive_mutex m_csCapture;
  std::recursive_mutex m_csParam;
  int m_nDeviceIndex;
  int m_nBoardNo;
  std::atomic<bool> m_bOpened{false};
  QString m_strDeviceName;
  std::vector<QSize> m_arrResolution;
  // The five images (read under m_csCapture). A caller may keep a shallow
  // copy of the input-area images (m_pImgInput, m_pImgNormalize) taken under
  // the lock instead of a clone: the capture never writes into a buffer that
  // is shared, the next grab fills a new one.
  cv::Mat m_pImgRaw;
  cv::Mat m_pImgInput;
  cv::Mat m_pImgNormalize;
  cv::Mat m_pImgUndistort;
  cv::Mat m_pImgBirdsEye;
  // Flip after the transpose: -2 none, 1 around the vertical axis, 0 around
  // the horizontal axis, -1 both.
  std::atomic<int> m_nFlipMode{-2};
  std::atomic<bool> m_bTranspose{false};
  std::atomic<bool> m_bDistortion{false};
  std::atomic<bool> m_bBirdsEye{false};
  // The current parameter set (under m_csParam); its NAME is the camera's.
  std::unique_ptr<CCapParam> m_pCapParam;
  // Non-zero where the MCM4302 library reports a board; empty until a type-0
  // Init.
  std::vector<int> m_pBoardTable;
  bool m_bBoardFound = false;
  CKRCameraCalib m_calib;
  QByteArray m_szKitError;
  int m_nCameraType;

 private:
  void publishLiveFrame();
  std::mutex m_csLive;
  cv::Mat m_imgLiveFrame;          // the newest published picture
  std::uint64_t m_nLiveFrame = 0;  // its number (unique across capture objects)
  void publishRegionFrames(std::uint64_t number);
  std::mutex m_csRegion;
  cv::Mat m_imgRegionInput;           // the newest published pair ...
  cv::Mat m_imgRegionNormalize;
  std::uint64_t m_nRegionFrame = 0;   // ... its number (0: none)
  bool m_bRegionInSlot = false;       // the pair is still in the buffers above
  bool m_bRegionWanted = false;       // grabs publish the pair
  int m_nRegionIdleGrabs = 0;         // grabs since the last take
  bool initDirectShow();
  bool initBasler();
  // Closes and forgets the Basler camera, logging as the close step does.
  void closeBasler();
  // Logs an open failure and releases the camera; always false.
  bool failBaslerOpen(const mv::CameraError& error);
  bool capDirectShow();
  bool capBasler(int nShot);
  // One grab of a frame taken at the exposure last set (see SetExposureTime).
  mv::GrabStatus grabSettled(mv::GenICamCamera& camera, int timeoutMs, mv::CameraError& error);
  int exposureSettleWaitMs(mv::GenICamCamera& camera) const;
  // The five images from one frame; false when nothing can be cut from it.
  // reportMisfit: an input area that the frame does not hold is logged (once).
  bool runPipeline(const cv::Mat& frame, bool reportMisfit);
  void prepareImages(int width, int height);
  void releaseImages();
  void pause(int ms);
  std::shared_ptr<const cv::Mat> lut() const;
  std::shared_ptr<mv::GenICamCamera> baslerCamera() const;

  mv::CameraDevices& m_devices;
  std::unique_ptr<mv::VideoStream> m_videoCapture;
  cv::Mat m_matFrame;
  mutable std::mutex m_sharedMutex;  // m_pLut and m_pBaslerCamera
  std::shared_ptr<const cv::Mat> m_pLut;
  std::shared_ptr<mv::GenICamCamera> m_pBaslerCamera;
  mv::Event m_evAbort{true};  // set while m_abortHolders is not empty
  std::mutex m_csAbort;
  std::set<const void*> m_abortHolders;
  bool m_bCaptureTest;
  int m_nCapNo = 0;
  // Under m_csCapture: the exposure frames must be taken at before a grab
  // counts (0: none pending) and when it was written (mv::clock(), ms).
  double m_dSettlingExposure = 0.0;
  qint64 m_tmExposureSet = 0;
  // Under m_csCapture: the regular exposure a failed restore left owed (0:
  // none), and whether its rewrite failed since (logged once).
  double m_dOwedExposure = 0.0;
  bool m_bOwedWriteFailed = false;
  std::atomic<bool> m_bExposureOwed{false};  // m_dOwedExposure > 0, for readers without the lock
  int m_nTrayShots = 0;
  int m_nShot = KR_SHOT_NORMAL;  // the shot under way
  bool m_bTrayShotTaken = false;
  QString m_strInputMisfit;  // the last frame and area that did not fit (logged once)
  std::shared_ptr<const int> m_pLife = std::make_shared<const int>(0);
  std::map<int, std::function<bool(int)>> m_users;
  int m_nLastUser = 0;
};

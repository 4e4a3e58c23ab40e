#pragma once
// CKRCalibView: the frame every calibration setting screen shares: a title
// across the top, the live camera image with a guidance text above it, and
// a bar at the bottom with the back button on the left and the action
// button on the right. The screen owns one live capture worker; the camera
// itself belongs to the main screen and is reached through its port. A
// camera a grab lost is opened again on the screen's open worker, never on
// the user-interface thread: the screen shows the camera as not there until
// the open answers.
//
// The worker grabs under the capture lock and posts WM_KR_UPDATE_IMAGE
// through the UiDispatcher; the screen then copies the slot it shows into
// its own picture (reused while the size stays) under a bounded try of the
// capture lock and paints only from that copy. The user-interface thread
// never grabs: the camera start chooses its switches under a try of the lock
// and the worker's first real frame brings the first picture and the shot
// button. A shot (the action button, the input area's save) runs on the
// screen's shot worker while the guidance asks the technician to wait.
// Leaving waits only a moment for the workers: a grab of a camera that does
// not answer ends on its own, aborted, and the abort is taken back then.
//
// Screens reach each other through ScreenNav (the frame's view table by
// default; tests install their own).

#include "calibration/calib_layout.h"

#include "camera/calib_common.h"

#include "shell/ui/client_view.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/kr_wnd.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/screen_nav.h"

#include "foundation/calc_thread.h"
#include "foundation/kr_utility.h"

#include <QImage>
#include <QPointer>

#include <opencv2/core.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CKRCapture;
class CKRCaptureImageThread;
class CKRCalcThread;
class CKRClientAppData;
class KRCameraWorkerOwner;

namespace mv {
class MainScreenPort;
}

namespace mv::calib {


// Control ids of the frame.
inline constexpr int IDC_CALIB_TITLE = 1040;
inline constexpr int IDC_CALIB_BAND = 1039;
inline constexpr int IDC_CALIB_BACK = 1032;
inline constexpr int IDC_CALIB_SHOT = 1146;
inline constexpr int IDC_CALIB_IMAGE = 1145;
inline constexpr int IDC_CALIB_MESSAGE = 1120;

// Picture ids of the bottom buttons.
inline constexpr int KR_BTN_BACK = 35;
inline constexpr int KR_BTN_SHOT = 96;

// The worker stop bound of the UI thread (ms): a hit bound is logged.
inline constexpr int kCalibStopBoundMs = 10000;
// The bound of a try of the capture lock from the UI thread (ms).
inline constexpr int kCalibLockBoundMs = 200;
// How long leaving a screen waits for its workers (ms): a grab of a camera
// that does not answer ends later, aborted, on its own.
inline constexpr int kCalibLeaveStopBoundMs = 300;
// The bound of a wait for the capture lock when a screen is left (ms): a
// worker that did not stop in time may still hold it.
inline constexpr int kCalibLeaveLockBoundMs = 150;
// The bounds of the shot worker's waits (ms): for the live worker's aborted
// grab to end, and then for the capture lock.
inline constexpr int kCalibShotWaitBoundMs = 30000;
// The text that asks the technician to wait while a shot runs.
inline constexpr int kCalibPleaseWaitText = 40030;
// The texts of a shot that took no picture: the camera did not answer
// within the shot's bounds (the screens' shots; the input area's save has
// its own), or the shot's work failed.
inline constexpr int kCalibShotNotTakenText = KR_MSG_SHOT_NOT_TAKEN;
inline constexpr int kCalibAreaNotAppliedText = 41302;
inline constexpr int kCalibShotFailedText = 41303;

// How a shot's work ended on the shot worker.
enum class ShotEnd {
  Ran,       // the job ran
  NoCamera,  // the live worker or the capture lock stayed busy past the bounds: no picture
  Failed,    // the job threw (logged)
  Dropped,   // the screen was left before the job began: nothing ran
};

// Sets the stop event of a worker whose thread exists and, with wait,
// waits at most boundMs for its job to end; false when the bound was hit
// (logged under context).
bool StopWorker(CKRCalcThread& worker, bool wait, int boundMs, const QString& context);
bool WorkerUnderWay(const CKRCalcThread& worker);

// The worker a screen's shot runs on: each start runs the job it was given
// (set only while the worker waits).
class KRCalibShotThread : public CKRCalcThread {
 public:
  ~KRCalibShotThread() override;
  int Calc(int count, mv::Event* const* handles) override;
  std::function<void()> m_job;
};

}  // namespace mv::calib

class CKRCalibView : public CKRClientView {
 public:
  // The frame slot of the capture a screen shows.
  enum class Slot { None, Raw, Undistort, BirdsEye, Input, Normalize };

  struct FrameSpec {
    int viewIndex = 0;
    int titleId = 0;
    int firstTextId = 0;    // the first guidance text
    int shotTextId = 0;     // 0: the screen has no action button
    Slot slot = Slot::None;
    bool noImage = false;   // "No Image" while there is no picture
  };

  CKRCalibView(CKRClientDoc* doc, const FrameSpec& spec);
  ~CKRCalibView() override;

  // Makes the controls (the window creation); false after a control could
  // not be made (shown and logged).
  virtual bool OnCreate();

  void InitialUpdate() override;
  void StartThread(unsigned flags) override;
  void StopThread(unsigned flags, bool wait) override;
  bool WaitThreadsStopped(int timeoutMs) override;
  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void UpdateImage(int flag) override;
  void OnSwitchView(bool activated) override;
  void OnCommand(int id, int code) override;
  // The live worker gave the camera up (WM_KR_INIT_CAMERA): as the main
  // screen does, the workers are stopped, the camera is opened again (on the
  // open worker, whether or not it counts as open) and the screen activated
  // again; until the camera answers, and when it stays away, the screen says
  // the camera is not connected (40342) and starts nothing.
  void InitCamera() override;

  virtual void OnBnClickBtnBack();
  virtual void OnBnClickBtnShot() {}
  // The shot button. A camera a grab lost (its reconnect found none) is
  // opened again first, on the open worker, as the message of a shot that
  // took no picture asks the technician to press again; meanwhile the
  // guidance asks to wait. Back, the shot is taken (on a screen entered
  // without the camera, the camera starts as on entering and the shot button
  // comes with its first frame); still away, the screen says again that no
  // picture was taken.
  void OnShotPressed();
  // A message a worker posted to the screen, on the UI thread; false sends
  // it on to the common handling (WM_KR_UPDATE_IMAGE and the others).
  virtual bool OnWorkerMessage(int msg, int wParam) { return false; }

  // ----- For the screens and tests -----
  CKRCapture* Capture() const;
  bool IsCameraAvailable() const;
  CKRButton* BackButton() const { return m_btnBack; }
  CKRButton* ShotButton() const { return m_btnShot; }
  CKRImgWnd* ImageWindow() const { return m_wndImage; }
  QString MessageText() const;
  CKRStatic* MessageWindow() const { return m_stcMessage; }
  // The picture the image window shows (the screen's copy of the slot).
  const cv::Mat& ShownImage() const { return m_imgShown; }
  CKRCaptureImageThread& LiveWorker() { return *m_thCapture; }
  // What the screen's workers talk to (through the UiDispatcher).
  KRCameraWorkerOwner& WorkerOwner() { return *m_owner; }
  int ViewIndex() const { return m_spec.viewIndex; }
  // Live frames the worker announced and the screen took (UI thread).
  int FramesShown() const { return m_nFramesShown; }
  // The camera start waits for the capture (its lock, another owner's
  // abort) or for its first frame.
  bool IsStartingCamera() const { return m_bStartWaiting || m_bFirstFramePending || m_bOpeningCamera; }
  // The camera is being opened again (asked since the screen was shown).
  bool IsOpeningCamera() const { return m_bOpeningCamera; }
  // A shot runs (from the press until its outcome is shown).
  bool IsShooting() const { return m_bShooting; }
  // Counts the starts of the live worker; its frames carry the count of
  // their start (any thread).
  int LiveRun() const { return m_nLiveRun.load(); }
  // The bound of each of the shot worker's waits, and of the open worker's
  // wait for the capture lock (ms).
  int m_nShotWaitBoundMs = mv::calib::kCalibShotWaitBoundMs;
  // Opens the camera of a capture object again, on the open worker under the
  // capture lock: the capture's own InitCamera (tests hold it).
  std::function<bool(CKRCapture&)> m_openCamera;

 protected:
  CKRSettings& S() const;
  CKRClientAppData* App() const;
  mv::MainScreenPort* MainScreen() const;
  const FrameSpec& Spec() const { return m_spec; }

  // The screen's workers (the frame's live worker first), waited for
  // before the screen is destroyed.
  virtual std::vector<CKRCalcThread*> Workers();
  // The activation's work with an available camera before the live
  // worker starts, on the UI thread under the capture lock it holds; no
  // grab: the worker's first grab shows the outcome. Screens that choose
  // correction switches set them here; the default does nothing.
  virtual void BeginCamera(CKRCapture&) {}
  // Whether leaving puts back the switches the next camera start would set
  // (APPLY_DISTORTION_CORRECTION, APPLY_BIRDS_EYES_VIEW): the screens that
  // change them do.
  virtual bool RestoresCorrections() const { return false; }
  // Whether the camera is there, once the screen shown without it knows:
  // at once on entering, or when the camera opened again (or not) answers;
  // before the camera starts. Screens show the controls that need it.
  virtual void CameraAnswered(bool there) {}

  // Sets this screen's grab abort before its grabbing workers are stopped;
  // ReleaseGrabAbort takes it back once every worker of the screen has
  // ended (at once after a waited stop, else as soon as they have). Another
  // owner's abort stays.
  void AbortGrabs();
  void ReleaseGrabAbort();
  // The camera start (BeginCamera, then the live worker; the first frame
  // shows the picture and the shot button), at once when it can start, else
  // tried again shortly as long as this activation lasts.
  void StartCamera(int boundMs);
  // The start, when the screen's own workers have ended, no grab is
  // aborted and the capture lock is free within boundMs (0: free now);
  // false when not.
  bool TryBeginCamera(CKRCapture& capture, int boundMs);
  void BeginCameraLater();
  // The live worker stopped (waited, bounded) and the picture emptied; a
  // start not yet made or finished is dropped, and so is a shot (its gate
  // closed).
  void StopCamera();
  // The first frame of a start: the picture, the window fitted to it, the
  // shot button.
  virtual void FinishCameraStart();

  // What a shot does when it met trouble or a leave.
  struct ShotOptions {
    // Shown when the camera could not be had within the shot's bounds.
    int notTakenTextId = mv::calib::kCalibShotNotTakenText;
    // The job still runs when the screen was left before it began (the
    // input area's save: the area is in the file, the capture gets it too).
    bool runsAfterLeave = false;
  };
  // A shot off the user-interface thread: the shot button hides and the
  // guidance asks the technician to wait; the live worker's grab is aborted
  // and the worker stopped; once it has ended, job runs on the shot worker
  // under the capture lock (both waits bounded by m_nShotWaitBoundMs), then
  // finish follows on the user-interface thread and the live worker starts
  // again, unless the screen was left meanwhile (nothing follows). The
  // guidance and the shot button come back before finish, which shows the
  // outcome; a shot that could not have the camera within the bounds, or
  // whose job failed, says so instead of finish.
  //
  // Leaving closes the shot's gate (job makes its changes of the capture
  // through it): a job not yet begun is dropped (unless runsAfterLeave) and
  // one under way changes nothing more, so a shot that ends after the leave
  // changes neither the switches nor the calibration file. Should a change
  // under way outlast the leave's bound, the shot worker puts the switches
  // the leave put back once more when its job has ended. False, nothing
  // done, without an available camera or while a shot runs.
  bool RunShot(std::function<void(KRShotGate&)> job, std::function<void()> finish, ShotOptions options);
  bool RunShot(std::function<void(KRShotGate&)> job, std::function<void()> finish) {
    return RunShot(std::move(job), std::move(finish), ShotOptions{});
  }
  // A live frame came: the default copies it into the screen's picture.
  virtual void CopyLiveFrame() { CopyShownFrame(); }

  // Copies the shown slot into the screen's picture; false when the lock
  // stayed busy for boundMs (0: was busy; the last copy stays).
  bool CopyShownFrame(int boundMs = 0);
  // The slot's current size read under the capture lock.
  QSize ShownFrameSize();
  // Shows text in the guidance window.
  void SetMessage(const QString& text);
  // Shows a set-up core's message; a file that could not be written is
  // also logged.
  void ShowCalibMessage(const KRCalibMessage& message);

  // A visible button with its caption, pictures and size entry; null
  // after the failure was reported.
  CKRButton* MakeButton(int id, int captionId, int pictureId, const char* failure);
  // Loads a picture set (normal, pressed, disabled) onto a button and
  // registers its size (fallback when none loaded).
  void SetButtonPictures(CKRButton* button, int pictureId, QSize fallback = QSize(160, 60));
  template <class Control>
  Control* MakeControl(int id, const QString& text, const char* failure) {
    auto* control = new Control(this);
    if (!control->Create(text, this, mv::Rect{}, id)) {
      delete control;
      Fail(failure);
      return nullptr;
    }
    return control;
  }
  bool Fail(const char* text);
  // The picture size of a picture id, scaled by the layout.
  QSize PictureSize(int pictureId) const;
  QFont ScaledFont(int frameFont) const;
  void StyleText(CKRWnd* control, bool centred) const;
  void DrawControl(QPainter& painter, CKRWnd* control);
  // The frame's layout metrics for the current scale.
  mv::calib::FrameMetrics Metrics() const;

  // The customer sub-window shows its wallpaper while a calibration screen
  // is up.
  static void IdleSubWindow();

  QPointer<CKRStatic> m_stcTitle;
  QPointer<CKRStatic> m_stcBand;
  QPointer<CKRButton> m_btnBack;
  QPointer<CKRButton> m_btnShot;
  QPointer<CKRImgWnd> m_wndImage;
  QPointer<CKRStatic> m_stcMessage;
  bool m_bCreated = false;

  std::unique_ptr<KRCameraWorkerOwner> m_owner;
  std::unique_ptr<CKRCaptureImageThread> m_thCapture;
  std::unique_ptr<mv::calib::KRCalibShotThread> m_thShot;
  // The worker that opens a lost camera again (not a grabbing worker).
  std::unique_ptr<mv::calib::KRCalibShotThread> m_thOpen;
  cv::Mat m_imgShown;
  bool m_bActiveCamera = false;  // activated with an available camera
  int m_nActivation = 0;          // counts the activations and leaves
  int m_nFramesShown = 0;
  bool m_bStartWaiting = false;       // a try of the camera start is scheduled
  bool m_bFirstFramePending = false;  // started: the first frame finishes the start
  bool m_bReleaseWaiting = false;     // the abort waits for a late worker
  bool m_bSwitchesChosen = false;     // BeginCamera ran: leaving puts the switches back
  bool m_bShooting = false;           // a shot runs
  bool m_bOpeningCamera = false;      // the camera is opened again for this activation
  bool m_bOpenAgain = false;          // the next entry opens the camera again, open or not
  std::atomic<int> m_nLiveRun{0};
  std::shared_ptr<KRShotGate> m_shotGate;  // the gate of the last shot
  QString m_strBeforeOpen;                 // the guidance a press's open of the camera replaced

 private:
  // The end of a shot on the user-interface thread.
  void EndShot(int activation, mv::calib::ShotEnd end, const QString& guidance, const std::function<void()>& finish,
               int notTakenTextId);
  // The live worker again, as soon as its stopped run has ended (this
  // activation only).
  void RestartLive(int activation);
  // Registers the screen with the capture object as a user whose workers
  // must end before the object is replaced or deleted.
  void WatchCapture(CKRCapture& capture);

  // What follows when the camera opened again answers.
  enum class AfterOpen { Enter, Reconnect, Shot };
  // A capture object whose camera is closed (a grab met a lost camera and
  // its reconnect found none) has its camera opened again (again: whether or
  // not it counts as open) on the open worker, under the capture lock (its
  // wait bounded by m_nShotWaitBoundMs). The shot button hides until the
  // answer, which comes through the UiDispatcher to CameraOpened; an open of
  // an earlier visit still under way is waited for first.
  void OpenCameraAside(AfterOpen then, bool again);
  void StartOpen(AfterOpen then, bool again, int activation);
  // The answer, on the user-interface thread; an answer for an earlier
  // activation changes nothing.
  void CameraOpened(int activation, AfterOpen then, bool opened);
  // The camera is there: the screen starts it (the shot button comes with
  // its first frame).
  void BeginWithCamera();
  // The camera is not there: no picture; the shot button's press tries it
  // again.
  void ShowCameraNotThere();

  FrameSpec m_spec;
  CKRCapture* m_pWatchedCapture = nullptr;
  std::weak_ptr<const void> m_watchedLife;
  int m_nWatchId = 0;
  std::map<int, std::array<QImage, 3>> m_pictures;
};

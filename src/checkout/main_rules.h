#pragma once
// The decisions of the main screen and the link-wait screen, free of widgets
// and workers: camera start, tray capture, which workers a set of bits
// addresses and in which order, the learning start, the recognise branches,
// the queue of image files, the retry failure in link mode and the link-wait
// activation. The screens only carry out what these return.

#include "camera/capture.h"  // KR_SHOT_*

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

// ----- Camera start -----

// How IMAGE_ROTATE_TYPE turns the frame: flip mode of the capture object
// (-2 none) and whether it is transposed.
struct KRRotation {
  int flipMode = -2;
  bool transpose = false;
};
KRRotation KRRotationOfType(int rotateType);

// The input rectangle (right and bottom exclusive) clamped to the frame:
// left and top raised to 0, right and bottom lowered to the frame's width and
// height, which change places when the frame is transposed.
QRect KRClampInputRect(const QRect& rect, int frameWidth, int frameHeight, bool transpose);

// The frame size the calibration is read for: (width, height) for rotate
// types 0 and 2, (height, width) otherwise.
QSize KRCalibrationFrameSize(int rotateType, int frameWidth, int frameHeight);

// What InitCamera(recreate) does with the capture object before opening it.
struct KRCameraStartPlan {
  bool skip = false;           // SHOW_RECOGNIZE_CAMERA_BUTTON 0: the capture object stays as it is
  bool deleteOld = false;      // recreate with an existing capture object
  bool create = false;         // no capture object (after the delete): make one
  bool fail = false;           // a camera type other than 0 and 1: FALSE at once
};
KRCameraStartPlan KRPlanCameraStart(int showCameraButton, int cameraType, bool hasCapture, bool recreate);
// A capture object whose camera did not open stays only for a Basler camera
// (the camera-state label then tells the clerk).
bool KRKeepCaptureAfterFailedOpen(int cameraType);
// The camera-ready flag after the open: 1 once usable, and always 1 for a
// Basler camera.
int KRCameraReadyAfterOpen(int cameraType, bool opened);

// ----- Tray capture -----

// The shots of one tray capture in order: the first shot of a dual shot
// (Basler and IS_DUAL_SHOT) and always the regular shot.
std::vector<int> KRCaptureShots(int cameraType, int dualShot);

// The files a tray capture keeps when SAVE_AT_RECOG_CAMERA is set; the
// number part is LAST_RECOG_NO + 1 ("_0042" after 41).
struct KRCaptureFiles {
  QString shown;       // colour-normalised picture (temporary tray-image path)
  QString preConvert;  // the regular picture before the colour table
  QString dualFirst;   // the first picture of a dual shot
};
KRCaptureFiles KRCaptureFileNames(const QString& terminalCode, const QString& today, const QString& now,
                                  int lastRecogNo, const QString& ext);

// ----- Workers -----

// The workers of the main screen, addressed by the thread bits.
enum class KRMainWorker {
  Capture,
  ExtractRegion,
  Learning,
  DeleteCount,
  DeleteItem,
  DeleteResultList,
  Export,
  Backup,
  AutoCameraProperty,
};
// The workers StartThread(flags) addresses, in the order it starts them.
std::vector<KRMainWorker> KRStartOrder(unsigned flags);
// The workers StopThread(flags) addresses, in the order it stops them.
std::vector<KRMainWorker> KRStopOrder(unsigned flags);
// The bit of a worker (the learning worker answers to KR_THREAD_LEARNING).
unsigned KRWorkerBit(KRMainWorker worker);
// The bits of a list of workers.
unsigned KRWorkerBits(const std::vector<KRMainWorker>& workers);
const char* KRWorkerName(KRMainWorker worker);

// What the start conditions of StartThread read.
struct KRWorkerStartState {
  bool hasCapture = false;
  bool cameraAvailable = false;
  int cameraType = 0;
  int realtimeRecogType = 0;  // REAL_TIME_RECOG_TYPE
  int dbUsed = 0;             // DB_USED
  bool running = false;       // the worker is under way
};
// Whether StartThread starts the worker (a failed condition skips it
// silently). Export and backup answer true: a start to a running export or
// backup is absorbed by the worker itself.
bool KRWorkerMayStart(KRMainWorker worker, const KRWorkerStartState& state);

// What the realtime learning worker is handed at its start.
struct KRLearningStart {
  int extra[4] = {0, 0, 0, 0};  // the four extra-learner flags
  bool firstRunOfDay = false;
  QString lastLearningDate;     // m_strLastLearningDate afterwards
};
// KR_THREAD_LEARNING_PLAIN decides when both learning bits are given.
KRLearningStart KRPlanLearningStart(unsigned flags, int secondRecogType, const QString& lastLearningDate,
                                    const QString& today);

// The deletion worker that is still running when a new list is to be handed
// over is polled (stop asked, then every kDeletionPollMs) at most
// kDeletionPolls times; after that the request is dropped and the pending
// list stays for the next one.
inline constexpr int kDeletionPollMs = 100;
inline constexpr int kDeletionPolls = 101;

// The fixed bound of every UI-thread wait for a worker's done signal.
inline constexpr int kWorkerStopBoundMs = 10000;
// The bound of the shut-down's wait for the export and backup workers.
inline constexpr int kShutdownWaitMs = 15000;

// ----- Recognise -----

enum class KRRecognizeStep {
  Nothing,        // the program is closing: not even the workers are stopped
  CameraNotOpen,  // restart capture and region extraction, log "not init camera."
  UseLiveList,    // the live regions become the tray; no picture
  TakePicture,
};
KRRecognizeStep KRRecognizeCameraStep(bool closing, bool cameraOpen, int realtimeRecogType, int liveStage);

enum class KRAfterCaptureStep {
  RestartWorkers,  // no picture: restart capture and region extraction, log
  Chessboard,      // the chessboard check took over (screen 2 is shown)
  Recognize,       // on to the recognition screen
};
KRAfterCaptureStep KRAfterCapture(bool captured, bool chessboard);

// ----- The queue of image files -----

// The file SetImageFile loads: path when not empty, else the queue's first
// (empty when the queue is empty too). fromQueue tells which.
QString KRImageFileToLoad(const std::deque<QString>& queue, const QString& path, bool* fromQueue);
// After the load: the file leaves the queue only when it was loaded from it.
void KRAfterImageFileLoad(std::deque<QString>& queue, bool fromQueue, bool loaded);

// ----- Retry failure and link-wait activation -----

struct KRRetryFailurePlan {
  bool writeCameraError = false;  // log "The camera is not available. " and write error.txt (code 1)
  bool startLinkPos = false;      // StartLinkPos(1, 1, mask 14)
  int switchTo = 0;               // the screen shown afterwards
};
// A retry that got no new picture: in link mode with a link state from
// RECOGNIZE to MASTER the POS is answered and the link-wait screen shown
// (with the camera error written when no camera and no file button);
// otherwise the capture mode's return screen.
KRRetryFailurePlan KRPlanRetryFailure(bool linkMode, int linkState, bool cameraAvailable, int showFileButton,
                                      int returnScreen);

class CKRClientAppData;
// Carries out the plan: the camera error written to error.txt, the POS
// answered (start and capture files removed, frame to the back); returns
// the screen to show.
int KRRunRetryFailure(const KRRetryFailurePlan& plan, CKRClientAppData* app);

struct KRLinkWaitPlan {
  bool restartPosWatch = false;     // link mode and the POS watcher idle
  bool sendToBack = false;          // link mode
  bool restartParentWatch = false;  // a child terminal and its parent watcher idle
};
KRLinkWaitPlan KRPlanLinkWaitActivation(bool linkMode, int isParent, bool posWatchRunning, bool parentWatchRunning);

// ----- Account -----

enum class KRAccountStep {
  AlreadyHandingOver,  // a hand-over is under way: the press is absorbed
  HandOver,            // hide the buttons and start the export worker
  NothingToSettle,     // 40162 (40163 in a learning-capture mode)
};
KRAccountStep KRPlanAccount(bool handOverRunning, bool resultExists);
int KRNothingToSettleText(int captureMode);

// ----- Restore -----

struct KRGeneration {
  QString label;  // "yyyy/MM/dd"
  QString path;
};
// The generation folders of a backup folder: only names of exactly eight
// digits, labelled with slashes after the year and the month, in the order
// given.
std::vector<KRGeneration> KRRestoreGenerations(const QStringList& subDirPaths);

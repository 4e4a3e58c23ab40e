/*
 * Turns settings and state passed in as arguments into plans, orders and names that the calling
 * screens act on. The functions keep no state between calls: whatever must survive, such as the
 * last learning date or the file queue, is handed in and given back by the caller. Some work in
 * pairs: the fromQueue answer of KRImageFileToLoad goes into KRAfterImageFileLoad, and the plan of
 * KRPlanRetryFailure into KRRunRetryFailure, which writes the log and calls the app. The worker
 * functions share one table, whose row order is also the start order.
 */
#include "checkout/main_rules.h"

#include "checkout/recognize_rules.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "shell/client_app_data.h"
#include "shell/link_files.h"

#include <QFileInfo>

#include <algorithm>

// Types 1 and 3 are the transposing ones, the same two for which KRCalibrationFrameSize swaps
// width and height, so the two functions have to change together. Type 0 has no case of its own
// and takes the default.
KRRotation KRRotationOfType(int rotateType) {
  switch (rotateType) {
    case 1:
      return {1, true};
    case 2:
      return {-1, false};
    case 3:
      return {0, true};
    default:
      return {-2, false};
  }
}

// Edges are computed as x + width because QRect::right() is one less. With x -10 and width 100 the
// left edge becomes 0 and the right edge 90, so the width shrinks to 90 instead of the rectangle
// sliding right. A rectangle wholly outside the frame comes out with a zero or negative size,
// which QRect::isEmpty() reports.
QRect KRClampInputRect(const QRect& rect, int frameWidth, int frameHeight, bool transpose) {
  const int maxRight = transpose ? frameHeight : frameWidth;
  const int maxBottom = transpose ? frameWidth : frameHeight;
  const int left = std::max(rect.x(), 0);
  const int top = std::max(rect.y(), 0);
  const int right = std::min(rect.x() + rect.width(), maxRight);
  const int bottom = std::min(rect.y() + rect.height(), maxBottom);
  return QRect(left, top, right - left, bottom - top);
}

QSize KRCalibrationFrameSize(int rotateType, int frameWidth, int frameHeight) {
  return (rotateType == 0 || rotateType == 2) ? QSize(frameWidth, frameHeight) : QSize(frameHeight, frameWidth);
}

KRCameraStartPlan KRPlanCameraStart(int showCameraButton, int cameraType, bool hasCapture, bool recreate) {
  KRCameraStartPlan plan;
  // Tested first, so a skipped start neither deletes an existing object nor rejects a bad camera
  // type.
  if (showCameraButton == 0) {
    plan.skip = true;
    return plan;
  }
  plan.deleteOld = recreate && hasCapture;
  // Judged as things stand after the delete, which is how a recreate leads on to create.
  const bool present = hasCapture && !plan.deleteOld;
  if (!present) {
    // The type matters only when an object has to be made; one that is kept is not checked again.
    // A recreate with a bad type sets both deleteOld and fail, so the old object goes and none
    // replaces it.
    if (cameraType != 0 && cameraType != 1) plan.fail = true;
    else plan.create = true;
  }
  return plan;
}

bool KRKeepCaptureAfterFailedOpen(int cameraType) { return cameraType == 1; }

int KRCameraReadyAfterOpen(int cameraType, bool opened) { return (opened || cameraType == 1) ? 1 : 0; }

std::vector<int> KRCaptureShots(int cameraType, int dualShot) {
  // KR_SHOT_DUAL_SECOND doubles as the single regular shot, so code handling the regular picture
  // sees the same value either way.
  if (cameraType == 1 && dualShot != 0) return {KR_SHOT_DUAL_FIRST, KR_SHOT_DUAL_SECOND};
  return {KR_SHOT_DUAL_SECOND};
}

KRCaptureFiles KRCaptureFileNames(const QString& terminalCode, const QString& today, const QString& now,
                                  int lastRecogNo, const QString& ext) {
  // All three names share this number, date and time, so the files of one capture can be matched
  // across their folders.
  const int number = lastRecogNo + 1;
  const QString dataDir = CKRUtility::GetRecogDataDir();
  KRCaptureFiles files;
  files.shown = CKRUtility::GetRecogImageFile(terminalCode, today, now, ext, true, number);
  files.preConvert = KRKeptCaptureFile(dataDir, QStringLiteral("RecogImagesPreCvt"), terminalCode, today, now, number, ext);
  files.dualFirst = KRKeptCaptureFile(dataDir, QStringLiteral("RecogImagesDual"), terminalCode, today, now, number, ext);
  return files;
}

// ----- Workers -----

namespace {

struct WorkerRow {
  KRMainWorker worker;
  unsigned bits;  // any of these addresses the worker
  const char* name;
};

// Row order is the start order. A new worker needs a row here and an entry in kStopOrder: without
// the row RowOf falls back to capture, and without the entry KRStopOrder never returns it.
constexpr WorkerRow kStartTable[] = {
    {KRMainWorker::Capture, KR_THREAD_CAPTURE, "capture"},
    {KRMainWorker::ExtractRegion, KR_THREAD_EXTRACT_REGION, "extract region"},
    {KRMainWorker::Learning, KR_THREAD_LEARNING | KR_THREAD_LEARNING_PLAIN, "learning"},
    {KRMainWorker::DeleteCount, KR_THREAD_DELETE_RECOG_DATA_COUNT, "delete recog data count"},
    {KRMainWorker::DeleteItem, KR_THREAD_DELETE_RECOG_DATA_ITEM, "delete recog data item"},
    {KRMainWorker::DeleteResultList, KR_THREAD_DELETE_RECOG_DATA_RESULT_LIST, "delete recog data result list"},
    {KRMainWorker::Export, KR_THREAD_EXPORT, "export"},
    {KRMainWorker::Backup, KR_THREAD_BACKUP, "backup"},
    {KRMainWorker::AutoCameraProperty, KR_THREAD_AUTO_CAMERA_PROPERTY, "auto camera property"},
};

// Stopping handles region extraction before the live capture it reads.
constexpr KRMainWorker kStopOrder[] = {
    KRMainWorker::ExtractRegion, KRMainWorker::Capture,          KRMainWorker::Learning,
    KRMainWorker::DeleteCount,   KRMainWorker::DeleteItem,       KRMainWorker::DeleteResultList,
    KRMainWorker::Export,        KRMainWorker::Backup,           KRMainWorker::AutoCameraProperty,
};

const WorkerRow& RowOf(KRMainWorker worker) {
  for (const WorkerRow& row : kStartTable) {
    if (row.worker == worker) return row;
  }
  return kStartTable[0];
}

}  // namespace

std::vector<KRMainWorker> KRStartOrder(unsigned flags) {
  std::vector<KRMainWorker> out;
  for (const WorkerRow& row : kStartTable) {
    // One match is enough, so a worker with two bits is still listed once when both are set.
    if ((flags & row.bits) != 0) out.push_back(row.worker);
  }
  return out;
}

std::vector<KRMainWorker> KRStopOrder(unsigned flags) {
  std::vector<KRMainWorker> out;
  for (KRMainWorker worker : kStopOrder) {
    if ((flags & RowOf(worker).bits) != 0) out.push_back(worker);
  }
  return out;
}

// The learning row holds two bits, but only one may be returned: with the plain bit included,
// flags built here would make KRPlanLearningStart clear the extra learners.
unsigned KRWorkerBit(KRMainWorker worker) {
  return worker == KRMainWorker::Learning ? unsigned(KR_THREAD_LEARNING) : RowOf(worker).bits;
}

unsigned KRWorkerBits(const std::vector<KRMainWorker>& workers) {
  unsigned bits = 0;
  for (KRMainWorker worker : workers) bits |= KRWorkerBit(worker);
  return bits;
}

const char* KRWorkerName(KRMainWorker worker) { return RowOf(worker).name; }

bool KRWorkerMayStart(KRMainWorker worker, const KRWorkerStartState& s) {
  switch (worker) {
    case KRMainWorker::Capture:
      // A camera of type 1 needs only the object, not an opened camera, in line with
      // KRKeepCaptureAfterFailedOpen.
      return s.hasCapture && (s.cameraType == 1 || s.cameraAvailable);
    case KRMainWorker::ExtractRegion:
      // Only the two low bits switch live recognition on; a value of 4 counts as off.
      return (s.realtimeRecogType & 0x3) != 0 && s.hasCapture && s.cameraAvailable;
    case KRMainWorker::Learning:
    case KRMainWorker::AutoCameraProperty:
      return !s.running;
    case KRMainWorker::DeleteCount:
      return s.dbUsed == 0 && !s.running;
    case KRMainWorker::DeleteItem:
    case KRMainWorker::DeleteResultList:
    case KRMainWorker::Export:
    case KRMainWorker::Backup:
      return true;
  }
  return false;
}

KRLearningStart KRPlanLearningStart(unsigned flags, int secondRecogType, const QString& lastLearningDate,
                                    const QString& today) {
  KRLearningStart start;
  if ((flags & KR_THREAD_LEARNING_PLAIN) == 0) {
    // Bit k of the setting becomes flag k: 0x5 gives 1, 0, 1, 0.
    for (int k = 0; k < 4; ++k) start.extra[k] = (secondRecogType & (1 << k)) != 0 ? 1 : 0;
  }
  // A plain inequality, so an empty date counts as a first run. The caller has to keep the
  // returned lastLearningDate, or the next start of the day looks like the first again.
  start.firstRunOfDay = lastLearningDate != today;
  start.lastLearningDate = today;
  return start;
}

// ----- Recognise -----

KRRecognizeStep KRRecognizeCameraStep(bool closing, bool cameraOpen, int realtimeRecogType, int liveStage) {
  // The order of the tests sets the priority: closing beats a camera that is not open, and that
  // beats the live list.
  if (closing) return KRRecognizeStep::Nothing;
  if (!cameraOpen) return KRRecognizeStep::CameraNotOpen;
  if ((realtimeRecogType & 0x3) != 0 && liveStage >= 1) return KRRecognizeStep::UseLiveList;
  return KRRecognizeStep::TakePicture;
}

KRAfterCaptureStep KRAfterCapture(bool captured, bool chessboard) {
  if (!captured) return KRAfterCaptureStep::RestartWorkers;
  return chessboard ? KRAfterCaptureStep::Chessboard : KRAfterCaptureStep::Recognize;
}

// Only looks at the front of the queue and removes nothing, so a file that fails to load can be
// tried again. fromQueue may be null.
QString KRImageFileToLoad(const std::deque<QString>& queue, const QString& path, bool* fromQueue) {
  const bool useQueue = path.isEmpty();
  if (fromQueue != nullptr) *fromQueue = useQueue && !queue.empty();
  if (!useQueue) return path;
  return queue.empty() ? QString() : queue.front();
}

// Drops whatever is at the front now, so the front must not change between KRImageFileToLoad and
// this call.
void KRAfterImageFileLoad(std::deque<QString>& queue, bool fromQueue, bool loaded) {
  if (loaded && fromQueue && !queue.empty()) queue.pop_front();
}

KRRetryFailurePlan KRPlanRetryFailure(bool linkMode, int linkState, bool cameraAvailable, int showFileButton,
                                      int returnScreen) {
  KRRetryFailurePlan plan;
  // The range test relies on the numeric order of the link state constants, with both ends
  // included.
  if (linkMode && linkState >= KR_LINK_STATE_RECOGNIZE && linkState <= KR_LINK_STATE_MASTER) {
    plan.writeCameraError = !cameraAvailable && showFileButton == 0;
    plan.startLinkPos = true;
    plan.switchTo = KR_VIEW_LINK_WAIT;
  } else {
    plan.switchTo = returnScreen;
  }
  return plan;
}

// Without an app the side effects are skipped, yet the screen to show is still returned.
int KRRunRetryFailure(const KRRetryFailurePlan& plan, CKRClientAppData* app) {
  if (app != nullptr && plan.writeCameraError) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRRecognizeView::OnBnClickBtnRetry"),
                         QStringLiteral("The camera is not available. "));
    app->SetLinkErrorFile(KR_LINK_ERROR_CAMERA);
  }
  if (app != nullptr && plan.startLinkPos) app->StartLinkPos(true, true, KR_LINK_FILE_START | KR_LINK_FILE_MASTER | KR_LINK_FILE_CAPTURE);
  return plan.switchTo;
}

KRLinkWaitPlan KRPlanLinkWaitActivation(bool linkMode, int isParent, bool posWatchRunning, bool parentWatchRunning) {
  KRLinkWaitPlan plan;
  plan.restartPosWatch = linkMode && !posWatchRunning;
  plan.sendToBack = linkMode;
  // Does not depend on link mode, unlike the other two decisions.
  plan.restartParentWatch = isParent == 0 && !parentWatchRunning;
  return plan;
}

KRAccountStep KRPlanAccount(bool handOverRunning, bool resultExists) {
  if (handOverRunning) return KRAccountStep::AlreadyHandingOver;
  return resultExists ? KRAccountStep::HandOver : KRAccountStep::NothingToSettle;
}

int KRNothingToSettleText(int captureMode) { return captureMode == 0 ? 40162 : 40163; }

std::vector<KRGeneration> KRRestoreGenerations(const QStringList& subDirPaths) {
  std::vector<KRGeneration> out;
  for (const QString& path : subDirPaths) {
    // Trailing slashes are cut first because QFileInfo::fileName() is empty for a path ending in
    // one. The stored path is the trimmed one.
    QString trimmed = path;
    while (trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    const QString name = QFileInfo(trimmed).fileName();
    if (name.size() != 8) continue;
    bool digits = true;
    // Compares against ASCII digits, whereas QChar::isDigit() would also accept digits of other
    // scripts. The date itself is not checked, so 20269999 would pass as 2026/99/99.
    for (QChar c : name) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits) continue;
    out.push_back({name.left(4) + u'/' + name.mid(4, 2) + u'/' + name.right(2), trimmed});
  }
  return out;
}

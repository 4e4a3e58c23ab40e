#include "calibration/calib_view.h"

#include "shell/ui/dlg_sub_window.h"
#include "shell/ui/kr_font.h"
#include "shell/ui/main_frame.h"

#include "camera/calib_common.h"
#include "camera/camera_owner.h"
#include "camera/capture.h"
#include "camera/capture_image_thread.h"

#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/main_screen_port.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/ui_dispatcher.h"

#include "foundation/app_context.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

namespace mv::calib {

bool WorkerUnderWay(const CKRCalcThread& worker) {
  // A start not yet taken counts: a stop right after it must wait for the
  // job, or the next start would be refused while it ends.
  const int state = worker.GetState();
  return state == CALC_STATE_RUN || state == CALC_STATE_POLL || worker.IsJobActive();
}

namespace {

// The step of the screens' waits for their workers.
constexpr std::chrono::milliseconds kWaitStep(5);

// Waits until done() or deadline, in steps a test sees (KRGrabWaitStep);
// false when the deadline came first.
bool WaitUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
  while (!done()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    KRGrabWaitStep(static_cast<int>(std::min(kWaitStep, left).count()));
  }
  return true;
}

}  // namespace

bool StopWorker(CKRCalcThread& worker, bool wait, int boundMs, const QString& context) {
  if (!worker.IsThreadCreated()) return true;
  worker.m_evStop.set();
  if (!wait) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  if (!WaitUntil([&worker] { return !WorkerUnderWay(worker); }, deadline)) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("worker did not stop within %1 ms.").arg(boundMs));
    return false;
  }
  return true;
}

KRCalibShotThread::~KRCalibShotThread() { QuitAndWait(); }

int KRCalibShotThread::Calc(int, mv::Event* const*) {
  std::function<void()> job;
  job.swap(m_job);
  if (job) job();
  return 0;
}

namespace {

// What the camera workers see of a calibration screen: everything goes
// through the UiDispatcher and is dropped once the screen is gone.
class CalibCameraOwner : public KRCameraWorkerOwner {
 public:
  explicit CalibCameraOwner(CKRCalibView& view) : m_view(&view), m_id(view.DispatcherId()) {}
  void PostToOwner(int message, int wParam, int lParam) override {
    CKRCalibView* view = m_view;
    const int run = view->LiveRun();
    UiDispatcher::RunOnUi(m_id, [view, message, wParam, lParam, run] {
      // A frame of a live run stopped since shows nothing of the next one.
      if (message == WM_KR_UPDATE_IMAGE && run != view->LiveRun()) return;
      if (!view->OnWorkerMessage(message, wParam)) view->OnMessage(message, wParam, lParam);
    });
  }
  void PostToSecond(int message, int wParam, int lParam) override {
    CMainFrame* frame = KRMainFrame();
    if (frame != nullptr && frame->m_pSubWindow != nullptr) {
      UiDispatcher::Post(frame->m_pSubWindow->DispatcherId(), message, wParam, lParam);
    }
  }
  void ShowMessage(const QString& text, int) override {
    CKRCalibView* view = m_view;
    UiDispatcher::RunOnUi(m_id, [view, text] {
      view->UpdateMessage(text);
      if (view->isVisible()) view->repaint();
    });
  }
  void SetControlsVisible(bool visible) override {
    UiDispatcher::Post(m_id, WM_KR_UPDATE_CONTROL_VISIBLE, visible ? 1 : 0, 0);
  }
  void AskOkCancel(const std::shared_ptr<KRQuestion>& question) override {
    UiDispatcher::RunOnUi(m_id, [question] {
      if (question->IsWithdrawn()) return;
      const int answer = CKRClientView::KRMessageBox(question->Text(), MB_OKCANCEL | MB_ICONWARNING);
      question->Answer(answer == IDOK);
    });
  }

 private:
  CKRCalibView* m_view;
  int m_id;
};

std::unique_ptr<KRCameraWorkerOwner> MakeCameraOwner(CKRCalibView& view) {
  return std::make_unique<CalibCameraOwner>(view);
}

}  // namespace

}  // namespace mv::calib

using namespace mv::calib;

namespace {

const cv::Mat* SlotOf(CKRCapture& capture, CKRCalibView::Slot slot) {
  switch (slot) {
    case CKRCalibView::Slot::Raw: return &capture.m_pImgRaw;
    case CKRCalibView::Slot::Undistort: return &capture.m_pImgUndistort;
    case CKRCalibView::Slot::BirdsEye: return &capture.m_pImgBirdsEye;
    case CKRCalibView::Slot::Input: return &capture.m_pImgInput;
    case CKRCalibView::Slot::Normalize: return &capture.m_pImgNormalize;
    case CKRCalibView::Slot::None: break;
  }
  return nullptr;
}

// The pause before another try of the camera start (ms).
constexpr int kBeginRetryMs = 100;
// How long a shot waits for the worker of the shot before to be free (ms).
constexpr int kShotHandOverMs = 100;

// The shot worker's part of a shot: the live worker's aborted grab ends
// first (so nothing else grabs for the screen), the abort that stopped it
// is taken back, and the job runs under the capture lock, unless the
// screen was left before it began (a job that must still run aside).
// When the screen was left while the job ran, the switches the leave put
// back are put back again under that lock: a change the leave could not
// wait for is undone before anything else grabs. Bounded waits are logged
// under context.
struct ShotRun {
  CKRCapture* capture = nullptr;
  const CKRCalcThread* live = nullptr;
  const void* abortKey = nullptr;
  std::shared_ptr<KRShotGate> gate;
  bool runsAfterLeave = false;
  bool restoresSwitches = false;  // the screen's leave puts these back
  bool distortion = false;
  bool birdsEye = false;
  int waitBoundMs = kCalibShotWaitBoundMs;
  std::function<void(KRShotGate&)> job;
  QString context;

  bool Dropped() const { return !runsAfterLeave && gate->IsClosed(); }

  ShotEnd Run() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitBoundMs);
    WaitUntil([this] { return !WorkerUnderWay(*live) || Dropped(); }, deadline);
    capture->SetAbort(abortKey, false);
    if (Dropped()) return ShotEnd::Dropped;
    if (WorkerUnderWay(*live)) {
      CKRLogManager::Write(KR_LOG_ERROR, context,
                           QStringLiteral("the live worker did not stop within %1 ms: no shot.").arg(waitBoundMs));
      return ShotEnd::NoCamera;
    }
    CKRCapture::CaptureLock lock = capture->TryLockCapture(waitBoundMs);
    if (!lock.owns_lock()) return ShotEnd::NoCamera;  // logged by the lock
    if (Dropped()) return ShotEnd::Dropped;
    ShotEnd end = ShotEnd::Ran;
    try {
      job(*gate);
    } catch (const std::exception& e) {
      CKRLogManager::Write(KR_LOG_ERROR, context, QString::fromUtf8(e.what()));
      end = ShotEnd::Failed;
    }
    if (gate->IsClosed() && restoresSwitches) KRSetCorrectionSwitches(*capture, distortion, birdsEye, false);
    return end;
  }
};

}  // namespace

CKRCalibView::CKRCalibView(CKRClientDoc* doc, const FrameSpec& spec)
    : CKRClientView(doc),
      m_thCapture(std::make_unique<CKRCaptureImageThread>()),
      m_thShot(std::make_unique<KRCalibShotThread>()),
      m_thOpen(std::make_unique<KRCalibShotThread>()),
      m_spec(spec) {
  m_strTitle = spec.titleId > 0 ? LoadKRString(spec.titleId) : QString();
  m_crBackColor = KRRgb(238, 238, 238);
  m_owner = MakeCameraOwner(*this);
  m_thCapture->m_nFrameRate = 10;
  m_thCapture->m_nSlowLimit = 1000;
  m_thCapture->m_bRepeat = 1;
  m_openCamera = [](CKRCapture& capture) { return capture.InitCamera(); };
}

CKRCalibView::~CKRCalibView() {
  StopThread(KR_THREAD_ALL, false);
  m_thCapture->QuitAndWait();
  m_thShot->QuitAndWait();
  m_thOpen->QuitAndWait();
  if (m_pWatchedCapture != nullptr && !m_watchedLife.expired()) m_pWatchedCapture->RemoveUser(m_nWatchId);
}

CKRSettings& CKRCalibView::S() const {
  CKRClientDoc* doc = GetDocument();
  return doc != nullptr ? doc->Settings() : *KRSettings();
}

CKRClientAppData* CKRCalibView::App() const {
  CKRClientDoc* doc = GetDocument();
  return doc != nullptr && doc->m_pApp != nullptr ? doc->m_pApp : KRAppData();
}

mv::MainScreenPort* CKRCalibView::MainScreen() const {
  CKRClientDoc* doc = GetDocument();
  return doc != nullptr ? doc->m_pMainScreen : nullptr;
}

CKRCapture* CKRCalibView::Capture() const {
  mv::MainScreenPort* main = MainScreen();
  return main != nullptr ? main->GetCapture() : nullptr;
}

bool CKRCalibView::IsCameraAvailable() const {
  CKRCapture* capture = Capture();
  return capture != nullptr && capture->IsCameraAvailable();
}

bool CKRCalibView::Fail(const char* text) {
  const QString message = QString::fromLatin1(text);
  KRMessageBox(message, MB_OK);
  CKRLogManager::Write(KR_LOG_ERROR, m_strTitle + QStringLiteral("::OnCreate"), message);
  return false;
}

CKRButton* CKRCalibView::MakeButton(int id, int captionId, int pictureId, const char* failure) {
  auto* button = MakeControl<CKRButton>(id, captionId > 0 ? LoadKRString(captionId) : QString(), failure);
  if (button != nullptr) SetButtonPictures(button, pictureId);
  return button;
}

void CKRCalibView::SetButtonPictures(CKRButton* button, int pictureId, QSize fallback) {
  std::array<QImage, 3>& set = m_pictures[pictureId];
  QSize size = fallback;
  bool sized = false;
  for (int state = 0; state < 3; ++state) {
    if (set[state].isNull()) {
      set[state].load(CKRUtility::GetModuleDir() + QLatin1Char('/') + CKRUtility::GetButtonImageFile(pictureId, state));
    }
    if (!sized && !set[state].isNull()) {
      size = set[state].size();
      sized = true;
    }
  }
  if (m_mapBaseLayoutPoint.find(pictureId) == m_mapBaseLayoutPoint.end()) {
    m_mapBaseLayoutPoint[pictureId] = {size.width(), size.height()};
  }
  auto pic = [&set](int i) { return set[i].isNull() ? nullptr : &set[i]; };
  button->SetImages(pic(0), pic(0), pic(1), pic(2));
}

QSize CKRCalibView::PictureSize(int pictureId) const {
  const auto base = m_mapBaseLayoutPoint.find(pictureId);
  if (base == m_mapBaseLayoutPoint.end()) return {};
  const auto scaled = LayoutPoint(pictureId);
  if (scaled.first > 0 || scaled.second > 0) return QSize(scaled.first, scaled.second);
  return QSize(base->second.first, base->second.second);
}

QFont CKRCalibView::ScaledFont(int frameFont) const {
  CMainFrame* frame = KRMainFrame();
  const QFont base = frame != nullptr ? frame->m_font[static_cast<size_t>(frameFont)] : font();
  return KRScaleFont(base, m_dLayoutScale, S().FONT_SIZE_MIN);
}

void CKRCalibView::StyleText(CKRWnd* control, bool centred) const {
  if (control == nullptr) return;
  if (centred) {
    control->m_nAlign = KR_ALIGN_HCENTER | KR_ALIGN_VCENTER;
    control->m_bOutline = 0;
  }
  if (m_dLayoutScale > 0) {
    control->m_nThickness = m_nTextThickness;
    control->m_nOutlineWidth = m_nTextThickness;
  }
}

void CKRCalibView::DrawControl(QPainter& painter, CKRWnd* control) {
  if (control != nullptr && control->isVisible()) control->DrawWnd(painter, control->GetParentRect());
}

bool CKRCalibView::OnCreate() {
  if (m_spec.shotTextId > 0) {
    m_btnShot = MakeButton(IDC_CALIB_SHOT, m_spec.shotTextId, KR_BTN_SHOT, "do not create shot button.");
    if (m_btnShot == nullptr) return false;
  }
  m_btnBack = MakeButton(IDC_CALIB_BACK, 40057, KR_BTN_BACK, "do not create back button.");
  if (m_btnBack == nullptr) return false;
  m_stcTitle = MakeControl<CKRStatic>(IDC_CALIB_TITLE, m_strTitle, "do not create title window.");
  if (m_stcTitle == nullptr) return false;
  m_stcBand = MakeControl<CKRStatic>(IDC_CALIB_BAND, QString(), "do not create button window.");
  if (m_stcBand == nullptr) return false;
  // Backgrounds: under the buttons that lie on them, so that taps reach the buttons.
  m_stcTitle->lower();
  m_stcBand->lower();
  m_stcMessage = MakeControl<CKRStatic>(IDC_CALIB_MESSAGE, m_spec.firstTextId > 0 ? LoadKRString(m_spec.firstTextId) : QString(),
                                        "do not create messasge window.");
  if (m_stcMessage == nullptr) return false;
  m_wndImage = MakeControl<CKRImgWnd>(IDC_CALIB_IMAGE, QString(), "do not create image window.");
  if (m_wndImage == nullptr) return false;
  m_stcTitle->m_crBack = KRRgb(220, 220, 220);
  m_stcBand->m_crBack = KRRgb(220, 220, 220);
  m_stcMessage->m_bFill = 0;
  m_stcMessage->m_bFrame = 0;
  m_stcMessage->m_bShrinkToFit = 1;
  StyleText(m_stcTitle, true);
  StyleText(m_stcMessage, true);
  m_wndImage->m_bNoImage = m_spec.noImage ? 1 : 0;
  m_bCreated = true;
  return true;
}

QString CKRCalibView::MessageText() const { return m_stcMessage != nullptr ? m_stcMessage->GetWindowText() : QString(); }

void CKRCalibView::SetMessage(const QString& text) {
  if (m_stcMessage == nullptr) return;
  m_stcMessage->SetWindowText(text);
  m_stcMessage->show();
  m_stcMessage->Redraw();
}

void CKRCalibView::ShowCalibMessage(const KRCalibMessage& message) {
  if (message.id == 0 && message.leadId == 0) return;
  if (!message.failedPath.isEmpty()) {
    CKRLogManager::Write(KR_LOG_ERROR, m_strTitle, kKRCalibNotSaved.arg(message.failedPath));
  }
  SetMessage(KRFormatCalibMessage(message, [](int id) { return LoadKRString(id); }));
}

mv::calib::FrameMetrics CKRCalibView::Metrics() const {
  FrameMetrics m;
  m.margin = Length(KR_LEN_MARGIN);
  m.title = Length(KR_LEN_TITLE_HEIGHT);
  m.line = Length(KR_LEN_CONTROL_HEIGHT);
  m.back = PictureSize(KR_BTN_BACK);
  m.shot = m_btnShot != nullptr ? PictureSize(KR_BTN_SHOT) : QSize();
  return m;
}

QSize CKRCalibView::ShownFrameSize() {
  CKRCapture* capture = Capture();
  if (capture == nullptr || !capture->IsCameraAvailable()) return {};
  CKRCapture::CaptureLock lock = capture->TryLockCapture(kCalibLockBoundMs);
  if (!lock.owns_lock()) return m_imgShown.empty() ? QSize() : QSize(m_imgShown.cols, m_imgShown.rows);
  const cv::Mat* slot = SlotOf(*capture, m_spec.slot);
  return slot != nullptr && !slot->empty() ? QSize(slot->cols, slot->rows) : QSize();
}

bool CKRCalibView::CopyShownFrame(int boundMs) {
  CKRCapture* capture = Capture();
  if (capture == nullptr) return false;
  CKRCapture::CaptureLock lock =
      boundMs > 0 ? capture->TryLockCapture(boundMs) : CKRCapture::CaptureLock(capture->m_csCapture, std::try_to_lock);
  if (!lock.owns_lock()) return false;  // a grab is under way: paint the last copy
  const cv::Mat* slot = SlotOf(*capture, m_spec.slot);
  if (slot == nullptr || slot->empty()) return false;
  slot->copyTo(m_imgShown);  // reuses the buffer while the size stays
  return true;
}

void CKRCalibView::LayoutControls(int cx, int cy) {
  if (!m_bCreated) return;
  const bool camera = IsCameraAvailable();
  const FrameRects r = LayoutFrame(cx, cy, Metrics(), camera, camera ? ShownFrameSize() : QSize(),
                                   m_wndImage->GetParentRect());
  m_stcTitle->MoveWindow(r.title);
  m_stcBand->MoveWindow(r.band);
  m_btnBack->MoveWindow(r.back);
  if (m_btnShot != nullptr) m_btnShot->MoveWindow(r.shot);
  m_wndImage->MoveWindow(r.image);
  m_stcMessage->MoveWindow(r.message);
  const QFont normal = ScaledFont(KR_FONT_NORMAL);
  m_stcTitle->m_font = ScaledFont(KR_FONT_TITLE);
  for (CKRWnd* w : {static_cast<CKRWnd*>(m_stcMessage.data()), static_cast<CKRWnd*>(m_btnBack.data()),
                    static_cast<CKRWnd*>(m_btnShot.data()), static_cast<CKRWnd*>(m_wndImage.data())}) {
    if (w != nullptr) w->m_font = normal;
  }
  for (CKRWnd* w : {static_cast<CKRWnd*>(m_btnBack.data()), static_cast<CKRWnd*>(m_btnShot.data())}) {
    StyleText(w, false);
  }
}

void CKRCalibView::DrawContents(QPainter& painter, const mv::Rect&) {
  if (!m_bCreated) return;
  if (m_wndImage->isVisible()) m_wndImage->DrawImage(painter, m_wndImage->GetParentRect(), false);
  DrawControl(painter, m_stcTitle);
  DrawControl(painter, m_stcBand);
  DrawControl(painter, m_btnBack);
  DrawControl(painter, m_btnShot);
  DrawControl(painter, m_stcMessage);
}

void CKRCalibView::UpdateImage(int flag) {
  // A grab without a frame shows nothing new (and starts nothing).
  if (flag == CKRCaptureImageThread::kFrameMissed) return;
  if (flag == CKRCaptureImageThread::kFrameGrabbed) {
    ++m_nFramesShown;
    if (m_bFirstFramePending) {
      // The worker's next grab may already hold the lock: the first picture
      // of a start is waited for a little.
      CopyShownFrame(kCalibLockBoundMs);
      FinishCameraStart();
    } else {
      CopyLiveFrame();
    }
    if (m_wndImage != nullptr) m_wndImage->Redraw();
  } else if (flag == 0) {
    update();
  }
}

void CKRCalibView::InitialUpdate() {
  m_thCapture->m_nFrameRate = LiveFrameRate(S().UPDATE_RATE);
  m_thCapture->m_nPriority = THREAD_PRIORITY_BELOW_NORMAL;
}

void CKRCalibView::StartThread(unsigned flags) {
  if ((flags & KR_THREAD_CAPTURE) == 0 || !IsCameraAvailable()) return;
  CKRCaptureImageThread& w = *m_thCapture;
  if (WorkerUnderWay(w)) return;  // its fields change only while it waits
  ++m_nLiveRun;
  WatchCapture(*Capture());
  w.m_pOwnerSink = m_owner.get();
  w.m_pCapture = Capture();
  if (CMainFrame* frame = KRMainFrame()) w.m_pFrameRateOwner = &frame->m_dFrameRate;
  w.ResetTick();
  w.Start();
}

void CKRCalibView::StopThread(unsigned flags, bool wait) {
  if ((flags & KR_THREAD_CAPTURE) != 0) {
    AbortGrabs();
    StopWorker(*m_thCapture, wait, kCalibStopBoundMs, m_strTitle + QStringLiteral("::StopThread"));
  }
  if (wait) ReleaseGrabAbort();
}

void CKRCalibView::AbortGrabs() {
  // A Basler camera that does not answer keeps a grab retrying and
  // reconnecting for two passes of time-outs, under the capture lock: it
  // ends at its next try while the screen's workers stop.
  if (CKRCapture* capture = Capture()) capture->SetAbort(this, true);
}

void CKRCalibView::ReleaseGrabAbort() {
  CKRCapture* capture = Capture();
  if (capture == nullptr) return;
  if (WaitThreadsStopped(0)) {
    m_bReleaseWaiting = false;
    capture->SetAbort(this, false);
    return;
  }
  // A worker that did not stop in time is still in its aborted grab: the
  // abort is taken back once it has ended, whichever screen is shown then.
  if (m_bReleaseWaiting) return;
  m_bReleaseWaiting = true;
  QPointer<CKRCalibView> self(this);
  QTimer::singleShot(kBeginRetryMs, this, [self] {
    if (self == nullptr || !self->m_bReleaseWaiting) return;
    self->m_bReleaseWaiting = false;
    self->ReleaseGrabAbort();
  });
}

std::vector<CKRCalcThread*> CKRCalibView::Workers() { return {m_thCapture.get(), m_thShot.get()}; }

void CKRCalibView::WatchCapture(CKRCapture& capture) {
  if (m_pWatchedCapture == &capture && !m_watchedLife.expired()) return;
  // Leaving waits only a moment for the workers: whoever replaces or deletes
  // the capture object has the grabs of one still running end first.
  QPointer<CKRCalibView> self(this);
  m_nWatchId = capture.AddUser([self](int boundMs) {
    if (self == nullptr) return true;
    // An open of the camera under way uses the object too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    const auto openEnded = [&self] { return self == nullptr || !WorkerUnderWay(*self->m_thOpen); };
    if (self->WaitThreadsStopped(0)) return WaitUntil(openEnded, deadline);
    self->AbortGrabs();
    self->StopThread(KR_THREAD_ALL, false);
    const bool stopped = self->WaitThreadsStopped(boundMs);
    if (stopped) self->ReleaseGrabAbort();
    return stopped && WaitUntil(openEnded, deadline);
  });
  m_pWatchedCapture = &capture;
  m_watchedLife = capture.LifeToken();
}

bool CKRCalibView::WaitThreadsStopped(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (CKRCalcThread* worker : Workers()) {
    if (!WaitUntil([worker] { return !WorkerUnderWay(*worker); }, deadline)) return false;
  }
  return true;
}

bool CKRCalibView::TryBeginCamera(CKRCapture& capture, int boundMs) {
  // The screen's own workers of an earlier stop end first, and with them
  // the abort that stop set. Another screen's grab may still be ending,
  // aborted and under the capture lock (a tray capture dropped as the main
  // screen was left): the camera starts once its owner has taken its abort
  // back and the lock is free.
  if (!WaitThreadsStopped(0)) return false;
  ReleaseGrabAbort();
  if (capture.IsAborted()) return false;
  CKRCapture::CaptureLock lock =
      boundMs > 0 ? capture.TryLockCapture(boundMs) : CKRCapture::CaptureLock(capture.m_csCapture, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  BeginCamera(capture);
  m_bSwitchesChosen = true;
  lock.unlock();
  m_bFirstFramePending = true;
  StartThread(KR_THREAD_CAPTURE);
  return true;
}

void CKRCalibView::StartCamera(int boundMs) {
  if (m_bStartWaiting) return;  // a try is already scheduled
  CKRCapture* capture = Capture();
  if (capture != nullptr && !TryBeginCamera(*capture, boundMs)) BeginCameraLater();
}

void CKRCalibView::BeginCameraLater() {
  const int activation = m_nActivation;
  m_bStartWaiting = true;
  QPointer<CKRCalibView> self(this);
  QTimer::singleShot(kBeginRetryMs, this, [self, activation] {
    if (self == nullptr || self->m_nActivation != activation || !self->m_bActiveCamera) return;
    self->m_bStartWaiting = false;
    self->StartCamera(0);
  });
}

void CKRCalibView::FinishCameraStart() {
  // The first frame grabbed with what BeginCamera chose: the picture, the
  // window fitted to it, and the shot, which works on that frame.
  m_bFirstFramePending = false;
  if (m_btnShot != nullptr) m_btnShot->show();
  if (m_wndImage != nullptr) m_wndImage->m_ppImage = &m_imgShown;
  LayoutControls(width(), height());
  update();
}

void CKRCalibView::StopCamera() {
  m_bStartWaiting = false;
  m_bFirstFramePending = false;
  m_bShooting = false;  // a shot still running ends aborted; its outcome is dropped
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCalibLeaveStopBoundMs);
  // A worker in a grab of a camera that does not answer (a whole grab
  // time-out) is not waited for: aborted, it ends on its own, and the abort
  // is taken back then.
  AbortGrabs();
  StopThread(KR_THREAD_CAPTURE, false);
  // A shot still to come or under way changes nothing more once its gate is
  // closed; a change already being made is waited for, within the bound.
  if (m_shotGate != nullptr) m_shotGate->Close(kCalibLeaveStopBoundMs, m_strTitle + QStringLiteral("::StopCamera"));
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  WaitThreadsStopped(std::max(0, static_cast<int>(left.count())));
  ReleaseGrabAbort();
  if (m_wndImage != nullptr) m_wndImage->m_ppImage = nullptr;
}

bool CKRCalibView::RunShot(std::function<void(KRShotGate&)> job, std::function<void()> finish, ShotOptions options) {
  CKRCapture* capture = Capture();
  if (capture == nullptr || !capture->IsCameraAvailable() || m_bShooting) return false;
  // The shot before may still be leaving its worker (its outcome already
  // shown): a moment is waited for that; a shot of an earlier visit still
  // in its aborted grabs refuses this one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShotHandOverMs);
  if (!WaitUntil([this] { return !WorkerUnderWay(*m_thShot); }, deadline)) return false;
  m_bShooting = true;
  const QString guidance = MessageText();
  if (m_btnShot != nullptr) m_btnShot->hide();
  SetMessage(LoadKRString(kCalibPleaseWaitText));
  update();
  // The live worker's grab ends at its next try; the shot worker takes the
  // abort back once the worker has ended (a key of its own: leaving sets
  // the screen's abort, which the shot must not take back).
  const void* key = m_thShot.get();
  capture->SetAbort(key, true);
  StopWorker(*m_thCapture, false, 0, m_strTitle + QStringLiteral("::RunShot"));
  WatchCapture(*capture);
  m_shotGate = std::make_shared<KRShotGate>();
  ShotRun run;
  run.capture = capture;
  run.live = m_thCapture.get();
  run.abortKey = key;
  run.gate = m_shotGate;
  run.runsAfterLeave = options.runsAfterLeave;
  run.restoresSwitches = RestoresCorrections();
  run.distortion = S().APPLY_DISTORTION_CORRECTION != 0;
  run.birdsEye = S().APPLY_BIRDS_EYES_VIEW != 0;
  run.waitBoundMs = m_nShotWaitBoundMs;
  run.job = std::move(job);
  run.context = m_strTitle + QStringLiteral("::RunShot");
  const int id = DispatcherId();
  const int activation = m_nActivation;
  const int notTaken = options.notTakenTextId;
  CKRCalibView* view = this;
  m_thShot->m_job = [run = std::move(run), id, activation, view, guidance, notTaken, finish = std::move(finish)] {
    const ShotEnd end = run.Run();
    mv::UiDispatcher::RunOnUi(id, [view, activation, end, guidance, finish, notTaken] {
      view->EndShot(activation, end, guidance, finish, notTaken);
    });
  };
  if (!m_thShot->Start()) {
    capture->SetAbort(key, false);
    m_bShooting = false;
    SetMessage(guidance);
    if (m_btnShot != nullptr) m_btnShot->show();
    RestartLive(activation);
    return false;
  }
  return true;
}

void CKRCalibView::EndShot(int activation, ShotEnd end, const QString& guidance, const std::function<void()>& finish,
                           int notTakenTextId) {
  KRLogScope scope(3, m_strTitle + QStringLiteral("::EndShot"));
  // Left meanwhile: the shot's gate was closed and nothing follows.
  if (activation != m_nActivation || !m_bActiveCamera) return;
  m_bShooting = false;
  // The guidance and the shot button as before the shot, unless its outcome
  // says otherwise; a shot that took no picture says so and why.
  SetMessage(guidance);
  if (m_btnShot != nullptr) m_btnShot->show();
  switch (end) {
    case ShotEnd::Ran: finish(); break;
    case ShotEnd::NoCamera: SetMessage(LoadKRString(notTakenTextId)); break;
    case ShotEnd::Failed: SetMessage(LoadKRString(kCalibShotFailedText)); break;
    case ShotEnd::Dropped: break;
  }
  // The outcome may have left the screen (the input area's save).
  if (activation == m_nActivation && m_bActiveCamera) RestartLive(activation);
  update();
}

void CKRCalibView::RestartLive(int activation) {
  if (activation != m_nActivation || !m_bActiveCamera) return;
  if (!WorkerUnderWay(*m_thCapture)) {
    StartThread(KR_THREAD_CAPTURE);
    return;
  }
  QPointer<CKRCalibView> self(this);
  QTimer::singleShot(kBeginRetryMs, this, [self, activation] {
    if (self != nullptr) self->RestartLive(activation);
  });
}

void CKRCalibView::IdleSubWindow() {
  CMainFrame* frame = KRMainFrame();
  if (frame == nullptr || frame->m_pSubWindow == nullptr) return;
  CDlgSubWindow* sub = frame->m_pSubWindow;
  sub->m_bCopyLive = 0;
  sub->m_bShowTray = 0;
  sub->OnUpdateImage();
}

void CKRCalibView::OnSwitchView(bool activated) {
  CKRClientView::OnSwitchView(activated);
  if (activated) IdleSubWindow();
  CKRCapture* capture = Capture();
  ++m_nActivation;
  // An open of the camera for the visit before is not this visit's.
  m_bOpeningCamera = false;
  if (activated && m_bActiveCamera) {
    // Shown again while shown: the camera starts afresh, its worker first
    // stopped.
    StopCamera();
  }
  if (activated) {
    m_bActiveCamera = false;
    m_bShooting = false;
    const bool again = std::exchange(m_bOpenAgain, false);
    if (capture != nullptr && capture->IsCameraAvailable() && !again) {
      BeginWithCamera();
    } else if (capture != nullptr) {
      // A camera a grab lost on an earlier visit is tried again, aside.
      OpenCameraAside(again ? AfterOpen::Reconnect : AfterOpen::Enter, again);
    } else {
      ShowCameraNotThere();
    }
  } else if (m_bActiveCamera) {
    StopCamera();
    // Only switches this screen chose are put back: a screen whose camera
    // never started changed none.
    if (capture != nullptr && m_bSwitchesChosen && RestoresCorrections()) {
      // A worker that did not stop in time may still hold the lock.
      KRRestoreCorrectionSwitches(*capture, S(), kCalibLeaveLockBoundMs);
    }
    m_bSwitchesChosen = false;
    m_bActiveCamera = false;
    update();
  } else {
    // A press's open of the camera still under way ends with the visit.
    m_bShooting = false;
  }
  PumpPaintMessages(this);
}

void CKRCalibView::BeginWithCamera() {
  m_bActiveCamera = true;
  CameraAnswered(true);
  if (m_btnBack != nullptr) m_btnBack->show();
  // The shot comes with the camera start.
  if (m_btnShot != nullptr) m_btnShot->hide();
  if (m_spec.firstTextId > 0) SetMessage(LoadKRString(m_spec.firstTextId));
  StartCamera(kCalibLockBoundMs);
}

void CKRCalibView::ShowCameraNotThere() {
  CameraAnswered(false);
  if (m_wndImage != nullptr) m_wndImage->m_ppImage = nullptr;
  // Its press tries the camera again.
  if (m_btnShot != nullptr) m_btnShot->show();
}

void CKRCalibView::OpenCameraAside(AfterOpen then, bool again) {
  m_bOpeningCamera = true;
  if (m_btnShot != nullptr) m_btnShot->hide();
  StartOpen(then, again, m_nActivation);
}

void CKRCalibView::StartOpen(AfterOpen then, bool again, int activation) {
  if (activation != m_nActivation || !m_bOpeningCamera) return;
  CKRCapture* capture = Capture();
  if (capture == nullptr) {
    CameraOpened(activation, then, false);
    return;
  }
  if (WorkerUnderWay(*m_thOpen)) {
    // An open of an earlier visit still ends (its job is set only while the
    // worker waits).
    QPointer<CKRCalibView> self(this);
    QTimer::singleShot(kBeginRetryMs, this, [self, then, again, activation] {
      if (self != nullptr) self->StartOpen(then, again, activation);
    });
    return;
  }
  WatchCapture(*capture);
  const int id = DispatcherId();
  const int boundMs = m_nShotWaitBoundMs;
  const QString context = m_strTitle + QStringLiteral("::OpenCamera");
  CKRCalibView* view = this;
  m_thOpen->m_job = [capture, open = m_openCamera, again, boundMs, context, id, view, activation, then] {
    bool opened = false;
    try {
      // A grab still under way (another owner's, aborted) ends first.
      CKRCapture::CaptureLock lock = capture->TryLockCapture(boundMs);
      if (lock.owns_lock()) opened = (!again && capture->IsCameraAvailable()) || open(*capture);
    } catch (const std::exception& e) {
      CKRLogManager::Write(KR_LOG_ERROR, context, QString::fromUtf8(e.what()));
    }
    CKRLogManager::Write(opened ? KR_LOG_INFO : KR_LOG_ERROR, context,
                         opened ? QStringLiteral("camera opened again.") : QStringLiteral("camera still not there."));
    mv::UiDispatcher::RunOnUi(id, [view, activation, then, opened] { view->CameraOpened(activation, then, opened); });
  };
  if (!m_thOpen->Start()) CameraOpened(activation, then, false);
}

void CKRCalibView::CameraOpened(int activation, AfterOpen then, bool opened) {
  KRLogScope scope(3, m_strTitle + QStringLiteral("::CameraOpened"));
  // Left or shown again meanwhile: that visit's answer changes nothing here.
  if (activation != m_nActivation || !m_bOpeningCamera) return;
  m_bOpeningCamera = false;
  if (then == AfterOpen::Shot) {
    m_bShooting = false;
    if (!opened) {
      if (!m_bActiveCamera) ShowCameraNotThere();
      if (m_btnShot != nullptr) m_btnShot->show();
      SetMessage(LoadKRString(kCalibShotNotTakenText));
      update();
      return;
    }
    if (m_bActiveCamera) {
      // Lost during this visit: the switches this screen chose are still set.
      SetMessage(m_strBeforeOpen);
      OnBnClickBtnShot();
      update();
      return;
    }
    // Entered without the camera: it starts as on entering.
  }
  if (opened) {
    BeginWithCamera();
  } else {
    ShowCameraNotThere();
    // The live worker gave it up: the screen says it is not connected.
    if (then == AfterOpen::Reconnect) SetMessage(LoadKRString(40342));
  }
  update();
}

void CKRCalibView::InitCamera() {
  KRLogScope scope(3, m_strTitle + QStringLiteral("::InitCamera"));
  // A late message of a worker of an earlier visit: nothing to do.
  if (!m_bActiveCamera) return;
  // Left as the main screen is left: the workers stop (bounded).
  OnSwitchView(false);
  if (!WaitThreadsStopped(0)) {
    CKRLogManager::Write(KR_LOG_ERROR, m_strTitle + QStringLiteral("::InitCamera"),
                         QStringLiteral("live workers did not stop: camera kept."));
    return;
  }
  // Shown again with the camera opened again aside; until it answers the
  // screen says it is not connected and grabs nothing.
  m_bOpenAgain = true;
  OnSwitchView(true);
  if (!m_bActiveCamera) {
    if (m_wndImage != nullptr) m_wndImage->m_ppImage = nullptr;
    SetMessage(LoadKRString(40342));
    update();
  }
}

void CKRCalibView::OnCommand(int id, int) {
  if (id == IDC_CALIB_BACK) OnBnClickBtnBack();
  else if (id == IDC_CALIB_SHOT) OnShotPressed();
}

void CKRCalibView::OnShotPressed() {
  CKRCapture* capture = Capture();
  if (m_bShooting || m_bOpeningCamera || capture == nullptr || capture->IsCameraAvailable()) {
    OnBnClickBtnShot();
    return;
  }
  // A camera a grab lost: opened again aside first; the press is a shot
  // from now until its outcome is shown.
  m_bShooting = true;
  m_strBeforeOpen = MessageText();
  SetMessage(LoadKRString(kCalibPleaseWaitText));
  OpenCameraAside(AfterOpen::Shot, false);
  update();
}

void CKRCalibView::OnBnClickBtnBack() {
  KRLogScope scope(3, m_strTitle + QStringLiteral("::OnBnClickBtnBack"));
  mv::nav().Switch(KR_VIEW_CAMERA_SETTING);
}

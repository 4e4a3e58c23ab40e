#include "checkout/main_view.h"

#include "checkout/customer_window.h"
#include "checkout/learning_exit.h"
#include "checkout/main_restore.h"
#include "checkout/screen_rules.h"
#include "checkout/screen_style.h"
#include "checkout/ui_pause_probe.h"
#include "engine/learning.h"

#include "camera/camera_calib.h"
#include "camera/capture.h"
#include "camera/capture_setup.h"
#include "camera/chess_color.h"
#include "camera/camera_dialog_logic.h"
#include "camera/ui/camera_dialog_openers.h"
#include "camera/ui/dlg_color.h"
#include "camera/ui/dlg_gain_setup.h"
#include "camera/ui/dlg_gain_setup_sub.h"
#include "foundation/kr_constants.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "housekeeping/doc_operations.h"
#include "model/kr_database.h"
#include "model/point_arr.h"
#include "model/tray_picture_file.h"
#include "platform/clock.h"
#include "platform/durable_file.h"
#include "platform/process_clock.h"
#include "poslink/export_recog_item.h"
#include "learningtools/worker_owner_sink.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/ui/checkout_dialogs.h"
#include "shell/ui/dlg_sub_window.h"
#include "shell/ui/exit_guard.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/screen_registry.h"
#include "shell/ui_dispatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QApplication>
#include <QProgressBar>
#include <QSqlQuery>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

QString Ctx(const char* name) { return QStringLiteral("CKRMainView::") + QString::fromLatin1(name); }

// How long the UI thread waits for the capture lock (ms): the layout and the
// colour window's measurement, which both have a fallback.
constexpr int kUiLockBoundMs = 100;
// A command the technician gave waits out a whole normal grab, which the
// paint's bound may not; only a grab that hangs makes it give up.
constexpr int kCommandLockBoundMs = 500;
// The text and time of the message that asks the clerk to wait (ms).
constexpr int kPleaseWaitText = 40030;
constexpr int kPleaseWaitMs = 2000;
// How long leaving the screen or a camera command waits for the camera's
// workers on the UI thread (ms): a grab of a camera that does not answer
// ends only after its time-out, aborted, on its own.
constexpr int kUiStopBoundMs = 400;
// The poll of a camera command that waits for those workers (ms).
constexpr int kCameraCommandPollMs = 50;
// Told when a camera command gave up waiting for the grabs still using the
// camera: the camera was not opened again.
constexpr int kReconnectNotDoneText = 41401;
constexpr unsigned kLiveBits = KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION;
constexpr unsigned kCameraBits = KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION | KR_THREAD_AUTO_CAMERA_PROPERTY;

// Writes picture under path as a new file (written beside it, then renamed
// over it), never into the file already there: a sale's record may keep
// that one by a hard link. Throws what cv::imwrite throws.
bool SavePictureAsNewFile(const cv::Mat& picture, const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // The encoder is chosen by the name's extension.
  const QString temp = path + QStringLiteral(".tmp.") + QFileInfo(path).suffix();
  const QByteArray tempName = QFile::encodeName(temp);
  bool ok = false;
  try {
    ok = cv::imwrite(tempName.toStdString(), picture);
  } catch (...) {
    QFile::remove(temp);
    throw;
  }
  ok = ok && mv::fileOps().rename(tempName.constData(), QFile::encodeName(path).constData()) == 0;
  if (!ok) QFile::remove(temp);
  return ok;
}

// Button table: member, id, caption, picture key, default size, sound.
struct ButtonRow {
  QPointer<CKRButton> CKRMainView::*member;
  int id;
  int caption;
  int key;
  int w, h;
  bool sound;
  const char* failure;
};

const ButtonRow kButtons[] = {
    {&CKRMainView::m_btnRecognizeCamera, IDC_BTN_RECOGNIZE_CAMERA, 40149, 0, 160, 120, true,
     "do not create recognize camera button."},
    {&CKRMainView::m_btnRecognizeFile, IDC_BTN_RECOGNIZE_FILE, 40150, 1, 160, 120, true,
     "do not create recognize file button."},
    {&CKRMainView::m_btnLearningCamera, IDC_BTN_LEARNING_CAMERA, 40066, 2, 160, 120, true,
     "do not create learning camera button."},
    {&CKRMainView::m_btnLearningFile, IDC_BTN_LEARNING_FILE, 40151, 3, 160, 120, true,
     "do not create learning file button."},
    {&CKRMainView::m_btnCapture, IDC_BTN_CAPTURE, 40066, 4, 160, 120, true, "do not create capture button."},
    {&CKRMainView::m_btnMaintenance, IDC_BTN_MAINTENANCE, 40152, 5, 240, 60, false,
     "do not create maintenance button."},
    {&CKRMainView::m_btnAccount1, IDC_BTN_ACCOUNT1, 40157, 14, 160, 120, false, "do not create account1 button."},
    {&CKRMainView::m_btnAccount2, IDC_BTN_ACCOUNT2, 40157, 15, 160, 120, false, "do not create account2 button."},
    {&CKRMainView::m_btnReconnectCamera, IDC_BTN_RECONNECT_CAMERA, 40384, 21, 240, 60, false,
     "do not create reconnect camera button."},
};

// The pictures of the mix-in's three buttons: key and default size.
struct ModeButtonRow {
  int key, w, h;
};
const ModeButtonRow kModeButtons[] = {{6, 160, 60}, {36, 160, 60}, {25, 160, 60}};

void Show(QWidget* w, bool show) {
  if (w != nullptr) w->setVisible(show);
}

void Place(QWidget* w, int x, int y, int cx, int cy) {
  if (w != nullptr) w->setGeometry(x, y, std::max(cx, 0), std::max(cy, 0));
}

mv::Rect RectOf(const QWidget* w) { return w != nullptr ? mv::Rect::FromQRect(w->geometry()) : mv::Rect{}; }

void DrawFace(QPainter& painter, CKRWnd* w) {
  if (w != nullptr && w->isVisible()) w->DrawWnd(painter, RectOf(w));
}

}  // namespace

// ----- The port other screens and the frame use -----

class CKRMainView::PortImpl : public mv::MainScreenPort {
 public:
  explicit PortImpl(CKRMainView& view) : m_view(view) {}
  int DispatcherId() const override { return m_view.CKRClientView::DispatcherId(); }
  CKRCapture* GetCapture() override { return m_view.m_pCapture.get(); }
  bool HasCapture() const override { return m_view.m_pCapture != nullptr; }
  bool IsBaslerCameraClosed() override { return m_view.IsBaslerCameraClosed(); }
  bool InitCamera() override { return m_view.m_pCapture != nullptr && m_view.m_pCapture->InitCamera(); }
  int GetLargeLoopSleepTime() override { return m_view.GetLargeLoopSleepTime(); }
  bool IsCameraAvailable() override { return m_view.IsCameraAvailable(); }
  void StartThread(int bits) override { m_view.StartThread(static_cast<unsigned>(bits)); }
  void StopThread(int bits, bool wait) override { m_view.StopThread(static_cast<unsigned>(bits), wait); }
  void SetCaptureMode(const mv::CaptureModeRequest& request) override { m_view.SetCaptureMode(request); }
  void RecognizeCamera() override { m_view.OnBnClickBtnRecognizeCamera(); }
  bool IsSaleBeingFinished() const override { return m_view.m_workers->IsHandOverRunning(); }
  bool IsTrayCaptureEnding() const override { return m_view.m_bCaptureGrabbing.load() && !m_view.m_bCapturing; }
  void DropTrayCapture() override { m_view.DropTrayCapture(); }
  void ShowNotice(const QString& text) override {
    m_view.ShowMessageFor(text, 0, m_view.S().ERROR_MESSAGE_TIME);
  }

 private:
  CKRMainView& m_view;
};

// ----- What the camera workers see of the screen (any thread) -----

class CKRMainView::CameraOwner : public KRCameraWorkerOwner {
 public:
  explicit CameraOwner(CKRMainView& view) : m_view(view), m_id(view.CKRClientView::DispatcherId()) {}
  void PostToOwner(int message, int wParam, int lParam) override { mv::UiDispatcher::Post(m_id, message, wParam, lParam); }
  void PostToSecond(int message, int wParam, int lParam) override {
    CMainFrame* frame = KRMainFrame();
    if (frame != nullptr && frame->m_pSubWindow != nullptr) {
      mv::UiDispatcher::Post(frame->m_pSubWindow->DispatcherId(), message, wParam, lParam);
    }
  }
  void ShowMessage(const QString& text, int timeMs) override {
    CKRMainView* view = &m_view;
    mv::UiDispatcher::RunOnUi(m_id, [view, text, timeMs] { view->UpdateMessage(text, timeMs); });
  }
  void SetControlsVisible(bool) override {}
  void AskOkCancel(const std::shared_ptr<KRQuestion>& question) override {
    mv::UiDispatcher::RunOnUi(m_id, [question] {
      if (question->IsWithdrawn()) return;
      const int answer = CKRClientView::KRMessageBox(question->Text(), MB_OKCANCEL | MB_ICONWARNING);
      question->Answer(answer == IDOK);
    });
  }

 private:
  CKRMainView& m_view;
  int m_id;
};

// ----- Construction -----

CKRMainView::CKRMainView(CKRClientDoc* doc, QWidget* parent) : CKRClientView(doc, parent) {
  KRLogScope scope(4, Ctx("CKRMainView"));
  m_strTitle = LoadKRString(40148);
  // The gathered trays' total tells of their breads whose item is gone.
  m_bShowUnsoldCount = true;
  m_port = std::make_unique<PortImpl>(*this);
  m_cameraOwner = std::make_unique<CameraOwner>(*this);
  m_exportSink = std::make_unique<DispatcherExportOwnerSink>(CKRClientView::DispatcherId(), this);
  const int id = CKRClientView::DispatcherId();
  QPointer<CKRMainView> self(this);
  m_learningProgress = std::make_unique<KRDispatchedProgressBar>(id, [self](const KRProgressBarState& st) {
    if (self == nullptr || self->m_progress == nullptr) return;
    self->m_progress->setRange(st.lower, st.upper);
    self->m_progress->setValue(st.position);
  });
  m_messageTimer.setSingleShot(true);
  QObject::connect(&m_messageTimer, &QTimer::timeout, this, [this] { HideMessage(); });

  KRMainWorkersEnv env;
  env.doc = doc;
  env.settings = doc != nullptr ? &doc->Settings() : nullptr;
  env.app = doc != nullptr ? doc->m_pApp : nullptr;
  env.liveList = &m_resultRealtime;
  env.liveSession = &m_nLiveSession;
  env.exportSink = m_exportSink.get();
  env.cameraOwner = m_cameraOwner.get();
  env.learningProgress = m_learningProgress.get();
  env.ownerId = id;
  env.capture = [this] { return m_pCapture.get(); };
  env.trayCaptureUnderWay = [this] { return m_bCaptureGrabbing.load(); };
  env.showLearningProgress = [this](bool show) { Show(m_progress, show); };
  if (CMainFrame* frame = KRMainFrame()) env.frameRate = &frame->m_dFrameRate;
  env.hasSubWindow = KRHasCustomerWindow;
  m_workers = std::make_unique<KRMainWorkers>(std::move(env));
  m_bCreated = CreateControls();
}

CKRMainView::~CKRMainView() {
  KRLogScope scope(3, Ctx("~CKRMainView"));
  m_dlgGainSetup.reset();
  m_pDlgGainSetupSub.reset();
  m_pDlgColor.reset();
  m_messageTimer.stop();
  // A capture still running ends its grabs (aborted: at their next try)
  // before the capture object goes; what it posts is dropped with this
  // screen's dispatcher id.
  if (m_bCaptureGrabbing.load() && m_pCapture != nullptr) m_pCapture->SetAbort(this, true);
  if (m_captureThread.joinable()) m_captureThread.join();
  ReleaseTrayAbort();
  if (m_workers != nullptr && !m_workers->EndThreads()) {
    // A worker still uses the capture object and the document: leave both
    // and end the program without destroying them.
    KRNoteThreadLeftRunning();
    (void)m_workers.release();
    (void)m_pCapture.release();
    (void)m_exportSink.release();
    (void)m_cameraOwner.release();
    (void)m_learningProgress.release();
  }
}

CKRSettings& CKRMainView::S() const { return GetDocument()->Settings(); }
CKRClientData* CKRMainView::Data() const { return GetDocument(); }

bool CKRMainView::CreateControls() {
  for (const ButtonRow& row : kButtons) {
    auto* button = new CKRButton();
    if (!button->Create(LoadKRString(row.caption), this, mv::Rect{}, row.id)) {
      delete button;
      const QString text = QString::fromLatin1(row.failure);
      KRMessageBox(text, 0);
      CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnCreate"), text);
      return false;
    }
    this->*row.member = button;
    if (row.sound) button->m_strSoundFile = KR_SOUND_CAPTURE;
  }
  m_progress = new QProgressBar(this);
  m_progress->setTextVisible(false);
  m_progress->hide();
  if (!CreateControlCaptureMode(this)) return false;
  auto makeLabel = [this](QPointer<CKRStatic>& slot, int id, const QString& text, const char* failure) {
    auto* label = new CKRStatic();
    if (!label->Create(text, this, mv::Rect{}, id)) {
      delete label;
      KRMessageBox(QString::fromLatin1(failure), 0);
      CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnCreate"), QString::fromLatin1(failure));
      return false;
    }
    slot = label;
    return true;
  };
  auto* image = new CKRImgWnd();
  if (!image->Create(QString(), this, mv::Rect{}, 1013)) {
    delete image;
    KRMessageBox(QStringLiteral("do not create image window."), 0);
    return false;
  }
  m_wndImage = image;
  m_wndImage->lower();
  if (!makeLabel(m_stcGuide, 1015, LoadKRString(40153), "do not create guide label.")) return false;
  if (!makeLabel(m_stcCameraState, 1294, LoadKRString(40395), "do not create guide label.")) return false;
  if (!makeLabel(m_stcMessage, 1023, LoadKRString(40052), "do not create message label.")) return false;
  const int icons[4] = {IDB_MSG_INFORMATION, IDB_MSG_QUESTION, IDB_MSG_WARNING, IDB_MSG_ERROR};
  for (int i = 0; i < 4; ++i) m_imgIcon[i] = KRBuiltInPicture(icons[i]);
  for (CKRStatic* label : {m_stcGuide.data(), m_stcCameraState.data(), m_stcMessage.data()}) {
    for (int i = 0; i < 4; ++i) label->m_pIcon[i] = &m_imgIcon[i];
    label->m_crIconTransparent = KR_KEY_BLUE;
    label->m_bIcon = 0;
    label->m_nIcon = 1;
    label->m_bShrinkToFit = 1;
  }
  m_stcGuide->m_bFrame = 0;
  m_stcCameraState->m_bFrame = 0;
  m_stcMessage->hide();
  LoadPictures();
  return true;
}

void CKRMainView::LoadPictures() {
  const QString dir = CKRUtility::GetModuleDir();
  auto load = [&](int key, int w, int h, CKRButton* button) {
    std::vector<QImage> pictures(3);
    QSize size(w, h);
    bool sized = false;
    for (int s = 0; s < 3; ++s) {
      pictures[s].load(dir + CKRUtility::GetButtonImageFile(key, s));
      if (!sized && !pictures[s].isNull()) {
        size = pictures[s].size();
        sized = true;
      }
    }
    m_mapBaseLayoutPoint[key] = {size.width(), size.height()};
    m_arrButtonImage.push_back(std::move(pictures));
    const std::vector<QImage>& kept = m_arrButtonImage.back();
    if (button != nullptr) {
      auto pic = [&](int s) { return kept[s].isNull() ? nullptr : &kept[s]; };
      button->SetImages(pic(0), pic(0), pic(1), pic(2));
    }
  };
  m_arrButtonImage.reserve(12);
  for (const ButtonRow& row : kButtons) load(row.key, row.w, row.h, (this->*row.member).data());
  CKRButton* modeButtons[3] = {m_btnExitLearning.data(), m_btnBack.data(), m_btnCancel.data()};
  for (int i = 0; i < 3; ++i) load(kModeButtons[i].key, kModeButtons[i].w, kModeButtons[i].h, modeButtons[i]);
}

std::vector<CKRButton*> CKRMainView::MainButtons() const {
  return {m_btnRecognizeCamera, m_btnRecognizeFile, m_btnLearningCamera, m_btnLearningFile, m_btnCapture,
          m_btnMaintenance, m_btnAccount1, m_btnAccount2, m_btnReconnectCamera};
}

mv::MainScreenPort& CKRMainView::Port() { return *m_port; }

// ----- Workers -----

void CKRMainView::StartThread(unsigned flags) {
  if (m_bRestored) return;  // the program closes on the restored files
  m_workers->StartThread(flags);
}

void CKRMainView::StopThread(unsigned flags, bool wait) { m_workers->StopThread(flags, wait); }

bool CKRMainView::WaitThreadsStopped(int timeoutMs) { return m_workers->WaitThreadsStopped(timeoutMs); }

bool CKRMainView::StopForCommand(unsigned bits, const char* command) {
  const unsigned late = m_workers->StopThread(bits, true);
  if (late == 0) return true;
  CKRLogManager::Write(KR_LOG_ERROR, Ctx(command), QStringLiteral("workers did not stop in time: command ended."));
  StartThread(bits);
  return false;
}

void CKRMainView::RestartLive() { StartThread(kLiveBits); }

// ----- Camera -----

bool CKRMainView::IsCameraAvailable() { return m_pCapture != nullptr && m_pCapture->IsCameraAvailable(); }
bool CKRMainView::IsCameraOpen() { return IsCameraAvailable(); }

bool CKRMainView::IsBaslerCameraClosed() {
  return m_pCapture != nullptr && S().CAMERA_TYPE == 1 && !m_pCapture->IsCameraAvailable();
}

int CKRMainView::GetLargeLoopSleepTime() {
  if (m_pCapture == nullptr) return -1;
  CCapParamBasler* basler = m_pCapture->BaslerParam();
  return basler != nullptr ? basler->m_nLargeLoopSleepTime : -1;
}

bool CKRMainView::InitCamera(bool recreate) {
  const QString context = Ctx("InitCamera");
  KRLogScope scope(3, context);
  auto step = [&](const char* text) { CKRLogManager::Write(3, context, QString::fromLatin1(text)); };
  CKRSettings& s = S();
  CKRClientData* data = Data();
  const KRCameraStartPlan plan = KRPlanCameraStart(s.SHOW_RECOGNIZE_CAMERA_BUTTON, s.CAMERA_TYPE,
                                                   m_pCapture != nullptr, recreate);
  // A tray capture still grabbing holds the capture lock (and the object):
  // its grabs are aborted and waited for, within a bound.
  if (!plan.skip && !EndTrayCapture()) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("a tray capture did not end: camera kept."));
    return IsCameraAvailable();
  }
  // The other screens' sensor panels may be running a device sequence on
  // the capture object (on threads of their own): it ends first, or the
  // object stays.
  if (!plan.skip && m_pCapture != nullptr && !m_pCapture->StopUsers(CKRCapture::kStopUsersBoundMs)) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("a panel's device sequence did not end: camera kept."));
    return IsCameraAvailable();
  }
  data->m_bCameraReady.store(0);
  if (!plan.skip) {
    if (plan.deleteOld) {
      step("delete capture device.");
      m_dlgGainSetup.reset();  // the panels act on the capture object
      m_pDlgGainSetupSub.reset();
      m_pCapture.reset();
    }
    if (plan.fail) return false;
    if (plan.create) {
      step("create capture device.");
      if (s.CAMERA_TYPE == 0) {
        m_pCapture = std::make_unique<CKRCapture>(0, s.CAMERA_INDEX, s.m_mcm4302Param.m_nDeviceNo);
        step("update device no.");
        if (m_pCapture->m_nBoardNo != s.m_mcm4302Param.m_nDeviceNo) {
          s.m_mcm4302Param.m_nDeviceNo = m_pCapture->m_nBoardNo;
        }
      } else {
        m_pCapture = std::make_unique<CKRCapture>(1, 0, 0);
      }
    }
    CKRCapture& cap = *m_pCapture;
    step("apply distortion correction.");
    cap.m_bDistortion.store(s.APPLY_DISTORTION_CORRECTION != 0);
    step("apply birds eyes view.");
    cap.m_bBirdsEye.store(s.APPLY_BIRDS_EYES_VIEW != 0);
    step("set rotate type.");
    const KRRotation rotation = KRRotationOfType(s.IMAGE_ROTATE_TYPE);
    cap.m_nFlipMode.store(rotation.flipMode);
    cap.m_bTranspose.store(rotation.transpose);
    step("set capture parameter.");
    {
      std::lock_guard<std::recursive_mutex> lock(cap.m_csParam);
      if (CCapParam* set = KRSettingsCapParam(cap, s)) cap.m_pCapParam->Copy(*set);
    }
    step("init camera.");
    const bool opened = cap.InitCamera();
    if (opened) {
      data->m_bCameraReady.store(1);
      step("correct input image rect.");
      std::lock_guard<std::recursive_mutex> lock(cap.m_csParam);
      CCapParam& p = *cap.m_pCapParam;
      p.m_rcInputImage = KRClampInputRect(p.m_rcInputImage, p.m_nWidth, p.m_nHeight, rotation.transpose);
    } else if (!KRKeepCaptureAfterFailedOpen(s.CAMERA_TYPE)) {
      m_pCapture.reset();
    }
    if (s.CAMERA_TYPE == 1) data->m_bCameraReady.store(KRCameraReadyAfterOpen(s.CAMERA_TYPE, opened));
  }
  step("set image to window.");
  if (m_wndImage != nullptr) m_wndImage->m_ppImage = IsCameraAvailable() ? &m_imgLive : nullptr;
  if (m_pCapture != nullptr) {
    step("set calibration setting.");
    CKRCapture& cap = *m_pCapture;
    CKRCameraCalib& calib = cap.m_calib;
    calib.m_nImageCount = s.CHESSBOARD_IMAGE_COUNT;
    calib.m_nRowCount = s.CHESSBOARD_ROW_COUNT;
    calib.m_nColumnCount = s.CHESSBOARD_COLUMN_COUNT;
    calib.m_nImgHeight = s.CHESSBOARD_IMG_HEIGHT;
    calib.m_nImgWidth = s.CHESSBOARD_IMG_WIDTH;
    calib.m_nImgOffsetY = s.CHESSBOARD_IMG_OFFSET_Y;
    calib.m_nImgOffsetX = s.CHESSBOARD_IMG_OFFSET_X;
    calib.m_nDeviceType = s.IMAGING_DEVICE_TYPE;
    calib.m_dDeviceCenterFromCamera = s.DEVICE_CENTER_FROM_CAMERA_MM;
    calib.m_dDeviceCenterOffsetY = s.DEVICE_CENTER_OFFSET_Y_MM;
    calib.m_dChessWidth = s.CHESS_WIDTH_MM;
    calib.m_dChessHeight = s.CHESS_HEIGHT_MM;
    calib.m_dChessMarginTop = s.CHESS_MARGIN_TOP_MM;
    calib.m_dChessMarginLeft = s.CHESS_MARGIN_LEFT_MM;
    const QString calibFile = CKRUtility::GetCalibrationFile();
    if (QFileInfo::exists(calibFile)) {
      const QSize size = KRCalibrationFrameSize(s.IMAGE_ROTATE_TYPE, cap.m_pCapParam->m_nWidth, cap.m_pCapParam->m_nHeight);
      calib.Load(calibFile, size.width(), size.height());
    }
    if (s.CAMERA_TYPE == 1 && s.IS_NORMALIZE_IMAGE_COLOR != 0) {
      const CCapParamBasler* b = cap.BaslerParam();
      if (b != nullptr) {
        cap.SetNormalizeColorParam(b->m_dNormalizeImageColorParamAR, b->m_dNormalizeImageColorParamAG,
                                   b->m_dNormalizeImageColorParamAB, b->m_dNormalizeImageColorParamBR,
                                   b->m_dNormalizeImageColorParamBG, b->m_dNormalizeImageColorParamBB);
      }
    }
    if ((s.CAMERA_TYPE == 0 && IsCameraAvailable()) || s.CAMERA_TYPE == 1) {
      step("start capture thread.");
      m_workers->m_thCapture.m_nFrameRate.store(std::max(1, s.UPDATE_RATE));
    }
  }
  const bool available = IsCameraAvailable();
  if (available) CKRLogManager::Write(3, context, QStringLiteral("camera available."));
  return available;
}


void CKRMainView::InitCamera() {
  KRLogScope scope(3, Ctx("InitCamera"));
  // The live worker must not grab while the capture object is re-opened.
  if (m_workers->StopThread(kCameraBits, true) != 0) {
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("InitCamera"), QStringLiteral("live workers did not stop: camera kept."));
    return;
  }
  Data()->m_bCameraReady.store(0);
  InitCamera(false);
  OnSwitchView(true);
}

void CKRMainView::SetCaptureMode(const mv::CaptureModeRequest& request) {
  m_nCaptureMode = request.captureMode;
  if (request.masterMode >= 0) SetMasterMode(request.masterMode);
  m_nExitScreen = request.exitScreen;
  m_nBackScreen = request.backScreen;
  SetCaptureItem(request.item);
}

// ----- Tray capture -----

CKRMainView::TrayShots CKRMainView::TakeTrayShots(bool searchBoard) {
  const QString context = Ctx("SetImageCapture");
  KRLogScope scope(4, context);
  TrayShots out;
  if (m_pCapture == nullptr) return out;
  if (CKRUtility::IsCaptureTest()) CKRUtility::TraceLap(QStringLiteral("画像撮影 開始"));
  CKRSettings& s = S();
  CKRCapture& cap = *m_pCapture;
  cv::Mat regular, shown, dualFirst;
  bool regularOk = false;
  {
    CKRCapture::CaptureLock lock = cap.LockCapture();
    CKRCapture::TrayShots tray(cap);
    if (!RestoreTrayExposure(cap)) return out;
    // The regular shot first: the live picture runs at EXPOSURE_TIME, so it
    // needs no exposure change (a change still settling is waited out by the
    // grab). Shallow copies: the capture fills its next grab into new
    // buffers while these are held, so they stay the pictures of this tray.
    regularOk = cap.CapCamera(KR_SHOT_DUAL_SECOND);
    if (regularOk) regular = cap.m_pImgInput;
    if (!cap.m_pImgNormalize.empty()) shown = cap.m_pImgNormalize;
    // The board search reads the regular picture only; a list refuses a
    // capture without both pictures, so there is nothing to search then.
    bool searched = !searchBoard;
    auto searchOnce = [&] {
      if (searched || !regularOk || regular.empty() || shown.empty()) return;
      searched = true;
      out.chessboard = SearchChessboard(regular);
    };
    const std::vector<int> shots = KRCaptureShots(s.CAMERA_TYPE, s.IS_DUAL_SHOT);
    const CCapParamBasler* basler = cap.BaslerParam();
    if (regularOk && basler != nullptr && shots.front() == KR_SHOT_DUAL_FIRST) {
      // The dual shot's grab waits until its exposure settled. The restore
      // is only written: it settles while the tray is recognised, and the
      // next grab (live or tray) waits for whatever is left of it.
      if (!cap.SetExposureTime(basler->m_dDualShotExposureTime)) {
        // A failed exposure set skips the dual shot rather than taking a
        // second regular one.
        CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("dual shot exposure not set: first shot skipped."));
      } else {
        // The board search runs while the dual exposure settles.
        searchOnce();
        if (cap.CapCamera(KR_SHOT_DUAL_FIRST)) dualFirst = cap.m_pImgInput;
        // The regular pictures stay the capture's own: a later chessboard
        // search (a retry's) and the tools read them after the shots.
        cap.m_pImgInput = regular;
        cap.m_pImgNormalize = shown;
        if (!cap.RestoreExposureTime(basler->m_dExposureTime)) {
          CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("EXPOSURE_TIME not restored: capture failed."));
          return out;
        }
      }
    }
    searchOnce();
  }
  if (!regularOk) return out;
  {
    std::lock_guard<std::recursive_mutex> lock(cap.m_csParam);
    const QRect extract = cap.m_pCapParam->GetExtractRect(cap.m_bTranspose.load());
    out.input = cv::Rect(extract.x(), extract.y(), extract.width(), extract.height());
  }
  if (s.SAVE_AT_RECOG_CAMERA != 0) {
    const KRCaptureFiles files = KRCaptureFileNames(s.TERMINAL_CODE, CKRUtility::GetTodayString(),
                                                    CKRUtility::GetNowString(), s.LAST_RECOG_NO, s.GetRecogImageExt());
    auto save = [&](const cv::Mat& picture, const QString& path) {
      if (picture.empty() || path.isEmpty()) return;
      bool ok = false;
      try {
        ok = SavePictureAsNewFile(picture, path);
      } catch (const cv::Exception&) {
      }
      if (!ok) CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("picture not saved: %1").arg(path));
    };
    save(shown, files.shown);
    save(regular, files.preConvert);
    save(dualFirst, files.dualFirst);
  }
  out.ok = true;
  out.regular = std::move(regular);
  out.shown = std::move(shown);
  out.dualFirst = std::move(dualFirst);
  return out;
}

bool CKRMainView::RestoreTrayExposure(CKRCapture& cap) {
  // The camera may still be at the dual shot's exposure: a regular shot
  // taken at it would be a wrong picture, so the tray fails instead.
  if (cap.WriteOwedExposure()) return true;
  CKRLogManager::Write(KR_LOG_ERROR, Ctx("SetImageCapture"),
                       QStringLiteral("EXPOSURE_TIME still not restored: capture failed."));
  return false;
}

bool CKRMainView::HandTrayShots(CKRResultList* list, TrayShots& shots) {
  if (!shots.ok || list == nullptr) return false;
  bool handed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(list->m_csImage);
    list->m_rcInput = shots.input;
    // The pictures are this capture's own: the list takes them over (the
    // shown picture is only read afterwards, for the customer's window).
    handed = list->SetImageCapture(std::move(shots.regular), cv::Mat(shots.shown), std::move(shots.dualFirst));
    if (handed) list->m_pTrayPictureFile = shots.pictureFile;
  }
  if (!handed) {
    KRMessageBox(LoadKRString(40054), 0);
    return false;
  }
  // The tray is the list's now: its picture's file is written (and synced)
  // off the UI thread, while the screens go on.
  if (shots.pictureFile != nullptr) m_pictureWriter.Write(shots.pictureFile, shots.shown);
  SetSubWindowTray(shots.shown);
  if (CKRUtility::IsCaptureTest()) CKRUtility::TraceLap(QStringLiteral("画像撮影 終了"));
  return true;
}

bool CKRMainView::SetImageCapture(CKRResultList* list) {
  if (m_pCapture == nullptr || list == nullptr) return false;
  TrayShots shots = TakeTrayShots(false);
  return HandTrayShots(list, shots);
}

bool CKRMainView::SetImageFile(const QString& path) { return SetImageFile(Data()->GetCurrentResultList(), path); }

QRect CKRMainView::ExtractRect() {
  if (m_pCapture == nullptr) return QRect();
  std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
  return m_pCapture->m_pCapParam->GetExtractRect(m_pCapture->m_bTranspose.load());
}

bool CKRMainView::SetImageFile(CKRResultList& list, const QString& path) {
  KRLogScope scope(4, Ctx("SetImageFile"));
  std::deque<QString>& queue = Data()->m_ImageFileQueue;
  bool fromQueue = false;
  const QString file = KRImageFileToLoad(queue, path, &fromQueue);
  bool loaded = false;
  {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    loaded = !file.isEmpty() && list.SetImageFile(file, 0);
    if (loaded) list.m_rcInput = cv::Rect();
  }
  if (!loaded) {
    KRMessageBox(LoadKRString(40127) + QStringLiteral("\n\n") + file, MB_ICONWARNING);
    return false;
  }
  KRAfterImageFileLoad(queue, fromQueue, true);
  return true;
}

bool CKRMainView::SearchChessboard(const cv::Mat& regular) {
  if (m_pCapture == nullptr || S().IS_NORMALIZE_IMAGE_COLOR == 0 || regular.empty()) return false;
  return mv::NormalizeImageColorByChessboard(regular, m_pCapture.get(), S());
}

void CKRMainView::GrabChessboardPicture(cv::Mat& picture) {
  CKRCapture::CaptureLock lock = m_pCapture->LockCapture();
  if (m_pCapture->CapCamera(KR_SHOT_NORMAL) && !m_pCapture->m_pImgNormalize.empty()) {
    picture = m_pCapture->m_pImgNormalize.clone();
  }
}

bool CKRMainView::FindChessboard(cv::Mat& picture) {
  if (m_pCapture == nullptr) return false;
  cv::Mat regular;
  {
    CKRCapture::CaptureLock lock = m_pCapture->LockCapture();
    regular = m_pCapture->m_pImgInput.clone();
  }
  if (!SearchChessboard(regular)) return false;
  GrabChessboardPicture(picture);
  return true;
}

void CKRMainView::OpenChessboardScreen(const cv::Mat& picture) {
  KRCheckoutDialogs& dialogs = KRCheckoutDialogsOf();
  if (dialogs.chessboardScreen) dialogs.chessboardScreen(picture, m_nBackScreen);
  else KRLogMissingDialog(Ctx("CheckChessboardAtRecognize"), QStringLiteral("The chessboard screen"));
  Data()->m_EditHistMan.Clear();
  Data()->m_EditHistMan.Bind(Data());
  SwitchView(KR_VIEW_FIND_CHESSBOARD);
}

bool CKRMainView::CheckChessboardAtRecognize() {
  cv::Mat picture;
  if (!FindChessboard(picture)) return false;
  OpenChessboardScreen(picture);
  return true;
}

void CKRMainView::SetSubWindowTray(const cv::Mat& picture) {
  CMainFrame* frame = KRMainFrame();
  if (frame == nullptr || frame->m_pSubWindow == nullptr || picture.empty()) return;
  // The sub-window copies live frames on its own timer; the tray picture is
  // set on the UI thread here, like its own copies.
  picture.copyTo(frame->m_pSubWindow->m_pTrayImage);
}

void CKRMainView::SetSubWindowLive(bool live) {
  CMainFrame* frame = KRMainFrame();
  if (frame == nullptr || frame->m_pSubWindow == nullptr) return;
  CDlgSubWindow* sub = frame->m_pSubWindow;
  sub->m_bCopyLive.store(live ? 1 : 0);
  sub->m_bShowTray.store(live ? 1 : 0);
  sub->LayoutControls(sub->width(), sub->height());
  mv::UiDispatcher::Post(sub->DispatcherId(), WM_KR_UPDATE_IMAGE, 0);
}

// ----- Activation -----

void CKRMainView::UpdateControls() {
  CKRClientData* data = Data();
  const CKRSettings& s = S();
  CKRClientAppData* app = GetDocument()->m_pApp;
  KRMainScreenState st;
  st.dataReady = data->m_bDataReady.load() != 0;
  st.cameraReady = data->m_bCameraReady.load() != 0;
  st.showCameraButton = s.SHOW_RECOGNIZE_CAMERA_BUTTON != 0;
  st.showFileButton = s.SHOW_RECOGNIZE_FILE_BUTTON != 0;
  st.showMaintenanceButton = s.SHOW_MAINTENANCE_BUTTON != 0;
  st.maintenanceMode = app != nullptr && app->m_bMaintenanceMode.load() != 0;
  st.gatherAccount = s.IS_GATHER_ACCOUNT != 0;
  st.resultExists = data->IsResultExist();
  st.pluExportType = s.PLU_EXPORT_TYPE;
  st.showGuidance = s.SHOW_GUIDANCE_LABEL != 0;
  st.linkMode = s.IsLinkMode();
  st.trainingOrLearningMode =
      app != nullptr && (app->m_bTrainingMode.load() != 0 || app->m_bLearningMode.load() != 0);
  st.showRealtimeProgress = s.SHOW_REALTIME_PROGRESS != 0;
  st.realtimeLearningRunning = m_workers->IsUnderWay(KRMainWorker::Learning);
  st.mode = m_nCaptureMode;
  const KRMainScreenVisibility v = KRMainScreenControls(st);
  Show(m_btnRecognizeCamera, v.recognizeCamera);
  Show(m_btnRecognizeFile, v.recognizeFile);
  Show(m_btnLearningCamera, v.learningCamera);
  Show(m_btnLearningFile, v.learningFile);
  Show(m_btnCapture, v.capture);
  Show(m_btnMaintenance, v.maintenance);
  Show(m_btnAccount1, v.account1);
  Show(m_btnAccount2, v.account2);
  Show(m_btnReconnectCamera, v.reconnectCamera);
  Show(m_stcGuide, v.guide);
  Show(m_btnExitLearning, v.exitLearning);
  Show(m_btnBack, v.back);
  Show(m_btnCancel, v.cancel);
  if (v.modeLabel) UpdateModeLabel(this);
  Show(m_stcMode, v.modeLabel);
  Show(m_stcCaptureMode, v.captureModeLabel);
  Show(m_wndItemImage, v.itemImage);
  Show(m_stcItemInfo, v.itemImage);
  Show(m_progress, v.progress);
}


void CKRMainView::OnSwitchView(bool activated) {
  KRLogScope scope(4, Ctx("OnSwitchView"));
  // A tray captured for a screen that is no longer shown is not recognised,
  // nor a camera command still waiting for the workers carried out.
  if (!activated) DropTrayCapture();
  if (!activated) ++m_nCameraCommand;
  if (activated) CKRClientView::OnSwitchView(true);
  CKRClientData* data = Data();
  if (data == nullptr || data->m_bExiting.load() != 0) return;
  UpdateCaptureModeInfo();
  CKRSettings& s = S();
  CKRClientAppData* app = GetDocument()->m_pApp;
  // Back at the checkout: the customer's gathered trays that waited aside
  // while the clerk was in the maintenance menu are on the screen again.
  if (activated && m_nCaptureMode == 0 && data->TakeTraysBack() && IsCurrentTrayRecognised()) {
    // Five trays, the last one recognised when the menu was opened on the
    // recognition screen: there is no room for another tray here, and the
    // clerk settles or cancels them where they were.
    ReturnToRecognitionScreen();
    return;
  }
  if (activated) {
    UpdateControls();
    LayoutControls(width(), height());
    SetSubWindowLive(IsCameraAvailable() && m_nCaptureMode == 0);
    if (m_nCaptureMode == 0 && s.SUB_WINDOW_WAIT_WALLPAPER_TIME > 0) {
      if (CMainFrame* frame = KRMainFrame()) frame->StartSubWindowClearTimer(s.SUB_WINDOW_WAIT_WALLPAPER_TIME);
    }
  }
  Show(m_stcCameraState, false);
  const bool startLive = !s.IsLinkMode() || m_nCaptureMode == 1;
  if (s.CAMERA_TYPE == 0) {
    if (activated && IsCameraAvailable()) {
      if (m_wndImage) m_wndImage->m_ppImage = &m_imgLive;
      if (startLive) StartThread(kLiveBits);
    } else {
      if (m_wndImage) m_wndImage->m_ppImage = nullptr;
      if (m_pCapture != nullptr) m_workers->StopThread(kCameraBits, true, kUiStopBoundMs);
      update();
    }
  } else if (activated) {
    if (m_wndImage) m_wndImage->m_ppImage = m_pCapture != nullptr ? &m_imgLive : nullptr;
    if (m_pCapture != nullptr && startLive) StartThread(kLiveBits);
  } else {
    m_workers->StopThread(kCameraBits, true, kUiStopBoundMs);
    if (m_wndImage) m_wndImage->m_ppImage = nullptr;
    update();
  }
  if (!activated) {
    ForgetLiveRegions();
    HideMessage();
    return;
  }
  if (m_stcGuide != nullptr) {
    const bool available = IsCameraAvailable();
    m_stcGuide->m_bIcon = available ? 0 : 1;
    m_stcGuide->m_nIcon = available ? 1 : 4;
    m_stcGuide->SetWindowText(LoadKRString(available ? 40153 : 40342));
  }
  data->m_ImageFileQueue.clear();
  {
    CKRResultList& list = data->GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    list.Clear(true);
  }
  if (app != nullptr) {
    if (s.IsLinkMode()) app->ReStartWatchFilePos();
    if (s.IS_PARENT == 0) app->ReStartWatchFileParent();
  }
  if (!startLive) ShowLiveWhileCustomerWaits();
  update();
}

void CKRMainView::ShowLiveWhileCustomerWaits() {
  // Looked at once the command that showed the screen has returned: the
  // start.txt handler shows it and takes its tray at once, and the live
  // workers would only be started to be stopped again.
  QTimer::singleShot(0, this, [this] {
    CKRClientAppData* app = GetDocument()->m_pApp;
    if (m_bActive == 0 || Data()->m_bExiting.load() != 0 || m_nCaptureMode != 0 || IsTrayCaptureUnderWay() ||
        app == nullptr || !app->IsLinkCustomerWaiting()) {
      return;
    }
    if (m_pCapture != nullptr && (S().CAMERA_TYPE != 0 || IsCameraAvailable())) StartThread(kLiveBits);
  });
}

void CKRMainView::ResumeLive() {
  // In link mode the live picture runs only while a customer waits: a sale
  // settled (or finished again) after its customer was answered leaves it
  // off.
  if (S().IsLinkMode() && m_nCaptureMode == 0) {
    ShowLiveWhileCustomerWaits();
    return;
  }
  RestartLive();
}

void CKRMainView::ForgetLiveRegions() {
  // What the live workers found is the tray that stood on the camera then,
  // not the next one (in link mode the next customer's start.txt shows the
  // screen without starting them). A region worker the leave did not wait
  // for may still end its pass: the session moves on, so that the pass
  // writes nothing.
  std::lock_guard<std::recursive_mutex> lock(m_resultRealtime.m_csDisplay);
  ++m_nLiveSession;
  m_resultRealtime.Clear(true);
}

// ----- Layout and drawing -----

void CKRMainView::LayoutControls(int cx, int cy) {
  if (!m_bCreated || GetDocument() == nullptr) return;
  const CKRSettings& s = S();
  const int m = Length(KR_LEN_MARGIN);
  auto pt = [this](int key) { return LayoutPoint(key); };
  const bool offered = Data()->m_bCameraReady.load() != 0 && s.SHOW_RECOGNIZE_CAMERA_BUTTON != 0;
  auto bottom = [&](QWidget* w, int key, int x) { Place(w, x, cy - m - pt(key).second, pt(key).first, pt(key).second); };
  bottom(m_btnRecognizeCamera, 0, m);
  bottom(m_btnRecognizeFile, 1, offered ? 2 * m + pt(0).first : m);
  bottom(m_btnLearningCamera, 2, m);
  bottom(m_btnLearningFile, 3, offered ? 2 * m + pt(2).first : m);
  bottom(m_btnCapture, 4, m);
  // The top right corner's buttons stand in a row from the corner leftwards,
  // each left of those shown before it: cancel, back (link mode, item-image
  // capture), maintenance; none lies on another and each takes its own taps.
  // Exit learning shows alone (learning capture) and keeps the corner.
  int topRight = cx - m;
  auto topRow = [&](CKRButton* b, int key) {
    Place(b, topRight - pt(key).first, m, pt(key).first, pt(key).second);
    if (b != nullptr && !b->isHidden()) topRight -= pt(key).first + m;
  };
  topRow(m_btnCancel, 25);
  topRow(m_btnBack, 36);
  topRow(m_btnMaintenance, 5);
  const int plu = s.PLU_EXPORT_TYPE & 0x3;
  const int account1Y = (plu == 1 || plu == 2) ? cy - m - pt(15).second : cy - 2 * m - pt(15).second - pt(14).second;
  Place(m_btnAccount1, cx - m - pt(14).first, account1Y, pt(14).first, pt(14).second);
  Place(m_btnAccount2, cx - m - pt(15).first, cy - m - pt(15).second, pt(15).first, pt(15).second);
  const int l5 = Length(KR_LEN_WIDTH_160), l7 = Length(KR_LEN_CONTROL_HEIGHT);
  const int l8 = Length(KR_LEN_MESSAGE_WIDTH), l9 = Length(KR_LEN_MESSAGE_HEIGHT);
  const int p7 = ListLength(KR_LIST_QUARTER_HEIGHT_7), p8 = ListLength(KR_LIST_QUARTER_HEIGHT_8);
  const bool captureModes = m_nCaptureMode == 1 || m_nCaptureMode == 2;
  const int gx = captureModes ? 2 * m + p7 : m;
  // The guide band spans the screen below the top right corner's buttons
  // (maintenance, cancel, back; exit learning in the capture modes), so it
  // neither covers them nor takes their taps, whichever of them shows.
  const int topButtons = captureModes ? std::max(pt(6).second, pt(36).second)
                                      : std::max({pt(5).second, pt(25).second, pt(36).second});
  const int gy = m + topButtons;
  Place(m_stcGuide, gx, gy, cx - m - gx, l9);
  Place(m_stcCameraState, gx, gy, cx - m - gx, l9);
  Place(m_btnReconnectCamera, cx - 3 * m - pt(21).first, gy + l9, pt(21).first, pt(21).second);
  Place(m_stcMessage, cx / 2 - l8 / 2, cy / 2 - l9 / 2, l8, l9);
  Place(m_btnExitLearning, cx - m - pt(6).first, m, pt(6).first, pt(6).second);
  Place(m_stcMode, m, m, 2 * l5, l7);
  CKRClientAppData* app = GetDocument()->m_pApp;
  const bool training = app != nullptr && app->m_bTrainingMode.load() != 0;
  const int iy = (training && m_nCaptureMode == 0) ? m + l7 + m / 2 : m;
  Place(m_stcCaptureMode, m, iy, l5, l7);
  Place(m_wndItemImage, m, iy + 2 * (l7 + m / 2), p7, p8);
  Place(m_stcItemInfo, m, iy + l7 + m / 2, l5, l7);
  const int ph = std::max(m / 5, 3);
  Place(m_progress, 0, cy - ph, cx, ph);
  if (m_pCapture != nullptr && (IsCameraAvailable() || s.CAMERA_TYPE == 1) && m_wndImage != nullptr) {
    int w = 0, h = 0;
    {
      // A tray capture may hold the lock for a whole grab: past the bound the
      // picture is sized from the input area, which its grabs are cut to.
      CKRCapture::CaptureLock lock = m_pCapture->TryLockCapture(kUiLockBoundMs);
      if (lock.owns_lock() && !m_pCapture->m_pImgNormalize.empty()) {
        w = m_pCapture->m_pImgNormalize.cols;
        h = m_pCapture->m_pImgNormalize.rows;
      } else {
        std::lock_guard<std::recursive_mutex> plock(m_pCapture->m_csParam);
        const QRect input = m_pCapture->m_pCapParam->GetInputImageRect(m_pCapture->m_bTranspose.load());
        w = input.width();
        h = input.height();
      }
    }
    if (w > 0 && h > 0) m_wndImage->setGeometry(FitImageRect(w, h, cx, cy).ToQRect());
  }
  PlaceItemImage();
  QFont normal, message, sum;
  if (KRCheckoutFont(*this, s, KR_FONT_NORMAL, normal) && KRCheckoutFont(*this, s, KR_FONT_MESSAGE, message) &&
      KRCheckoutFont(*this, s, KR_FONT_SUM_PRICE, sum)) {
    for (CKRButton* b : MainButtons()) if (b) b->m_font = normal;
    for (CKRWnd* w : ModeControls()) if (w) w->m_font = normal;
    if (m_wndImage) m_wndImage->m_font = normal;
    for (CKRStatic* l : {m_stcGuide.data(), m_stcMessage.data(), m_stcCameraState.data()}) if (l) l->m_font = message;
    // The totals and the small boxes.
    m_font = sum;
  }
  for (CKRButton* b : MainButtons()) KRStyleCheckoutButton(*this, b);
  for (CKRButton* b : {m_btnExitLearning.data(), m_btnBack.data(), m_btnCancel.data()}) KRStyleCheckoutButton(*this, b);
  for (CKRWnd* w : ModeControls()) KRStyleCheckoutText(*this, w);
  for (CKRWnd* w : {static_cast<CKRWnd*>(m_wndImage.data()), static_cast<CKRWnd*>(m_stcGuide.data()),
                    static_cast<CKRWnd*>(m_stcMessage.data()), static_cast<CKRWnd*>(m_stcCameraState.data())}) {
    KRStyleCheckoutText(*this, w);
  }
}

std::vector<CKRWnd*> CKRMainView::ModeControls() const {
  return {m_btnExitLearning.data(), m_btnBack.data(), m_btnCancel.data(), m_stcMode.data(),
          m_stcCaptureMode.data(),  m_wndItemImage.data(), m_stcItemInfo.data()};
}

void CKRMainView::PlaceItemImage() {
  // In learning capture the item's picture is fitted into its box, so the
  // frame drawn around it hugs the picture.
  if (m_wndItemImage == nullptr || m_nCaptureMode != 1 || m_pItem == nullptr || m_pItem->m_imgItem.empty()) return;
  const QRect box = m_wndItemImage->geometry();
  const QRect fitted = CKRUtility::CalcFitRect(box, m_pItem->m_imgItem.cols, m_pItem->m_imgItem.rows);
  if (!fitted.isEmpty()) m_wndItemImage->setGeometry(fitted);
}

bool CKRMainView::CopyLivePicture() {
  if (m_pCapture == nullptr || m_wndImage == nullptr || m_wndImage->m_ppImage == nullptr) return false;
  // The newest grab swaps buffers with the screen's own: no wait for a grab
  // under way, no copy, and no buffer made once both have the picture's size.
  return m_pCapture->TakeLiveFrame(m_imgLive, m_nLiveFrame);
}

void CKRMainView::NoteFirstLivePicture() {
  static std::atomic<bool> noted{false};
  if (!CKRUtility::IsCaptureTest() || noted.exchange(true)) return;
  CKRUtility::Trace(QStringLiteral("起動からライブ画像表示まで %1 ms").arg(mv::MsSinceProcessStart()));
}

void CKRMainView::DrawContents(QPainter& painter, const mv::Rect& rect) {
  if (!m_bCreated || GetDocument() == nullptr) return;
  const CKRSettings& s = S();
  const bool freshFrame = CopyLivePicture();
  if (m_wndImage != nullptr && m_wndImage->isVisible()) {
    m_wndImage->DrawImage(painter, RectOf(m_wndImage), false);
    if (freshFrame) NoteFirstLivePicture();
  }
  if (m_pCapture != nullptr && IsCameraAvailable() && (s.REAL_TIME_RECOG_TYPE & 0x3) != 0) {
    std::lock_guard<std::recursive_mutex> lock(m_resultRealtime.m_csDisplay);
    if (m_resultRealtime.m_nStage >= 1) DrawRegion(painter, &m_resultRealtime, 0);
    if (m_resultRealtime.m_nStage >= 3 && (s.REAL_TIME_RECOG_TYPE & 0x2) != 0) {
      // At the prices the tray it becomes is sold at.
      DrawNamePrice(painter, &m_resultRealtime, Data()->SalePrices().get(), m_wndImage, rect, 0);
    }
  }
  if (s.IS_GATHER_ACCOUNT != 0 && m_nCaptureMode == 0) {
    const auto p0 = LayoutPoint(0), p1 = LayoutPoint(1), p14 = LayoutPoint(14);
    int reserve = 0;
    if (s.SHOW_RECOGNIZE_CAMERA_BUTTON != 0) reserve += p0.first;
    if (s.SHOW_RECOGNIZE_FILE_BUTTON != 0) reserve += p1.first;
    if (s.SHOW_RECOGNIZE_CAMERA_BUTTON != 0 && s.SHOW_RECOGNIZE_FILE_BUTTON != 0) reserve += Length(KR_LEN_MARGIN);
    KRTrayPrice gathered;
    const bool read = Data()->PriceOfTrays(gathered, false);
    // The tray being captured counts: the second tray shows "2枚目" while it
    // is photographed.
    DrawTrayNumberBox(painter, Data()->m_nResultListCount.load(), rect, m_wndImage, reserve);
    // A worker still writing a tray's results: the total comes a moment later.
    if (read) DrawTotal(painter, gathered, rect, m_wndImage, p14.first);
    else QTimer::singleShot(KR_BUSY_RESULTS_REPAINT_MS, this, qOverload<>(&QWidget::update));
  }
  if (m_nCaptureMode == 1) {
    DrawLearnCountBox(painter, Data()->m_nLearnCount.load(), rect, m_wndImage, 0, LayoutPoint(0).second);
  }
  DrawFace(painter, m_stcCameraState);
  // The guide's text may fill its band (no camera), and its halo reaches
  // past it: the buttons above and below are drawn over it, whole.
  DrawFace(painter, m_stcGuide);
  for (CKRButton* b : MainButtons()) DrawFace(painter, b);
  DrawFace(painter, m_btnExitLearning);
  DrawFace(painter, m_btnBack);
  DrawFace(painter, m_btnCancel);
  DrawFace(painter, m_stcMode);
  DrawFace(painter, m_stcCaptureMode);
  if (m_nCaptureMode == 1 && m_wndItemImage != nullptr && m_wndItemImage->isVisible() &&
      !m_wndItemImage->geometry().isEmpty()) {
    const QRect r = m_wndItemImage->geometry();
    painter.fillRect(r.adjusted(-2, -2, 2, 2), Qt::black);
    painter.fillRect(r, Qt::white);
    m_wndItemImage->DrawImage(painter, RectOf(m_wndItemImage), false);
  }
  DrawFace(painter, m_stcItemInfo);
  DrawFace(painter, m_stcMessage);
  DrawColorCursor(painter);
}

void CKRMainView::UpdateImage(int flag) {
  // After every grab of the live worker, with a frame or without one.
  const bool grab = flag == CKRCaptureImageThread::kFrameGrabbed || flag == CKRCaptureImageThread::kFrameMissed;
  if (grab && m_pCapture != nullptr && m_stcCameraState != nullptr) {
    Show(m_stcCameraState, S().CAMERA_TYPE == 1 && !m_pCapture->IsCameraAvailable());
  }
  update();
}

// ----- Messages -----

void CKRMainView::UpdateMessage(const QString& text, int timeMs) {
  KRLogScope scope(4, Ctx("UpdateMessage"));
  if (m_stcMessage == nullptr) return;
  m_stcMessage->SetWindowText(text);
  m_stcMessage->show();
  update();
  // The label hides by timer: the screen keeps answering meanwhile.
  if (timeMs > 0) m_messageTimer.start(timeMs);
  else m_messageTimer.stop();
}

void CKRMainView::ShowMessage(const QString& text, int picture) {
  if (m_stcMessage != nullptr) {
    m_stcMessage->m_bIcon = picture != 0 ? 1 : 0;
    if (picture != 0) m_stcMessage->m_nIcon = picture;
  }
  UpdateMessage(text, 0);
}

void CKRMainView::HideMessage() {
  m_messageTimer.stop();
  Show(m_stcMessage, false);
  update();
}

void CKRMainView::ShowMessageFor(const QString& text, int picture, int ms) {
  ShowMessage(text, picture);
  if (ms > 0) m_messageTimer.start(ms);
}

void CKRMainView::ShowProgress(bool show) { Show(m_progress, show); }

void CKRMainView::SetProgressPos(int position) {
  if (m_progress != nullptr) m_progress->setValue(position);
}

void CKRMainView::Beep(int type) { QApplication::beep(); }

void CKRMainView::RestoreButtons() {
  // The hand-over has ended (sold, or failed with the trays kept): the
  // buttons come back as the activation's rules say, without the
  // activation's clearing of the current tray.
  UpdateControls();
  LayoutControls(width(), height());
  update();
}

void CKRMainView::StartSubWindowLiveTimer(int ms) { KRHoldSettledTray(ms); }

DailyCleanupHook* CKRMainView::DailyCleanup() { return m_workers ? &m_workers->m_dailyCleanup : nullptr; }

bool CKRMainView::IsRealtimeLearningRunning() const {
  return m_workers && m_workers->IsUnderWay(KRMainWorker::Learning);
}

void CKRMainView::ShowMainButtons(bool show) {
  for (CKRButton* b : MainButtons()) Show(b, show);
  Show(m_btnExitLearning, show);
  Show(m_btnBack, show);
  Show(m_btnCancel, show);
  Show(m_stcGuide, show);
  update();
}

// ----- Commands -----

void CKRMainView::OnCommand(int id, int code) {
  if (code != 0) return;
  switch (id) {
    case IDC_BTN_RECOGNIZE_CAMERA:
    case IDC_BTN_LEARNING_CAMERA:
    case IDC_BTN_CAPTURE: OnBnClickBtnRecognizeCamera(); return;
    case IDC_BTN_RECOGNIZE_FILE:
    case IDC_BTN_LEARNING_FILE: OnBnClickBtnRecognizeFile(); return;
    case IDC_BTN_MAINTENANCE: {
      KRLogScope scope(3, Ctx("OnBnClickBtnMaintenance"));
      SwitchView(KR_VIEW_MAINTENANCE);
      return;
    }
    case IDC_BTN_EXIT_LEARNING: OnBnClickBtnExitLearning(); return;
    case IDC_BTN_BACK: OnBnClickBtnBack(); return;
    case IDC_BTN_CANCEL: OnBnClickBtnCancel(); return;
    case IDC_ITEM_IMAGE: {
      KRLogScope scope(3, Ctx("OnStnClickItemImage"));
      return;
    }
    case IDC_BTN_RECONNECT_CAMERA: OnBnClickBtnReconnectCamera(); return;
    case IDC_BTN_ACCOUNT1: OnBnClickBtnAccount(1); return;
    case IDC_BTN_ACCOUNT2: OnBnClickBtnAccount(2); return;
    default: return;
  }
}

bool CKRMainView::OnMenuCommand(int id) {
  switch (id) {
    case 32866: OnBnClickBtnRecognizeCamera(); return true;
    case 32867: OnBnClickBtnRecognizeFile(); return true;
    case 32806: case 32844: case 32849: case 32850: case 32929: case 32955: case 32829: case 32799:
      OnToolDialog(id);
      return true;
    case 32906: OnCameraProperty(); return true;
    case 32949: OnShowColor(); return true;
    case 32934: OnDeleteLearningResult(); return true;
    case 32936: OnLoadInifile(); return true;
    case 32912: OnSaveInifile(); return true;
    case 32951: OnEditInifile(); return true;
    case 32944: OnBackup(); return true;
    case 32945: OnRestore(); return true;
    case 32925: OnSelectDpi(); return true;
    case 32927: OnReconnectCamera(); return true;
    case 32947: OnCheckChessboard(); return true;
    default: return false;
  }
}

bool CKRMainView::UpdateMenuCommand(int id, KRCommandUI& ui) {
  CKRClientAppData* app = GetDocument() != nullptr ? GetDocument()->m_pApp : nullptr;
  const bool maintenance = app != nullptr && app->m_bMaintenanceMode.load() != 0;
  const bool open = IsCameraOpen();
  switch (id) {
    case 32806: case 32844: case 32849: case 32850: case 32929: case 32955: case 32829:
      ui = {maintenance, false};
      return true;
    case 32799: case 32867: case 32934: case 32912: case 32936: case 32951: case 32927: case 32944: case 32945:
      ui = {true, false};
      return true;
    case 32866: case 32906:
      ui = {open, false};
      return true;
    case 32949:
      ui = {open && maintenance, IsColorWindowVisible()};
      return true;
    case 32925:
      ui = {S().CAMERA_TYPE == 1 || (S().CAMERA_TYPE == 0 && open), false};
      return true;
    case 32947:
      ui = {open && maintenance, false};
      return true;
    default:
      return false;
  }
}

void CKRMainView::RBtnUp(unsigned, int, int) {
  if (!IsCameraOpen()) return;
  mv::sound().PlaySoundFile(CKRUtility::GetModuleDir() + u'/' + KR_SOUND_CAPTURE, true);
  OnBnClickBtnRecognizeCamera();
}

void CKRMainView::GoRecognize(bool fromCamera) {
  {
    CKRResultList& list = Data()->GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    list.m_tmRecog = mv::clock().now();
  }
  ShowRecognitionScreen(fromCamera);
}

void CKRMainView::ShowRecognitionScreen(bool fromCamera) {
  CKRClientData* data = Data();
  CKRClientView* recognize = GetView(KR_VIEW_RECOGNIZE);
  if (auto* screen = dynamic_cast<KRRecognitionScreen*>(recognize)) screen->SetCaptureImage(fromCamera);
  if (auto* mode = dynamic_cast<CKRCaptureMode*>(recognize)) {
    mode->m_nCaptureMode = m_nCaptureMode;
    mode->SetMasterMode(m_nMasterMode);
    mode->m_nExitScreen = m_nExitScreen;
    mode->m_nBackScreen = m_nBackScreen;
    mode->m_pItem = m_pItem;
  }
  data->m_EditHistMan.Clear();
  data->m_EditHistMan.Bind(data);
  SwitchView(KR_VIEW_RECOGNIZE);
}

bool CKRMainView::IsCurrentTrayRecognised() const {
  const CKRResultList& tray = Data()->GetCurrentResultList();
  std::lock_guard<std::recursive_mutex> lock(tray.m_csImage);
  return tray.m_nStage >= RESULT_STAGE_RECOGNIZED;
}

void CKRMainView::ReturnToRecognitionScreen() {
  // Not inside the activation that took the trays back: the frame finishes
  // showing this screen first.
  QTimer::singleShot(0, this, [this] {
    if (m_bActive == 0 || Data()->m_bExiting.load() != 0 || !IsCurrentTrayRecognised()) return;
    bool fromCamera = true;
    {
      const CKRResultList& tray = Data()->GetCurrentResultList();
      std::lock_guard<std::recursive_mutex> lock(tray.m_csImage);
      // A tray read from a file keeps the file's name.
      fromCamera = tray.m_strImageFile.isEmpty();
    }
    ShowRecognitionScreen(fromCamera);
  });
}

void CKRMainView::SaveRecognizePictures() {
  const CKRSettings& s = S();
  if (s.SAVE_AT_RECOG_CAMERA == 0 || m_pCapture == nullptr) return;
  const KRCaptureFiles files = KRCaptureFileNames(s.TERMINAL_CODE, CKRUtility::GetTodayString(),
                                                  CKRUtility::GetNowString(), -1, S().GetRecogImageExt());
  const CKRCapture::Images images = m_pCapture->CloneImages();
  auto save = [](const cv::Mat& picture, const QString& path) {
    if (picture.empty() || path.isEmpty()) return;
    if (!SavePictureAsNewFile(picture, path)) {
      CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnBnClickBtnRecognizeCamera"), QStringLiteral("picture not saved: %1").arg(path));
    }
  };
  save(images.normalize, files.shown);
  save(images.input, files.preConvert);
}

void CKRMainView::OnBnClickBtnRecognizeCamera() {
  const QString context = Ctx("OnBnClickBtnRecognizeCamera");
  KRLogScope scope(3, context);
  if (m_bCapturing) {
    // One tray at a time: the press that started the capture gets its result.
    CKRLogManager::Write(KR_LOG_INFO, context, QStringLiteral("a tray is being captured: press ignored."));
    return;
  }
  if (m_bCaptureGrabbing.load()) {
    // A dropped capture (cancelled, or the screen was left) still ends its
    // aborted grabs: waiting for it would hold the screen, and a capture
    // started meanwhile would be aborted with it. The clerk is asked to wait
    // and presses again.
    CKRLogManager::Write(KR_LOG_INFO, context, QStringLiteral("a dropped tray capture is still ending: press refused."));
    ShowMessageFor(LoadKRString(kPleaseWaitText), 0, kPleaseWaitMs);
    return;
  }
  if (RefuseTrayBesideHeldSale(context)) return;
  if (CKRUtility::IsCaptureTest()) {
    CKRUtility::TraceStart();
    KRUiPauseProbe::Start();
  }
  CKRClientData* data = Data();
  const CKRSettings& s = S();
  int liveStage = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_resultRealtime.m_csDisplay);
    liveStage = m_resultRealtime.m_nStage;
  }
  KRRecognizeStep step =
      KRRecognizeCameraStep(data->m_bExiting.load() != 0, IsCameraOpen(), s.REAL_TIME_RECOG_TYPE, liveStage);
  if (step == KRRecognizeStep::Nothing) return;
  if (step == KRRecognizeStep::CameraNotOpen) {
    RestartLive();
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("not init camera."));
    return;
  }
  try {
    CMainFrame* frame = KRMainFrame();
    if (frame != nullptr && frame->m_pSubWindow != nullptr) frame->m_pSubWindow->m_bRefresh.store(1);
    if (!StopForCommand(kCameraBits, "OnBnClickBtnRecognizeCamera")) return;
    if (step == KRRecognizeStep::UseLiveList && m_pCapture->IsExposureOwed()) {
      // EXPOSURE_TIME could not be put back after a dual shot: the live
      // pictures, and what was recognised on them, may be dark. The press
      // takes its own picture, which writes the exposure first (and fails
      // while it still cannot be written).
      CKRLogManager::Write(KR_LOG_WARNING, context, QStringLiteral("EXPOSURE_TIME is owed: the live list is not used."));
      step = KRRecognizeStep::TakePicture;
    }
    CKRResultList& list = data->GetCurrentResultList();
    CKRSettings& store = S();
    list.m_pExtractRegionParam = &store.m_extractRegionParam;
    list.m_pSplitRegionParam = &store.m_splitRegionParam;
    list.m_pShapeMatchParam = &store.m_shapeMatchParamArr;
    list.m_pLearnParam = &store.m_learnParam;
    if (step == KRRecognizeStep::UseLiveList) {
      std::lock_guard<std::recursive_mutex> image(list.m_csImage);
      std::lock_guard<std::recursive_mutex> live(m_resultRealtime.m_csDisplay);
      m_resultRealtime.Copy(list);
      // Priced when the live worker last went over it: at today's prices.
      data->RepriceTray(list);
    }
    StartTrayCapture(step != KRRecognizeStep::UseLiveList);
  } catch (const cv::Exception& e) {
    FailTrayCapture(context, QString::fromStdString(e.err), true);
  } catch (const std::exception& e) {
    FailTrayCapture(context, QString::fromUtf8(e.what()), false);
  }
}

bool CKRMainView::RefuseTrayBesideHeldSale(const QString& context) {
  const QString refusal = HeldTrayAdditionRefusal(*Data());
  if (refusal.isEmpty()) return false;
  CKRLogManager::Write(KR_LOG_INFO, context, QStringLiteral("a held sale's trays are on the screen: no tray added."));
  KRMessageBox(refusal, MB_ICONWARNING);
  return true;
}

void CKRMainView::FailTrayCapture(const QString& context, const QString& text, bool imageLibrary) {
  // The image library's own texts are shown to the clerk; any other failure
  // is only logged. Either way the live picture comes back.
  if (imageLibrary) {
    CKRLogManager::Write(KR_LOG_ERROR, context, text);
    KRMessageBox(text, MB_ICONERROR);
  } else {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("エラー ") + text);
  }
  RestartLive();
}

struct CKRMainView::TrayCaptureOutcome {
  bool grabbed = false;
  TrayShots shots;
  bool chessboard = false;
  cv::Mat chessboardPicture;
  QString cvError;  // a cv::Exception's text
  QString error;    // any other exception's text
};

void CKRMainView::StartTrayCapture(bool grab) {
  // The grabs (with the dual shot's settle wait) and the chessboard search
  // are image work: the UI thread keeps painting and answering meanwhile.
  // The live workers are stopped, so this worker is the only one grabbing.
  StartCaptureWorker(
      [this, grab](TrayCaptureOutcome& outcome) {
        if (grab) {
          TakeTrayAndBoard(outcome);
        } else {
          outcome.chessboard = FindChessboard(outcome.chessboardPicture);
        }
      },
      [this](const std::shared_ptr<TrayCaptureOutcome>& outcome) { OnTrayCaptured(outcome); });
}

void CKRMainView::StartImageCapture(std::function<bool()> wanted, std::function<void(CaptureEnd)> done) {
  // The recognition screen's retry: the same shots and board search as the
  // recognise press; the live workers are still stopped on that screen.
  StartCaptureWorker(
      [this](TrayCaptureOutcome& outcome) { TakeTrayAndBoard(outcome); },
      [this, wanted = std::move(wanted), done = std::move(done)](const std::shared_ptr<TrayCaptureOutcome>& outcome) {
        if (wanted && !wanted()) return;
        const QString context = Ctx("StartImageCapture");
        CaptureEnd end = CaptureEnd::Failed;
        try {
          if (!outcome->cvError.isEmpty() || !outcome->error.isEmpty()) {
            CKRLogManager::Write(KR_LOG_ERROR, context, outcome->cvError.isEmpty() ? outcome->error : outcome->cvError);
          } else if (!HandTrayShots(&Data()->GetCurrentResultList(), outcome->shots)) {
            CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("can not get capture image from camera."));
          } else if (outcome->chessboard) {
            OpenChessboardScreen(outcome->chessboardPicture);
            end = CaptureEnd::Chessboard;
          } else {
            end = CaptureEnd::Captured;
          }
        } catch (const std::exception& e) {
          CKRLogManager::Write(KR_LOG_ERROR, context, QString::fromLocal8Bit(e.what()));
        }
        if (done) done(end);
      });
}

void CKRMainView::TakeTrayAndBoard(TrayCaptureOutcome& outcome) {
  outcome.grabbed = true;
  // The tray shots search the regular picture for a board; a board found
  // gets a fresh picture for the chessboard screen.
  outcome.shots = TakeTrayShots(true);
  outcome.chessboard = outcome.shots.ok && outcome.shots.chessboard;
  if (outcome.chessboard) GrabChessboardPicture(outcome.chessboardPicture);
}

void CKRMainView::StartCaptureWorker(CaptureWork work, CaptureFinish finish) {
  if (m_captureThread.joinable()) m_captureThread.join();
  // The run before has ended: an abort its drop set must not end this one's grabs.
  ReleaseTrayAbort();
  const std::uint64_t run = ++m_nCaptureRun;
  const int id = DispatcherId();
  m_bCapturing = true;
  m_bCaptureGrabbing.store(true);
  m_captureThread = std::thread([this, work = std::move(work), finish = std::move(finish), run, id]() mutable {
    auto outcome = std::make_shared<TrayCaptureOutcome>();
    try {
      work(*outcome);
    } catch (const cv::Exception& e) {
      outcome->cvError = QString::fromStdString(e.err);
    } catch (const std::exception& e) {
      outcome->error = QString::fromUtf8(e.what());
    }
    // The tray picture (the shown one) gets a file of its own, for the
    // sale's record to keep by a link: written once the tray is on the
    // screens, never for a capture dropped before that.
    if (outcome->grabbed && outcome->shots.ok && !outcome->shots.shown.empty()) {
      outcome->shots.pictureFile = KRTrayPictureFile::InTemporaryFolder(mv::clock().now());
    }
    m_bCaptureGrabbing.store(false);
    mv::UiDispatcher::RunOnUi(id, [this, run, outcome, finish = std::move(finish)] {
      // A stop or a drop while the grabs ran left them aborted; they have
      // ended (unless another run has begun since, whose own end takes
      // back what is set for it).
      ReleaseTrayAbort();
      m_workers->ReleaseGrabAbort();
      // A POS start that met this capture still ending is served now.
      if (CKRClientAppData* app = GetDocument()->m_pApp) app->ResumeDeferredLinkCommand();
      // A run dropped since (the screen was left, or another capture began).
      if (run != m_nCaptureRun || !m_bCapturing) return;
      m_bCapturing = false;
      // The program began to close while the tray was taken: nothing follows.
      if (Data()->m_bExiting.load() != 0) return;
      finish(outcome);
    });
  });
}

void CKRMainView::DropTrayCapture() {
  if (m_bCapturing) {
    ++m_nCaptureRun;
    m_bCapturing = false;
  }
  // A camera whose grabs time out would keep the dropped capture retrying
  // (and the capture lock held) for its whole series.
  if (m_bCaptureGrabbing.load() && m_pCapture != nullptr) m_pCapture->SetAbort(this, true);
}

void CKRMainView::ReleaseTrayAbort() {
  if (!m_bCaptureGrabbing.load() && m_pCapture != nullptr) m_pCapture->SetAbort(this, false);
}

bool CKRMainView::EndTrayCapture() {
  if (!m_bCaptureGrabbing.load()) return true;
  DropTrayCapture();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nCaptureStopBoundMs);
  while (m_bCaptureGrabbing.load()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (m_captureThread.joinable()) m_captureThread.join();
  ReleaseTrayAbort();
  return true;
}

void CKRMainView::OnTrayCaptured(const std::shared_ptr<TrayCaptureOutcome>& outcome) {
  const QString context = Ctx("OnBnClickBtnRecognizeCamera");
  if (!outcome->cvError.isEmpty()) {
    FailTrayCapture(context, outcome->cvError, true);
    return;
  }
  if (!outcome->error.isEmpty()) {
    FailTrayCapture(context, outcome->error, false);
    return;
  }
  try {
    const bool captured = !outcome->grabbed || HandTrayShots(&Data()->GetCurrentResultList(), outcome->shots);
    const bool chessboard = captured && outcome->chessboard;
    if (chessboard) OpenChessboardScreen(outcome->chessboardPicture);
    switch (KRAfterCapture(captured, chessboard)) {
      case KRAfterCaptureStep::RestartWorkers:
        RestartLive();
        CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("can not get capture image from camera."));
        return;
      case KRAfterCaptureStep::Chessboard:
        SaveRecognizePictures();
        return;
      case KRAfterCaptureStep::Recognize:
        GoRecognize(true);
        return;
    }
  } catch (const cv::Exception& e) {
    FailTrayCapture(context, QString::fromStdString(e.err), true);
  } catch (const std::exception& e) {
    FailTrayCapture(context, QString::fromUtf8(e.what()), false);
  }
}

void CKRMainView::OnBnClickBtnRecognizeFile() {
  KRLogScope scope(3, Ctx("OnBnClickBtnRecognizeFile"));
  if (CKRUtility::IsCaptureTest()) CKRUtility::TraceStart();
  CKRClientData* data = Data();
  if (data->m_bExiting.load() != 0) return;
  if (RefuseTrayBesideHeldSale(Ctx("OnBnClickBtnRecognizeFile"))) return;
  CMainFrame* frame = KRMainFrame();
  if (frame != nullptr && frame->m_pSubWindow != nullptr) frame->m_pSubWindow->m_bRefresh.store(1);
  if (!StopForCommand(kCameraBits, "OnBnClickBtnRecognizeFile")) return;
  QStringList paths;
  if (!GetImageFileName(paths, false, false)) {
    RestartLive();
    return;
  }
  for (const QString& path : paths) data->m_ImageFileQueue.push_back(path);
  CKRResultList& list = data->GetCurrentResultList();
  CKRSettings& store = S();
  list.m_pExtractRegionParam = &store.m_extractRegionParam;
  list.m_pSplitRegionParam = &store.m_splitRegionParam;
  list.m_pShapeMatchParam = &store.m_shapeMatchParamArr;
  list.m_pLearnParam = &store.m_learnParam;
  if (!SetImageFile(list, QString())) {
    RestartLive();
    return;
  }
  GoRecognize(false);
}

void CKRMainView::OnBnClickBtnExitLearning() {
  KRLogScope scope(3, Ctx("OnBnClickBtnExitLearning"));
  CKRClientAppData* app = GetDocument()->m_pApp;
  const CKRSettings& s = S();
  if (app != nullptr) {
    app->m_bLearningPending.store(1);
    if (s.IS_PARENT != 0 && s.CHILD_COUNT > 0) app->m_bChildSyncPending.store(1);
  }
  int target = m_nExitScreen;
  if (m_nExitScreen == KR_VIEW_MAINTENANCE || m_nExitScreen == KR_VIEW_ITEM_LIST || s.IsLinkMode()) {
    const int answer = KRAskApplyLearningNow();
    if (answer == IDCANCEL) return;
    if (answer == IDYES) {
      KROpenLearningResultToApply(m_nExitScreen, Ctx("OnBnClickBtnExitLearning"));
      target = KR_VIEW_LEARNING_RESULT;
    } else if (s.IsLinkMode() && app != nullptr && app->m_nLinkState.load() == KR_LINK_STATE_MASTER) {
      app->StartLinkPos(true, true, KR_LINK_FILE_MASTER);
      target = KR_VIEW_LINK_WAIT;
    }
    m_nExitScreen = target;
  }
  SwitchView(target);
}

void CKRMainView::OnBnClickBtnBack() {
  KRLogScope scope(3, Ctx("OnBnClickBtnBack"));
  CKRClientAppData* app = GetDocument()->m_pApp;
  const CKRSettings& s = S();
  const int state = app != nullptr ? app->m_nLinkState.load() : KR_LINK_STATE_NONE;
  if (s.IsLinkMode() && app != nullptr && (state == KR_LINK_STATE_RECOGNIZE || state == KR_LINK_STATE_CAPTURE)) {
    if (!IsCameraOpen() && s.SHOW_RECOGNIZE_FILE_BUTTON == 0) {
      CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnBnClickBtnBack"), QStringLiteral("The camera is not available. "));
      app->SetLinkErrorFile(KR_LINK_ERROR_CAMERA);
    }
    // Only the start.txt or capture.txt served: one the POS wrote since is
    // its next command.
    app->FinishServedLinkCommand(true, true, KR_LINK_FILE_START | KR_LINK_FILE_CAPTURE);
    SwitchView(KR_VIEW_LINK_WAIT);
    return;
  }
  SwitchView(m_nBackScreen);
}

void CKRMainView::OnBnClickBtnCancel() {
  KRLogScope scope(3, Ctx("OnBnClickBtnCancel"));
  // A tray being taken belongs to what is cancelled: its picture must not
  // land in the emptied list.
  DropTrayCapture();
  // A held sale's trays keep their pictures: its copy still writes them.
  const QString notice = Data()->DropTrays();
  if (!notice.isEmpty()) KRMessageBox(notice, MB_ICONWARNING);
  CKRClientAppData* app = GetDocument()->m_pApp;
  if (S().IsLinkMode() && app != nullptr && app->m_nLinkState.load() == KR_LINK_STATE_RECOGNIZE) {
    app->FinishServedLinkCommand(true, true, KR_LINK_FILE_START | KR_LINK_FILE_CAPTURE);
    SwitchView(KR_VIEW_LINK_WAIT);
    return;
  }
  OnSwitchView(true);
}

void CKRMainView::OnBnClickBtnReconnectCamera() {
  KRLogScope scope(3, Ctx("OnBnClickBtnReconnectCamera"));
  WhenCameraStopped("OnBnClickBtnReconnectCamera", [this] {
    InitCamera(true);
    OnSwitchView(true);
  });
}

void CKRMainView::WhenCameraStopped(const char* command, std::function<void()> run) {
  // The grabs of the live workers and of a tray capture still ending are
  // aborted. A camera that does not answer ends them only after its grab
  // time-out: the technician is asked to wait meanwhile, and the screen
  // keeps answering.
  DropTrayCapture();
  m_workers->StopThread(kCameraBits, true, kUiStopBoundMs);
  const std::uint64_t token = ++m_nCameraCommand;
  if (!m_workers->IsAnyUnderWay(kCameraBits) && !m_bCaptureGrabbing.load()) {
    run();
    return;
  }
  UpdateMessage(LoadKRString(kPleaseWaitText), 0);
  PollCameraStopped(command, token, CameraCommandBoundMs(), std::move(run));
}

int CKRMainView::CameraCommandBoundMs() {
  // An aborted grab still waits out the time-out it is in: a Basler grab's
  // is its set's MaxExposureTime; the other cameras' reads end within the
  // workers' bound. The set is read only when nobody holds it.
  int grabMs = kWorkerStopBoundMs;
  if (S().CAMERA_TYPE == KR_CAMERA_TYPE_BASLER) {
    grabMs = S().m_baslerParam.m_nMaxExposureTime;
    if (m_pCapture != nullptr) {
      std::unique_lock<std::recursive_mutex> lock(m_pCapture->m_csParam, std::try_to_lock);
      const CCapParamBasler* set = lock.owns_lock() ? m_pCapture->BaslerParam() : nullptr;
      if (set != nullptr) grabMs = set->m_nMaxExposureTime;
    }
  }
  return std::max(0, grabMs) + m_nCaptureStopBoundMs;
}

void CKRMainView::PollCameraStopped(const char* command, std::uint64_t token, int msLeft, std::function<void()> run) {
  QPointer<CKRMainView> self(this);
  QTimer::singleShot(kCameraCommandPollMs, this, [self, command, token, msLeft, run = std::move(run)]() mutable {
    if (self == nullptr || token != self->m_nCameraCommand) return;  // left, or another command came
    const bool workers = self->m_workers->IsAnyUnderWay(kCameraBits);
    const bool tray = self->m_bCaptureGrabbing.load();
    if ((workers || tray) && msLeft > kCameraCommandPollMs) {
      self->PollCameraStopped(command, token, msLeft - kCameraCommandPollMs, std::move(run));
      return;
    }
    self->HideMessage();
    if (workers || tray) {
      // The camera is kept for the grab still using it; the live picture
      // comes back, and the technician learns that nothing was reconnected.
      CKRLogManager::Write(KR_LOG_ERROR, Ctx(command),
                           tray ? QStringLiteral("a tray capture did not end: camera kept.")
                                : QStringLiteral("workers did not stop in time: command ended."));
      self->RestartLive();
      KRMessageBox(LoadKRString(kReconnectNotDoneText), MB_ICONWARNING);
      return;
    }
    run();
  });
}

void CKRMainView::OnBnClickBtnAccount(int variant) {
  KRLogScope scope(3, Ctx(variant == 1 ? "OnBnClickBtnAccount1" : "OnBnClickBtnAccount2"));
  if (m_bCapturing) {
    // The tray being taken is not on the list yet: settling now would leave it out.
    CKRLogManager::Write(KR_LOG_INFO, Ctx("OnBnClickBtnAccount"), QStringLiteral("a tray is being captured: account refused."));
    return;
  }
  CKRClientData* data = Data();
  switch (KRPlanAccount(m_workers->IsHandOverRunning(), data->HasSomethingToSettle(m_nCaptureMode))) {
    case KRAccountStep::AlreadyHandingOver:
      // A second quick press: the hand-over under way settles the trays once.
      return;
    case KRAccountStep::NothingToSettle:
      KRMessageBox(LoadKRString(KRNothingToSettleText(m_nCaptureMode)), MB_ICONERROR);
      return;
    case KRAccountStep::HandOver:
      break;
  }
  m_workers->SetAccountVariant(variant);
  if (!StopForCommand(kCameraBits, "OnBnClickBtnAccount")) return;
  ShowMainButtons(false);
  CMainFrame* frame = KRMainFrame();
  if (frame != nullptr && frame->m_pSubWindow != nullptr) {
    frame->m_pSubWindow->m_bShowTray.store(IsCameraAvailable() && m_nCaptureMode == 0 ? 1 : 0);
    frame->m_pSubWindow->update();
  }
  StartThread(KR_THREAD_EXPORT);
  if (!m_workers->IsHandOverRunning()) {
    // The hand-over could not start: the trays stay and account is offered again.
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnBnClickBtnAccount"), QStringLiteral("hand-over not started."));
    OnSwitchView(true);
  }
}

void CKRMainView::MissingDialog(const char* command, const char* dialog, unsigned restart) {
  KRLogMissingDialog(Ctx(command), QString::fromLatin1(dialog));
  StartThread(restart);
}

bool CKRMainView::ToolDialogShot(cv::Mat& input, cv::Mat& normalised) {
  if (!IsCameraOpen()) return false;
  CKRCapture::CaptureLock lock = m_pCapture->LockCapture();
  if (!m_pCapture->CapCamera(KR_SHOT_NORMAL)) return false;
  input = m_pCapture->m_pImgInput.clone();
  normalised = m_pCapture->m_pImgNormalize.clone();
  return true;
}

void CKRMainView::OnToolDialog(int commandId) {
  KRLogScope scope(3, Ctx("OnToolDialog"));
  // Creating a learning result replaces the model the learning workers use.
  const unsigned stop = commandId == 32799 ? kCameraBits | KR_THREAD_LEARNING | KR_THREAD_LEARNING_PLAIN : kCameraBits;
  if (!StopForCommand(stop, "OnToolDialog")) return;
  KRToolDialogRequest request;
  request.commandId = commandId;
  request.owner = this;
  request.doc = GetDocument();
  request.settings = &S();
  request.ownerId = CKRClientView::DispatcherId();
  request.restartBits = kLiveBits;
  request.captureShot = [this](cv::Mat& input, cv::Mat& normalised) { return ToolDialogShot(input, normalised); };
  if ((commandId == 32806 || commandId == 32844) && IsCameraOpen()) {
    {
      CKRCapture::CaptureLock lock = m_pCapture->LockCapture();
      request.image = m_pCapture->m_pImgNormalize.clone();
    }
    std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
    request.extractRect = m_pCapture->m_pCapParam->GetExtractRect(m_pCapture->m_bTranspose.load());
  }
  if (commandId == 32829) {
    QDir().mkpath(CKRUtility::GetRecogDataDir());
    QDir().mkpath(CKRUtility::GetRecogImagesDir());
    QDir().mkpath(CKRUtility::GetRecogItemImagesDir());
  }
  KRCheckoutDialogs& d = KRCheckoutDialogsOf();
  if (!d.toolDialog || !d.toolDialog(request)) MissingDialog("OnToolDialog", "The tool dialog", kLiveBits);
}

void CKRMainView::OnCameraProperty() {
  KRLogScope scope(3, Ctx("OnCameraProperty"));
  if (!IsCameraOpen()) return;
  if (S().CAMERA_TYPE != 0) {
    if (!StopForCommand(kCameraBits, "OnCameraProperty")) return;
    kr_camui::RunBaslerCameraSetup(S(), m_pCapture.get());
    RestartLive();
    return;
  }
  if (m_pCapture->IsMCM4302()) {
    kr_camui::OpenGainSetup(m_dlgGainSetup, this, m_pCapture.get(), S());
  } else {
    m_pCapture->ShowPropertyPage();
  }
}

bool CKRMainView::IsColorWindowVisible() const { return m_pDlgColor != nullptr && m_pDlgColor->isVisible(); }

void CKRMainView::OnShowColor() {
  KRLogScope scope(3, Ctx("OnShowColor"));
  if (m_pDlgColor == nullptr) m_pDlgColor = std::make_unique<CDlgColor>(this);
  const bool show = !m_pDlgColor->isVisible();
  m_pDlgColor->setVisible(show);
  if (show && S().CAMERA_TYPE == 0 && m_pCapture != nullptr) {
    // The MCM4302 kit's reduced panel goes with the colour window, directly
    // below it; other cameras offer their property page instead.
    if (m_pCapture->IsMCM4302()) {
      CDlgGainSetupSub* sub = kr_camui::OpenGainSetupSub(m_pDlgGainSetupSub, this, m_pCapture.get(), S());
      if (sub != nullptr && sub->pos() == m_pDlgColor->pos())
        sub->move(m_pDlgColor->x(), m_pDlgColor->frameGeometry().bottom() + 1);
    } else {
      m_pCapture->ShowPropertyPage();
    }
  } else if (m_pDlgGainSetupSub != nullptr) {
    m_pDlgGainSetupSub->setVisible(show);
  }
  m_tickColorStat = 0;  // the next paint measures at once
  update();
}

void CKRMainView::DrawColorCursor(QPainter& painter) {
  if (!IsColorWindowVisible() || !IsCameraAvailable()) return;
  QRect area;
  {
    std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
    area = m_pCapture->m_pCapParam->GetExtractRect(m_pCapture->m_bTranspose.load());
  }
  CDlgColor& dlg = *m_pDlgColor;
  const QRect box = kr_camdlg::ColorCursorBox(area, dlg.m_nCursorOffsetX, dlg.m_nCursorOffsetY, dlg.m_nCursorSize);
  if (box.isEmpty()) return;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if ((now - m_tickColorStat) / 1000 > 1) {
    m_tickColorStat = now;
    // Only the box is copied: the measurement needs no more of the picture.
    cv::Mat patch;
    QRect inside;
    {
      // A grab may hold the lock for many seconds: past the bound (logged)
      // the last measurement stays until the next one.
      CKRCapture::CaptureLock lock = m_pCapture->TryLockCapture(kUiLockBoundMs);
      const cv::Mat& input = m_pCapture->m_pImgInput;
      if (lock.owns_lock()) inside = box.intersected(QRect(0, 0, input.cols, input.rows));
      if (!inside.isEmpty()) patch = input(cv::Rect(inside.x(), inside.y(), inside.width(), inside.height())).clone();
    }
    if (!patch.empty())
      kr_camdlg::ColorStatistics(patch, QRect(0, 0, patch.cols, patch.rows), dlg.m_nColorType, dlg.m_dMean,
                                 dlg.m_dStdDev);
  }
  const mv::Rect screen = ImageRectToScreen(mv::Rect::FromQRect(box));
  if (screen.Width() > 0 && screen.Height() > 0) {
    painter.save();
    painter.setPen(QPen(Qt::red, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(screen.ToQRect());
    painter.restore();
  }
  dlg.UpdateControlDisp();
}

void CKRMainView::OnDeleteLearningResult() {
  const QString context = Ctx("OnDeleteLearningResult");
  KRLogScope scope(3, context);
  if (!StopForCommand(kCameraBits, "OnDeleteLearningResult")) return;
  if (KRMessageBox(LoadKRString(40146), MB_YESNO | MB_ICONQUESTION) == IDYES) {
    const CKRSettings& s = S();
    bool failed = false;
    if (s.DB_USED != 0) {
      // A database failure is a failure: the model stays and 40048 is shown.
      KRDbSession session(KRDatabase::FromSettings(s));
      QSqlQuery q;
      if (session.Open() && session.Begin() && session.Prepare(q, QStringLiteral("DELETE FROM MV_RECOG_ITEM_FEATURE")) &&
          session.Exec(q) && session.Commit()) {
        CKRLogManager::Write(3, context, QStringLiteral("deleted recog item feature record. %1 rows").arg(q.numRowsAffected()));
      } else {
        CKRLogManager::Write(KR_LOG_ERROR, context, session.LastError().isEmpty() ? QStringLiteral("エラー") : session.LastError());
        session.Rollback();
        failed = true;
      }
    } else {
      QStringList files;
      CKRUtility::FindRecogItemFiles(files, QStringLiteral("*"), QStringLiteral("*"));
      for (const QString& f : files) {
        if (QFileInfo::exists(f) && !QFile::remove(f)) {
          failed = true;
          break;
        }
      }
    }
    if (!failed) {
      const int mode = s.m_learnParam.LEARNING_RECOGNIZE_MODE;
      const QString model = CKRUtility::GetLearningResultFile(mode);
      if (QFileInfo::exists(model) && !QFile::remove(model)) failed = true;
      if (!failed) {
        if (std::shared_ptr<CKRLearning> learner = Data()->Learning(mode)) {
          std::lock_guard<std::recursive_mutex> lock(learner->GetLock());
          learner->Clear();
        }
      }
    }
    KRMessageBox(LoadKRString(failed ? 40048 : 40047), failed ? MB_ICONERROR : MB_ICONINFORMATION);
  }
  RestartLive();
}

void CKRMainView::OnLoadInifile() {
  KRLogScope scope(3, Ctx("OnLoadInifile"));
  if (KRMessageBox(LoadKRString(40330), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  CKRSettings& s = S();
  s.Load();
  CKRClientData* data = Data();
  auto assign = [&](int mode) {
    if (std::shared_ptr<CKRLearning> learner = data->Learning(mode)) {
      std::lock_guard<std::recursive_mutex> lock(learner->GetLock());
      learner->m_learnParam = s.m_learnParam;
    }
  };
  assign(s.m_learnParam.LEARNING_RECOGNIZE_MODE);
  if ((s.m_learnParam.SECOND_RECOG_TYPE & 0x1) != 0) assign(s.m_learnParam.LEARNING_RECOGNIZE_MODE_SUB_1);
  if ((s.m_learnParam.SECOND_RECOG_TYPE & 0x2) != 0) assign(s.m_learnParam.LEARNING_RECOGNIZE_MODE_SUB_2);
  KRMessageBox(LoadKRString(40331), MB_ICONINFORMATION);
}

void CKRMainView::OnSaveInifile() {
  KRLogScope scope(3, Ctx("OnSaveInifile"));
  if (KRMessageBox(LoadKRString(40332), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  CKRSettings& s = S();
  if (IsCameraOpen() && m_pCapture->GetPropertiesFromCamera()) {
    std::lock_guard<std::recursive_mutex> lock(m_pCapture->m_csParam);
    if (CCapParam* set = KRSettingsCapParam(*m_pCapture, s)) set->Copy(*m_pCapture->m_pCapParam);
  }
  const bool saved = s.Save();
  KRMessageBox(saved ? LoadKRString(40333) : QStringLiteral("設定ファイルの保存に失敗しました。"),
               saved ? MB_ICONINFORMATION : MB_ICONERROR);
}

void CKRMainView::OnEditInifile() {
  KRLogScope scope(3, Ctx("OnEditInifile"));
  KRCheckoutDialogs& d = KRCheckoutDialogsOf();
  const QString ini = S().GetIniPath();
  if (d.editSettings) {
    if (!d.editSettings(ini)) CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnEditInifile"), QStringLiteral("editor not started."));
    return;
  }
  if (!CKRUtility::EditFile(ini)) {
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnEditInifile"), QStringLiteral("editor not started: %1").arg(ini));
  }
}

void CKRMainView::OnBackup() {
  KRLogScope scope(3, Ctx("OnBackup"));
  if (KRMessageBox(LoadKRString(40354), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  mv::ProgressDialogSeam& progress = mv::progressDialog();
  progress.SetRange(0, 6);
  progress.SetPos(0);
  progress.SetMsg(LoadKRString(40247));
  progress.Show(true);
  {
    mv::ProgressSinkAdapter sink(progress);
    mv::InitDocBackup(*GetDocument(), &sink, nullptr);
  }
  progress.Show(false);
}

void CKRMainView::OnRestore() {
  KRLogScope scope(3, Ctx("OnRestore"));
  KRCheckoutDialogs& d = KRCheckoutDialogsOf();
  if (!d.backupFolder || !d.restoreGeneration) {
    KRLogMissingDialog(Ctx("OnRestore"), QStringLiteral("The restore dialogs"));
    return;
  }
  KRRestoreEnv env;
  env.settings = &S();
  env.chooseFolder = [this, &d](KRBackupFolderChoice& c) { return d.backupFolder(this, c); };
  env.chooseGeneration = [this, &d](const QStringList& labels) { return d.restoreGeneration(this, labels); };
  env.stopWorkers = [this] { return m_workers->StopThread(KR_THREAD_ALL, true) == 0; };
  env.restartWorkers = [this] { OnSwitchView(true); };
  env.message = [](const QString& text, unsigned icon) { KRMessageBox(text, icon); };
  env.progress = [](bool show, int position) {
    mv::ProgressDialogSeam& p = mv::progressDialog();
    if (show) {
      p.SetRange(0, 6);
      p.SetMsg(LoadKRString(40357));
      p.SetPos(position);
    }
    p.Show(show);
  };
  env.closeProgram = [this] {
    // Nothing may start again and write over the restored files.
    m_bRestored = true;
    Data()->m_bExiting.store(1);
    if (CMainFrame* frame = KRMainFrame()) QMetaObject::invokeMethod(frame, "close", Qt::QueuedConnection);
  };
  KRRunRestore(env);
}

void CKRMainView::OnSelectDpi() {
  KRLogScope scope(3, Ctx("OnSelectDpi"));
  CKRSettings& s = S();
  if (!StopForCommand(kCameraBits, "OnSelectDpi")) return;
  if (s.CAMERA_TYPE == 1) {
    if (m_pCapture != nullptr && IsCameraOpen() &&
        kr_camui::RunImagingDeviceDialog(s, m_pCapture.get(), CKRClientView::DispatcherId())) {
      InitCamera(false);
      LayoutControls(width(), height());
      SetSubWindowLive(m_pCapture != nullptr && m_nCaptureMode == 0);
      update();
    }
    StartThread(KR_THREAD_CAPTURE);
    return;
  }
  if (s.CAMERA_TYPE != 0) {
    RestartLive();
    return;
  }
  KRCheckoutDialogs& d = KRCheckoutDialogsOf();
  if (!d.resolutionChoice) {
    MissingDialog("OnSelectDpi", "The resolution dialog", kLiveBits);
    return;
  }
  // The sizes of the open camera, or of a temporary capture object for the
  // configured device.
  std::unique_ptr<CKRCapture> temporary;
  CKRCapture* source = m_pCapture.get();
  if (source == nullptr) {
    temporary = std::make_unique<CKRCapture>(0, s.CAMERA_INDEX, s.m_mcm4302Param.m_nDeviceNo);
    source = temporary.get();
  }
  source->GetDPI();
  const std::vector<QSize> sizes = source->m_arrResolution;
  if (sizes.empty()) {
    // Nothing to choose: the live workers come back with the next activation.
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnSelectDpi"), QStringLiteral("no resolutions."));
    RestartLive();
    return;
  }
  int current = -1;
  {
    std::lock_guard<std::recursive_mutex> lock(source->m_csParam);
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (sizes[i] == QSize(source->m_pCapParam->m_nWidth, source->m_pCapParam->m_nHeight)) current = static_cast<int>(i);
    }
  }
  const QString deviceName = source->m_pCapParam->m_strCameraName;
  const bool mcm = source->IsMCM4302();
  temporary.reset();
  mv::sleeper().sleepMs(1000);
  const int chosen = d.resolutionChoice(this, sizes, current);
  if (chosen >= 0 && chosen < static_cast<int>(sizes.size())) {
    CCapParam* target = mcm ? static_cast<CCapParam*>(&s.m_mcm4302Param) : s.FindWebCameraParam(deviceName);
    if (target != nullptr) {
      target->m_nWidth = sizes[chosen].width();
      target->m_nHeight = sizes[chosen].height();
      s.SaveImage();
      InitCamera(false);
    }
  }
  if (IsCameraOpen()) RestartLive();
  LayoutControls(width(), height());
  SetSubWindowLive(m_pCapture != nullptr && m_nCaptureMode == 0);
  update();
}

void CKRMainView::OnReconnectCamera() {
  KRLogScope scope(3, Ctx("OnReconnectCamera"));
  const CKRSettings& s = S();
  if (s.CAMERA_TYPE == 1) {
    WhenCameraStopped("OnReconnectCamera", [this] {
      InitCamera(false);
      LayoutControls(width(), height());
      RestartLive();
    });
    return;
  }
  if (s.CAMERA_TYPE != 0) return;
  KRCheckoutDialogs& d = KRCheckoutDialogsOf();
  if (!d.cameraChoice) {
    OnBnClickBtnReconnectCamera();  // without a choice: the configured camera again
    return;
  }
  // The names from the capture object, or, after a camera that failed to
  // open, from a temporary one: the clerk can then pick another camera.
  QStringList names;
  if (m_pCapture != nullptr) {
    m_pCapture->GetDeviceName(names);
  } else {
    CKRCapture(0, s.CAMERA_INDEX, s.m_mcm4302Param.m_nDeviceNo).GetDeviceName(names);
  }
  if (std::all_of(names.cbegin(), names.cend(), [](const QString& name) { return name.isEmpty(); })) {
    // Nothing to choose: the live workers come back as before.
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnReconnectCamera"), QStringLiteral("no camera to choose."));
    RestartLive();
    return;
  }
  WhenCameraStopped("OnReconnectCamera", [this, names] {
    const int chosen = KRCheckoutDialogsOf().cameraChoice(this, names, S().CAMERA_INDEX);
    if (chosen < 0 || chosen >= names.size()) {
      RestartLive();
      return;
    }
    S().CAMERA_INDEX = chosen;
    S().Save();
    InitCamera(true);
    OnSwitchView(true);
  });
}

void CKRMainView::OnCheckChessboard() {
  KRLogScope scope(3, Ctx("OnCheckChessboard"));
  if (!IsCameraOpen()) return;
  cv::Mat raw, corrected;
  {
    // Past the bound (a grab that hangs: logged) the technician is asked to
    // wait and try again, instead of the command doing nothing.
    CKRCapture::CaptureLock lock = m_pCapture->TryLockCapture(kCommandLockBoundMs);
    if (!lock.owns_lock()) {
      ShowMessageFor(LoadKRString(kPleaseWaitText), 0, kPleaseWaitMs);
      return;
    }
    raw = m_pCapture->m_pImgRaw.clone();
    corrected = m_pCapture->m_pImgUndistort.clone();
  }
  auto search = [this](const cv::Mat& image, int& dx, int& dy) {
    dx = dy = 0;
    if (image.empty()) return false;
    CPointArr points;
    const int found = m_pCapture->m_calib.FindChessboard(image, points, false);
    const auto& pts = points.m_points;
    if (pts.size() == 4) {
      int minX = pts[0].x, maxX = minX, minY = pts[0].y, maxY = minY;
      for (const auto& p : pts) {
        minX = std::min<int>(minX, p.x);
        maxX = std::max<int>(maxX, p.x);
        minY = std::min<int>(minY, p.y);
        maxY = std::max<int>(maxY, p.y);
      }
      dx = maxX - minX;
      dy = maxY - minY;
    }
    return found == 1;
  };
  int lx, ly, ax, ay;
  const bool lens = search(raw, lx, ly);
  const bool angle = search(corrected, ax, ay);
  const QString ok = QStringLiteral("成功"), ng = QStringLiteral("失敗");
  KRMessageBox(QStringLiteral("レンズ補正 ： %1 (%2, %3)\n\nアングル調整 : %4 (%5, %6)")
                   .arg(lens ? ok : ng).arg(lx).arg(ly).arg(angle ? ok : ng).arg(ax).arg(ay),
               MB_ICONINFORMATION);
}

void KRRegisterMainView() {
  KRRegisterScreen(KR_VIEW_MAIN, [](CKRClientDoc& doc) -> CKRClientView* {
    auto* view = new CKRMainView(&doc);
    if (!view->Created()) {
      delete view;
      return nullptr;
    }
    return view;
  });
}

/*
 * Runs the calibration screen on which the camera's brightness is adjusted automatically while its
 * input image is shown. A start reads the target brightness, fills the fields of the adjustment
 * worker and starts it beside the frame's live worker; the worker's closing message comes back on
 * the user-interface thread and, in link mode, leads on to the background screen. The worker works
 * through plain pointers to objects the screen holds, so its fields change only while it waits,
 * and it must have ended before the screen goes. Stopping it aborts a grab under way first.
 */
#include "calibration/camera_property_view.h"

#include "camera/ui/camera_dialog_openers.h"
#include "camera/ui/dlg_gain_setup_sub.h"

#include "camera/auto_camera_property_thread.h"
#include "camera/calib_common.h"
#include "camera/camera_owner.h"
#include "camera/capture.h"
#include "camera/capture_image_thread.h"
#include "camera/chess_color.h"

#include "shell/ui/checkout_dialogs.h"
#include "shell/ui/cursor_shown_scope.h"

#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include "foundation/kr_messages.h"
#include "foundation/log_manager.h"

#include <QLineEdit>
#include <QSpinBox>

namespace {

QString Ctx(const char* name) { return QStringLiteral("CKRCameraPropertySettingView::") + QString::fromLatin1(name); }

}  // namespace

CKRCameraPropertySettingView::CKRCameraPropertySettingView(CKRClientDoc* doc)
    : CKRCalibView(doc, FrameSpec{KR_VIEW_CAMERA_PROPERTY_SETTING, 40072, 40074, 40056, Slot::Input, false}),
      m_thAuto(std::make_unique<CKRAutoCameraPropertyThread>()) {
  m_thAuto->m_bRepeat = 0;
  // The adjustment resets the camera first unless SetResetBeforeAdjust says otherwise.
  m_thAuto->m_bInitCamera = 1;
}

// The gain dialog goes first, as it was opened with the capture and the settings. The stop only
// signals; QuitAndWait then ends the thread before m_colorFit and the frame's m_owner, which the
// worker points to, are destroyed.
CKRCameraPropertySettingView::~CKRCameraPropertySettingView() {
  m_dlgGainSetup.reset();
  StopThread(KR_THREAD_ALL, false);
  m_thAuto->QuitAndWait();
}

bool CKRCameraPropertySettingView::IsBasler() const { return S().CAMERA_TYPE == KR_CAMERA_TYPE_BASLER; }

bool CKRCameraPropertySettingView::OnCreate() {
  m_stcTarget = MakeControl<CKRStatic>(IDC_STC_TARGET, LoadKRString(40396), "do not create label.");
  if (m_stcTarget == nullptr) return false;
  // The target brightness: a number box of 0 to 255 (digits only).
  m_spnTarget = new KRBrightnessBox(this);
  m_spnTarget->setObjectName(QString::number(IDC_EDT_TARGET));
  m_spnTarget->setRange(0, 255);
  m_spnTarget->setAlignment(Qt::AlignRight);
  m_spnTarget->setGroupSeparatorShown(false);
  // Typing signals no new value until the edit is finished, so DoDataExchange reads the editor's
  // text instead.
  m_spnTarget->setKeyboardTracking(false);
  if (!CKRCalibView::OnCreate()) return false;
  m_btnDetail = MakeButton(IDC_BTN_DETAIL, 40073, KR_BTN_DETAIL, "do not create detail setting button.");
  if (m_btnDetail == nullptr) return false;
  m_stcTarget->m_crBack = KRRgb(220, 220, 220);
  StyleText(m_stcTarget, true);
  return true;
}

void CKRCameraPropertySettingView::InitialUpdate() {
  CKRCalibView::InitialUpdate();
  m_thAuto->m_nPriority = THREAD_PRIORITY_BELOW_NORMAL;
}

void CKRCameraPropertySettingView::LayoutControls(int cx, int cy) {
  if (!m_bCreated) return;
  CKRCalibView::LayoutControls(cx, cy);
  const int M = Length(KR_LEN_MARGIN);
  const int L = Length(KR_LEN_CONTROL_HEIGHT);
  const int wl = Length(KR_LEN_WIDTH_160);
  const int he = Length(KR_LEN_EDIT_HEIGHT);
  const QSize back = PictureSize(mv::calib::KR_BTN_BACK), detail = PictureSize(KR_BTN_DETAIL);
  const mv::calib::FrameMetrics m = Metrics();
  // The bar holds three pictures: it is as tall as the tallest.
  const int bar = std::max({back.height(), m.shot.height(), detail.height()}) + 2 * M;
  // Placed after the frame's own layout so that this rectangle stands. With M = 10 and pictures
  // 60, 60 and 80 high, bar is 80 + 20 = 100, and at cy = 1000 the band runs from 900 to 1000.
  m_stcBand->MoveWindow(mv::Rect{0, cy - bar, cx, cy});
  const int detailTop = cy - M - detail.height();
  m_btnDetail->MoveWindow(mv::Rect{back.width() + 3 * M, detailTop, back.width() + 3 * M + detail.width(), cy - M});
  // With M = 10 and both pictures 160 wide, the detail button spans 190 to 350 and the label
  // begins at 370, two margins further on.
  const int left = back.width() + detail.width() + 5 * M;
  const int top = detailTop + (detail.height() - L) / 2;
  m_stcTarget->MoveWindow(mv::Rect{left, top, left + wl, top + L});
  // Integer division: wl = 160 gives 106 + 40 = 146 for the width. The box shares the label's top
  // but has its own height.
  m_spnTarget->setGeometry(left + wl, top, 2 * wl / 3 + wl / 4, he);
  m_btnDetail->m_font = ScaledFont(KR_FONT_NORMAL);
  m_stcTarget->m_font = ScaledFont(KR_FONT_LABEL_EDIT);
  m_spnTarget->setFont(ScaledFont(KR_FONT_LABEL_EDIT));
  StyleText(m_btnDetail, false);
}

void CKRCameraPropertySettingView::DrawContents(QPainter& painter, const mv::Rect& rect) {
  CKRCalibView::DrawContents(painter, rect);
  DrawControl(painter, m_btnDetail);
  DrawControl(painter, m_stcTarget);
}

void CKRCameraPropertySettingView::OnSwitchView(bool activated) {
  // The controls that need the camera show once it is known to be there.
  if (activated) {
    m_stcTarget->hide();
    m_spnTarget->hide();
  }
  // The adjustment's grab is aborted; leaving waits for it only a moment,
  // with the live worker.
  if (!activated && m_bActiveCamera) StopThread(KR_THREAD_AUTO_CAMERA_PROPERTY, false);
  // Comes after the hiding because the frame may call CameraAnswered at once on entering; hiding
  // afterwards would take away the controls it has just shown.
  CKRCalibView::OnSwitchView(activated);
}

// Without a camera the target stays hidden. With one, only a Basler camera gets the target box,
// filled from the settings, so a number typed on an earlier visit is not kept.
void CKRCameraPropertySettingView::CameraAnswered(bool there) {
  if (!there) return;
  m_btnDetail->show();
  const bool basler = IsBasler();
  m_stcTarget->setVisible(basler);
  m_spnTarget->setVisible(basler);
  // An earlier adjustment left the box disabled.
  m_spnTarget->setEnabled(true);
  if (basler) {
    m_nTargetBrightness = S().m_baslerParam.m_nBaslerTargetBrightness;
    DoDataExchange(false);
  }
}

// With save the box goes to m_nTargetBrightness, without it the member goes to the box. Neither
// happens without a capture object or with a camera other than Basler.
void CKRCameraPropertySettingView::DoDataExchange(bool save) {
  if (Capture() == nullptr || !IsBasler() || m_spnTarget == nullptr) return;
  if (save) {
    const QString text = m_spnTarget->lineEdit()->text();
    bool readable = false;
    (void)text.trimmed().toInt(&readable);
    // Text that is no number falls back to the setting: an empty box with 120 in the settings
    // gives 120.
    m_nTargetBrightness = readable ? KRClampBrightnessText(text) : S().m_baslerParam.m_nBaslerTargetBrightness;
  } else {
    m_spnTarget->setRange(0, 255);
    m_spnTarget->setValue(m_nTargetBrightness);
  }
}

void CKRCameraPropertySettingView::OnAutoCameraPropertySetting() {
  KRLogScope scope(3, Ctx("OnAutoCameraPropertySetting"));
  if (!IsCameraAvailable()) return;
  // Must come before StartThread, which hands m_nTargetBrightness to the worker.
  DoDataExchange(true);
  if (m_btnShot != nullptr) m_btnShot->hide();
  m_btnDetail->hide();
  m_spnTarget->setEnabled(false);
  update();
  StartThread(KR_THREAD_AUTO_CAMERA_PROPERTY);
}

void CKRCameraPropertySettingView::StartThread(unsigned flags) {
  CKRCalibView::StartThread(flags);
  if ((flags & KR_THREAD_AUTO_CAMERA_PROPERTY) == 0) return;
  CKRAutoCameraPropertyThread& w = *m_thAuto;
  // A running adjustment ends first: its fields change only while it waits.
  if (mv::calib::WorkerUnderWay(w)) {
    // This waited stop also takes back the grab abort it sets, which would otherwise meet the new
    // run's grabs. The wait is bounded by kCalibStopBoundMs; a worker still busy after it keeps
    // its fields, and no new run starts.
    StopThread(KR_THREAD_AUTO_CAMERA_PROPERTY, true);
    if (mv::calib::WorkerUnderWay(w)) return;
  }
  w.m_pOwnerSink = m_owner.get();
  w.m_pCapture = Capture();
  w.m_pClientData = GetDocument();
  w.m_pSettings = &S();
  // With the board in view the adjustment ends by refitting the colour
  // normalisation of the camera it adjusted (the main screen's capture object).
  m_colorFit = Capture() != nullptr ? std::make_unique<KRChessColorFit>(Capture(), S()) : nullptr;
  w.m_pColorFit = m_colorFit.get();
  // Other cameras get kTargetUnset, never a number left in the member.
  w.m_nTargetBrightness = IsBasler() ? m_nTargetBrightness : CKRAutoCameraPropertyThread::kTargetUnset;
  w.SetErrorText(QString());
  w.Start();
}

void CKRCameraPropertySettingView::StopThread(unsigned flags, bool wait) {
  CKRCalibView::StopThread(flags, wait);
  if ((flags & KR_THREAD_AUTO_CAMERA_PROPERTY) != 0) {
    // Set before the stop, so that a grab under way ends early instead of using up the wait.
    // Without wait the abort stays set here, as the worker may still be inside a grab.
    AbortGrabs();  // the Basler adjustment grabs itself
    mv::calib::StopWorker(*m_thAuto, wait, mv::calib::kCalibStopBoundMs, Ctx("StopThread"));
    if (wait) ReleaseGrabAbort();
  }
}

std::vector<CKRCalcThread*> CKRCameraPropertySettingView::Workers() {
  std::vector<CKRCalcThread*> workers = CKRCalibView::Workers();
  // Being in this list makes the frame count the adjustment among the workers it waits for before
  // the screen is destroyed, and hold the grab abort until it too has ended.
  workers.push_back(m_thAuto.get());
  return workers;
}

void CKRCameraPropertySettingView::UpdateControlVisible(int flag) {
  if (m_btnBack != nullptr) m_btnBack->setVisible(flag != 0);
}

void CKRCameraPropertySettingView::UpdateMessage(QString text) { SetMessage(text); }

// True keeps the closing message here; any other goes on to the common handling.
bool CKRCameraPropertySettingView::OnWorkerMessage(int msg, int wParam) {
  if (msg != WM_KR_AUTO_CAMERA_PROPERTY_DONE) return false;
  OnAutoCameraPropertyDone(wParam);
  return true;
}

void CKRCameraPropertySettingView::OnAutoCameraPropertyDone(int success) {
  KRLogScope scope(3, Ctx("OnAutoCameraPropertyDone"));
  // After a failure, or outside link mode, the screen stays as it is.
  if (success != 0 && S().IsLinkMode()) mv::nav().Switch(KR_VIEW_BACKGROUND_PARAM_SETTING);
}

void CKRCameraPropertySettingView::OnCommand(int id, int code) {
  if (id == IDC_BTN_DETAIL) OnBnClickBtnDetailSetting();
  else CKRCalibView::OnCommand(id, code);
}

void CKRCameraPropertySettingView::OnBnClickBtnBack() {
  KRLogScope scope(3, Ctx("OnBnClickBtnBack"));
  // The question comes only while an adjustment is under way. Any answer but yes stays here and
  // lets it run on; after yes, the switch below stops it through OnSwitchView.
  if (mv::calib::WorkerUnderWay(*m_thAuto) && KRMessageBox(LoadKRString(40382), MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  if (S().IsLinkMode()) {
    // The link is started before the wait screen is shown; without the application data the switch
    // still follows.
    if (CKRClientAppData* app = App()) app->StartLinkPos(true, true, KR_LINK_FILE_CAMERA);
    mv::nav().Switch(KR_VIEW_LINK_WAIT);
  } else {
    mv::nav().Switch(KR_VIEW_CAMERA_SETTING);
  }
}

// The camera type picks the dialog: Basler its setup, DirectShow the brightness target or the
// camera's own property page. Other types open nothing.
void CKRCameraPropertySettingView::OnBnClickBtnDetailSetting() {
  KRLogScope scope(3, Ctx("OnBnClickBtnDetailSetting"));
  CKRCapture* capture = Capture();
  if (capture == nullptr || !capture->IsCameraAvailable()) return;
  if (S().CAMERA_TYPE == KR_CAMERA_TYPE_BASLER) {
    const KRCursorShownScope cursor;
    kr_camui::RunBaslerCameraSetup(S(), capture);
  } else if (S().CAMERA_TYPE == KR_CAMERA_TYPE_DIRECTSHOW) {
    if (capture->IsMCM4302()) {
      const KRCursorShownScope cursor;
      kr_camui::RunBrightnessTarget(S());
    } else if (!capture->ShowPropertyPage()) {
      KRLogMissingDialog(Ctx("OnBnClickBtnDetailSetting"), QStringLiteral("The camera's property page"));
    }
  }
}

// The menu's way to the camera dialogs. It differs from the detail button for DirectShow: the gain
// dialog is kept in m_dlgGainSetup beyond this call, and a camera for which IsMCM4302 is false
// gets no dialog.
void CKRCameraPropertySettingView::OnCameraProperty() {
  KRLogScope scope(3, Ctx("OnCameraProperty"));
  CKRCapture* capture = Capture();
  if (capture == nullptr || !capture->IsCameraAvailable()) return;
  if (S().CAMERA_TYPE == KR_CAMERA_TYPE_BASLER) {
    const KRCursorShownScope cursor;
    kr_camui::RunBaslerCameraSetup(S(), capture);
  } else if (S().CAMERA_TYPE == KR_CAMERA_TYPE_DIRECTSHOW && capture->IsMCM4302()) {
    kr_camui::OpenGainSetupSub(m_dlgGainSetup, this, capture, S());
  }
}

bool CKRCameraPropertySettingView::OnMenuCommand(int id) {
  if (id != ID_CAMERA_PROPERTY) return false;
  OnCameraProperty();
  return true;
}

bool CKRCameraPropertySettingView::UpdateMenuCommand(int id, KRCommandUI& ui) {
  if (id != ID_CAMERA_PROPERTY) return false;
  // Only greys the entry; OnCameraProperty checks the camera again, as it may be lost in between.
  ui.enabled = IsCameraAvailable();
  return true;
}

// A call during an adjustment is dropped, not kept for the next run.
void CKRCameraPropertySettingView::SetResetBeforeAdjust(int flag) {
  // Written only while the worker waits: it reads the flag at its start.
  if (!mv::calib::WorkerUnderWay(*m_thAuto)) m_thAuto->m_bInitCamera = flag;
}

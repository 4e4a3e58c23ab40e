/*
 * Takes a tray from its picture to a settled sale, a learning mark or an item picture. Activation
 * goes by the list's stage: one without regions first gets a thread that works on a copy, then the
 * feature workers, which work on the live list; a recognised one is shown at once. Both report
 * back by posts to the UI thread that carry a run number and the history generation, and a post
 * whose pair is out of date is dropped. Each list is guarded by its image lock, and where the tray
 * array's lock is needed too, it is taken first.
 */
#include "checkout/recognize_view.h"

#include "checkout/checkout_screens.h"
#include "shell/ui/screen_registry.h"

#include "checkout/checkout_picture.h"
#include "checkout/correct_view.h"
#include "checkout/customer_window.h"
#include "checkout/learning_exit.h"
#include "checkout/recognize_rules.h"
#include "checkout/resplit.h"
#include "checkout/screen_rules.h"
#include "checkout/screen_style.h"
#include "checkout/tray_undo_hook.h"
#include "checkout/ui_pause_probe.h"

#include "foundation/kr_constants.h"
#include "foundation/log_manager.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "learningtools/learners.h"
#include "platform/clock.h"
#include "poslink/export_recog_item.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/frame_port.h"
#include "shell/link_files.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/ui/client_app.h"
#include "shell/ui/dlg_sub_window.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/kr_picture.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/screen_ports.h"
#include "shell/ui/recognize_ports.h"
#include "shell/ui_dispatcher.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>

#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace {

const QString kClass = QStringLiteral("CKRRecognizeView");
QString Ctx(const char* function) { return kClass + QStringLiteral("::") + QLatin1String(function); }

// Button picture numbers of the nine picture sets, in the screen's order:
// retry (camera), retry (file), account 1, account 2, learning, split,
// combine, undo, next tray.
constexpr int kPictureIds[9] = {12, 13, 14, 15, 16, 17, 18, 19, 20};
// Their sizes on the base display when none of a set's pictures is
// installed: the tray's commands as large as the main screen's recognise and
// account buttons, the pens' buttons half as high.
const QSize kDefaultSizes[9] = {{160, 120}, {160, 120}, {160, 120}, {160, 120}, {160, 120},
                                {160, 60},  {160, 60},  {160, 60},  {160, 120}};
// Layout keys of the capture-mode buttons: exit learning, back, cancel.
constexpr int kModeButtonKeys[3] = {6, 36, 25};
// The captions a button shows on its painted face when its pictures are not
// installed beside the program, so that every command stays reachable.
const char* const kFallbackCaptions[9] = {"再識別", "再識別\n（ファイル）", "登 録", "登 録", "学 習",
                                          "分 割", "結 合", "元に戻す", "次のトレイ"};
const KRColor kActiveText = KRRgb(46, 255, 115);
const KRColor kWhite = KRRgb(255, 255, 255);

QString SoundPath(const QString& name) { return QDir(CKRUtility::GetModuleDir()).filePath(name); }

}  // namespace

// The pictures are loaded first, because the base sizes and the captions depend on which of them
// exist. The buttons come next, then the message, the progress bar, the tray picture and the pens.
// Positions are left empty here; LayoutControls sets them.
CKRRecognizeView::CKRRecognizeView(CKRClientDoc* doc, QWidget* parent) : CKRClientView(doc, parent) {
  m_strTitle = LoadKRString(40155);
  m_pApp = KRClientApp();
  // A bread whose item is gone is not silently left out of the totals.
  m_bShowUnsoldCount = true;
  // The clerk waits for these workers: they run at the normal priority, not
  // behind every other process of the machine.
  m_featureWorkers.m_nPriority = THREAD_PRIORITY_NORMAL;
  const QString dir = CKRUtility::GetModuleDir();
  for (int i = 0; i < 9; ++i) {
    QSize size = kDefaultSizes[i];
    bool sized = false;
    // The first picture that loads gives the set its size, in whichever state it is: with the
    // normal one missing and a pressed one of 200 x 150, the base size is 200 x 150 instead of the
    // default.
    for (int state = 0; state < 3; ++state) {
      m_pictures[i][state].load(dir + CKRUtility::GetButtonImageFile(kPictureIds[i], state));
      if (!sized && !m_pictures[i][state].isNull()) {
        size = m_pictures[i][state].size();
        sized = true;
      }
    }
    m_mapBaseLayoutPoint[kPictureIds[i]] = {size.width(), size.height()};
  }
  for (int key : kModeButtonKeys) m_mapBaseLayoutPoint[key] = {160, 60};
  // Joining m_arrControl matters: hiding, fonts, painting and the search for a tapped button all
  // walk that list, so a button left out of it would be skipped by them. The caption stays empty
  // where pictures exist.
  const auto makeButton = [this](QPointer<CKRButton>& slot, int id, int picture) {
    slot = new CKRButton(this);
    slot->Create(HasPictures(picture) ? QString() : QString::fromUtf8(kFallbackCaptions[picture]), this, mv::Rect{}, id,
                 true);
    slot->SetImages(Picture(picture, 0), Picture(picture, 0), Picture(picture, 1), Picture(picture, 2));
    m_arrControl.push_back(slot.data());
  };
  makeButton(m_btnRetry, IDC_BTN_RETRY, 0);
  makeButton(m_btnAccount1, IDC_BTN_ACCOUNT1, 2);
  makeButton(m_btnAccount2, IDC_BTN_ACCOUNT2, 3);
  makeButton(m_btnLearning, IDC_BTN_LEARNING, 4);
  makeButton(m_btnSplit, IDC_BTN_SPLIT, 5);
  makeButton(m_btnCombine, IDC_BTN_COMBINE, 6);
  makeButton(m_btnUndo, IDC_BTN_UNDO, 7);
  makeButton(m_btnNewTray, IDC_BTN_NEW_TRAY, 8);
  m_btnRetry->m_strSoundFile = SoundPath(KR_SOUND_CAPTURE);
  CreateControlCaptureMode(this);
  for (QPointer<CKRButton>* b : {&m_btnExitLearning, &m_btnBack, &m_btnCancel}) {
    if (!b->isNull()) m_arrControl.push_back(b->data());
  }
  m_stcMessage = new CKRStatic(this);
  m_stcMessage->Create(LoadKRString(40052), this, mv::Rect{}, IDC_STC_MESSAGE, false);
  m_stcMessage->m_bShrinkToFit = 1;
  // The message box's four pictures, keyed on their blue: a failure is shown
  // with the error picture beside its text.
  const int icons[4] = {IDB_MSG_INFORMATION, IDB_MSG_QUESTION, IDB_MSG_WARNING, IDB_MSG_ERROR};
  for (int i = 0; i < 4; ++i) m_stcMessage->m_pIcon[i] = &KRBuiltInPicture(icons[i]);
  m_stcMessage->m_crIconTransparent = KR_KEY_BLUE;
  m_progress = new QProgressBar(this);
  m_progress->setTextVisible(false);
  m_progress->hide();
  m_wndImage = new CKRImgWnd(this);
  m_wndImage->Create(QString(), this, mv::Rect{}, IDC_IMAGE, true);
  // Later widgets stack above earlier ones: the tray picture goes under the
  // buttons and the message where a narrow screen makes them overlap.
  m_wndImage->lower();
  m_pSplitPen = std::make_unique<CSplitPen>(this, this);
  m_pCombinePen = std::make_unique<CCombinePen>(this, this);
  m_pSplitCombinePen = std::make_unique<CSplitCombinePen>(this, this);
}

// The default tool goes in first, since the pens are members and are freed after this body.
// StopThread raises the run number, so a late post is ignored, and the threads are then waited for
// while the hooks still exist.
CKRRecognizeView::~CKRRecognizeView() {
  SetTool(m_pDefaultTool.get());
  StopThread(KR_THREAD_ALL, false);
  if (m_pHandOver) m_pHandOver->Quit(KR_RECOGNIZE_STOP_WAIT_MS);
  // The workers end before the hooks they may still call go.
  m_featureWorkers.StopAll(KR_RECOGNIZE_STOP_WAIT_MS);
  for (size_t k = 0; k < m_featureWorkers.Size(); ++k) m_featureWorkers.Worker(k).QuitAndWait();
  // What it still posts is dropped with this screen's dispatcher id.
  if (m_regionThread.joinable()) m_regionThread.join();
}

// ----- Small helpers -----

const QImage* CKRRecognizeView::Picture(int set, int state) const {
  return m_pictures[set][state].isNull() ? nullptr : &m_pictures[set][state];
}

CKRClientDoc* CKRRecognizeView::Doc() const { return GetDocument(); }
CKRSettings& CKRRecognizeView::S() const { return const_cast<CKRSettings&>(Settings()); }
// A missing document counts as closing, so code that has passed this check may use Doc() without a
// test of its own.
bool CKRRecognizeView::IsClosing() const { return Doc() == nullptr || Doc()->m_bExiting.load() != 0; }
bool CKRRecognizeView::IsLinkMode() const { return S().IsLinkMode(); }
int CKRRecognizeView::LinkState() const { return m_pApp != nullptr ? m_pApp->m_nLinkState.load() : KR_LINK_STATE_NONE; }

void CKRRecognizeView::GoToView(int index) {
  if (m_switchView) {
    m_switchView(index);
  } else {
    SwitchView(index);
  }
}

CKRClientView* CKRRecognizeView::ViewAt(int index) const { return m_getView ? m_getView(index) : GetView(index); }

void CKRRecognizeView::RefreshBothWindows() {
  // Painted by the event loop, not here: the tray's work runs on workers,
  // so nothing keeps the loop from it, and a paint in the middle of a
  // command (both windows, full size) was the UI thread's longest pause.
  update();
  RefreshSubWindow(false);
}

void CKRRecognizeView::ShowTrayOnSubWindow() {
  CMainFrame* frame = KRMainFrame();
  CDlgSubWindow* sub = frame != nullptr ? frame->m_pSubWindow : nullptr;
  if (sub == nullptr) return;
  // A tray from a file, and every learning tray, leave the customer looking
  // at the wallpaper.
  sub->m_bShowTray.store(m_nCaptureMode == 0 && m_bFromCamera.load() != 0 ? 1 : 0);
  sub->m_bCopyLive.store(0);
  sub->LayoutControls(sub->width(), sub->height());
  if (m_nCaptureMode == 0 && S().SUB_WINDOW_WAIT_WALLPAPER_TIME > 0) {
    frame->StartSubWindowClearTimer(S().SUB_WINDOW_WAIT_WALLPAPER_TIME);
  }
}

void CKRRecognizeView::RefreshSubWindow(bool now) {
  CMainFrame* frame = KRMainFrame();
  CDlgSubWindow* sub = frame != nullptr ? frame->m_pSubWindow : nullptr;
  if (sub == nullptr) return;
  if (now && sub->isVisible()) {
    sub->repaint();
  } else {
    sub->update();
  }
}

void CKRRecognizeView::Invalidate() { update(); }

QString CKRRecognizeView::TrayEditRefusal() const {
  return Doc() != nullptr ? HeldTrayCorrectionRefusal(*Doc()) : QString();
}

void CKRRecognizeView::ShowRefusal(const QString& text) { KRMessageBox(text, MB_ICONWARNING); }

// True means refused and already explained to the clerk; the caller has just to return. It is
// asked before a command changes the tool, the tray or a worker, so a refusal leaves all of them
// as they were.
bool CKRRecognizeView::RefuseTrayChange() {
  const QString refusal = TrayEditRefusal();
  if (refusal.isEmpty()) return false;
  ShowRefusal(refusal);
  return true;
}

// Three things count as work: a sale hand-over, a feature worker in its run state, and the pending
// flag. The flag covers what the worker states cannot show: the region thread, a retry capture,
// and the time until a finished run's post is handled. Commands that settle, drop or retake a tray
// return at once while this is true.
bool CKRRecognizeView::IsCalculating() const {
  if (m_pHandOver && m_pHandOver->IsBusy()) return true;
  auto& pool = const_cast<KRFeatureWorkerPool&>(m_featureWorkers);
  for (size_t k = 0; k < pool.Size(); ++k) {
    if (pool.Worker(k).GetState() == CALC_STATE_RUN) return true;
  }
  return m_bWorkersPending.load() != 0;
}

bool CKRRecognizeView::IsSaleBeingFinished() const { return m_pHandOver && m_pHandOver->IsBusy(); }

CKRResultList& CKRRecognizeView::PenTray() { return Doc()->GetCurrentResultList(); }

QPoint CKRRecognizeView::ImageToScreen(const cv::Point& p) const {
  // Adding 0.5 before the cast rounds to the nearest pixel for positive values: at scale 0.5 and
  // offset 10, x = 101 gives 50.5 + 10 + 0.5 = 61.
  return QPoint(static_cast<int>(p.x * m_dImageScale + m_nImageOffsetX + 0.5),
                static_cast<int>(p.y * m_dImageScale + m_nImageOffsetY + 0.5));
}

cv::Point CKRRecognizeView::ScreenToImage(const QPoint& p) const {
  // A scale of 0 would make the division below meaningless, so 1.0 stands in. The way back is not
  // exact on a reduced picture: the 61 of the example above gives 51 / 0.5 + 0.5, cut to 102, not
  // 101.
  const double scale = m_dImageScale > 0 ? m_dImageScale : 1.0;
  return cv::Point(static_cast<int>((p.x() - m_nImageOffsetX) / scale + 0.5),
                   static_cast<int>((p.y() - m_nImageOffsetY) / scale + 0.5));
}

bool CKRRecognizeView::HasMouseCapture() const { return m_bMouseCapture; }

void CKRRecognizeView::SetMouseCapture(bool on) {
  m_bMouseCapture = on;
  if (on) {
    grabMouse();
  } else {
    releaseMouse();
  }
}

// ----- Activation -----

void CKRRecognizeView::OnSwitchView(bool activated) {
  // Runs when the screen is entered or left, and again by Reactivate after an edit and by
  // FinishRetry after a new capture. It may therefore not assume a fresh tray: the stage of the
  // list decides in ActivateTray what remains to be done.
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnSwitchView"));
  CKRClientView::OnSwitchView(activated);
  if (IsClosing()) return;
  UpdateCaptureModeInfo();
  if (!activated) {
    SetTool(m_pDefaultTool.get());
    // Whoever comes next may drop the trays (cancel.txt, the link-wait
    // screen): the feature workers are out of the tray before that, waited
    // for a bounded time. The sale worker is only told.
    StopThread(KR_THREAD_EXTRACT_FEATURE, true);
    StopThread(KR_THREAD_EXPORT, false);
    // The pointer leads into a tray list that may be dropped while another screen is up;
    // PlaceImageWindow sets it again on return.
    m_wndImage->m_ppImage = nullptr;
    return;
  }
  try {
    // Mode 2 puts the split-and-combine pen in hand at each activation. In the other modes the
    // default tool goes in, and since an edit activates the screen again, a split or combine pen
    // is put down after one edit.
    if (S().SPLIT_COMBINE_MODE == 2) {
      m_pSplitCombinePen->m_splitParam = S().m_splitRegionParam;
      SetTool(m_pSplitCombinePen.get());
    } else {
      SetTool(m_pDefaultTool.get());
    }
    UpdateSplitCombineButtonImage();
    Doc()->m_EditHistMan.SetReactivate([this] { Reactivate(); });
    // The pens work on copies, so a changed setting reaches them at the next activation. The casts
    // give the braced list one common type.
    for (KRRegionPen* pen : {static_cast<KRRegionPen*>(m_pSplitPen.get()), static_cast<KRRegionPen*>(m_pCombinePen.get()),
                             static_cast<KRRegionPen*>(m_pSplitCombinePen.get())}) {
      pen->m_settings.validLength = S().SPLIT_COMBINE_VALID_LENGTH;
      pen->m_settings.closingCount = S().COMBINE_CLOSING_COUNT;
      pen->m_settings.penWidth = S().SPLIT_PEN_WIDTH;
    }
    UpdateModeLabel(this);
    if (!m_stcMode.isNull()) {
      m_stcMode->setVisible(m_nCaptureMode == 0 && m_pApp != nullptr &&
                            (m_pApp->m_bTrainingMode.load() != 0 || m_pApp->m_bLearningMode.load() != 0));
    }
    if (!m_stcCaptureMode.isNull()) m_stcCaptureMode->setVisible(m_nCaptureMode == 1 || m_nCaptureMode == 2);
    if (!m_wndItemImage.isNull()) m_wndItemImage->setVisible(m_nCaptureMode == 1);
    if (!m_stcItemInfo.isNull()) m_stcItemInfo->setVisible(m_nCaptureMode == 1);
    LayoutControls(width(), height());
    ShowTrayOnSubWindow();
    // Reset first: OnStnClickImage ignores taps while this is 0, and the path the tray takes from
    // here sets it again.
    m_bResultReady = 0;
    m_bShowControls = 1;
    ActivateTray();
  } catch (const std::exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnSwitchView"), QStringLiteral("Error at OnSwitchView %1").arg(e.what()));
    // The buttons may have been hidden before the failure; without this the clerk would have no
    // command left.
    UpdateButtonVisible(IsCalculating());
    update();
  }
}

void CKRRecognizeView::Reactivate() { OnSwitchView(true); }

// Above the feature stage nothing is left to compute: the buttons and the result are shown at
// once. Otherwise the buttons go, and the tray passes through the region step, if it needs one,
// before ContinueTray starts the recognition.
void CKRRecognizeView::ActivateTray() {
  CKRResultList& list = Doc()->GetCurrentResultList();
  PlaceImageWindow();
  if (list.m_nStage > RESULT_STAGE_FEATURE) {
    UpdateButtonVisible(IsCalculating());
    m_bResultReady = 1;
    ShowSubWindowFull();
    return;
  }
  HideAllButtons();
  RefreshBothWindows();
  // In link mode the POS's window is in front while it waits: the clerk
  // must see the tray that has just arrived.
  if (IsLinkMode() && Doc()->m_pFrame != nullptr) Doc()->m_pFrame->SetForeground(true);
  if (NeedsRegionStep(list)) {
    StartRegionStep(list);
    return;
  }
  ContinueTray(list);
}

// Besides a tray without extracted regions, a non-empty one is sent through again when the
// re-split bit is set. A tray just edited by a pen stands at the region stage: with the bit its
// pieces are looked at for a further cut, without it they go straight to the feature workers.
bool CKRRecognizeView::NeedsRegionStep(const CKRResultList& list) const {
  std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
  if (list.m_nStage < RESULT_STAGE_REGION) return true;
  return (S().m_splitRegionParam.SPLIT_REGION_MODE & KR_SPLIT_MODE_RESPLIT) != 0 && !list.empty();
}

// Copies what the step needs of the settings and learners on the UI thread, so a setting changed
// meanwhile does not reach the returned function, which runs on the region thread. What that
// function uses directly is the document's sale prices and the tray it is given.
CKRRecognizeView::RegionStep CKRRecognizeView::DefaultRegionStep() {
  CKRClientDoc* doc = Doc();
  const KRLearnerSet learners = KRTakeLearners(*doc, S().m_learnParam);
  const int itemListCount = S().ITEM_LIST_COUNT;
  const int splitMode = S().m_splitRegionParam.SPLIT_REGION_MODE;
  const double splitScore = S().m_splitRegionParam.RECOG_SPLIT_SCORE;
  const QString context = Ctx("OnSwitchView");
  return [doc, learners, itemListCount, splitMode, splitScore, context](CKRResultList& tray) {
    std::lock_guard<std::recursive_mutex> lock(tray.m_csImage);
    if (tray.m_nStage < RESULT_STAGE_REGION) {
      // A tray without a bread is extracted too: only a tray that cannot be
      // worked on (no image, no parameters) stays at stage 0.
      const bool workable = !tray.m_imgWork.empty() && tray.m_pExtractRegionParam != nullptr;
      if (tray.ExtractRegion() || workable) tray.m_nStage = std::max(tray.m_nStage, static_cast<int>(RESULT_STAGE_REGION));
    }
    if ((splitMode & KR_SPLIT_MODE_RESPLIT) != 0 && tray.m_nStage >= RESULT_STAGE_REGION && !tray.empty()) {
      // The item master as the trays are sold at: no item-list lock under
      // the tray's (a change of the items takes them the other way round).
      const std::shared_ptr<const CKRItemList> items = doc->SalePrices();
      const int cut = KRResplitTray(tray, learners, *items, itemListCount, splitMode, splitScore);
      CKRLogManager::Write(KR_LOG_DEBUG, context, QStringLiteral("re-split: %1 regions cut").arg(cut));
    }
  };
}

// The step holds the image lock of its list from start to end. The thread therefore gets a list of
// its own and locks that one, and the live list stays free for painting until OnRegionsReady
// replaces its content.
void CKRRecognizeView::StartRegionStep(CKRResultList& list) {
  if (CKRUtility::IsCaptureTest()) CKRUtility::TraceLap(QStringLiteral("領域抽出 開始"));
  // An earlier, stopped run has at most the rest of its step to go.
  if (m_regionThread.joinable()) m_regionThread.join();
  auto tray = std::make_shared<CKRResultList>();
  {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    list.CopyShared(*tray);
  }
  const std::uint64_t generation = Doc()->m_EditHistMan.Generation();
  const std::uint64_t run = ++m_nRun;
  const int id = DispatcherId();
  RegionStep step = m_regionStep ? m_regionStep : DefaultRegionStep();
  // The tray counts as being worked on: no second start, no settling.
  m_bWorkersPending = 1;
  m_regionThread = std::thread([this, step = std::move(step), tray, generation, run, id] {
    QString error;
    try {
      step(*tray);
    } catch (const std::exception& e) {
      // The text outlives the exception and goes with the post; OnRegionsReady throws it again on
      // the UI thread, so a failed step and a failed continuation end in the same handler.
      error = QString::fromUtf8(e.what());
    }
    mv::UiDispatcher::RunOnUi(id, [this, tray, generation, run, error] { OnRegionsReady(generation, run, tray, error); });
  });
}

void CKRRecognizeView::OnRegionsReady(std::uint64_t generation, std::uint64_t run,
                                      const std::shared_ptr<CKRResultList>& tray, const QString& error) {
  // A run the screen stopped since (it left, or another tray came).
  if (run != m_nRun || generation != Doc()->m_EditHistMan.Generation()) return;
  // Cleared after the check above: a stale post must not end the waiting of a newer run that has
  // set the flag again.
  m_bWorkersPending = 0;
  try {
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
    CKRResultList& list = Doc()->GetCurrentResultList();
    {
      std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
      // Assigned into the existing object, which stays at its address; the image window's pointer
      // to its picture and the reference passed on below remain valid.
      list = std::move(*tray);
    }
    ContinueTray(list);
  } catch (const std::exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnSwitchView"), QStringLiteral("Error at OnSwitchView %1").arg(e.what()));
    UpdateButtonVisible(IsCalculating());
    update();
  }
}

// Decides by stage and mode. Below the region stage it just restores the buttons; a non-empty tray
// in mode 0 or 1 goes to the feature workers; an empty tray, or one in another mode, counts as
// recognised at once.
void CKRRecognizeView::ContinueTray(CKRResultList& list) {
  PlaceImageWindow();
  RefreshBothWindows();
  bool started = false;
  if (list.m_nStage < RESULT_STAGE_REGION) {
    UpdateButtonVisible(IsCalculating());
  } else if ((m_nCaptureMode == 0 || m_nCaptureMode == 1) && !list.empty()) {
    if (CKRUtility::IsCaptureTest()) CKRUtility::TraceLap(QStringLiteral("特徴量抽出 開始"));
    StartThread(KR_THREAD_EXTRACT_FEATURE);
    // StartThread returns nothing, so the pending flag, which StartFeatureWorkers sets and takes
    // back on failure, tells whether the workers run.
    started = m_bWorkersPending.load() != 0;
    if (!started) {
      // The tray stays unrecognised (it cannot be settled); retry or back
      // take it again once the workers are free.
      CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnSwitchView"),
                           QStringLiteral("the tray is not recognised: its workers did not start; recognise the tray again."));
      UpdateButtonVisible(IsCalculating());
      // Left at 0, so a tap cannot open the correction of an unrecognised bread.
      m_bResultReady = 0;
      ShowSubWindowFull();
      return;
    }
  } else {
    RecognizedWithoutWorkers(list);
  }
  m_bResultReady = started ? 0 : 1;
  ShowSubWindowFull();
}

void CKRRecognizeView::ShowSubWindowFull() {
  update();
  RefreshSubWindow(false);
  if (CMainFrame* frame = KRMainFrame(); frame != nullptr && frame->m_pSubWindow != nullptr) frame->SetFullScreenSub(true);
}

void CKRRecognizeView::RecognizedWithoutWorkers(CKRResultList& list) {
  {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    // Stage and undo step are set under one lock, so the snapshot holds the tray with its final
    // stage. In a recognition run the hook given to the workers sees to the undo step; here no
    // worker runs.
    list.m_nStage = RESULT_STAGE_RECOGNIZED;
    Doc()->m_EditHistMan.AddHistOf(list, CUpdateHint(KR_HINT_SNAPSHOT));
  }
  // The rules read every tray (the array's lock first): after the list's.
  UpdateButtonVisible(IsCalculating());
}

// ----- Workers -----

void CKRRecognizeView::StartThread(unsigned flags) {
  if ((flags & KR_THREAD_EXTRACT_FEATURE) != 0) StartFeatureWorkers();
  if ((flags & KR_THREAD_EXPORT) != 0) {
    if (!m_pHandOver) {
      // The main screen's clean-up worker and learning state, shared by both
      // sale workers of the terminal.
      KRSaleHandOverWiring wiring;
      wiring.cleanup = [this]() -> DailyCleanupHook* {
        auto* main = dynamic_cast<KRMainScreen*>(ViewAt(KR_VIEW_MAIN));
        return main != nullptr ? main->DailyCleanup() : nullptr;
      };
      wiring.isRealtimeLearningRunning = [this] {
        auto* main = dynamic_cast<KRMainScreen*>(ViewAt(KR_VIEW_MAIN));
        return main != nullptr && main->IsRealtimeLearningRunning();
      };
      m_pHandOver = KRMakeExportHandOver(Doc(), &S(), m_pApp, DispatcherId(), this, std::move(wiring));
    }
    if (!m_pHandOver->Start(m_nCaptureMode, m_bFromCamera.load() != 0, KRHasCustomerWindow())) {
      CKRLogManager::Write(KR_LOG_INFO, Ctx("StartThread"), QStringLiteral("a hand-over is under way"));
    }
  }
  // Learning is not run here: the two bits are passed on to the main screen as a posted message,
  // which it takes up from the event loop.
  const unsigned learning = flags & (KR_THREAD_LEARNING | KR_THREAD_LEARNING_PLAIN);
  if (learning != 0) {
    if (CKRClientView* main = GetView(KR_VIEW_MAIN)) {
      mv::UiDispatcher::Post(main->DispatcherId(), WM_KR_START_THREAD, static_cast<qintptr>(learning), 0);
    }
  }
}

// The order matters. All workers must be back in their wait before the hooks are freed and the
// item list is replaced, because a running job holds raw pointers to both. Then the run gets its
// number, and last the workers start.
bool CKRRecognizeView::StartFeatureWorkers() {
  if (!m_featureWorkers.StopAll(KR_RECOGNIZE_STOP_WAIT_MS)) {
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("StartThread"), QStringLiteral("feature workers did not stop"));
    return false;
  }
  // Every worker is back in its wait: the hooks of earlier trays are free.
  m_hooks.clear();
  CKRClientDoc* doc = Doc();
  CKRResultList& list = doc->GetCurrentResultList();
  // The list is copied only after a change. The flag is cleared while the lock is held, so a
  // change made under the same lock afterwards sets it anew and is not lost.
  if (doc->m_bItemListForSaleChanged.load() != 0) {
    std::lock_guard<std::recursive_mutex> lock(doc->m_ItemListForSale.m_lock);
    m_ItemListForSale = doc->m_ItemListForSale;
    doc->m_bItemListForSaleChanged = 0;
    CKRLogManager::Write(KR_LOG_DEBUG, Ctx("StartThread"), QStringLiteral("Copy ItemList for Sale"));
  }
  const std::uint64_t generation = doc->m_EditHistMan.Generation();
  const std::uint64_t run = ++m_nRun;
  const int id = DispatcherId();
  // The job gets a raw pointer to this hook; m_hooks keeps it alive until the next start has
  // stopped all workers.
  m_hooks.push_back(std::make_unique<KRTrayUndoHook>(doc->m_EditHistMan, [this, id, generation, run](CKRResultList&) {
    // The worker's thread: only a post reaches the screen.
    mv::UiDispatcher::RunOnUi(id, [this, generation, run] { OnTrayFinished(generation, run); });
  }));
  KRFeatureTrayJob job;
  job.resultList = &list;
  job.itemList = &m_ItemListForSale;
  // Priced at what the tray is sold at, whatever changes while it is
  // recognised; the items on sale above only say what a bread may be.
  job.data = doc;
  job.learners = KRTakeLearners(*doc, S().m_learnParam);
  job.hook = m_hooks.back().get();
  job.itemListCount = S().ITEM_LIST_COUNT;
  job.taxType = S().TAX_TYPE;
  job.taxRate = S().TAX_RATE;
  job.captureMode = m_nCaptureMode;
  job.currentItemCode = m_pItem != nullptr ? m_pItem->m_strItemCode : QString();
  job.ownerId = id;
  // The customer's window follows the tray region by region, as the screen does.
  if (CMainFrame* frame = KRMainFrame(); frame != nullptr && frame->m_pSubWindow != nullptr) {
    job.notifyId = frame->m_pSubWindow->DispatcherId();
  }
  // Set before the start, so IsCalculating is true without a gap, and taken back if no worker
  // starts; ContinueTray reads the outcome from it.
  m_bWorkersPending = 1;
  if (!m_featureWorkers.Start(job, S().EXTRACT_FEATURE_THREAD_NUM)) {
    m_bWorkersPending = 0;
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("StartThread"), QStringLiteral("feature workers could not start"));
    return false;
  }
  ++m_nWorkerStarts;
  return true;
}

void CKRRecognizeView::OnTrayFinished(std::uint64_t generation, std::uint64_t run) {
  // A finish of an earlier tray or of a run the screen has stopped since.
  if (run != m_nRun || generation != Doc()->m_EditHistMan.Generation()) return;
  m_bWorkersPending = 0;
  // false is passed instead of asking IsCalculating: the worker that posted may still be on its
  // way out of the run state.
  UpdateButtonVisible(false);
  m_bResultReady = 1;
  if (CKRUtility::IsCaptureTest()) {
    CKRUtility::TraceLap(QStringLiteral("特徴量抽出 終了"));
    const int pause = KRUiPauseProbe::Stop();
    if (pause >= 0) CKRUtility::Trace(QStringLiteral("UI thread longest pause %1 ms").arg(pause));
  }
  update();
  RefreshSubWindow(false);
}

// Raising the run number makes the stop take effect for the screen at once, even if a worker still
// computes. With wait false the call returns while workers may be running; IsCalculating then
// stays true until they leave their run state.
void CKRRecognizeView::StopThread(unsigned flags, bool wait) {
  if ((flags & KR_THREAD_EXTRACT_FEATURE) != 0) {
    ++m_nRun;  // whatever the stopped run still posts is dropped
    m_bWorkersPending = 0;
    // Each worker is told before any is waited for, so that they wind down side by side.
    for (size_t k = 0; k < m_featureWorkers.Size(); ++k) m_featureWorkers.Worker(k).m_evStop.set();
    if (wait && !m_featureWorkers.StopAll(KR_RECOGNIZE_STOP_WAIT_MS)) {
      CKRLogManager::Write(KR_LOG_ERROR, Ctx("StopThread"), QStringLiteral("feature workers did not stop in time"));
    }
  }
  if ((flags & KR_THREAD_EXPORT) != 0 && m_pHandOver) {
    m_pHandOver->Stop();
    if (wait && !m_pHandOver->WaitStopped(KR_RECOGNIZE_STOP_WAIT_MS)) {
      CKRLogManager::Write(KR_LOG_ERROR, Ctx("StopThread"), QStringLiteral("sale worker did not stop in time"));
    }
  }
}

bool CKRRecognizeView::WaitThreadsStopped(int timeoutMs) {
  // Both results are fetched before they are combined: an && over the calls would skip waiting for
  // the sale worker once a feature worker is late. The limit is handed to each wait separately, so
  // the whole may take longer than timeoutMs.
  const bool features = m_featureWorkers.StopAll(timeoutMs);
  const bool sale = !m_pHandOver || m_pHandOver->WaitStopped(timeoutMs);
  return features && sale;
}

void CKRRecognizeView::SetSaleHandOver(std::unique_ptr<KRSaleHandOver> handOver) { m_pHandOver = std::move(handOver); }

// ----- Buttons -----

void CKRRecognizeView::HideAllButtons() {
  for (const QPointer<CKRWnd>& c : m_arrControl) {
    if (!c.isNull() && c != m_wndImage) c->hide();
  }
}

// Collects the state and leaves the decision to KRRecognizeScreenControls; a new rule belongs
// there. Call it without holding a list's image lock: HasUnrecognisedTray takes the tray array's
// lock first and the lists' locks after it, and the other way round could deadlock with a thread
// that keeps this order.
void CKRRecognizeView::UpdateButtonVisible(bool busy) {
  if (Doc() == nullptr) return;
  KRRecognizeScreenState st;
  st.busy = busy;
  st.showControls = m_bShowControls.load() != 0;
  // Account is offered only for trays whose recognition completed.
  st.resultExists = Doc()->IsResultExist() && !HasUnrecognisedTray();
  st.trayResults = Doc()->HasRecognizedResult(Doc()->m_nResultListIndex.load());
  st.pluExportType = S().PLU_EXPORT_TYPE;
  st.splitCombineMode = S().SPLIT_COMBINE_MODE;
  st.undoSteps = Doc()->m_EditHistMan.GetUndoCount();
  st.trayCount = Doc()->m_nResultListCount.load();
  st.gatherAccount = S().IS_GATHER_ACCOUNT != 0;
  st.mode = m_nCaptureMode;
  const KRRecognizeScreenButtons b = KRRecognizeScreenControls(st);
  const auto show = [](auto& w, bool on) {
    if (!w.isNull()) w->setVisible(on);
  };
  show(m_btnRetry, b.retry);
  show(m_btnAccount1, b.account1);
  show(m_btnAccount2, b.account2);
  show(m_btnLearning, b.learning);
  show(m_btnSplit, b.split);
  show(m_btnCombine, b.combine);
  show(m_btnUndo, b.undo);
  show(m_btnNewTray, b.nextTray);
  show(m_btnExitLearning, b.exitLearning);
  show(m_btnBack, b.back);
  show(m_btnCancel, b.cancel);
  show(m_wndItemImage, b.itemImage);
  update();
}

void CKRRecognizeView::UpdateSplitCombineButtonImage() {
  const auto look = [this](CKRButton* button, int picture, bool active) {
    if (button == nullptr) return;
    if (!HasPictures(picture)) {
      // The painted face shows the tool in use as a checked button.
      button->SetCheck(active ? 1 : 0);
      button->Redraw();
      return;
    }
    const QImage* normal = Picture(picture, 0);
    const QImage* pressed = Picture(picture, 1);
    if (active) {
      // In use, the normal and pressed pictures change places, so the button looks held down and a
      // press shows it released.
      button->SetImages(pressed, pressed, normal, Picture(picture, 2));
      button->m_crText = kActiveText;
    } else {
      button->SetImages(normal, normal, pressed, Picture(picture, 2));
      button->m_crText = kWhite;
    }
    button->Redraw();
  };
  // Compares with the current tool, so this has to be called after SetTool.
  look(m_btnSplit, 5, m_pTool == m_pSplitPen.get());
  look(m_btnCombine, 6, m_pTool == m_pCombinePen.get());
}

void CKRRecognizeView::SetCaptureImage(bool fromCamera) {
  // The flag does more than choose a picture: it decides whether a retry captures again or reloads
  // the file, whether the customer window shows the tray, and what size the layout uses for the
  // retry button.
  m_bFromCamera = fromCamera ? 1 : 0;
  const int picture = fromCamera ? 0 : 1;
  if (!m_btnRetry.isNull()) {
    m_btnRetry->SetImages(Picture(picture, 0), Picture(picture, 0), Picture(picture, 1), Picture(picture, 2));
    if (!HasPictures(picture)) m_btnRetry->SetWindowText(QString::fromUtf8(kFallbackCaptions[picture]));
  }
}

// ----- Layout and drawing -----

mv::Rect CKRRecognizeView::ImageRect() const { return m_wndImage.isNull() ? mv::Rect{} : m_wndImage->GetParentRect(); }

// Points the image window at the current list's picture and fits it into the view; an empty
// picture gets the whole view. The current list may be another one than before, so this runs on
// each activation, layout and new region result.
void CKRRecognizeView::PlaceImageWindow() {
  if (Doc() == nullptr || m_wndImage.isNull()) return;
  CKRResultList& list = Doc()->GetCurrentResultList();
  std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
  m_wndImage->m_ppImage = &list.m_imgTray;
  if (list.m_imgTray.empty()) {
    m_wndImage->MoveWindow(mv::Rect{0, 0, width(), height()});
    return;
  }
  m_wndImage->MoveWindow(FitImageRect(list.m_imgTray.cols, list.m_imgTray.rows, width(), height()));
}

QSize CKRRecognizeView::ButtonSize(int key) const {
  const auto [w, h] = LayoutPoint(key);
  return QSize(w, h);
}

// Space the drawn boxes leave for the buttons at the bottom. With 160-pixel buttons and a margin
// of 10 the left side is 160 + 10 + 160 = 330; on the right the wider of the two account buttons
// counts, as they stand one above the other or in the same place.
CKRRecognizeView::BoxReserves CKRRecognizeView::Reserves() const {
  const int m = Length(KR_LEN_MARGIN);
  const QSize retry = ButtonSize(kPictureIds[m_bFromCamera.load() != 0 ? 0 : 1]);
  BoxReserves r;
  if (m_nCaptureMode == 1) {
    // The learning button stands beside retry; the learned count goes above
    // them.
    r.left = retry.width() + m + ButtonSize(kPictureIds[4]).width();
    r.bottom = retry.height();
  } else {
    r.left = retry.width() + m + ButtonSize(kPictureIds[8]).width();
    r.right = std::max(ButtonSize(kPictureIds[2]).width(), ButtonSize(kPictureIds[3]).width());
  }
  return r;
}

// Works inwards from the corners, then places the message in the centre. Hidden controls are
// placed as well, so showing one later needs no new layout; several share a place and the
// visibility rules decide which of them is seen. The image window and the fonts come last.
void CKRRecognizeView::LayoutControls(int cx, int cy) {
  const int m = Length(KR_LEN_MARGIN);
  const auto place = [](QWidget* w, int x, int y, QSize s) {
    if (w != nullptr) w->setGeometry(x, y, std::max(s.width(), 0), std::max(s.height(), 0));
  };
  const QSize retry = ButtonSize(kPictureIds[m_bFromCamera.load() != 0 ? 0 : 1]);
  place(m_btnRetry, m, cy - m - retry.height(), retry);
  const QSize acc1 = ButtonSize(kPictureIds[2]), acc2 = ButtonSize(kPictureIds[3]);
  // With both account bits set, button 1 stands above button 2, else it takes the bottom place.
  // For cy = 800, a margin of 10 and heights of 120, button 2 starts at 670 and button 1 at 540,
  // or at 670 when alone.
  const bool both = (S().PLU_EXPORT_TYPE & 3) == 3;
  place(m_btnAccount2, cx - m - acc2.width(), cy - m - acc2.height(), acc2);
  const int acc1Bottom = both ? cy - 2 * m - acc2.height() : cy - m;
  place(m_btnAccount1, cx - m - acc1.width(), acc1Bottom - acc1.height(), acc1);
  const QSize learn = ButtonSize(kPictureIds[4]);
  if (m_nCaptureMode == 1) {
    place(m_btnLearning, 2 * m + retry.width(), cy - m - learn.height(), learn);
  } else {
    place(m_btnLearning, cx - m - learn.width(), cy - m - learn.height(), learn);
  }
  const QSize next = ButtonSize(kPictureIds[8]);
  place(m_btnNewTray, 2 * m + retry.width(), cy - m - next.height(), next);

  // The top left: the mode label, or in the capture modes the capture-mode
  // label, the item's name and its picture; the pens' buttons below them.
  const int l5 = Length(KR_LEN_WIDTH_160), l7 = Length(KR_LEN_CONTROL_HEIGHT);
  const int p7 = ListLength(KR_LIST_QUARTER_HEIGHT_7), p8 = ListLength(KR_LIST_QUARTER_HEIGHT_8);
  const bool training = m_pApp != nullptr && m_pApp->m_bTrainingMode.load() != 0;
  const int iy = (training && m_nCaptureMode == 0) ? m + l7 + m / 2 : m;
  place(m_stcMode, m, m, QSize(2 * l5, l7));
  place(m_stcCaptureMode, m, iy, QSize(l5, l7));
  place(m_stcItemInfo, m, iy + l7 + m / 2, QSize(l5, l7));
  const int imageTop = iy + 2 * (l7 + m / 2);
  place(m_wndItemImage, m, imageTop, QSize(p7, p8));
  if (m_nCaptureMode == 1 && !m_wndItemImage.isNull() && m_pItem != nullptr && !m_pItem->m_imgItem.empty()) {
    const QRect fitted =
        CKRUtility::CalcFitRect(m_wndItemImage->geometry(), m_pItem->m_imgItem.cols, m_pItem->m_imgItem.rows);
    if (!fitted.isEmpty()) m_wndItemImage->setGeometry(fitted);
  }
  int top = m + l7;
  if (m_nCaptureMode == 1) top = imageTop + p8;
  else if (m_nCaptureMode == 2) top = iy + l7;
  top += m;
  const QSize split = ButtonSize(kPictureIds[5]), combine = ButtonSize(kPictureIds[6]), undo = ButtonSize(kPictureIds[7]);
  place(m_btnSplit, m, top, split);
  place(m_btnCombine, m, top + split.height() + m, combine);
  // Split and combine have buttons of their own in this mode, with undo third; otherwise undo
  // moves up to the place of the split button.
  if (S().SPLIT_COMBINE_MODE == 1) {
    place(m_btnUndo, m, top + split.height() + combine.height() + 2 * m, undo);
  } else {
    place(m_btnUndo, m, top, undo);
  }

  const QSize label(Length(KR_LEN_MESSAGE_WIDTH), Length(KR_LEN_MESSAGE_HEIGHT));
  place(m_stcMessage, (cx - label.width()) / 2, (cy - label.height()) / 2, label);
  if (!m_progress.isNull()) {
    m_progress->setGeometry((cx - label.width()) / 2, (cy + label.height()) / 2, label.width(), std::max(m, 3));
  }
  const QPointer<CKRButton>* modeButtons[3] = {&m_btnExitLearning, &m_btnBack, &m_btnCancel};
  for (int i = 0; i < 3; ++i) {
    const QSize size = ButtonSize(kModeButtonKeys[i]);
    place(modeButtons[i]->data(), cx - m - size.width(), m, size);
  }
  PlaceImageWindow();
  ApplyFonts();
}

void CKRRecognizeView::ApplyFonts() {
  QFont normal, message, sum;
  const CKRSettings& s = S();
  // All three fonts are fetched before one is set, so a failure leaves the old set whole instead
  // of a mixture; the styles below are applied either way.
  if (KRCheckoutFont(*this, s, KR_FONT_NORMAL, normal) && KRCheckoutFont(*this, s, KR_FONT_MESSAGE, message) &&
      KRCheckoutFont(*this, s, KR_FONT_SUM_PRICE, sum)) {
    for (const QPointer<CKRWnd>& c : m_arrControl) {
      if (!c.isNull()) c->m_font = normal;
    }
    for (CKRWnd* w : {static_cast<CKRWnd*>(m_stcMode.data()), m_stcCaptureMode.data(), m_stcItemInfo.data(),
                      static_cast<CKRWnd*>(m_wndItemImage.data()), static_cast<CKRWnd*>(m_wndImage.data())}) {
      if (w != nullptr) w->m_font = normal;
    }
    if (!m_stcMessage.isNull()) m_stcMessage->m_font = message;
    // The totals and the small boxes.
    m_font = sum;
  }
  for (const QPointer<CKRWnd>& c : m_arrControl) KRStyleCheckoutButton(*this, dynamic_cast<CKRButton*>(c.data()));
  for (CKRWnd* w : {static_cast<CKRWnd*>(m_stcMode.data()), m_stcCaptureMode.data(), m_stcItemInfo.data(),
                    static_cast<CKRWnd*>(m_wndItemImage.data()), static_cast<CKRWnd*>(m_wndImage.data()),
                    static_cast<CKRWnd*>(m_stcMessage.data())}) {
    KRStyleCheckoutText(*this, w);
  }
}

// Called by DrawContents with the list's image lock and results lock held. The boxes are drawn
// before the names, because the names must know which rectangles to stay clear of. gathered is
// filled in just when trays are gathered and the controls are shown.
void CKRRecognizeView::DrawResults(QPainter& painter, CKRResultList& list, const KRTrayPrice& gathered,
                                   const mv::Rect& rect) {
  CKRClientDoc* doc = Doc();
  const bool controls = m_bShowControls.load() != 0;
  if (m_nCaptureMode == 0) {
    // At the prices the sale charges (a held tray's as its sale was
    // recorded): a bread that sells nothing there is outlined and marked
    // as such.
    const std::shared_ptr<const CKRItemList> prices = doc->PricesOf(list);
    DrawRegionAt(painter, &list, prices.get(), 0);
    // Beside the buttons at the bottom, never under them: the totals left
    // of the account buttons, the tray number right of retry and next tray.
    const BoxReserves reserve = Reserves();
    std::vector<mv::Rect> keepClear;
    if (controls) {
      // What the sale charges: this tray, or every gathered tray.
      const KRTrayPrice total = S().IS_GATHER_ACCOUNT != 0 ? gathered : doc->PriceOf(list);
      DrawTotal(painter, total, rect, nullptr, reserve.right);
      keepClear.push_back(TotalRect(total, rect, reserve.right));
      NoteTotalDrawn(&total, keepClear.back());
      if (S().IS_GATHER_ACCOUNT != 0) {
        DrawTrayNumberBox(painter, doc->m_nResultListCount.load(), rect, m_wndImage, reserve.left);
        keepClear.push_back(TrayNumberBoxRect(doc->m_nResultListCount.load(), rect, m_wndImage, reserve.left));
      }
    } else {
      // Nothing is on show, so the total counts as new when the controls come back, even with the
      // same amount.
      NoteTotalDrawn(nullptr, {});
    }
    // Every bread's name and price stays readable: off the boxes, the
    // buttons and the mode label drawn over the tray.
    for (const QPointer<CKRWnd>& c : m_arrControl) {
      if (!c.isNull() && c->isVisible()) keepClear.push_back(c->GetParentRect());
    }
    if (!m_stcMode.isNull() && m_stcMode->isVisible()) keepClear.push_back(m_stcMode->GetParentRect());
    DrawNamePriceClearOf(painter, &list, prices.get(), m_wndImage, rect, 0, keepClear);
    return;
  }
  DrawRegion(painter, &list, 0);
  if (m_nCaptureMode == 1) {
    DrawIndex(painter, &list, m_wndImage, 0);
    if (controls) {
      const BoxReserves reserve = Reserves();
      DrawCountBox(painter, &list, rect, m_wndImage, reserve.left);
      DrawLearnCountBox(painter, doc->m_nLearnCount.load(), rect, m_wndImage, 0, reserve.bottom);
    }
  }
}

void CKRRecognizeView::NoteTotalDrawn(const KRTrayPrice* total, const mv::Rect& rect) {
  if (total == nullptr) {
    m_bTotalDrawn = false;
    return;
  }
  // A repaint of the same total in the same place is not reported; a new amount, a moved box or a
  // first showing is.
  const bool same = m_bTotalDrawn && *total == m_totalDrawn && rect.ToQRect() == m_rcTotalDrawn.ToQRect();
  m_bTotalDrawn = true;
  m_totalDrawn = *total;
  m_rcTotalDrawn = rect;
  if (!same) NoteAreaShown(rect);
}

// Paints from back to front: the tray picture, the results, the pen's feedback, then the buttons
// and labels, which draw themselves by DrawWnd. The image lock is held through the first three, so
// the regions cannot change between the picture and its outlines.
void CKRRecognizeView::DrawContents(QPainter& painter, const mv::Rect& rect) {
  CKRClientDoc* doc = Doc();
  if (doc != nullptr && !m_wndImage.isNull()) {
    CKRResultList& list = doc->GetCurrentResultList();
    // The total over all trays is read before this list's lock (the array's
    // lock comes first).
    KRTrayPrice gathered;
    bool gatheredRead = true;
    if (m_nCaptureMode == 0 && S().IS_GATHER_ACCOUNT != 0 && m_bShowControls.load() != 0) {
      gatheredRead = doc->PriceOfTrays(gathered, false);
    }
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    if (m_wndImage->isVisible()) m_wndImage->DrawImage(painter, m_wndImage->GetParentRect(), false);
    // The feature workers write the results under their lock; the outlines,
    // labels and totals come with a repaint a moment later when it is held.
    std::unique_lock<std::recursive_mutex> results(list.m_csResults, std::try_to_lock);
    if (gatheredRead && results.owns_lock()) {
      DrawResults(painter, list, gathered, rect);
    } else {
      // Bound to this object, so the timer does nothing once the screen is gone; qOverload picks
      // the update without arguments.
      QTimer::singleShot(KR_BUSY_RESULTS_REPAINT_MS, this, qOverload<>(&QWidget::update));
    }
    DrawPenFeedback(painter, list);
  }
  for (const QPointer<CKRWnd>& c : m_arrControl) {
    if (!c.isNull() && c->isVisible()) c->DrawWnd(painter, c->GetParentRect());
  }
  for (CKRWnd* w : {static_cast<CKRWnd*>(m_stcMode.data()), static_cast<CKRWnd*>(m_stcCaptureMode.data()),
                    static_cast<CKRWnd*>(m_stcItemInfo.data()), static_cast<CKRWnd*>(m_stcMessage.data())}) {
    if (w != nullptr && w->isVisible()) w->DrawWnd(painter, w->GetParentRect());
  }
  if (m_nCaptureMode == 1 && !m_wndItemImage.isNull() && m_wndItemImage->isVisible() && m_pItemImage != nullptr &&
      !m_pItemImage->empty()) {
    const mv::Rect r = m_wndItemImage->GetParentRect();
    painter.fillRect(QRect(r.left - 2, r.top - 2, r.Width() + 4, r.Height() + 4), Qt::black);
    painter.fillRect(r.ToQRect(), Qt::white);
    m_wndItemImage->DrawImage(painter, r, false);
  }
}

// Shows the stroke of the pen in use, and for a combining stroke the outlines of the regions it
// has touched so far. The split-and-combine pen counts as combining while its split mode is 0.
void CKRRecognizeView::DrawPenFeedback(QPainter& painter, const CKRResultList& list) {
  const KRRegionPen* pen = nullptr;
  bool touched = false;
  if (m_pTool == m_pSplitPen.get()) {
    pen = m_pSplitPen.get();
  } else if (m_pTool == m_pCombinePen.get()) {
    pen = m_pCombinePen.get();
    touched = true;
  } else if (m_pTool == m_pSplitCombinePen.get()) {
    pen = m_pSplitCombinePen.get();
    touched = m_pSplitCombinePen->m_bSplitMode == 0;
  }
  if (pen == nullptr) return;
  if (touched) {
    for (int index : pen->Hits()) {
      // Hits are indexes into the list as it was during the stroke; the check keeps one that no
      // longer fits from reading past the end.
      if (index >= 0 && static_cast<size_t>(index) < list.size()) {
        DrawOutline(painter, list[static_cast<size_t>(index)].m_ptArr.m_points, S().REGION_WIDTH / 2, S().COMBINE_COLOR);
      }
    }
  }
  const auto& stroke = pen->Stroke().m_points;
  if (stroke.size() < 2) return;
  QPolygon line;
  // Used without conversion: the stroke is kept in screen coordinates.
  for (const cv::Point& p : stroke) line << QPoint(p.x, p.y);
  painter.setPen(QPen(KRToQColor(S().SPLIT_COLOR), S().SPLIT_PEN_WIDTH));
  painter.drawPolyline(line);
}

// ----- The sale worker's calls -----

void CKRRecognizeView::ShowMessage(const QString& text, int picture) {
  if (m_stcMessage.isNull()) return;
  m_stcMessage->SetWindowText(text);
  // The text makes room only for a picture that is drawn.
  m_stcMessage->m_bIcon = picture >= 1 && picture <= 4 ? 1 : 0;
  m_stcMessage->m_nIcon = m_stcMessage->m_bIcon != 0 ? picture : 0;
  m_stcMessage->show();
  update();
}

void CKRRecognizeView::HideMessage() {
  if (!m_stcMessage.isNull()) m_stcMessage->hide();
  update();
}

void CKRRecognizeView::ShowMessageFor(const QString& text, int picture, int ms) {
  ShowMessage(text, picture);
  QPointer<CKRStatic> label = m_stcMessage;
  // Hides the message just when its own text is still up. If A is shown for 3000 ms and B replaces
  // it after 1000, the timer of A finds B and leaves it alone. The label is held weakly in case it
  // goes first.
  QTimer::singleShot(std::max(ms, 0), this, [this, label, text] {
    if (!label.isNull() && label->GetWindowText() == text) HideMessage();
  });
}

void CKRRecognizeView::ShowProgress(bool show) {
  if (!m_progress.isNull()) m_progress->setVisible(show);
}

void CKRRecognizeView::SetProgressPos(int position) {
  if (!m_progress.isNull()) m_progress->setValue(position);
}

void CKRRecognizeView::Beep(int) { QApplication::beep(); }

void CKRRecognizeView::RestoreButtons() {
  m_bShowControls = 1;
  UpdateButtonVisible(false);
}

void CKRRecognizeView::StartSubWindowLiveTimer(int ms) { KRHoldSettledTray(ms); }

// ----- Commands -----

void CKRRecognizeView::OnCommand(int id, int code) {
  if (code != 0) return;
  switch (id) {
    case IDC_BTN_RETRY: OnBnClickBtnRetry(); break;
    case IDC_BTN_ACCOUNT1: OnBnClickBtnAccount1(); break;
    case IDC_BTN_ACCOUNT2: OnBnClickBtnAccount2(); break;
    case IDC_BTN_LEARNING: OnBnClickBtnLearning(); break;
    case IDC_BTN_EXIT_LEARNING: OnBnClickBtnExitLearning(); break;
    case IDC_BTN_BACK: OnBnClickBtnBack(); break;
    case IDC_BTN_CANCEL: OnBnClickBtnCancel(); break;
    case IDC_BTN_SPLIT: OnBnClickBtnSplit(); break;
    case IDC_BTN_COMBINE: OnBnClickBtnCombine(); break;
    case IDC_BTN_UNDO: OnBnClickBtnUndo(); break;
    case IDC_BTN_NEW_TRAY: OnBnClickBtnNewTray(); break;
    // The command carries no position, so the cursor's is taken; a tap redispatched from a pen
    // brings its own point and does not come through here.
    case IDC_IMAGE: OnStnClickImage(mapFromGlobal(QCursor::pos())); break;
    case IDC_ITEM_IMAGE: {
      KRLogScope scope(KR_LOG_INFO, Ctx("OnStnClickItemImage"));
      break;
    }
    default: break;
  }
}

bool CKRRecognizeView::OnMenuCommand(int id) {
  switch (id) {
    case ID_EXTRACT_REGION: OnExtractRegion(); return true;
    case ID_SPLIT_REGION: OnSplitRegion(); return true;
    case ID_RECOG: OnRecog(); return true;
    default: return false;
  }
}

bool CKRRecognizeView::UpdateMenuCommand(int id, KRCommandUI& ui) {
  if (id != ID_EXTRACT_REGION && id != ID_SPLIT_REGION && id != ID_RECOG) return false;
  ui.enabled = m_pApp != nullptr && m_pApp->m_bMaintenanceMode.load() != 0;
  return true;
}

void CKRRecognizeView::OnBnClickBtnSplit() {
  if (RefuseTrayChange()) return;
  SetTool(m_pTool == m_pSplitPen.get() ? m_pDefaultTool.get() : static_cast<CTool*>(m_pSplitPen.get()));
  UpdateSplitCombineButtonImage();
}

void CKRRecognizeView::OnBnClickBtnCombine() {
  if (RefuseTrayChange()) return;
  SetTool(m_pTool == m_pCombinePen.get() ? m_pDefaultTool.get() : static_cast<CTool*>(m_pCombinePen.get()));
  UpdateSplitCombineButtonImage();
}

void CKRRecognizeView::OnBnClickBtnUndo() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnUndo"));
  if (Doc() == nullptr || RefuseTrayChange()) return;
  Doc()->m_EditHistMan.Undo();
}

// Settling (account family, next tray, back, cancel, exit learning).

bool CKRRecognizeView::HasUnrecognisedTray() const {
  const CKRClientDoc* doc = Doc();
  // The array's lock comes before any list's lock, the order that painting and the button rules
  // rely on.
  std::lock_guard<std::recursive_mutex> arr(doc->m_csResultListArr);
  const int count = std::min(doc->m_nResultListCount.load(), static_cast<int>(doc->m_ResultListArr.size()));
  for (int i = 0; i < count; ++i) {
    const CKRResultList& list = doc->m_ResultListArr[static_cast<size_t>(i)];
    std::lock_guard<std::recursive_mutex> image(list.m_csImage);
    // An empty tray has nothing to recognise and does not block the settling.
    if (!list.empty() && list.m_nStage < RESULT_STAGE_RECOGNIZED) return true;
  }
  return false;
}

// Shared by both account buttons, the learning button and the middle mouse button; the capture
// mode goes along to the hand-over, so one path serves sales and learning. Each check that fails
// returns before the tool or the buttons are touched.
void CKRRecognizeView::Account() {
  if (IsCalculating()) return;
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnAccount"));
  // Regions without their items would be settled as a sale without them.
  if (HasUnrecognisedTray()) {
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnBnClickBtnAccount"),
                         QStringLiteral("a tray is not recognised: nothing settled; recognise the tray again."));
    return;
  }
  if (!Doc()->HasSomethingToSettle(m_nCaptureMode)) {
    KRMessageBox(LoadKRString(m_nCaptureMode == 0 ? 40162 : 40163), 16);
    return;
  }
  // The pen is put down so that no stroke edits the tray while the worker settles it.
  SetTool(m_pDefaultTool.get());
  StartThread(KR_THREAD_EXPORT);
  // Buttons go only for a start that was taken: a press during a run
  // changes nothing.
  if (m_pHandOver && m_pHandOver->IsBusy()) {
    HideAllButtons();
    if (CMainFrame* frame = KRMainFrame(); frame != nullptr && frame->m_pSubWindow != nullptr) {
      frame->m_pSubWindow->m_bShowTray.store(m_nCaptureMode == 0 && m_bFromCamera.load() != 0 ? 1 : 0);
    }
    RefreshBothWindows();
  }
}

void CKRRecognizeView::StampAndSavePicture() {
  CKRResultList& list = Doc()->GetCurrentResultList();
  // One reading of the program's clock: the sale's time stamp and the
  // picture's name must name the same second.
  list.m_tmCheckout = mv::clock().now();
  const QString path = CKRUtility::GetCaptureTmpFile(list.m_tmCheckout);
  // The name the picture got ("_1" when another tray took this second's).
  QString saved;
  if (!path.isEmpty()) SaveCheckoutImage(path, &saved);
  // Empty when nothing was written, so that a name from an earlier press does not stay with the
  // tray.
  list.m_strCheckoutImageFile = saved;
}

void CKRRecognizeView::OnBnClickBtnAccount1() {
  if (IsCalculating()) return;
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnAccount1"));
  // Before Account: the stamp and the picture's name must be in the list when the sale worker
  // takes it over.
  StampAndSavePicture();
  Account();
}

void CKRRecognizeView::OnBnClickBtnAccount2() {
  if (IsCalculating()) return;
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnAccount2"));
  StampAndSavePicture();
  Account();
}

void CKRRecognizeView::OnBnClickBtnLearning() {
  if (IsCalculating()) return;
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnLearning"));
  Account();
}

void CKRRecognizeView::OnBnClickBtnNewTray() {
  if (IsCalculating()) return;
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnNewTray"));
  // A held sale is sold as it was recorded: a tray gathered with it would be
  // totalled with it here and sold alone.
  if (Doc() == nullptr) return;
  if (const QString refusal = HeldTrayAdditionRefusal(*Doc()); !refusal.isEmpty()) {
    ShowRefusal(refusal);
    return;
  }
  StampAndSavePicture();
  SetTool(m_pDefaultTool.get());
  if (Doc()->AddResultList()) GoToView(KR_VIEW_MAIN);
}

void CKRRecognizeView::DropTrays() {
  if (!m_progress.isNull()) m_progress->setValue(0);
  // Workers of the dropped tray are told to stop; their finish, should it
  // still come, belongs to a cleared history generation and is dropped.
  StopThread(KR_THREAD_EXTRACT_FEATURE, false);
  // A held sale's trays keep their pictures: its copy still writes them.
  const QString notice = Doc()->DropTrays();
  SetTool(m_pDefaultTool.get());
  if (!notice.isEmpty()) ShowRefusal(notice);
}

// In link mode, with a state the caller accepts, the POS's command is finished and the screen goes
// back to waiting for the next one. In any other case the clerk returns to the screen noted in
// m_nBackScreen.
void CKRRecognizeView::ReturnAfterDrop(bool linkStateAllowsReturn) {
  if (IsLinkMode() && linkStateAllowsReturn) {
    // Only the start.txt or capture.txt served: one the POS wrote since is
    // its next command.
    if (m_pApp != nullptr) m_pApp->FinishServedLinkCommand(true, true, KR_LINK_FILE_START | KR_LINK_FILE_CAPTURE);
    GoToView(KR_VIEW_LINK_WAIT);
  } else {
    GoToView(m_nBackScreen);
  }
}

void CKRRecognizeView::OnBnClickBtnBack() {
  if (IsCalculating()) return;
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnBack"));
  if (IsClosing()) return;
  DropTrays();
  const int state = LinkState();
  ReturnAfterDrop(state == KR_LINK_STATE_RECOGNIZE || state == KR_LINK_STATE_CAPTURE);
}

void CKRRecognizeView::OnBnClickBtnCancel() {
  if (IsCalculating()) return;
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnCancel"));
  if (IsClosing()) return;
  DropTrays();
  ReturnAfterDrop(LinkState() == KR_LINK_STATE_RECOGNIZE);
}

void CKRRecognizeView::OnBnClickBtnExitLearning() {
  if (IsCalculating()) return;
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnExitLearning"));
  if (m_pApp != nullptr) {
    m_pApp->m_bLearningPending = 1;
    if (S().IS_PARENT != 0 && S().CHILD_COUNT >= 1) m_pApp->m_bChildSyncPending = 1;
  }
  if (m_nExitScreen == KR_VIEW_MAINTENANCE || m_nExitScreen == KR_VIEW_ITEM_LIST || IsLinkMode()) {
    // Cancel stays on the screen. Yes opens the result screen, which is given the exit screen
    // before the exit is redirected to it. No keeps the exit, except for a master command of the
    // POS, which is finished and leads back to the link-wait screen.
    const int answer = KRAskApplyLearningNow();
    if (answer == IDCANCEL) return;
    if (answer == IDYES) {
      KROpenLearningResultToApply(m_nExitScreen, Ctx("OnBnClickBtnExitLearning"));
      m_nExitScreen = KR_VIEW_LEARNING_RESULT;
    } else if (IsLinkMode() && LinkState() == KR_LINK_STATE_MASTER) {
      if (m_pApp != nullptr) m_pApp->StartLinkPos(true, true, KR_LINK_FILE_MASTER);
      m_nExitScreen = KR_VIEW_LINK_WAIT;
    }
  }
  SetTool(m_pDefaultTool.get());
  GoToView(m_nExitScreen);
}

// Paints the tray anew into an image instead of copying the screen, so the buttons, the message
// and the totals are not in the picture. With display type 2 the picture, the regions and the
// names are drawn turned.
bool CKRRecognizeView::SaveCheckoutImage(const QString& path, QString* saved) {
  if (saved != nullptr) saved->clear();
  if (path.isEmpty() || !QFileInfo(path).absoluteDir().exists() || Doc() == nullptr) return false;
  QImage canvas(width(), height(), QImage::Format_RGB888);
  canvas.fill(KRToQColor(S().BACK_GROUND_COLOR));
  {
    // The inner block ends the painter before the image's bytes are read below.
    QPainter painter(&canvas);
    const bool turned = S().CUSTOMER_DISPLAY_TYPE == 2;
    CKRResultList& list = Doc()->GetCurrentResultList();
    std::shared_ptr<const CKRItemList> prices;
    {
      std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
      m_wndImage->DrawImage(painter, m_wndImage->GetParentRect(), turned);
      DrawRegion(painter, &list, turned ? 1 : 0);
      prices = Doc()->PricesOf(list);
    }
    DrawNamePrice(painter, &list, prices.get(), m_wndImage, mv::Rect{0, 0, width(), height()}, turned ? 1 : 0);
  }
  // Wraps the image's memory without a copy, so canvas must outlive it. The row length has to be
  // passed, because QImage pads rows to 4 bytes: 1022 pixels need 3066 bytes, but a row takes
  // 3068.
  const cv::Mat rgb(canvas.height(), canvas.width(), CV_8UC3, canvas.bits(), static_cast<size_t>(canvas.bytesPerLine()));
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  return KRSaveCheckoutPicture(bgr, path, S().RECOG_CHECKOUT_IMAGE_QUALITY, saved);
}

// ----- Taps, retry and mouse hooks -----

void CKRRecognizeView::OnStnClickImage(const QPoint& point) {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnStnClickImage"));
  CKRClientDoc* doc = Doc();
  if (doc == nullptr) return;
  CKRResultList& list = doc->GetCurrentResultList();
  // A tap counts only on a finished tray: one with a stage, with its result ready and no work
  // going on.
  if (list.m_nStage <= 0 || m_bResultReady.load() != 1 || IsCalculating()) return;
  // With the split or combine pen in hand a tap on a bread does nothing. The split-and-combine pen
  // is not in the test, because the screen itself puts it in hand at each activation and taps must
  // still open the correction.
  if (m_pTool == m_pSplitPen.get() || m_pTool == m_pCombinePen.get()) return;
  int hit = -1;
  {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    std::vector<KRTapRegion> regions;
    regions.reserve(list.size());
    for (const CKRResult& r : list) {
      KRTapRegion t;
      for (const cv::Point& p : r.m_ptArr.m_points) t.outline << ImageToScreen(p);
      // A region without a mask counts as area 0 and so wins over those with a filled mask under
      // the point.
      t.area = r.m_imgMask.empty() ? 0 : cv::countNonZero(r.m_imgMask);
      regions.push_back(std::move(t));
    }
    hit = KRChooseTappedRegion(regions, point);
  }
  if (hit < 0) {
    // A tap beside the breads shows or hides the controls, if the setting allows it. PreLBtnUp
    // leaves taps on the picture to this place.
    if (S().SWITCH_RECOG_BUTTON_DISP != 0) {
      m_bShowControls = m_bShowControls.load() != 0 ? 0 : 1;
      UpdateButtonVisible(IsCalculating());
      update();
    }
    return;
  }
  // A correction or a learning mark would show what the sale never gets.
  if (RefuseTrayChange()) return;
  mv::sound().PlaySoundFile(SoundPath(KR_SOUND_CLICK), true);
  list.m_nSelected = hit;
  if (m_nCaptureMode == 0) {
    if (auto* correct = dynamic_cast<CKRCorrectView*>(GetView(KR_VIEW_CORRECT))) {
      correct->m_lstCandidate->SetShowPrice(S().SHOW_PRICE_AT_CORRECT != 0);
    }
    GoToView(KR_VIEW_CORRECT);
  } else if (m_nCaptureMode == 1) {
    {
      std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
      CKRResult& r = list[static_cast<size_t>(hit)];
      // Each tap turns the mark over, and the corrected flag goes with it. The undo step is
      // recorded under the same lock; the lock ends before the document is asked below, since that
      // may need the array's lock, which comes first.
      const bool excluded = !r.IsExcluded();
      r.SetExcluded(excluded);
      r.SetCorrected(excluded);
      doc->m_EditHistMan.AddHistOf(list, CUpdateHint(KR_HINT_SNAPSHOT));
    }
    if (!m_btnLearning.isNull()) {
      m_btnLearning->setVisible(m_bShowControls.load() != 0 &&
                                doc->HasRecognizedResult(doc->m_nResultListIndex.load()));
    }
    update();
  } else {
    CutItemPicture(list, hit);
  }
}

// Cuts and scales under the lock, writes the file without it, then clears the tray, which is no
// longer needed. After that the way parts: a capture command of the POS is answered and the
// link-wait screen comes back, otherwise the picture goes to the item screens.
void CKRRecognizeView::CutItemPicture(CKRResultList& list, int index) {
  cv::Mat picture;
  {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    cv::Rect box;
    list[static_cast<size_t>(index)].m_ptArr.GetBoundingRect(box);
    const QRect cut = KRItemPictureRect(QRect(box.x, box.y, box.width, box.height), S().MIN_ITEM_IMAGE_SIZE,
                                        QSize(list.m_imgTray.cols, list.m_imgTray.rows));
    if (!cut.isEmpty()) {
      cv::Mat part = list.m_imgTray(cv::Rect(cut.x(), cut.y(), cut.width(), cut.height()));
      if (part.channels() == 1) {
        cv::cvtColor(part, picture, cv::COLOR_GRAY2BGR);
      } else {
        // A copy, since part still points into the tray picture that is cleared below.
        picture = part.clone();
      }
      const QSize fitted = KRItemPictureSize(cut.size(), S().MIN_ITEM_IMAGE_SIZE);
      if (fitted != cut.size()) cv::resize(picture, picture, cv::Size(fitted.width(), fitted.height()), 0, 0, cv::INTER_LINEAR);
    }
  }
  const bool capture = IsLinkMode() && LinkState() == KR_LINK_STATE_CAPTURE;
  const QString target = capture && m_pApp != nullptr ? m_pApp->GetLinkCaptureFile() : CKRUtility::GetItemImageTmpFile();
  const bool written = target.isEmpty() || SaveItemPicture(picture, target, capture);
  {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    list.Clear(true);
  }
  Doc()->m_ImageFileQueue.clear();
  if (capture) {
    if (m_pApp != nullptr) {
      // The POS learns that the picture it asked for is not there.
      if (!written) m_pApp->SetLinkErrorFile(KR_LINK_ERROR_NOT_FOUND);
      m_pApp->StartLinkPos(true, true, KR_LINK_FILE_CAPTURE);
    }
    GoToView(KR_VIEW_LINK_WAIT);
    return;
  }
  HandPictureToItemScreens();
}

bool CKRRecognizeView::SaveItemPicture(const cv::Mat& picture, const QString& target, bool fromPos) {
  QString why;
  QString path = target;
  // A path a POS named is checked again where the picture is written: only a
  // picture file inside the link folders.
  bool ok = !fromPos || KRCheckCaptureTarget(target, mv::LinkFileRoots(S()), &path, &why);
  if (ok) ok = KRSaveItemPicture(picture, path, &why);
  if (ok) return true;
  CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnStnClickImage"), QStringLiteral("item picture not saved (%1): %2").arg(why, target));
  // An earlier picture must not be taken for this one.
  if (!fromPos) QFile::remove(target);
  return false;
}

void CKRRecognizeView::HandPictureToItemScreens() {
  const QString picture = CKRUtility::GetItemImageTmpFile();
  // Two ways back: with any return screen but the item list, the item master screen gets the
  // picture; from the item list, it is copied over the selected item's own picture file and loaded
  // into the master.
  if (m_nBackScreen != KR_VIEW_ITEM_LIST) {
    // The item master screen's edited item takes it as a new, unsaved picture.
    if (auto* master = dynamic_cast<KRItemMasterScreen*>(ViewAt(KR_VIEW_ITEM_MASTER))) master->TakeCapturedPicture(picture);
    GoToView(KR_VIEW_ITEM_MASTER);
    return;
  }
  auto* itemList = dynamic_cast<KRItemListScreen*>(ViewAt(KR_VIEW_ITEM_LIST));
  const CKRItem* selected = itemList != nullptr ? itemList->SelectedItem() : nullptr;
  if (selected != nullptr) {
    const QString code = selected->m_strItemCode;
    const QString target = CKRUtility::GetItemImageFile(code);
    if (CKRUtility::CopyFileRetry(picture, target)) {
      std::lock_guard<std::recursive_mutex> lock(Doc()->m_ItemMaster.m_lock);
      if (CKRItem* item = Doc()->m_ItemMaster.FindItem(code)) item->LoadImage(target);
    } else {
      KRMessageBox(LoadKRString(40110) + QStringLiteral("\n") + target, 16);
    }
  }
  Doc()->RecalcItemListForSale();
  if (m_pApp != nullptr && S().IS_PARENT != 0 && S().CHILD_COUNT > 0) m_pApp->m_bChildSyncPending = 1;
  GoToView(KR_VIEW_ITEM_LIST);
}

void CKRRecognizeView::OnBnClickBtnRetry() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnRetry"));
  if (IsCalculating() || IsClosing() || RefuseTrayChange()) return;
  CKRClientDoc* doc = Doc();
  CKRResultList& list = doc->GetCurrentResultList();
  // Read before the tray is cleared; it is the file a non-camera retry loads again.
  const QString kept = list.m_strImageName.isEmpty() ? list.m_strImageFile : list.m_strImageName;
  {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    list.Clear(true);
    // Set again for the new picture. Without the extraction parameters the region step would find
    // the tray unworkable and leave it at stage 0.
    list.m_pExtractRegionParam = &S().m_extractRegionParam;
    list.m_pSplitRegionParam = &S().m_splitRegionParam;
    list.m_pShapeMatchParam = &S().m_shapeMatchParamArr;
    list.m_pLearnParam = &S().m_learnParam;
  }
  // The next tray starts a new generation before any image arrives: a worker
  // of the old tray still finishing cannot touch it.
  doc->m_EditHistMan.Clear();
  auto* source = dynamic_cast<KRRecognizeTraySource*>(ViewAt(KR_VIEW_MAIN));
  if (source != nullptr && m_bFromCamera.load() != 0) {
    StartRetryCapture(*source);
    return;
  }
  bool ok = false;
  try {
    if (source != nullptr) ok = source->SetImageFile(kept);
  } catch (const std::exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnBnClickBtnRetry"), QString::fromLocal8Bit(e.what()));
    ok = false;
  }
  // ok is true only with a source, so the pointer is valid here. When the chessboard check takes
  // over, the retry is not finished from this screen.
  if (ok && source->CheckChessboardAtRecognize()) return;
  FinishRetry(ok);
}

void CKRRecognizeView::StartRetryCapture(KRRecognizeTraySource& source) {
  // The grabs run on the main screen's capture worker; meanwhile the tray
  // counts as being worked on (no second retry, no settling) and the screen
  // shows it without buttons, as during its region step.
  const std::uint64_t generation = Doc()->m_EditHistMan.Generation();
  // A new number, so that StopThread, by raising it again, also cancels a capture.
  const std::uint64_t run = ++m_nRun;
  m_bWorkersPending = 1;
  m_bResultReady = 0;
  HideAllButtons();
  RefreshBothWindows();
  // The screen may be left (cancel.txt) or closed before the pictures come:
  // then they are dropped.
  QPointer<CKRRecognizeView> self(this);
  source.StartImageCapture(
      [self, generation, run] {
        // Answers whether the pictures are still wanted. IsClosing goes before Doc(), which it has
        // shown to be present.
        return !self.isNull() && !self->IsClosing() && run == self->m_nRun &&
               generation == self->Doc()->m_EditHistMan.Generation();
      },
      [self](KRRecognizeTraySource::CaptureEnd end) {
        if (self.isNull()) return;
        // Cleared for every kind of end, or IsCalculating would stay true and block the commands.
        self->m_bWorkersPending = 0;
        // The chessboard screen took over: this screen was left already.
        if (end == KRRecognizeTraySource::CaptureEnd::Chessboard) return;
        self->FinishRetry(end == KRRecognizeTraySource::CaptureEnd::Captured);
      });
}

// Failure empties the tray and leaves: in link mode the POS's command is ended, with an error file
// when neither a camera nor the file button could have given a picture; otherwise the return
// screen comes up. Success starts a new history and activates the screen as for a first tray.
void CKRRecognizeView::FinishRetry(bool captured) {
  CKRClientDoc* doc = Doc();
  if (!captured) {
    if (!m_progress.isNull()) m_progress->setValue(0);
    CKRResultList& list = doc->GetCurrentResultList();
    {
      std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
      list.Clear(true);
    }
    doc->m_ImageFileQueue.clear();
    const int state = LinkState();
    // A range test: it depends on the numeric order of the link states.
    if (IsLinkMode() && state >= KR_LINK_STATE_RECOGNIZE && state <= KR_LINK_STATE_MASTER) {
      auto* source = dynamic_cast<KRRecognizeTraySource*>(ViewAt(KR_VIEW_MAIN));
      if ((source == nullptr || !source->IsCameraAvailable()) && S().SHOW_RECOGNIZE_FILE_BUTTON == 0) {
        CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnBnClickBtnRetry"), QStringLiteral("The camera is not available. "));
        if (m_pApp != nullptr) m_pApp->SetLinkErrorFile(KR_LINK_ERROR_CAMERA);
      }
      if (m_pApp != nullptr) m_pApp->StartLinkPos(true, true, KR_LINK_FILE_START | KR_LINK_FILE_MASTER | KR_LINK_FILE_CAPTURE);
      GoToView(KR_VIEW_LINK_WAIT);
    } else {
      GoToView(m_nBackScreen);
    }
    return;
  }
  // Cleared before the activation: the region step takes the generation as its mark, and a later
  // clear would make its result be dropped.
  doc->m_EditHistMan.Clear();
  doc->m_EditHistMan.Bind(doc);
  SetTool(m_pDefaultTool.get());
  OnSwitchView(true);
}

bool CKRRecognizeView::IsTapOnControl(int x, int y) const {
  for (const QPointer<CKRWnd>& c : m_arrControl) {
    if (!c.isNull() && c->isVisible() && c->isEnabled() && c->geometry().contains(x, y)) return true;
  }
  // The picture counts as a control here. A tap on it beside every bread is handled in
  // OnStnClickImage, and toggling in both places would cancel out.
  return !m_wndImage.isNull() && m_wndImage->isVisible() && m_wndImage->isEnabled() &&
         m_wndImage->geometry().contains(x, y);
}

void CKRRecognizeView::PreLBtnUp(unsigned keys, int x, int y) {
  if (S().SWITCH_RECOG_BUTTON_DISP == 0 || dynamic_cast<KRRegionPen*>(m_pTool) != nullptr) return;
  // A tap on a button whose handler hid it (the last undo, account) is
  // still a tap on the button, not one beside every control.
  if ((keys & MK_KR_ON_CONTROL) != 0 || IsTapOnControl(x, y)) return;
  m_bShowControls = m_bShowControls.load() != 0 ? 0 : 1;
  UpdateButtonVisible(IsCalculating());
  update();
}

void CKRRecognizeView::LBtnUp(unsigned, int x, int y) {
  auto* pen = dynamic_cast<KRRegionPen*>(m_pTool);
  if (pen == nullptr || !pen->m_bTapPending) return;
  // Taken back before the tap is passed on, so one release gives one tap, also when the command
  // changes the tool.
  pen->m_bTapPending = 0;
  if (IsCalculating()) return;
  RedispatchTap(x, y);
}

void CKRRecognizeView::RedispatchTap(int x, int y) {
  // While a pen holds the mouse capture, a release goes to this view and not to the control under
  // it, so the tapped control's command is run from here. Buttons are searched before the picture,
  // since they lie on top of it.
  for (const QPointer<CKRWnd>& c : m_arrControl) {
    if (!c.isNull() && c->isVisible() && c->isEnabled() && c->geometry().contains(x, y)) {
      OnCommand(c->GetDlgCtrlID(), 0);
      return;
    }
  }
  if (!m_wndImage.isNull() && m_wndImage->isVisible() && m_wndImage->isEnabled() && m_wndImage->geometry().contains(x, y)) {
    OnStnClickImage(QPoint(x, y));
  }
}

void CKRRecognizeView::RBtnUp(unsigned, int, int) {
  if (IsCalculating()) return;
  // The button has its own click sound, which a right click does not trigger, so the same one is
  // played here.
  mv::sound().PlaySoundFile(SoundPath(KR_SOUND_CAPTURE), true);
  OnBnClickBtnRetry();
}

void CKRRecognizeView::MBtnUp(unsigned, int, int) {
  if (IsCalculating()) return;
  // Settles as the learning button does, without a stamp or picture; mode 2 is left out.
  if (m_nCaptureMode == 0 || m_nCaptureMode == 1) Account();
}

// ----- Debug commands -----

bool CKRRecognizeView::StopWorkersFor(const char* command) {
  // Both are told first and waited for afterwards, so that their winding down overlaps. The debug
  // dialogs work on the live list and must find no worker on it.
  StopThread(KR_THREAD_EXTRACT_FEATURE | KR_THREAD_EXPORT, false);
  if (!WaitThreadsStopped(KR_RECOGNIZE_STOP_WAIT_MS)) {
    CKRLogManager::Write(KR_LOG_ERROR, Ctx(command), QStringLiteral("workers did not stop in time"));
    return false;
  }
  return true;
}

void CKRRecognizeView::RunDebugDialog(int which) {
  static const char* const kNames[3] = {"OnExtractRegion", "OnSplitRegion", "OnRecog"};
  KRLogScope scope(KR_LOG_INFO, Ctx(kNames[which]));
  // The refusal comes before the stop, so a refused command does not interrupt a recognition under
  // way.
  if (Doc() == nullptr || RefuseTrayChange() || !StopWorkersFor(kNames[which])) return;
  const KRRecognizeDialogs& dialogs = KRGetRecognizeDialogs();
  CKRResultList& list = Doc()->GetCurrentResultList();
  auto* source = dynamic_cast<KRRecognizeTraySource*>(GetView(KR_VIEW_MAIN));
  const QRect extract = m_bFromCamera.load() != 0 && source != nullptr ? source->ExtractRect() : QRect();
  bool ok = false;
  if (which == 0 && dialogs.extractRegion) {
    ok = dialogs.extractRegion(S(), list, extract);
    if (ok) list.m_pExtractRegionParam = &S().m_extractRegionParam;
  } else if (which == 1 && dialogs.splitRegion) {
    ok = dialogs.splitRegion(S(), list, extract);
    if (ok) list.m_pSplitRegionParam = &S().m_splitRegionParam;
  } else if (which == 2 && dialogs.recog) {
    ok = dialogs.recog(S(), Doc()->GetLearner(0));
  } else {
    CKRLogManager::Write(KR_LOG_ERROR, Ctx(kNames[which]), QStringLiteral("dialog missing"));
  }
  if (!ok) return;
  {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    // Without regions and at the first stage, the activation below runs the region step again with
    // the new parameters.
    list.clear();
    list.m_nStage = RESULT_STAGE_NONE;
  }
  OnSwitchView(true);
}

void CKRRecognizeView::OnExtractRegion() { RunDebugDialog(0); }
void CKRRecognizeView::OnSplitRegion() { RunDebugDialog(1); }
void CKRRecognizeView::OnRecog() { RunDebugDialog(2); }

void KRRegisterRecognizeView() {
  // A factory is registered, not a screen: the view is made when the registry calls it with a
  // document.
  KRRegisterScreen(KR_VIEW_RECOGNIZE, [](CKRClientDoc& doc) { return new CKRRecognizeView(&doc); });
}

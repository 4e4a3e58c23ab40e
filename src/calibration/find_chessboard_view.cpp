/*
 * Shows a picture under a notice for kShowMs and then moves on by itself to a screen chosen by the
 * caller. SetPicture has to come before the switch to this view, because activation lays out the
 * stored picture and the return uses the stored screen number. Activation sets m_bWaiting and
 * schedules the return through m_later; while the flag is set, commands are ignored. The return
 * goes through OnBnClickBtnBack, the same path as the button.
 */
#include "calibration/find_chessboard_view.h"

#include "shell/ui/kr_picture.h"

#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/string_table.h"

#include "foundation/kr_messages.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"

#include <QPointer>
#include <QTimer>

namespace {

QString Ctx(const char* name) { return QStringLiteral("CKRFindChessboardView::") + QString::fromLatin1(name); }

}  // namespace

CKRFindChessboardView::CKRFindChessboardView(CKRClientDoc* doc)
    : CKRCalibView(doc, FrameSpec{KR_VIEW_FIND_CHESSBOARD, 0, 0, 0, Slot::None, false}) {
  m_strTitle = QStringLiteral("画像の補正");
  m_crBackColor = S().BACK_GROUND_COLOR;  // the common view background
  QPointer<CKRFindChessboardView> self(this);
  // Held as a function object so that the delay can be replaced. It captures a QPointer, not this,
  // and passes the view as the timer's context, so Qt drops the call if the view is destroyed
  // first.
  m_later = [self](int ms, std::function<void()> fn) {
    if (self == nullptr) return;
    QTimer::singleShot(ms, self.data(), std::move(fn));
  };
}

bool CKRFindChessboardView::OnCreate() {
  m_btnBack = MakeButton(mv::calib::IDC_CALIB_BACK, 40057, KR_BTN_BACK2, "do not create back button.");
  if (m_btnBack == nullptr) return false;
  m_stcLabel = MakeControl<CKRStatic>(IDC_MESSAGE_LABEL, QStringLiteral("色の補正を行いました"), "do not create message label.");
  if (m_stcLabel == nullptr) return false;
  m_stcLabel->hide();
  // The four notice pictures (the message box's own), keyed on their blue.
  const int pictures[] = {IDB_MSG_INFORMATION, IDB_MSG_QUESTION, IDB_MSG_WARNING, IDB_MSG_ERROR};
  // The label stores the addresses of the pictures, not copies.
  for (int i = 0; i < 4; ++i) m_stcLabel->m_pIcon[i] = &KRBuiltInPicture(pictures[i]);
  m_stcLabel->m_crIconTransparent = KR_KEY_BLUE;
  m_stcLabel->m_bIcon = 1;
  StyleText(m_stcLabel, true);
  m_wndImage = MakeControl<CKRImgWnd>(IDC_PICTURE, QString(), "do not create image window.");
  if (m_wndImage == nullptr) return false;
  m_wndImage->m_nAlign = 0;  // text at the top left
  m_bCreated = true;
  return true;
}

// Copies the pixels, so the caller may reuse its own buffer afterwards. An empty picture leaves
// m_image empty, and LayoutControls then keeps the previous image placement.
void CKRFindChessboardView::SetPicture(const cv::Mat& picture, int returnScreen) {
  picture.copyTo(m_image);
  m_nReturnScreen = returnScreen;
}

void CKRFindChessboardView::LayoutControls(int cx, int cy) {
  if (!m_bCreated) return;
  const int M = Length(KR_LEN_MARGIN);
  const int wm = Length(KR_LEN_MESSAGE_WIDTH), hm = Length(KR_LEN_MESSAGE_HEIGHT);
  // Right and bottom are taken from left and top plus the full size, so an odd size loses no
  // pixel: cx 1000 and wm 401 give 300 to 701.
  m_stcLabel->MoveWindow(mv::Rect{cx / 2 - wm / 2, cy / 2 - hm / 2, cx / 2 - wm / 2 + wm, cy / 2 - hm / 2 + hm});
  const QSize back = PictureSize(KR_BTN_BACK2);
  m_btnBack->MoveWindow(mv::Rect{cx - M - back.width(), M, cx - M, M + back.height()});
  // The check also keeps the scale below from dividing by zero columns.
  if (!m_image.empty()) {
    const QRect fit = CKRUtility::CalcFitRect(QRect(0, 0, cx, cy), m_image.cols, m_image.rows);
    m_wndImage->MoveWindow(mv::Rect::FromQRect(fit));
    // Screen pixels per picture pixel, from the width alone: a 640 column picture fitted to 1280
    // gives 2.0. The offsets are the fitted picture's top left corner in the view.
    m_dImageScale = static_cast<double>(fit.width()) / m_image.cols;
    m_nImageOffsetX = fit.left();
    m_nImageOffsetY = fit.top();
  }
  const QFont normal = ScaledFont(KR_FONT_NORMAL);
  m_btnBack->m_font = normal;
  m_wndImage->m_font = normal;
  m_stcLabel->m_font = ScaledFont(KR_FONT_MESSAGE);
  StyleText(m_btnBack, false);
}

void CKRFindChessboardView::DrawContents(QPainter& painter, const mv::Rect&) {
  if (!m_bCreated) return;
  // The picture goes first, so that the button and the notice are painted over it.
  if (m_wndImage->isVisible() && m_wndImage->m_ppImage != nullptr) {
    m_wndImage->DrawImage(painter, m_wndImage->GetParentRect(), false);
  }
  DrawControl(painter, m_btnBack);
  DrawControl(painter, m_stcLabel);
}

void CKRFindChessboardView::OnSwitchView(bool activated) {
  CKRClientView::OnSwitchView(activated);
  SetTool(m_pDefaultTool.get());
  if (activated) {
    LayoutControls(width(), height());
    IdleSubWindow();
    // Points at the member itself, so the window shows whatever m_image holds; the pointer is
    // taken back on leaving.
    m_wndImage->m_ppImage = &m_image;
    m_stcLabel->m_nIcon = kNoticeIcon;
    m_stcLabel->show();
    update();
    // The notice stays while the loop keeps running; the return is its own
    // event, after the activation has ended.
    m_bWaiting = true;
    QPointer<CKRFindChessboardView> self(this);
    m_later(kShowMs, [self] {
      if (self == nullptr || !self->m_bWaiting) return;
      self->m_bWaiting = false;
      self->OnBnClickBtnBack();
    });
  } else {
    // A scheduled return that fires while the screen is hidden finds this false and does nothing.
    m_bWaiting = false;
    m_wndImage->m_ppImage = nullptr;
    m_stcLabel->hide();
  }
  PumpPaintMessages(this);
}

void CKRFindChessboardView::OnCommand(int id, int) {
  // The notice cannot be cut short: taps while it is shown are ignored.
  if (m_bWaiting) return;
  if (id == mv::calib::IDC_CALIB_BACK) OnBnClickBtnBack();
}

// Drops the document's results and queued image files before leaving. In link mode StartLinkPos is
// called before the switch. A null document or application only skips its own step; the switch to
// the screen given to SetPicture is still made.
void CKRFindChessboardView::OnBnClickBtnBack() {
  KRLogScope scope(3, Ctx("OnBnClickBtnBack"));
  if (CKRClientDoc* doc = GetDocument()) {
    doc->ClearResultList();
    doc->m_ImageFileQueue.clear();
  }
  SetTool(m_pDefaultTool.get());
  if (S().IsLinkMode()) {
    if (CKRClientAppData* app = App()) {
      app->StartLinkPos(true, true, KR_LINK_FILE_START | KR_LINK_FILE_MASTER | KR_LINK_FILE_CAPTURE);
    }
  }
  mv::nav().Switch(m_nReturnScreen);
}

/*
 * Builds a screen with a single back button and runs the link-mode work that belongs to showing
 * it. The constructor loads the button's pictures and records its base size, which LayoutControls
 * reads back when it places the button. On activation the customer window is switched away from
 * its tray first, then the settings decide which folder watchers restart and whether the frame
 * goes to the back. Pressing back hands control to the application object. The registered factory
 * gives out a view only if its constructor ran to the end.
 */
#include "checkout/link_wait_view.h"

#include "checkout/main_rules.h"
#include "checkout/screen_style.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/ui/dlg_sub_window.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/screen_registry.h"
#include "shell/ui_dispatcher.h"

namespace {

QString Ctx(const char* name) { return QStringLiteral("CKRLinkWaitView::") + QString::fromLatin1(name); }

constexpr int kBackKey = 36;

}  // namespace

CKRLinkWaitView::CKRLinkWaitView(CKRClientDoc* doc, QWidget* parent) : CKRClientView(doc, parent) {
  KRLogScope scope(4, Ctx("CKRLinkWaitView"));
  m_strTitle = LoadKRString(40285);
  auto* button = new CKRButton();
  if (!button->Create(LoadKRString(40057), this, mv::Rect{}, IDC_BTN_BACK)) {
    // m_btnBack is not set yet and m_bCreated stays false, so LayoutControls returns early and the
    // factory drops the view.
    delete button;
    const QString text = QStringLiteral("do not create back button.");
    KRMessageBox(text, 0);
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnCreate"), text);
    return;
  }
  m_btnBack = button;
  m_arrBackImage.resize(3);
  const QString dir = CKRUtility::GetModuleDir();
  QSize size(160, 60);
  bool sized = false;
  // The first picture that loads sets the size: if picture 0 is missing and picture 1 is 200 by
  // 80, the button becomes 200 by 80. With none it stays 160 by 60.
  for (int s = 0; s < 3; ++s) {
    m_arrBackImage[s].load(dir + CKRUtility::GetButtonImageFile(kBackKey, s));
    if (!sized && !m_arrBackImage[s].isNull()) {
      size = m_arrBackImage[s].size();
      sized = true;
    }
  }
  // The addresses point into m_arrBackImage, which has its final three elements by now; a later
  // resize could move them.
  auto pic = [this](int s) { return m_arrBackImage[s].isNull() ? nullptr : &m_arrBackImage[s]; };
  m_btnBack->SetImages(pic(0), pic(0), pic(1), pic(2));
  m_mapBaseLayoutPoint[kBackKey] = {size.width(), size.height()};
  m_bCreated = true;
}

CKRLinkWaitView::~CKRLinkWaitView() { KRLogScope scope(4, Ctx("~CKRLinkWaitView")); }

void CKRLinkWaitView::LayoutControls(int cx, int cy) {
  if (m_btnBack == nullptr) return;
  const int m = Length(KR_LEN_MARGIN);
  const auto [w, h] = LayoutPoint(kBackKey);
  // Anchored to the top right: with cx 1000, a margin of 10 and a width of 160, the left edge is
  // at 830.
  m_btnBack->setGeometry(cx - m - w, m, w, h);
  QFont font;
  if (GetDocument() != nullptr && KRCheckoutFont(*this, GetDocument()->Settings(), KR_FONT_NORMAL, font)) {
    m_btnBack->m_font = font;
  }
  KRStyleCheckoutButton(*this, m_btnBack);
}

void CKRLinkWaitView::DrawContents(QPainter& painter, const mv::Rect&) {
  if (m_btnBack != nullptr && m_btnBack->isVisible()) {
    m_btnBack->DrawWnd(painter, mv::Rect::FromQRect(m_btnBack->geometry()));
  }
}

void CKRLinkWaitView::OnSwitchView(bool activated) {
  KRLogScope scope(4, Ctx("OnSwitchView"));
  if (!activated) return;
  CKRClientView::OnSwitchView(true);
  LayoutControls(width(), height());
  CMainFrame* frame = KRMainFrame();
  if (frame != nullptr && frame->m_pSubWindow != nullptr) {
    CDlgSubWindow* sub = frame->m_pSubWindow;
    // Both flags are cleared before the layout and the posted update, so these already find the
    // new values.
    sub->m_bCopyLive.store(0);
    sub->m_bShowTray.store(0);
    sub->LayoutControls(sub->width(), sub->height());
    mv::UiDispatcher::Post(sub->DispatcherId(), WM_KR_UPDATE_IMAGE, 0);
  }
  CKRClientDoc* doc = GetDocument();
  if (doc == nullptr) return;
  const CKRSettings& s = doc->Settings();
  CKRClientAppData* app = doc->m_pApp;
  // The watchers restart only when idle (ReStartWatch* leave a running one).
  const KRLinkWaitPlan plan = KRPlanLinkWaitActivation(s.IsLinkMode(), s.IS_PARENT, false, false);
  // In link mode a child terminal restarts both watchers; a parent outside link mode restarts
  // neither.
  if (app != nullptr && plan.restartPosWatch) app->ReStartWatchFilePos();
  if (plan.sendToBack && frame != nullptr) {
    frame->SetForeground(false);
    frame->RepaintNow();
  }
  if (app != nullptr && plan.restartParentWatch) app->ReStartWatchFileParent();
}

void CKRLinkWaitView::OnCommand(int id, int code) {
  if (id == IDC_BTN_BACK && code == 0) OnBnClickBtnBack();
}

void CKRLinkWaitView::OnBnClickBtnBack() {
  KRLogScope scope(3, Ctx("OnBnClickBtnBack"));
  CKRClientDoc* doc = GetDocument();
  if (doc == nullptr || !doc->Settings().IsLinkMode() || doc->m_pApp == nullptr) return;
  doc->m_pApp->StartLinkPos(true, true, 0);
}

void KRRegisterLinkWaitView() {
  KRRegisterScreen(KR_VIEW_LINK_WAIT, [](CKRClientDoc& doc) -> CKRClientView* {
    auto* view = new CKRLinkWaitView(&doc);
    if (!view->Created()) {
      // Null tells the registry's caller that there is no usable screen.
      delete view;
      return nullptr;
    }
    return view;
  });
}

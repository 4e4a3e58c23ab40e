/*
 * Builds a menu of numbered buttons and turns each press into a change of the active screen. The
 * table kMenu supplies the ids, captions and pictures, while OnCommand maps the same ids to
 * handlers in its own switch, so the two have to be changed together. OnCreate sets m_bCreated
 * only after every control exists, and layout and drawing return at once until then. The handlers
 * log and switch through mv::nav(); the camera property one also leaves a flag on the target
 * screen first.
 */
#include "calibration/camera_setting_view.h"

#include "calibration/camera_property_port.h"

#include "shell/string_table.h"
#include "shell/text_format.h"

#include "foundation/kr_messages.h"
#include "foundation/log_manager.h"

namespace {

// One button of the menu. OnCreate joins number and stringId into the caption, so the first row
// reads "1." followed by string 40164, and hands failure to MakeControl. The id is the value
// OnCommand later receives.
struct MenuRow {
  int id;
  int number;
  int stringId;
  int pictureId;
  int target;
  const char* failure;
};

// A row's position is also its index in m_btnMenu, in the picture sizes and in the laid-out
// rectangles, so moving a row moves its button. The loops run to the size of those arrays, so the
// row count must stay equal to theirs.
constexpr MenuRow kMenu[6] = {
    {1130, 1, 40164, 90, KR_VIEW_ROTATION_SETTING, "do not create rotation setting button."},
    {1131, 2, 40080, 91, KR_VIEW_DISTORTION_PARAM_SETTING, "do not create distortion param setting button."},
    {1132, 3, 40065, 92, KR_VIEW_BIRDS_VIEW_PARAM_SETTING, "do not create birds view param setting button."},
    {1133, 4, 40096, 93, KR_VIEW_INPUT_IMAGE_AREA_SETTING, "do not create input image area setting button."},
    {1134, 5, 40072, 94, KR_VIEW_CAMERA_PROPERTY_SETTING, "do not create camea property setting button."},
    {1135, 6, 40055, 95, KR_VIEW_BACKGROUND_PARAM_SETTING, "do not create background param setting button."},
};

// The size a menu button takes when its pictures are not installed: large
// enough for its numbered caption at the button font, as the maintenance
// menu's buttons are.
constexpr QSize kMenuButtonFallback(450, 120);

QString Ctx(const char* name) { return QStringLiteral("CKRCameraSettingView::") + QString::fromLatin1(name); }

}  // namespace

CKRCameraSettingView::CKRCameraSettingView(CKRClientDoc* doc)
    : CKRCalibView(doc, FrameSpec{KR_VIEW_CAMERA_SETTING, 40095, 0, 0, Slot::None, false}) {}

// Does not call CKRCalibView::OnCreate; the controls used below are all made here. The first one
// that cannot be made ends the creation with false and leaves m_bCreated unset.
bool CKRCameraSettingView::OnCreate() {
  m_btnBack = MakeButton(mv::calib::IDC_CALIB_BACK, 40057, mv::calib::KR_BTN_BACK, "do not create back button.");
  if (m_btnBack == nullptr) return false;
  for (size_t i = 0; i < m_btnMenu.size(); ++i) {
    const MenuRow& row = kMenu[i];
    // The label reads "1." followed directly by the screen's name.
    const QString label = QStringLiteral("%1.").arg(FormatInteger(row.number)) + LoadKRString(row.stringId);
    m_btnMenu[i] = MakeControl<CKRButton>(row.id, label, row.failure);
    if (m_btnMenu[i] == nullptr) return false;
    // The fallback size serves a button whose pictures are not installed, so that it still has
    // room for its caption.
    SetButtonPictures(m_btnMenu[i], row.pictureId, kMenuButtonFallback);
  }
  m_stcTitle = MakeControl<CKRStatic>(mv::calib::IDC_CALIB_TITLE, m_strTitle, "do not create title window.");
  if (m_stcTitle == nullptr) return false;
  m_stcBand = MakeControl<CKRStatic>(mv::calib::IDC_CALIB_BAND, QString(), "do not create button window.");
  if (m_stcBand == nullptr) return false;
  // Backgrounds: under the buttons that lie on them, so that taps reach the buttons.
  m_stcTitle->lower();
  m_stcBand->lower();
  m_stcTitle->m_crBack = KRRgb(220, 220, 220);
  m_stcBand->m_crBack = KRRgb(220, 220, 220);
  StyleText(m_stcTitle, true);
  m_bCreated = true;
  return true;
}

// Sizes come from the pictures, positions from LayoutMenu. Fonts are fetched again on each call
// because they are scaled.
void CKRCameraSettingView::LayoutControls(int cx, int cy) {
  if (!m_bCreated) return;
  std::array<QSize, 6> pictures;
  // Filled in kMenu order, because r.buttons[i] is applied to m_btnMenu[i] below.
  for (size_t i = 0; i < pictures.size(); ++i) pictures[i] = PictureSize(kMenu[i].pictureId);
  const mv::calib::MenuRects r = mv::calib::LayoutMenu(cx, cy, Length(KR_LEN_MARGIN), Length(KR_LEN_TITLE_HEIGHT),
                                                       PictureSize(mv::calib::KR_BTN_BACK), pictures);
  m_stcTitle->MoveWindow(r.title);
  m_stcBand->MoveWindow(r.band);
  m_btnBack->MoveWindow(r.back);
  const QFont normal = ScaledFont(KR_FONT_NORMAL);
  m_stcTitle->m_font = ScaledFont(KR_FONT_TITLE);
  m_btnBack->m_font = normal;
  StyleText(m_btnBack, false);
  for (size_t i = 0; i < m_btnMenu.size(); ++i) {
    m_btnMenu[i]->MoveWindow(r.buttons[i]);
    m_btnMenu[i]->m_font = normal;
    StyleText(m_btnMenu[i], false);
  }
}

// Title and band are painted first, since the buttons lie on them and would be covered otherwise.
void CKRCameraSettingView::DrawContents(QPainter& painter, const mv::Rect&) {
  if (!m_bCreated) return;
  DrawControl(painter, m_stcTitle);
  DrawControl(painter, m_stcBand);
  DrawControl(painter, m_btnBack);
  for (CKRButton* button : m_btnMenu) DrawControl(painter, button);
}

// Calls CKRClientView directly and so passes over CKRCalibView's own handling of a switch.
// Activation lays the controls out again at the present size; leaving needs no work beyond the
// base call and the repaint.
void CKRCameraSettingView::OnSwitchView(bool activated) {
  CKRClientView::OnSwitchView(activated);
  if (activated) {
    IdleSubWindow();
    LayoutControls(width(), height());
  }
  PumpPaintMessages(this);
}

// Ids must match those in kMenu: 1134, for example, is the fifth row and opens the camera property
// screen. An id without a case is ignored, as is the second argument.
void CKRCameraSettingView::OnCommand(int id, int) {
  switch (id) {
    case mv::calib::IDC_CALIB_BACK: OnBnClickBtnBack(); return;
    case 1130: OnBnClickBtnRotationSetting(); return;
    case 1131: OnBnClickBtnDistortionParamSetting(); return;
    case 1132: OnBnClickBtnBirdsViewParamSetting(); return;
    case 1133: OnBnClickBtnInputImageAreaSetting(); return;
    case 1134: OnBnClickBtnCameraPropertySetting(); return;
    case 1135: OnBnClickBtnBackgroundParamSetting(); return;
    default: return;
  }
}

void CKRCameraSettingView::OnBnClickBtnBack() {
  KRLogScope scope(3, Ctx("OnBnClickBtnBack"));
  mv::nav().Switch(KR_VIEW_MAINTENANCE);
}

void CKRCameraSettingView::OnBnClickBtnRotationSetting() {
  KRLogScope scope(3, Ctx("OnBnClickBtnRotationSetting"));
  mv::nav().Switch(KR_VIEW_ROTATION_SETTING);
}

void CKRCameraSettingView::OnBnClickBtnDistortionParamSetting() {
  KRLogScope scope(3, Ctx("OnBnClickBtnDistortionParamSetting"));
  mv::nav().Switch(KR_VIEW_DISTORTION_PARAM_SETTING);
}

void CKRCameraSettingView::OnBnClickBtnBirdsViewParamSetting() {
  KRLogScope scope(3, Ctx("OnBnClickBtnBirdsViewParamSetting"));
  mv::nav().Switch(KR_VIEW_BIRDS_VIEW_PARAM_SETTING);
}

void CKRCameraSettingView::OnBnClickBtnInputImageAreaSetting() {
  KRLogScope scope(3, Ctx("OnBnClickBtnInputImageAreaSetting"));
  mv::nav().Switch(KR_VIEW_INPUT_IMAGE_AREA_SETTING);
}

void CKRCameraSettingView::OnBnClickBtnCameraPropertySetting() {
  KRLogScope scope(3, Ctx("OnBnClickBtnCameraPropertySetting"));
  // From the menu an adjustment first puts the camera's gain and white
  // balance back to their starting values.
  if (auto* screen = dynamic_cast<KRCameraPropertyResetFlag*>(mv::nav().View(KR_VIEW_CAMERA_PROPERTY_SETTING))) {
    // Set before the switch, so that the screen already holds the flag when it is activated. If
    // the view is absent or does not implement the flag interface, the cast gives null and the
    // switch below still takes place.
    screen->SetResetBeforeAdjust(1);
  }
  mv::nav().Switch(KR_VIEW_CAMERA_PROPERTY_SETTING);
}

void CKRCameraSettingView::OnBnClickBtnBackgroundParamSetting() {
  KRLogScope scope(3, Ctx("OnBnClickBtnBackgroundParamSetting"));
  mv::nav().Switch(KR_VIEW_BACKGROUND_PARAM_SETTING);
}

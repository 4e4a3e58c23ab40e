/*
 * Builds the environment settings screen from constant tables, fills its controls from the
 * settings store and writes them back on save. On activation the model turns the store into an
 * EnvValues, which is kept in m_work and copied into the controls; a save reads the controls back
 * over m_work, validates, copies a changed wallpaper, stores the values and then writes the
 * settings file. Taps arrive in OnCommand, which sends them to a handler or changes a check box or
 * radio button. One layout routine decides place and visibility from the current group, the parent
 * radio, the link type and the preview picture, so handlers that change one of these lay out again
 * or adjust the affected control themselves. The controls must all have been created before values
 * are read or written.
 */
#include "settingsview/environment_setting_view.h"

#include "settingsview/env_settings_ids.h"

#include "housekeeping/check_connection.h"
#include "housekeeping/doc_operations.h"
#include "housekeeping/ui/connection_test_ui.h"
#include "housekeeping/ui/dlg_child_info.h"
#include "housekeeping/ui/run_with_progress.h"
#include "housekeeping/ui/select_folder.h"

#include "shell/ui/checkout_dialogs.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/kr_edit.h"
#include "shell/ui/screen_registry.h"
#include "shell/ui/text_draw.h"

#include "shell/client_doc.h"
#include "shell/frame_port.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpressionValidator>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>

using namespace mv::env;

namespace {

const QString kContext = QStringLiteral("CKREnvironmentSettingView");

QString Ctx(const char* method) { return kContext + QStringLiteral("::") + QLatin1String(method); }

// Heading labels are centred on a darker grey. Option labels stand beside a radio button or check
// box, are aligned vertically only and pass their taps on to it. Field labels are centred on the
// screen's own background.
enum class LabelStyle { Heading, Option, Field };

}  // namespace

// ----- The control inventory, in creation order -----

namespace {

// One row for each push button. The caption comes either from the literal or, when that is null,
// from the string table through captionId; rows with a literal carry 0 there.
struct EnvButton {
  int id;
  const char* caption;
  int captionId;
  int picture;
  const char* failure;
};

// The row order is also the paint order, because Register appends each button to m_drawOrder as it
// is made.
const EnvButton kButtons[] = {
    {IDC_ENV_BACK, nullptr, 40057, PIC_BACK, "do not create back button."},
    {IDC_ENV_SAVE, nullptr, 40085, PIC_SAVE, "do not create save button."},
    {IDC_ENV_FULL_SCREEN, "最大化", 0, PIC_FULL_SCREEN, "do not create full screen button."},
    {IDC_ENV_GROUP_TM, "端末設定", 0, PIC_GROUP_TM, "do not create terminal group button."},
    {IDC_ENV_GROUP_POS, "POS連携", 0, PIC_GROUP_POS, "do not create pos group button."},
    {IDC_ENV_GROUP_TAX, "消費税", 0, PIC_GROUP_TAX, "do not create tax group button."},
    {IDC_ENV_GROUP_DISP, "表 示", 0, PIC_GROUP_DISP, "do not create disp group button."},
    {IDC_ENV_GROUP_PROVIDE, "本部連携", 0, PIC_GROUP_PROVIDE, "do not create disp provide button."},
    {IDC_ENV_CHILD_SETTING, "子機の設定", 0, PIC_CHILD_SETTING, "do not create child setting button."},
    {IDC_ENV_REF_BACKUP, "参照", 0, PIC_REFERENCE, "do not create ref backup path button."},
    {IDC_ENV_CHECK_BACKUP, "チェック", 0, PIC_CONNECT_TEST, "do not create check backup path button."},
    {IDC_ENV_REF_ACCOUNT, "参照", 0, PIC_REFERENCE, "do not create ref account path button."},
    {IDC_ENV_CHECK_ACCOUNT, "チェック", 0, PIC_CONNECT_TEST, "do not create check account path button."},
    {IDC_ENV_REF_LINK, "参照", 0, PIC_REFERENCE, "do not create ref link path button."},
    {IDC_ENV_CHECK_LINK, "チェック", 0, PIC_CONNECT_TEST, "do not create check link path button."},
    {IDC_ENV_LINK_DETAIL, "詳 細", 0, PIC_DETAIL, "do not create link type detail setting button."},
    {IDC_ENV_OPEN_IMAGE, "画像を選ぶ", 0, PIC_OPEN_IMAGE, "do not create open wallpaper button."},
    {IDC_ENV_DELETE_IMAGE, nullptr, 40408, PIC_DELETE_ICON, "do not create thumbnail delete button."},
    {IDC_ENV_CHECK_URL, "チェック", 0, PIC_CONNECT_TEST, "do not create check provide service url button."},
    {IDC_ENV_ALL_PROVIDE, "本部の学習データを\n全て取り込む", 0, PIC_ALL_PROVIDE, "do not create all provide service button."},
};

// One row for each text label. A nonzero target is the id of the control that a tap on the label
// operates; it is set on the Option rows and 0 on the others.
struct EnvLabel {
  int id;
  const char* caption;
  LabelStyle style;
  int target;
  const char* failure;
};

constexpr LabelStyle H = LabelStyle::Heading;
constexpr LabelStyle O = LabelStyle::Option;
constexpr LabelStyle F = LabelStyle::Field;

const EnvLabel kLabels[] = {
    {1189, "端末コード", H, 0, "do not create terminal code label."},
    {1190, "端末区分", H, 0, "do not create is-parent label."},
    {1191, "親機", O, IDC_ENV_PARENT, "do not create parent label."},
    {1192, "子機", O, IDC_ENV_CHILD, "do not create child label."},
    {1194, "バックアップ", H, 0, "do not create backup label."},
    {1195, "起動時", O, IDC_ENV_BACKUP_AT_START, "do not create backup app start label."},
    {1196, "終了時", O, IDC_ENV_BACKUP_AT_EXIT, "do not create backup app exit label."},
    {1197, "ユーザー名", F, 0, "do not create backup user name label."},
    {1198, "パスワード", F, 0, "do not create backup password label."},
    {1207, "会計データ連携", H, 0, "do not create account label."},
    {1208, "前の会計をチェックする", O, IDC_ENV_CHECK_PREV_ACCOUNT, "do not create check previous account label."},
    {1209, "会計をまとめる", O, IDC_ENV_GATHER_ACCOUNT, "do not create check gather account label."},
    {1211, "商品マスタ連携", H, 0, "do not create link pos label."},
    {1214, "起動時", O, IDC_ENV_LINK_AT_START, "do not create link init app label."},
    {1217, "ユーザー名", F, 0, "do not create account user name label."},
    {1218, "パスワード", F, 0, "do not create account password label."},
    {1219, "ユーザー名", F, 0, "do not create link user name label."},
    {1220, "パスワード", F, 0, "do not create link password label."},
    {1255, "税区分", H, 0, "do not create tax type label."},
    {1256, "内税", O, IDC_ENV_TAX_INCLUDE, "do not create tax include label."},
    {1258, "外税", O, IDC_ENV_TAX_EXCLUDE_WITH_TAX, "do not create tax exclude with tax label."},
    {1257, "外税(税表示)", O, IDC_ENV_TAX_EXCLUDE, "do not create tax exclude label."},
    {1259, "税率", H, 0, "do not create tax rate label."},
    {1260, "合計金額端数処理", H, 0, "do not create tax round type label."},
    {1261, "切り捨て", O, IDC_ENV_TAX_ROUND_DOWN, "do not create tax round down label."},
    {1262, "切り上げ", O, IDC_ENV_TAX_ROUND_UP, "do not create tax round up label."},
    {1263, "四捨五入", O, IDC_ENV_TAX_ROUND, "do not create tax round label."},
    {1264, "単価端数処理", H, 0, "do not create tax item round type label."},
    {1265, "切り捨て", O, IDC_ENV_TAX_ITEM_ROUND_DOWN, "do not create tax item round down label."},
    {1266, "切り上げ", O, IDC_ENV_TAX_ITEM_ROUND_UP, "do not create tax item round up label."},
    {1267, "四捨五入", O, IDC_ENV_TAX_ITEM_ROUND, "do not create tax item round label."},
    {1233, "画面表示", H, 0, "do not create disp label."},
    {1234, "商品名", O, IDC_ENV_SHOW_NAME, "do not create show name label."},
    {1235, "単価", O, IDC_ENV_SHOW_PRICE, "do not create show price label."},
    {1236, "合計点数", O, IDC_ENV_SHOW_COUNT, "do not create show count label."},
    {1237, "合計金額", O, IDC_ENV_SHOW_SUM_PRICE, "do not create show sum price label."},
    {1238, "待受画面", H, 0, "do not create wallpaper label."},
    {1239, "自動表示", H, 0, "do not create wallpaper time label."},
    {1240, "終了ボタンの動作", H, 0, "do not create show close button label."},
    {1241, "Miravel終了", O, IDC_ENV_SHOW_CLOSE, "do not create show close button label."},
    {1242, "パソコンの電源OFF", O, IDC_ENV_SHOW_SHUTDOWN, "do not create show shutdown button label."},
    {1243, "識 別", H, 0, "do not create show recognize label."},
    {1244, "ファイルから識別する", O, IDC_ENV_SHOW_RECOGNIZE_FILE, "do not create show recognize file label."},
    {1245, "客面モニタ", H, 0, "do not create customer display type label."},
    {1278, "本部データ連携", H, 0, "do not create provide service type label."},
    {1279, "起動時", O, IDC_ENV_PROVIDE_AT_START, "do not create provide service app start label."},
    {1280, "本部データ登録", H, 0, "do not create provide service regist type label."},
    {1281, "接続情報", H, 0, "do not create provide service connect info label."},
    {1282, "企業コード", F, 0, "do not create provide service corp code label."},
    {1283, "パスワード", F, 0, "do not create provide service password label."},
    {1284, "URL", F, 0, "do not create provide service url label."},
};

// One row for each edit or combo box. The limit in characters, the input-method switch and the
// password switch take effect on edits only, since MakeFields finishes a combo before it reaches
// them.
struct EnvField {
  int id;
  bool combo;
  int limit;
  bool imeOff;
  bool password;
  const char* failure;
};

const EnvField kFields[] = {
    {IDC_ENV_TERMINAL_CODE, false, 5, true, false, "do not create terminal code textbox."},
    {IDC_ENV_BACKUP_PATH, false, 255, false, false, "do not create backup path textbox."},
    {IDC_ENV_BACKUP_USER, false, 255, true, false, "do not create backup user name textbox."},
    {IDC_ENV_BACKUP_PASSWORD, false, 255, true, true, "do not create backup password textbox."},
    {IDC_ENV_ACCOUNT_PATH, false, 255, false, false, "do not create account path textbox."},
    {IDC_ENV_ACCOUNT_USER, false, 255, true, false, "do not create account user name textbox."},
    {IDC_ENV_ACCOUNT_PASSWORD, false, 255, true, true, "do not create account password textbox."},
    {IDC_ENV_LINK_TYPE, true, 20, false, false, "do not create link type combobox."},
    {IDC_ENV_LINK_PATH, false, 255, false, false, "do not create link path textbox."},
    {IDC_ENV_LINK_USER, false, 255, true, false, "do not create link user name textbox."},
    {IDC_ENV_LINK_PASSWORD, false, 255, true, true, "do not create link password textbox."},
    {IDC_ENV_WALLPAPER_TIME, true, 0, false, false, "do not create wallpaper time combobox."},
    {IDC_ENV_CUSTOMER_DISPLAY, true, 0, false, false, "do not create customer display type combobox."},
    {IDC_ENV_TAX_RATE, false, 10, true, false, "do not create tax rate textbox."},
    {IDC_ENV_PROVIDE_TYPE, true, 0, false, false, "do not create provider serice type combobox."},
    {IDC_ENV_PROVIDE_REGIST, true, 0, false, false, "do not create provider serice regist type combobox."},
    {IDC_ENV_CORP_CODE, false, 255, true, false, "do not create provide service corp code textbox."},
    {IDC_ENV_PROVIDE_PASSWORD, false, 255, true, true, "do not create provide service password textbox."},
    {IDC_ENV_URL, false, 255, false, false, "do not create provide service url textbox."},
};

// One row for each check box or radio button. The radio flag chooses the class of the control, and
// OnCommand later tells the two kinds apart by that class.
struct EnvOption {
  int id;
  bool radio;
  const char* caption;
  const char* failure;
};

const EnvOption kOptions[] = {
    {IDC_ENV_PARENT, true, "親機", "do not create parent radio button."},
    {IDC_ENV_CHILD, true, "子機", "do not create child radio button."},
    {IDC_ENV_BACKUP_AT_START, false, "起動時", "do not create backup app start check box."},
    {IDC_ENV_BACKUP_AT_EXIT, false, "終了時", "do not create backup app esit check box."},
    {IDC_ENV_CHECK_PREV_ACCOUNT, false, "前の会計をチェックする", "do not create check prev account check box."},
    {IDC_ENV_GATHER_ACCOUNT, false, "会計をまとめる", "do not create gather account check box."},
    {IDC_ENV_LINK_AT_START, false, "起動時", "do not create link app start check box."},
    {IDC_ENV_LINK_WAIT, false, "連携待機", "do not create link wait check box."},
    {IDC_ENV_TAX_INCLUDE, true, "内税", "do not create tax include radio button."},
    {IDC_ENV_TAX_EXCLUDE, true, "外税(税表示)", "do not create tax exclude radio button."},
    {IDC_ENV_TAX_EXCLUDE_WITH_TAX, true, "外税", "do not create tax exclude with tax radio button."},
    {IDC_ENV_TAX_ROUND_DOWN, true, "切り捨て", "do not create tax round down radio button."},
    {IDC_ENV_TAX_ROUND_UP, true, "切り上げ", "do not create tax round up radio button."},
    {IDC_ENV_TAX_ROUND, true, "四捨五入", "do not create tax round radio button."},
    {IDC_ENV_TAX_ITEM_ROUND_DOWN, true, "切り捨て", "do not create tax item round down radio button."},
    {IDC_ENV_TAX_ITEM_ROUND_UP, true, "切り上げ", "do not create tax item round up radio button."},
    {IDC_ENV_TAX_ITEM_ROUND, true, "四捨五入", "do not create tax item round radio button."},
    {IDC_ENV_SHOW_RECOGNIZE_FILE, false, "ファイルから識別する", "do not create show recognize file check box."},
    {IDC_ENV_SHOW_NAME, false, "商品名", "do not create show name check box."},
    {IDC_ENV_SHOW_PRICE, false, "単価", "do not create show price check box."},
    {IDC_ENV_SHOW_COUNT, false, "合計点数", "do not create show count check box."},
    {IDC_ENV_SHOW_SUM_PRICE, false, "合計金額", "do not create show sum price check box."},
    {IDC_ENV_SHOW_CLOSE, true, "Miravel終了", "do not create show close radio button."},
    {IDC_ENV_SHOW_SHUTDOWN, true, "パソコンの電源OFF", "do not create show shutodown radio button."},
    {IDC_ENV_PROVIDE_AT_START, false, "起動時", "do not create provide service app start check button."},
};

// Each radio button in kOptions belongs to exactly one of these groups. A new radio button needs
// an entry here, otherwise it has no peers. Check boxes must stay out, because LinkRadioGroups
// looks the ids up as radio buttons and uses the result without a null test.
const std::vector<std::vector<int>> kRadioGroups = {
    {IDC_ENV_PARENT, IDC_ENV_CHILD},
    {IDC_ENV_TAX_INCLUDE, IDC_ENV_TAX_EXCLUDE, IDC_ENV_TAX_EXCLUDE_WITH_TAX},
    {IDC_ENV_TAX_ROUND_DOWN, IDC_ENV_TAX_ROUND_UP, IDC_ENV_TAX_ROUND},
    {IDC_ENV_TAX_ITEM_ROUND_DOWN, IDC_ENV_TAX_ITEM_ROUND_UP, IDC_ENV_TAX_ITEM_ROUND},
    {IDC_ENV_SHOW_CLOSE, IDC_ENV_SHOW_SHUTDOWN},
};

// The position in this array and the next is the stored rounding type: 0 rounds down, 1 rounds up,
// 2 rounds to nearest. Reordering either one would change the meaning of saved settings.
constexpr int kTaxRound[] = {IDC_ENV_TAX_ROUND_DOWN, IDC_ENV_TAX_ROUND_UP, IDC_ENV_TAX_ROUND};
constexpr int kTaxItemRound[] = {IDC_ENV_TAX_ITEM_ROUND_DOWN, IDC_ENV_TAX_ITEM_ROUND_UP, IDC_ENV_TAX_ITEM_ROUND};
// The position is the group number that SetGroupIndex compares with, so this order has to follow
// the GROUP constants.
constexpr int kGroupButtons[] = {IDC_ENV_GROUP_TM, IDC_ENV_GROUP_POS, IDC_ENV_GROUP_TAX, IDC_ENV_GROUP_DISP,
                                 IDC_ENV_GROUP_PROVIDE};

// The user and password edits of each folder edit.
struct FolderEdits {
  int folder, user, password;
};
constexpr FolderEdits kFolders[] = {
    {IDC_ENV_BACKUP_PATH, IDC_ENV_BACKUP_USER, IDC_ENV_BACKUP_PASSWORD},
    {IDC_ENV_ACCOUNT_PATH, IDC_ENV_ACCOUNT_USER, IDC_ENV_ACCOUNT_PASSWORD},
    {IDC_ENV_LINK_PATH, IDC_ENV_LINK_USER, IDC_ENV_LINK_PASSWORD},
};

// The standard child dialog edits its own copy of the table. The caller's table is replaced only
// when the dialog is accepted, so cancelling leaves it as it was.
CKREnvironmentSettingView::Hooks DefaultHooks() {
  CKREnvironmentSettingView::Hooks h;
  h.childDialog = [](QWidget* owner, KRChildTable& children) {
    CDlgChildInfo dialog(owner);
    dialog.m_children = children;
    if (dialog.exec() != QDialog::Accepted) return false;
    children = dialog.m_children;
    return true;
  };
  return h;
}

// One set for the whole process, shared by each instance of the view. A replacement stays in force
// until ResetHooks puts the defaults back.
CKREnvironmentSettingView::Hooks g_hooks = DefaultHooks();

}  // namespace

// While this holds the id of a control, the creation step for that control logs its failure text
// and returns false, which makes OnCreate fail at a chosen point.
int CKREnvironmentSettingView::s_nFailCreateId = 0;

CKREnvironmentSettingView::Hooks& CKREnvironmentSettingView::hooks() { return g_hooks; }
void CKREnvironmentSettingView::ResetHooks() { g_hooks = DefaultHooks(); }

CKREnvironmentSettingView::CKREnvironmentSettingView(CKRClientDoc* doc) : FormScreen(doc) {
  m_strTitle = LoadKRString(40084);
  m_crBackColor = KRRgb(238, 238, 238);
}

CKREnvironmentSettingView::~CKREnvironmentSettingView() {
  // The preview window holds a pointer to m_imgPreview, a member of this view. The pointer is
  // cleared first, so that the window is not left pointing at a picture that has been destroyed
  // with the members.
  if (m_wndPreview != nullptr) m_wndPreview->m_ppImage = nullptr;
}

// ----- Creation -----

bool CKREnvironmentSettingView::Register(QWidget* control, int id) {
  if (control == nullptr) return false;
  // Every registered control can be found by id. Only those that are a CKRWnd also enter the draw
  // order, since DrawControls works on that type.
  m_byId[id] = control;
  if (auto* wnd = dynamic_cast<CKRWnd*>(control)) m_drawOrder.push_back(wnd);
  return true;
}

// Stops at the first button that cannot be made. MakeButton receives the failure text itself, so a
// null result is passed on without another log entry.
bool CKREnvironmentSettingView::MakeButtons() {
  for (const EnvButton& b : kButtons) {
    if (b.id == s_nFailCreateId) return Fail(b.failure, KR_LOG_ERROR);
    // The usual fallback size is 160 by 60. The image button is wider at 240 by 60, and the import
    // button is twice as high at 160 by 120 for its caption of two lines.
    const QSize fallback = b.picture == PIC_OPEN_IMAGE    ? QSize(240, 60)
                           : b.picture == PIC_ALL_PROVIDE ? QSize(160, 120)
                                                          : QSize(160, 60);
    CKRButton* button = MakeButton({b.id, b.captionId, b.picture, b.failure, fallback});
    if (button == nullptr) return false;
    // Set after creation, because MakeButton takes only a string table id and these rows pass 0
    // for it.
    if (b.caption != nullptr) button->SetWindowText(QString::fromUtf8(b.caption));
    Register(button, b.id);
  }
  return true;
}

bool CKREnvironmentSettingView::MakeLabels() {
  for (const EnvLabel& l : kLabels) {
    if (l.id == s_nFailCreateId) return Fail(l.failure, KR_LOG_DEBUG);
    auto* label = MakeControl<CKRStatic>(l.id, QString::fromUtf8(l.caption), l.failure, KR_LOG_DEBUG);
    if (label == nullptr) return false;
    label->m_bFrame = 0;
    label->m_bOutline = 0;
    if (l.style == LabelStyle::Heading) {
      label->m_crBack = KRRgb(220, 220, 220);
      label->m_nAlign = KR_ALIGN_HCENTER | KR_ALIGN_VCENTER;
    } else {
      // The same colour as the screen, so the label shows no box of its own around the text.
      label->m_crBack = m_crBackColor;
      label->m_nAlign = l.style == LabelStyle::Option ? KR_ALIGN_VCENTER
                                                      : KR_ALIGN_HCENTER | KR_ALIGN_VCENTER;
    }
    // Remembered for OnCommand, which replaces the label's id with this one before it decides what
    // was tapped.
    if (l.target != 0) m_labelTarget[l.id] = l.target;
    Register(label, l.id);
  }
  return true;
}

bool CKREnvironmentSettingView::MakeFields() {
  for (const EnvField& f : kFields) {
    if (f.id == s_nFailCreateId) return Fail(f.failure, KR_LOG_ERROR);
    if (f.combo) {
      // The view is the Qt parent and therefore deletes the combo and edit boxes made here. The
      // map of ids only refers to them.
      auto* combo = new CKRComboBox(this);
      combo->SetDlgCtrlID(f.id);
      combo->setObjectName(QString::number(f.id));
      combo->setMaxVisibleItems(8);
      Register(combo, f.id);
      if (f.id == IDC_ENV_LINK_TYPE) {
        // The activated signal comes from a choice by the user and not from setCurrentIndex.
        // Filling the screen from the store therefore does not run the handler, which could
        // overwrite the folder edits with defaults.
        connect(combo, &QComboBox::activated, this, [this](int) { OnCbnSelchangeComboLinkType(); });
      }
      continue;
    }
    auto* edit = new CKREdit(this);
    edit->SetDlgCtrlID(f.id);
    edit->setObjectName(QString::number(f.id));
    edit->m_bSelectAll = 1;
    edit->m_bImeOff = f.imeOff ? 1 : 0;
    edit->setMaxLength(f.limit);
    // Passwords are never shown in clear.
    if (f.password) edit->setEchoMode(QLineEdit::Password);
    if (f.id == IDC_ENV_TERMINAL_CODE) {
      // Digits only, and the pattern also accepts an empty text, so the field can be cleared while
      // typing. That a code is present at all is checked on save.
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
    Register(edit, f.id);
  }
  return true;
}

// Both kinds are held as CKRButton, the base they share, so the rest of the screen can read and
// set their state in the same way.
bool CKREnvironmentSettingView::MakeOptions() {
  for (const EnvOption& o : kOptions) {
    if (o.id == s_nFailCreateId) return Fail(o.failure, KR_LOG_ERROR);
    CKRButton* control = nullptr;
    if (o.radio) {
      control = MakeControl<CKRRadioButton>(o.id, QString::fromUtf8(o.caption), o.failure, KR_LOG_ERROR);
    } else {
      control = MakeControl<CKRCheckBox>(o.id, QString::fromUtf8(o.caption), o.failure, KR_LOG_ERROR);
    }
    if (control == nullptr) return false;
    Register(control, o.id);
  }
  return true;
}

// Gives each radio button a list of the others in its group, never itself: with three tax radios
// each one gets two peers. It runs after MakeOptions, because the buttons are looked up by id and
// used directly.
void CKREnvironmentSettingView::LinkRadioGroups() {
  for (const std::vector<int>& group : kRadioGroups) {
    for (int id : group) {
      auto* radio = Get<CKRRadioButton>(id);
      for (int other : group) {
        if (other != id) radio->m_group.push_back(Get<CKRRadioButton>(other));
      }
    }
  }
}

bool CKREnvironmentSettingView::OnCreate() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnCreate"));
  // Evaluated from left to right, and the first failure skips the remaining steps. Creation then
  // ends before the preview window, the title and the band exist.
  if (!MakeButtons() || !MakeLabels() || !MakeFields() || !MakeOptions()) return false;
  if (IDC_ENV_PREVIEW == s_nFailCreateId) return Fail("do not create item image window.", KR_LOG_DEBUG);
  m_wndPreview = MakeControl<CKRImgWnd>(IDC_ENV_PREVIEW, QString(), "do not create item image window.", KR_LOG_DEBUG);
  if (m_wndPreview == nullptr) return false;
  m_wndPreview->m_bNoImage = 1;
  Register(m_wndPreview, IDC_ENV_PREVIEW);
  if (IDC_ENV_TITLE == s_nFailCreateId) return Fail("do not create title window.", KR_LOG_DEBUG);
  auto* title = MakeControl<CKRStatic>(IDC_ENV_TITLE, LoadKRString(40084), "do not create title window.", KR_LOG_DEBUG);
  if (title == nullptr) return false;
  Register(title, IDC_ENV_TITLE);
  if (IDC_ENV_BAND == s_nFailCreateId) return Fail("do not create button window.", KR_LOG_DEBUG);
  auto* band = MakeControl<CKRStatic>(IDC_ENV_BAND, QString(), "do not create button window.", KR_LOG_DEBUG);
  if (band == nullptr) return false;
  Register(band, IDC_ENV_BAND);
  // Backgrounds, made last: under the buttons that lie on them, so that taps
  // reach the buttons.
  title->lower();
  band->lower();
  for (CKRStatic* s : {title, band}) {
    s->m_crBack = KRRgb(220, 220, 220);
    s->m_bOutline = 0;
  }
  title->m_nAlign = KR_ALIGN_HCENTER | KR_ALIGN_VCENTER;
  LinkRadioGroups();

  // Painted in this order: the frame, then the groups' labels and buttons;
  // the preview and the delete button over its corner are painted by
  // DrawContents.
  std::vector<CKRWnd*> order = {title, band};
  CKRWnd* del = Get<CKRWnd>(IDC_ENV_DELETE_IMAGE);
  for (CKRWnd* w : m_drawOrder) {
    // The title and the band were registered last, so in the recorded order they would be painted
    // over the buttons and labels lying on them. They are already at the front of the new list and
    // are left out here to avoid a second entry.
    if (w != title && w != band && w != m_wndPreview && w != del) order.push_back(w);
  }
  m_drawOrder = order;
  return true;
}

// Returns null for an id that was never registered, which LayoutControls uses to pass over places
// without a control.
QWidget* CKREnvironmentSettingView::Widget(int id) const {
  const auto it = m_byId.find(id);
  return it != m_byId.end() ? it->second : nullptr;
}

// ----- Groups, activation, leaving -----

void CKREnvironmentSettingView::SetGroupIndex(int index) {
  // Opening the group that is already open does nothing, not even a new layout. OnSwitchView
  // therefore lays out by itself after it has filled the controls.
  if (index == m_nGroupIndex) return;
  KRLogScope scope(KR_LOG_INFO, Ctx("SetGroupIndex"));
  m_nGroupIndex = index;
  // The five group buttons work like tabs: exactly the one whose position equals the index is
  // checked, and the others are cleared.
  for (int g = 0; g < 5; ++g) {
    auto* button = Get<CKRButton>(kGroupButtons[g]);
    button->SetCheck(g == index ? 1 : 0);
    button->Redraw();
  }
  update();
  // Has to follow the change of m_nGroupIndex, since the layout reads it to decide which controls
  // are visible.
  LayoutControls(width(), height());
}

// Fills the lists with the offered entries before UpdateDisp selects an index in them; on an empty
// list the selection would be lost. WriteControls fills the link type list once more, because that
// one can hold an additional stored type.
void CKREnvironmentSettingView::FillCombos() {
  const auto fill = [this](int id, const QStringList& entries) {
    auto* combo = Get<CKRComboBox>(id);
    // Clearing and adding items changes the current index, and the blocker keeps those steps from
    // being signalled as changes.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(entries);
  };
  fill(IDC_ENV_LINK_TYPE, LinkTypeEntries(CKRUtility::GetLanguage()));
  fill(IDC_ENV_WALLPAPER_TIME, WallpaperTimeEntries());
  fill(IDC_ENV_CUSTOMER_DISPLAY, CustomerDisplayEntries());
  fill(IDC_ENV_PROVIDE_TYPE, ProvideLinkEntries());
  fill(IDC_ENV_PROVIDE_REGIST, ProvideRegistEntries());
}

void CKREnvironmentSettingView::LoadPreview(const QString& path) {
  m_imgPreview.release();
  // imread returns an empty matrix when the file cannot be read or decoded. LayoutInput then
  // reports no preview size, so no separate error path is needed here.
  m_imgPreview = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_COLOR);
}

// Activation fills the screen from the store and leaving discards the working picture. The base
// class is told in both cases, before anything else happens.
void CKREnvironmentSettingView::OnSwitchView(bool activated) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnSwitchView"));
  CKRClientView::OnSwitchView(activated);
  const QString tmp = CKRUtility::GetWallPaperTmpFile();
  if (!activated) {
    // The temporary picture belongs to one visit. Removing it here drops a picture that was chosen
    // but not saved.
    if (QFile::exists(tmp)) QFile::remove(tmp);
    if (m_wndPreview != nullptr) m_wndPreview->m_ppImage = nullptr;
    m_bWallPaperChanged = 0;
    PumpPaintMessages(this);
    return;
  }
  IdleSubWindow(false);
  SetGroupIndex(GROUP_TM);
  FillCombos();
  const QString wallpaper = CKRUtility::GetWallPaperFile();
  m_imgPreview.release();  // no wallpaper file: no preview either
  if (QFile::exists(wallpaper)) {
    QDir().mkpath(QFileInfo(tmp).absolutePath());
    // The stored wallpaper is copied to the temporary file, and choosing or deleting a picture
    // acts on that copy. The real file is replaced only in WallpaperStep during a save. If the
    // copy fails, the preview stays empty.
    if (CKRUtility::CopyFileRetry(wallpaper, tmp)) LoadPreview(tmp);
  }
  UpdateDisp();
  // Needed after UpdateDisp, because the parent radio, the link type text and the preview picture
  // now hold their loaded values and all three are inputs of the layout.
  LayoutControls(width(), height());
  m_bWallPaperChanged = 0;
  PumpPaintMessages(this);
}

// ----- Values -----

void CKREnvironmentSettingView::WriteControls(const EnvValues& v) {
  // Controls are looked up and used without a null test throughout this method, so it may run only
  // after OnCreate has succeeded.
  const auto setText = [this](int id, const QString& text) { Get<CKREdit>(id)->setText(text); };
  const auto setCheck = [this](int id, int state) {
    auto* b = Get<CKRButton>(id);
    b->SetCheck(state);
    b->Redraw();
  };
  const auto select = [this](int id, int index) { Get<CKRComboBox>(id)->setCurrentIndex(index); };

  setText(IDC_ENV_TERMINAL_CODE, v.terminalCode);
  setCheck(IDC_ENV_PARENT, v.parent);
  setCheck(IDC_ENV_CHILD, v.child);
  setCheck(IDC_ENV_BACKUP_AT_START, v.backupAtStart);
  setCheck(IDC_ENV_BACKUP_AT_EXIT, v.backupAtExit);
  setText(IDC_ENV_BACKUP_PATH, v.backupPath);
  setText(IDC_ENV_BACKUP_USER, v.backupUser);
  setText(IDC_ENV_BACKUP_PASSWORD, v.backupPassword);
  setCheck(IDC_ENV_CHECK_PREV_ACCOUNT, v.checkPrevAccount);
  setCheck(IDC_ENV_GATHER_ACCOUNT, v.gatherAccount);
  setText(IDC_ENV_ACCOUNT_PATH, v.accountPath);
  setText(IDC_ENV_ACCOUNT_USER, v.accountUser);
  setText(IDC_ENV_ACCOUNT_PASSWORD, v.accountPassword);
  setCheck(IDC_ENV_LINK_AT_START, v.linkAtStart);
  setCheck(IDC_ENV_LINK_WAIT, v.linkWait);
  {
    auto* combo = Get<CKRComboBox>(IDC_ENV_LINK_TYPE);
    const QSignalBlocker block(combo);
    combo->clear();
    // Taken from the values rather than from LinkTypeEntries, because the model may have appended
    // a stored type that the combo does not normally offer. The index refers to this longer list.
    combo->addItems(v.linkTypeEntries);
    combo->setCurrentIndex(v.linkTypeIndex);
  }
  setText(IDC_ENV_LINK_PATH, v.linkPath);
  setText(IDC_ENV_LINK_USER, v.linkUser);
  setText(IDC_ENV_LINK_PASSWORD, v.linkPassword);

  // All three are cleared first, so type 0 or an unknown type leaves none checked. The stored
  // numbers do not follow the order of the buttons: 2 is the radio with tax and 3 the plain
  // exclude radio.
  for (int id : {IDC_ENV_TAX_INCLUDE, IDC_ENV_TAX_EXCLUDE, IDC_ENV_TAX_EXCLUDE_WITH_TAX}) setCheck(id, 0);
  if (v.taxType == 1) setCheck(IDC_ENV_TAX_INCLUDE, 1);
  if (v.taxType == 2) setCheck(IDC_ENV_TAX_EXCLUDE_WITH_TAX, 1);
  if (v.taxType == 3) setCheck(IDC_ENV_TAX_EXCLUDE, 1);
  setText(IDC_ENV_TAX_RATE, v.taxRate);
  for (int k = 0; k < 3; ++k) {
    // At most one button of each row matches. A type of 1 checks the second button, and -1 checks
    // none.
    setCheck(kTaxRound[k], v.taxRoundType == k ? 1 : 0);
    setCheck(kTaxItemRound[k], v.taxItemRoundType == k ? 1 : 0);
  }

  setCheck(IDC_ENV_SHOW_NAME, v.showName);
  setCheck(IDC_ENV_SHOW_PRICE, v.showPrice);
  setCheck(IDC_ENV_SHOW_COUNT, v.showCount);
  setCheck(IDC_ENV_SHOW_SUM_PRICE, v.showSumPrice);
  select(IDC_ENV_WALLPAPER_TIME, v.wallpaperTimeIndex);
  setCheck(IDC_ENV_SHOW_CLOSE, v.showClose);
  setCheck(IDC_ENV_SHOW_SHUTDOWN, v.showShutdown);
  setCheck(IDC_ENV_SHOW_RECOGNIZE_FILE, v.showRecognizeFile);
  select(IDC_ENV_CUSTOMER_DISPLAY, v.customerDisplayIndex);

  select(IDC_ENV_PROVIDE_TYPE, v.provideLinkIndex);
  setCheck(IDC_ENV_PROVIDE_AT_START, v.provideAtStart);
  select(IDC_ENV_PROVIDE_REGIST, v.provideRegistIndex);
  setText(IDC_ENV_CORP_CODE, v.corpCode);
  setText(IDC_ENV_PROVIDE_PASSWORD, v.providePassword);
  setText(IDC_ENV_URL, v.url);
}

// The inverse of WriteControls; a field added to one needs its counterpart in the other. Starting
// from m_work carries along the children, the import mode and the import class code, which are
// edited in dialogs and have no control on this screen.
EnvValues CKREnvironmentSettingView::ReadControls() const {
  EnvValues v = m_work;  // the working copies: children, link-type details
  const auto text = [this](int id) { return Get<CKREdit>(id)->text(); };
  const auto check = [this](int id) { return Get<CKRButton>(id)->GetCheck(); };
  const auto index = [this](int id) { return Get<CKRComboBox>(id)->currentIndex(); };

  v.terminalCode = text(IDC_ENV_TERMINAL_CODE);
  v.parent = check(IDC_ENV_PARENT);
  v.child = check(IDC_ENV_CHILD);
  v.backupAtStart = check(IDC_ENV_BACKUP_AT_START);
  v.backupAtExit = check(IDC_ENV_BACKUP_AT_EXIT);
  v.backupPath = text(IDC_ENV_BACKUP_PATH);
  v.backupUser = text(IDC_ENV_BACKUP_USER);
  v.backupPassword = text(IDC_ENV_BACKUP_PASSWORD);
  v.checkPrevAccount = check(IDC_ENV_CHECK_PREV_ACCOUNT);
  v.gatherAccount = check(IDC_ENV_GATHER_ACCOUNT);
  v.accountPath = text(IDC_ENV_ACCOUNT_PATH);
  v.accountUser = text(IDC_ENV_ACCOUNT_USER);
  v.accountPassword = text(IDC_ENV_ACCOUNT_PASSWORD);
  v.linkAtStart = check(IDC_ENV_LINK_AT_START);
  v.linkWait = check(IDC_ENV_LINK_WAIT);
  {
    auto* combo = Get<CKRComboBox>(IDC_ENV_LINK_TYPE);
    // The entries go back along with the index, since the index alone does not tell which text was
    // selected when the list has an appended type.
    v.linkTypeEntries.clear();
    for (int i = 0; i < combo->count(); ++i) v.linkTypeEntries << combo->itemText(i);
    v.linkTypeIndex = combo->currentIndex();
  }
  v.linkPath = text(IDC_ENV_LINK_PATH);
  v.linkUser = text(IDC_ENV_LINK_USER);
  v.linkPassword = text(IDC_ENV_LINK_PASSWORD);

  // Reverses the mapping in WriteControls. The first checked radio decides, and 0 stands for none
  // checked, so a store without a tax type keeps that state through a save.
  v.taxType = check(IDC_ENV_TAX_INCLUDE) != 0         ? 1
              : check(IDC_ENV_TAX_EXCLUDE) != 0        ? 3
              : check(IDC_ENV_TAX_EXCLUDE_WITH_TAX) != 0 ? 2
                                                         : 0;
  v.taxRate = text(IDC_ENV_TAX_RATE);
  v.taxRoundType = -1;
  v.taxItemRoundType = -1;
  // Runs downwards so that the lowest checked position would win. With nothing checked the value
  // stays -1, which the model stores as 0.
  for (int k = 2; k >= 0; --k) {
    if (check(kTaxRound[k]) != 0) v.taxRoundType = k;
    if (check(kTaxItemRound[k]) != 0) v.taxItemRoundType = k;
  }

  v.showName = check(IDC_ENV_SHOW_NAME);
  v.showPrice = check(IDC_ENV_SHOW_PRICE);
  v.showCount = check(IDC_ENV_SHOW_COUNT);
  v.showSumPrice = check(IDC_ENV_SHOW_SUM_PRICE);
  v.wallpaperTimeIndex = index(IDC_ENV_WALLPAPER_TIME);
  v.showClose = check(IDC_ENV_SHOW_CLOSE);
  v.showShutdown = check(IDC_ENV_SHOW_SHUTDOWN);
  v.showRecognizeFile = check(IDC_ENV_SHOW_RECOGNIZE_FILE);
  v.customerDisplayIndex = index(IDC_ENV_CUSTOMER_DISPLAY);

  v.provideLinkIndex = index(IDC_ENV_PROVIDE_TYPE);
  v.provideAtStart = check(IDC_ENV_PROVIDE_AT_START);
  v.provideRegistIndex = index(IDC_ENV_PROVIDE_REGIST);
  v.corpCode = text(IDC_ENV_CORP_CODE);
  v.providePassword = text(IDC_ENV_PROVIDE_PASSWORD);
  v.url = text(IDC_ENV_URL);
  return v;
}

void CKREnvironmentSettingView::UpdateDisp() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("UpdateDisp"));
  // m_work becomes the base that ReadControls starts from, so a fresh display also discards dialog
  // results that were not saved.
  m_work = m_model.UpdateDisp(Settings(), CKRUtility::GetLanguage());
  WriteControls(m_work);
  // The preview window gets the address of the member and not a copy. Later changes to
  // m_imgPreview therefore reach it without setting the pointer again.
  if (m_wndPreview != nullptr) m_wndPreview->m_ppImage = &m_imgPreview;
  UpdateFullScreenBtnImage();
}

// Opens the group first, because the faulty field may be in a group that is hidden. The focus is
// set after the message box has closed, and the text is selected so that typing replaces it.
void CKREnvironmentSettingView::ShowRuleFailure(int group, const QString& message, int focusId) {
  SetGroupIndex(group);
  KRMessageBox(message, MB_OK | MB_ICONERROR);
  if (auto* edit = Get<CKREdit>(focusId)) {
    edit->setFocus();
    edit->selectAll();
  }
}

// Brings a changed wallpaper into place and returns false only when the copy failed. The temporary
// file tells the two kinds of change apart: present means a picture was chosen, absent means it
// was deleted.
bool CKREnvironmentSettingView::WallpaperStep() {
  if (m_bWallPaperChanged == 0) return true;
  const QString tmp = CKRUtility::GetWallPaperTmpFile();
  const QString wallpaper = CKRUtility::GetWallPaperFile();
  if (QFile::exists(tmp)) {
    if (!CKRUtility::CopyFileRetry(tmp, wallpaper)) {
      const QString message = QStringLiteral("画像の保存に失敗しました。\n") + wallpaper;
      CKRLogManager::Write(KR_LOG_ERROR, Ctx("ValidateAndGetValues"), message);
      KRMessageBox(message, MB_OK | MB_ICONERROR);
      // m_bWallPaperChanged stays set on this path, so the next save tries the copy again.
      return false;
    }
    // Loads the preview from the file that was just written, so it shows what is really stored.
    LoadPreview(wallpaper);
  } else {
    // Removed: the preview goes, the stored wallpaper file stays.
    m_imgPreview.release();
  }
  m_bWallPaperChanged = 0;
  return true;
}

// Moves the controls into the store in three steps: check, wallpaper, values. A false result has
// already been explained to the user by a message, so callers simply stop.
bool CKREnvironmentSettingView::ValidateAndGetValues() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("ValidateAndGetValues"));
  CKRSettings& s = Settings();
  // The controls are read once, and the same snapshot is validated and stored. What passes the
  // rules is exactly what is written.
  const EnvValues values = ReadControls();
  const EnvCheck check = m_model.Validate(values, s);
  if (!check.ok()) {
    ShowRuleFailure(check.group, check.message, check.focusId);
    return false;
  }
  // The wallpaper before the values: a failed copy leaves the store as it was.
  if (!WallpaperStep()) return false;
  m_model.Store(values, s);
  // The saved values become the new base for ReadControls, including the children and import
  // details they carried.
  m_work = values;
  return true;
}

// ----- Buttons of the frame -----

mv::FramePort* CKREnvironmentSettingView::Frame() const {
  // The document's own frame comes before the main frame. The result can be null when neither
  // exists, so callers test it.
  CKRClientDoc* doc = GetDocument();
  if (doc != nullptr && doc->m_pFrame != nullptr) return doc->m_pFrame;
  return KRMainFrame();
}

// Leaves without reading the controls, so unsaved changes are not stored. The next activation
// fills the screen from the store again.
void CKREnvironmentSettingView::OnBnClickBtnBack() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnBack"));
  mv::nav().Switch(KR_VIEW_MAINTENANCE);
}

// Works in two stages that can fail separately. The first puts the values into the store in memory
// and reports its own errors; the second writes the settings file. The confirmation is shown only
// when both have succeeded.
void CKREnvironmentSettingView::OnBnClickBtnSave() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnSave"));
  if (!ValidateAndGetValues()) return;
  if (!Settings().Save()) {
    // The store holds the values; the file could not take them.
    const QString message = QStringLiteral("設定の保存に失敗しました。\n") + Settings().GetIniPath();
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnBnClickBtnSave"), message);
    KRMessageBox(message, MB_OK | MB_ICONERROR);
    return;
  }
  KRMessageBox(LoadKRString(40132), MB_OK | MB_ICONINFORMATION);
}

void CKREnvironmentSettingView::OnBnClickBtnFullScreen() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnFullScreen"));
  // Without a frame the tap changes nothing. The picture is then chosen from the state the frame
  // reports and not from an assumed success of the switch.
  if (mv::FramePort* frame = Frame()) frame->SetFullScreen(!frame->IsFullScreen());
  UpdateFullScreenBtnImage();
}

void CKREnvironmentSettingView::UpdateFullScreenBtnImage() {
  mv::FramePort* frame = Frame();
  const bool full = frame != nullptr && frame->IsFullScreen();
  auto* button = Get<CKRButton>(IDC_ENV_FULL_SCREEN);
  // The picture shows what a tap will do next: in full screen it offers the way back. A missing
  // frame counts as not full screen.
  SetButtonPictures(button, full ? PIC_NOT_FULL_SCREEN : PIC_FULL_SCREEN);
  button->Redraw();
}

// ----- Taps of check boxes, radio buttons and their labels -----

void CKREnvironmentSettingView::ToggleCheck(int id) {
  auto* box = Get<CKRButton>(id);
  // Any nonzero state counts as checked and goes to 0, and the next tap gives 1. A loaded value
  // other than 0 or 1 is therefore kept only while its box is not tapped.
  box->SetCheck(box->GetCheck() == 0 ? 1 : 0);
  box->Redraw();
}

// Sets the button without looking at its old state, so tapping a checked radio leaves it checked
// instead of toggling it.
void CKREnvironmentSettingView::CheckRadio(int id) {
  auto* radio = Get<CKRButton>(id);
  radio->SetCheck(1);
  radio->Redraw();
  // Whether the terminal is a parent decides what the screen shows.
  if (id == IDC_ENV_PARENT || id == IDC_ENV_CHILD) LayoutControls(width(), height());
}

// The single entry point for taps. Push buttons are handled by id; an id the switch does not know
// is looked up as a control and treated by its class.
void CKREnvironmentSettingView::OnCommand(int id, int code) {
  if (code != 0) return;
  // Has to come before the switch and the lookup, so that from here on a tap on a label is the
  // same as a tap on the control it describes.
  if (const auto it = m_labelTarget.find(id); it != m_labelTarget.end()) id = it->second;
  switch (id) {
    case IDC_ENV_BACK: OnBnClickBtnBack(); return;
    case IDC_ENV_SAVE: OnBnClickBtnSave(); return;
    case IDC_ENV_FULL_SCREEN: OnBnClickBtnFullScreen(); return;
    case IDC_ENV_GROUP_TM: SetGroupIndex(GROUP_TM); return;
    case IDC_ENV_GROUP_POS: SetGroupIndex(GROUP_POS); return;
    case IDC_ENV_GROUP_TAX: SetGroupIndex(GROUP_TAX); return;
    case IDC_ENV_GROUP_DISP: SetGroupIndex(GROUP_DISP); return;
    case IDC_ENV_GROUP_PROVIDE: SetGroupIndex(GROUP_PROVIDE); return;
    case IDC_ENV_CHILD_SETTING: OnBnClickBtnChildSetting(); return;
    case IDC_ENV_REF_BACKUP: OnBnClickBtnRefPath(IDC_ENV_BACKUP_PATH); return;
    case IDC_ENV_REF_ACCOUNT: OnBnClickBtnRefPath(IDC_ENV_ACCOUNT_PATH); return;
    case IDC_ENV_REF_LINK: OnBnClickBtnRefPath(IDC_ENV_LINK_PATH); return;
    case IDC_ENV_CHECK_BACKUP: OnBnClickBtnCheckPath(IDC_ENV_BACKUP_PATH); return;
    case IDC_ENV_CHECK_ACCOUNT: OnBnClickBtnCheckPath(IDC_ENV_ACCOUNT_PATH); return;
    case IDC_ENV_CHECK_LINK: OnBnClickBtnCheckPath(IDC_ENV_LINK_PATH); return;
    case IDC_ENV_LINK_DETAIL: OnBnClickBtnLinkTypeDetail(); return;
    case IDC_ENV_OPEN_IMAGE: OnBnClickBtnOpenImage(); return;
    case IDC_ENV_DELETE_IMAGE: OnBnClickBtnThumbnailDelete(); return;
    case IDC_ENV_CHECK_URL: OnBnClickBtnCheckProvideServiceURL(); return;
    case IDC_ENV_ALL_PROVIDE: OnBnClickBtnAllProvideService(); return;
    default: break;
  }
  QWidget* control = Widget(id);
  // Labels without a target also get this far. They match neither class, and the tap has no
  // effect.
  if (dynamic_cast<CKRRadioButton*>(control) != nullptr) {
    KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickRadio"));
    CheckRadio(id);
  } else if (dynamic_cast<CKRCheckBox*>(control) != nullptr) {
    KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickCheck"));
    ToggleCheck(id);
  }
}

// ----- Folders, children, link type, wallpaper -----

template <class F>
auto CKREnvironmentSettingView::WithCursorShown(F&& f) {
  // Runs f with the cursor visible and hands its result back, so f must return a value. It is
  // meant for calls that open a dialog: the automatic hiding is switched off and its timer stopped
  // before f starts.
  CMainFrame* frame = KRMainFrame();
  const bool autoHide = frame != nullptr && frame->m_bAutoHideCursor;
  if (frame != nullptr) {
    frame->m_bAutoHideCursor = false;
    frame->StopCursorTimer();
    frame->ShowCursor(true);
  }
  auto result = f();
  // Hiding is switched on again only if it was on before the call. Without a frame f simply runs.
  if (frame != nullptr && autoHide) {
    // The next movement starts the hiding again.
    frame->m_bAutoHideCursor = true;
    frame->StopCursorTimer();
  }
  return result;
}

void CKREnvironmentSettingView::OnBnClickBtnRefPath(int editId) {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnRefPath"));
  auto* edit = Get<CKREdit>(editId);
  QString chosen;
  const bool ok = WithCursorShown([&] { return KRSelectFolder(chosen, edit->text(), 40240); });
  // The edit keeps its text when the dialog is cancelled or returns an empty path. The choice
  // lives only in the edit until a save.
  if (ok && !chosen.isEmpty()) edit->setText(chosen);
}

void CKREnvironmentSettingView::OnBnClickBtnCheckPath(int editId) {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnCheckPath"));
  for (const FolderEdits& f : kFolders) {
    // Finds the row of the given folder edit. The check uses the texts as they are typed at the
    // moment, so a login can be tried before it is saved.
    if (f.folder != editId) continue;
    CKREdit* folder = Get<CKREdit>(f.folder);
    CKREdit* user = Get<CKREdit>(f.user);
    KRShowConnectionVerdict(CheckConnection(folder->text(), user->text(), Get<CKREdit>(f.password)->text()), folder,
                            user);
  }
}

void CKREnvironmentSettingView::OnBnClickBtnChildSetting() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnChildSetting"));
  // The dialog works on a copy, and m_work takes it over only after an accepted dialog. The
  // settings store does not change until ReadControls passes the children on during a save.
  KRChildTable children = m_work.children;
  const bool ok = WithCursorShown([&] { return hooks().childDialog(this, children); });
  if (ok) m_work.children = children;
}

void CKREnvironmentSettingView::OnBnClickBtnLinkTypeDetail() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnLinkTypeDetail"));
  const KRCheckoutDialogs& dialogs = KRCheckoutDialogsOf();
  // The dialog is supplied from outside this view and may not have been set. In that case the tap
  // is logged and ignored.
  if (!dialogs.linkTypeDialog) {
    KRLogMissingDialog(kContext, QStringLiteral("CDlgLinkType"));
    return;
  }
  int mode = m_work.importMode;
  QString classCode = m_work.importClassCode;
  // The type, folder and login are read from the controls, so the dialog sees the current input
  // even when it has not been saved.
  const QString type = Get<CKRComboBox>(IDC_ENV_LINK_TYPE)->currentText();
  const QString path = Get<CKREdit>(IDC_ENV_LINK_PATH)->text();
  const QString user = Get<CKREdit>(IDC_ENV_LINK_USER)->text();
  const QString password = Get<CKREdit>(IDC_ENV_LINK_PASSWORD)->text();
  const bool ok = WithCursorShown([&] { return dialogs.linkTypeDialog(this, mode, classCode, type, path, user, password); });
  if (!ok) return;
  // Kept in m_work because these two have no control of their own here; the next save carries them
  // into the store.
  m_work.importMode = mode;
  m_work.importClassCode = classCode;
}

void CKREnvironmentSettingView::OnCbnSelchangeComboLinkType() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnCbnSelchangeComboLinkType"));
  const QString type = Get<CKRComboBox>(IDC_ENV_LINK_TYPE)->currentText();
  const CKRSettings& s = Settings();
  // The type's default folders, only while no folder is stored.
  if (s.GetLinkPath().isEmpty()) Get<CKREdit>(IDC_ENV_LINK_PATH)->setText(s.GetDefLinkPath(type));
  // The test looks at the stored folder and not at the edit. While nothing is stored, each new
  // choice of type replaces whatever is in the edit with that type's default.
  if (s.GetAccountPath().isEmpty()) Get<CKREdit>(IDC_ENV_ACCOUNT_PATH)->setText(s.GetDefAccountPath(type));
  // Set directly because this handler does not run the layout. The button is shown only in the POS
  // group and only for TEC-FSC-XML.
  Get<CKRButton>(IDC_ENV_LINK_DETAIL)->setVisible(m_nGroupIndex == GROUP_POS && type == kLinkTypeTecFscXml);
}

void CKREnvironmentSettingView::OnBnClickBtnOpenImage() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnOpenImage"));
  QStringList paths;
  if (!GetImageFileName(paths, true, false) || paths.isEmpty()) return;
  PumpPaintMessages(this);
  const QString chosen = paths.front();
  const QString tmp = CKRUtility::GetWallPaperTmpFile();
  // Choosing the temporary file itself would mean copying it onto itself, and the preview already
  // comes from it.
  if (chosen.compare(tmp, Qt::CaseInsensitive) == 0) return;
  // A file that is no picture is refused before it replaces anything.
  cv::Mat picture = cv::imread(QFile::encodeName(chosen).toStdString(), cv::IMREAD_COLOR);
  QDir().mkpath(QFileInfo(tmp).absolutePath());
  // The picture test comes first, so a file that cannot be decoded is not copied. On either
  // failure the preview and the changed flag stay as they were.
  if (picture.empty() || !CKRUtility::CopyFileRetry(chosen, tmp)) {
    KRMessageBox(LoadKRString(40127) + QStringLiteral("\n") + chosen, MB_OK | MB_ICONERROR);
    PumpPaintMessages(this);
    return;
  }
  // The picture decoded for the test is used as the preview, so the file is not read a second
  // time.
  m_imgPreview = picture;
  m_bWallPaperChanged = 1;
  // The size of the preview picture is an input of the layout, so a new picture can change the
  // places of the controls.
  LayoutControls(width(), height());
  update();
  PumpPaintMessages(this);
}

void CKREnvironmentSettingView::OnBnClickBtnThumbnailDelete() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnThumbnailDelete"));
  PumpPaintMessages(this);
  const QString tmp = CKRUtility::GetWallPaperTmpFile();
  if (QFile::exists(tmp)) QFile::remove(tmp);
  m_imgPreview.release();
  // The flag set without a temporary file is how WallpaperStep recognises a deletion. Until the
  // save only the preview is affected.
  m_bWallPaperChanged = 1;
  LayoutControls(width(), height());
  update();
  PumpPaintMessages(this);
}

// ----- Head office -----

bool CKREnvironmentSettingView::CheckHeadOfficeInput() {
  const struct {
    int id;
    const char* message;
  } checks[] = {
      {IDC_ENV_CORP_CODE, "企業コードを入力してください。"},
      {IDC_ENV_PROVIDE_PASSWORD, "パスワードを入力してください。"},
      {IDC_ENV_URL, "URLを入力してください。"},
  };
  // Reports the first empty field in the order code, password, address and then stops. The
  // messages are those of the rules for a save, but here the fields are needed whatever is chosen
  // in the head-office combo, because a request is about to be sent.
  for (const auto& c : checks) {
    if (Get<CKREdit>(c.id)->text().isEmpty()) {
      ShowRuleFailure(GROUP_PROVIDE, QString::fromUtf8(c.message), c.id);
      return false;
    }
  }
  return true;
}

namespace {

// Collects the head-office fields as typed, so a request uses the screen's current input and not
// the stored settings. The last member is left at its empty default.
mv::HeadOfficeEdits EditsOf(const CKREnvironmentSettingView& view) {
  return {view.Get<CKREdit>(IDC_ENV_CORP_CODE)->text(), view.Get<CKREdit>(IDC_ENV_PROVIDE_PASSWORD)->text(),
          view.Get<CKREdit>(IDC_ENV_URL)->text(), {}};
}

// A failure is logged even if it has no message. The box appears only for a message that is not
// empty, with the icon the operation chose.
void ShowResult(const mv::DocOpResult& r, const QString& context) {
  if (!r.ok) CKRLogManager::Write(KR_LOG_ERROR, context, r.message);
  if (!r.message.isEmpty()) CKRClientView::KRMessageBox(r.message, MB_OK | r.icon);
}

// A button whose pictures are not installed draws its caption on its face,
// inside the border band. The face of a button fitted to the row height
// (the child setting button's, for one) can be narrower than its caption at
// the button font; such a caption takes the largest smaller font that fits,
// never below the smallest size the settings allow.
void FitCaption(CKRButton& button, int minPixels) {
  // Room left for the text after the border and two more pixels on each side. A button 160 wide
  // with a border of 3 leaves 160 - 2 * 5 = 150.
  const int room = button.width() - 2 * (button.m_nBorderWidth + 2);
  int size = button.m_font.pixelSize();
  // A button that has not been laid out may have no room yet, and pixelSize is -1 for a font set
  // in points. Neither gives a size to calculate with.
  if (room <= 0 || size <= 0) return;
  // At least 1, because a font's pixel size must be greater than zero.
  const int floor = std::max(1, minPixels);
  QFont font = button.m_font;
  const int width = KRMeasureText(button.GetWindowText(), font).width();
  if (width <= room) return;
  // The width grows about linearly with the size: jump close, then step.
  size = std::max(floor, std::min(size - 1, size * room / width));
  font.setPixelSize(size);
  while (KRMeasureText(button.GetWindowText(), font).width() > room && size > floor) font.setPixelSize(--size);
  button.m_font = font;
}

}  // namespace

void CKREnvironmentSettingView::OnBnClickBtnCheckProvideServiceURL() {
  const QString context = Ctx("OnBnClickBtnCheckProvideServiceURL");
  KRLogScope scope(KR_LOG_INFO, context);
  if (!CheckHeadOfficeInput()) return;
  // Read once before the run starts, so the request works on a copy of the texts and not on the
  // edits themselves.
  const mv::HeadOfficeEdits edits = EditsOf(*this);
  const CKRSettings& s = Settings();
  // One request, which a slow head office can draw out to its time bound:
  // it runs under the progress dialog, whose cancel ends it.
  mv::ProgressDialogSeam& dialog = mv::progressDialog();
  dialog.SetRange(0, 1);
  dialog.SetPos(0);
  dialog.SetMsg(LoadKRString(40533));
  const mv::DocOpResult r = mv::RunWithProgress<mv::DocOpResult>(
      [&](mv::ProgressSink* sink) { return mv::CheckProvideServiceUrl(s, edits, sink); }, {.cancellable = true});
  ShowResult(r, context);
}

// The conditions are tested from the quiet to the visible: no document or a child terminal ends
// without a message, an empty field is reported, and then the user has to confirm. The operation
// starts only on an explicit yes.
void CKREnvironmentSettingView::OnBnClickBtnAllProvideService() {
  const QString context = Ctx("OnBnClickBtnAllProvideService");
  KRLogScope scope(KR_LOG_INFO, context);
  CKRClientDoc* doc = GetDocument();
  // A child terminal does not exchange with the head office.
  if (doc == nullptr || Get<CKRButton>(IDC_ENV_PARENT)->GetCheck() == 0) return;
  if (!CheckHeadOfficeInput()) return;
  if (KRMessageBox(LoadKRString(40445), MB_YESNO | MB_ICONWARNING) != IDYES) return;
  mv::ProgressDialogSeam& dialog = mv::progressDialog();
  dialog.SetRange(0, 10);
  dialog.SetPos(0);
  dialog.SetMsg(LoadKRString(40455));
  const mv::HeadOfficeEdits edits = EditsOf(*this);
  const mv::DocOpResult r = mv::RunWithProgress<mv::DocOpResult>(
      [&](mv::ProgressSink* sink) { return mv::ProvideServiceAllItems(*doc, edits, sink); }, {.cancellable = true});
  ShowResult(r, context);
}

// ----- Layout and painting -----

mv::env::EnvLayoutInput CKREnvironmentSettingView::LayoutInput(int cx, int cy) const {
  // Gathers everything the layout depends on into plain data, so the calculation itself touches no
  // control. A new dependency belongs in this structure, and whatever changes it has to cause a
  // new layout.
  EnvLayoutInput in;
  in.cx = cx;
  in.cy = cy;
  in.M = Length(KR_LEN_MARGIN);
  in.Hc = Length(KR_LEN_CONTROL_HEIGHT);
  in.He = Length(KR_LEN_EDIT_HEIGHT);
  in.Ht = Length(KR_LEN_TITLE_HEIGHT);
  in.W160 = Length(KR_LEN_WIDTH_160);
  in.W200 = Length(KR_LEN_WIDTH_200);
  in.W300 = Length(KR_LEN_WIDTH_300);
  in.W480 = Length(KR_LEN_WIDTH_480);
  for (int n : {PIC_BACK, PIC_SAVE, PIC_FULL_SCREEN, PIC_GROUP_TM, PIC_GROUP_POS, PIC_GROUP_TAX, PIC_GROUP_DISP,
                PIC_GROUP_PROVIDE, PIC_REFERENCE, PIC_CONNECT_TEST, PIC_CHILD_SETTING, PIC_DETAIL, PIC_OPEN_IMAGE,
                PIC_DELETE_ICON, PIC_ALL_PROVIDE}) {
    in.pictures[n] = ButtonSize(n);
  }
  in.group = m_nGroupIndex;
  auto* parent = Get<CKRButton>(IDC_ENV_PARENT);
  in.hasParentRadio = parent != nullptr;
  in.parentChecked = parent != nullptr && parent->GetCheck() != 0;
  if (auto* combo = Get<CKRComboBox>(IDC_ENV_LINK_TYPE)) in.linkText = combo->currentText();
  // OpenCV counts columns across and rows down, so cols is the width. Without a picture the size
  // keeps its default.
  if (!m_imgPreview.empty()) in.previewPicture = QSize(m_imgPreview.cols, m_imgPreview.rows);
  return in;
}

// Works in two passes: the first assigns the scaled fonts and needs the main frame, the second
// applies styles and fits the captions, which depends on the fonts and sizes being final. Without
// a main frame only the second pass runs.
void CKREnvironmentSettingView::ApplyFonts() {
  if (KRMainFrame() != nullptr) {
    const QFont button = ScaledFont(KR_FONT_NORMAL);
    const QFont label = ScaledFont(KR_FONT_LABEL_EDIT);
    for (const auto& [id, w] : m_byId) {
      // Radio buttons and check boxes are CKRButton objects too, so they have to be excluded by
      // name; otherwise they would get the font and style of the push buttons.
      if (auto* b = dynamic_cast<CKRButton*>(w); b != nullptr && dynamic_cast<CKRRadioButton*>(w) == nullptr &&
                                                 dynamic_cast<CKRCheckBox*>(w) == nullptr) {
        b->m_font = button;
      } else if (auto* e = dynamic_cast<CKREdit*>(w)) {
        e->SetEditFont(label);
      } else if (auto* c = dynamic_cast<CKRComboBox*>(w)) {
        c->SetEditFont(label);
      } else if (auto* l = dynamic_cast<CKRStatic*>(w); l != nullptr && id != IDC_ENV_BAND) {
        l->m_font = id == IDC_ENV_TITLE ? ScaledFont(KR_FONT_TITLE) : label;
      }
    }
    if (m_wndPreview != nullptr) m_wndPreview->m_font = button;
    // The first pass skips check boxes, so this one is given the label font separately.
    if (auto* atStart = Get<CKRButton>(IDC_ENV_PROVIDE_AT_START)) atStart->m_font = label;
  }
  for (const auto& [id, w] : m_byId) {
    if (auto* b = dynamic_cast<CKRButton*>(w); b != nullptr && dynamic_cast<CKRRadioButton*>(w) == nullptr &&
                                               dynamic_cast<CKRCheckBox*>(w) == nullptr) {
      StyleButton(b);
      // Comes after the first pass has set the full-size font again. The reduction is thus worked
      // out afresh on each layout, and a button that becomes wider gets its larger font back.
      FitCaption(*b, Settings().FONT_SIZE_MIN);
    } else if (auto* l = dynamic_cast<CKRStatic*>(w); l != nullptr && id != IDC_ENV_BAND) {
      StyleText(l);
    } else if (auto* e = dynamic_cast<CKREdit*>(w)) {
      e->CenterTextVertically();
    }
  }
  StyleText(m_wndPreview);
}

void CKREnvironmentSettingView::LayoutControls(int cx, int cy) {
  // The preview window is made late in OnCreate, so a null pointer means the controls are not
  // complete and there is nothing to lay out yet.
  if (m_wndPreview == nullptr) return;
  const EnvLayout layout = LayoutEnvironmentSettings(LayoutInput(cx, cy));
  for (const auto& [id, place] : layout.at) {
    QWidget* w = Widget(id);
    if (w == nullptr) continue;
    const QRect& r = place.rect;
    if (auto* wnd = dynamic_cast<CKRWnd*>(w)) {
      // mv::Rect takes the edge just past the last pixel, while QRect::right() is the last pixel
      // itself. With left 10 and width 160 the right edge passed is 170, where r.right() would
      // give 169.
      wnd->MoveWindow(mv::Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
    } else {
      w->setGeometry(r);
    }
    // Keep leaves the visibility as it is, for controls whose showing is not decided by the
    // layout.
    if (place.show != EnvShow::Keep) w->setVisible(place.show == EnvShow::Show);
  }
  // Comes last because fitting a caption needs the width the button has just been given.
  ApplyFonts();
}

// Paints the recorded order first and the preview afterwards, as the preview and its delete button
// were taken out of that order in OnCreate.
void CKREnvironmentSettingView::DrawContents(QPainter& painter, const mv::Rect&) {
  DrawControls(painter, m_drawOrder);
  if (m_nGroupIndex == GROUP_DISP && m_wndPreview != nullptr && m_wndPreview->IsWindowVisible()) {
    const mv::Rect r = m_wndPreview->GetParentRect();
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // Draws the frame one pixel outside the preview. For a preview from 10 to 110 it starts at 9
    // with a width of 101, so its right line falls on 110, the first column past the picture.
    painter.drawRect(r.left - 1, r.top - 1, r.right - r.left + 1, r.bottom - r.top + 1);
    m_wndPreview->DrawWnd(painter, r);
    // The delete button lies over the preview's corner.
    if (auto* del = Get<CKRButton>(IDC_ENV_DELETE_IMAGE)) del->DrawWnd(painter, del->GetParentRect());
  }
}

// Registers the function that makes the screen under its view id; no view is created here. It has
// to run before navigation can open the screen.
void RegisterEnvironmentSettingView() {
  KRRegisterScreen(KR_VIEW_ENVIRONMENT_SETTING, mv::MakeScreen<CKREnvironmentSettingView>);
}

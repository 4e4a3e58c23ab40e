/*
 * Lets the user set which items of the item master are taken over, as two mode bits and a string
 * of department codes. The opener fills the public members before the dialog is shown; the first
 * show turns the mode into check boxes, and OK turns them back. The choose button loads the
 * departments from the link folder under a wait display, then runs the class selection dialog on
 * them and joins the selected rows into the codes. RunLinkTypeDialog wraps this for a caller and
 * copies mode and codes back only after OK.
 */
#include "poslink/ui/dlg_link_type.h"

#include "poslink/ui/dialog_controls.h"
#include "poslink/ui/dlg_import_class.h"

#include "poslink/department_list.h"
#include "poslink/plu_tec_fsc_xml.h"

#include "shell/ui/kr_font.h"
#include "shell/ui/kr_list_box.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include <QCheckBox>
#include <QPushButton>

namespace {

QString Ctx(const char* method) { return QStringLiteral("CDlgLinkType::") + QLatin1String(method); }

const QString kTecFscXml = QStringLiteral("TEC-FSC-XML");
constexpr int kPleaseWait = 40030;

// The application's progress dialog, shown with "しばらくお待ちください ..."
// while the archive is copied and unpacked on the UI thread.
class WaitDisplay {
 public:
  // Remembers the message that was set before, so that the destructor can put it back. Without a
  // progress dialog, both leave everything alone.
  WaitDisplay() : dialog_(mv::progressDialog()) {
    if (!dialog_.Exists()) return;
    previous_ = dialog_.GetMsg();
    dialog_.SetMsg(LoadKRString(kPleaseWait));
    dialog_.Show(true);
  }
  // Hides the dialog before restoring the message, so the old text does not flash up in the wait
  // display.
  ~WaitDisplay() {
    if (!dialog_.Exists()) return;
    dialog_.Show(false);
    dialog_.SetMsg(previous_);
  }
  // A copy would hide the dialog and restore the message a second time.
  WaitDisplay(const WaitDisplay&) = delete;
  WaitDisplay& operator=(const WaitDisplay&) = delete;

 private:
  mv::ProgressDialogSeam& dialog_;
  QString previous_;
};

}  // namespace

CDlgLinkType::CDlgLinkType(QWidget* parent) : QDialog(parent) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("CDlgLinkType"));
  setObjectName(KRControlName(IDD_LINK_TYPE));
  setWindowTitle(QStringLiteral("商品マスタ連携"));
  setFont(KRMakePointFont(QStringLiteral("メイリオ"), 10));
  resize(440, 190);

  m_pClass = KRNamedControl(new QCheckBox(QStringLiteral("選択した部門を連携する"), this), IDC_LINK_TYPE_CLASS);
  m_pClass->setGeometry(16, 16, 260, 30);
  m_pChoose = KRNamedControl(new QPushButton(QStringLiteral("部門を選択する"), this), IDC_LINK_TYPE_CHOOSE_CLASS);
  m_pChoose->setGeometry(284, 14, 140, 34);
  // Push buttons in a QDialog are auto-default unless told otherwise; without this, Enter would
  // press this button instead of OK while it has the focus.
  m_pChoose->setAutoDefault(false);
  m_pPresetKeys = KRNamedControl(new QCheckBox(QStringLiteral("ボタンに割り付けられた商品のみ連携する"), this),
                                 IDC_LINK_TYPE_PRESET_KEYS);
  m_pPresetKeys->setGeometry(16, 64, 408, 30);
  auto* ok = KRNamedControl(new QPushButton(QStringLiteral("OK"), this), 1);
  ok->setGeometry(216, 140, 100, 34);
  ok->setDefault(true);
  auto* cancel = KRNamedControl(new QPushButton(QStringLiteral("キャンセル"), this), 2);
  cancel->setGeometry(324, 140, 100, 34);
  cancel->setAutoDefault(false);
  connect(m_pChoose, &QPushButton::clicked, this, [this] { OnBnClickedButtonChooseClass(); });
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CDlgLinkType::~CDlgLinkType() { KRLogScope scope(KR_LOG_DEBUG, Ctx("~CDlgLinkType")); }

void CDlgLinkType::showEvent(QShowEvent* event) {
  // Guards against a later show, which would otherwise reset the boxes from m_nMode and lose the
  // user's clicks.
  if (!m_bInitialized) {
    m_bInitialized = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void CDlgLinkType::OnInitDialog() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnInitDialog"));
  m_pPresetKeys->setChecked((m_nMode & mv::pos::kImportModePresetKeys) != 0);
  m_pClass->setChecked((m_nMode & mv::pos::kImportModeClasses) != 0);
  // The comparison is exact and case-sensitive: "tec-fsc-xml" leaves the button disabled.
  m_pChoose->setEnabled(m_strLinkTypeName == kTecFscXml);
}

void CDlgLinkType::OnOK() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnOK"));
  // Built from zero, so other bits do not survive: 7 checks both boxes and comes back as 3. Adding
  // works like a bitwise or here because the two bits differ.
  m_nMode = (m_pPresetKeys->isChecked() ? mv::pos::kImportModePresetKeys : 0) +
            (m_pClass->isChecked() ? mv::pos::kImportModeClasses : 0);
  // The qualified call is needed: this class overrides accept() to call OnOK(), so a plain
  // accept() would recurse without end.
  QDialog::accept();
}

// Virtual so that a subclass can answer the class dialog without a nested modal loop.
int CDlgLinkType::RunImportClassDialog(CDlgImportClass& dialog) { return dialog.exec(); }

void CDlgLinkType::OnBnClickedButtonChooseClass() {
  const QString context = Ctx("OnBnClickedButtonChooseClass");
  KRLogScope scope(KR_LOG_INFO, context);
  mv::pos::DepartmentSource source;
  source.linkFolder = m_strLinkPath;
  source.linkUser = m_strLinkUser;
  source.linkPassword = m_strLinkPassword;
  source.tmpDir = CKRUtility::GetTmpDir();
  source.currentCodes = m_strClassCode;
  source.text = &LoadKRString;
  mv::pos::DepartmentList departments;
  {
    // The block ends the wait display as soon as loading is done, before an error box or the class
    // dialog opens.
    WaitDisplay wait;
    departments = mv::pos::LoadDepartmentList(source, context);
  }
  if (!departments.ok) {
    mv::messageBox().ShowMessage(departments.error, MB_OK | MB_ICONERROR);
    return;
  }
  // With no departments there is nothing to choose, so the class dialog is not opened and the
  // codes stay as they are.
  if (departments.items.empty()) return;

  CDlgImportClass dialog(this);
  // The dialog borrows this list, which is declared earlier and therefore outlives it.
  dialog.m_pClassList = &departments.items;
  dialog.m_lstItems->SetItemHeight(KR_CLASS_LIST_ROW_HEIGHT);
  if (RunImportClassDialog(dialog) != QDialog::Accepted) return;
  // The selected values are row indices into the same list the dialog showed, so the list must not
  // change in between. Rows {0, 2} of departments 10, 20, 30 give "10,30".
  m_strClassCode = mv::pos::JoinClassCodes(departments.items, dialog.m_arrSelectedItem);
}

bool RunLinkTypeDialog(QWidget* parent, int& mode, QString& classCodes, const QString& linkTypeName,
                       const QString& linkPath, const QString& linkUser, const QString& linkPassword) {
  CDlgLinkType dialog(parent);
  dialog.m_nMode = mode;
  dialog.m_strClassCode = classCodes;
  dialog.m_strLinkTypeName = linkTypeName;
  dialog.m_strLinkPath = linkPath;
  dialog.m_strLinkUser = linkUser;
  dialog.m_strLinkPassword = linkPassword;
  // Codes picked in the class dialog live only in this local dialog up to here, so Cancel drops
  // them together with any change to the boxes.
  if (dialog.exec() != QDialog::Accepted) return false;
  mode = dialog.m_nMode;
  classCodes = dialog.m_strClassCode;
  return true;
}

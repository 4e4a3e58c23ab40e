/*
 * Lets the user choose one or more classes from a list and keeps their row numbers for the opener.
 * The opener sets m_pClassList before the dialog is shown; the first show fills the list from it
 * and selects the classes already enabled. Selection changes recount the title, and OK stores the
 * selected rows in m_arrSelectedItem, which Cancel empties. A row number is an index into
 * m_pClassList, so rows and classes must keep the same order.
 */
#include "poslink/ui/dlg_import_class.h"

#include "poslink/ui/dialog_controls.h"

#include "shell/ui/kr_font.h"
#include "shell/ui/kr_list_box.h"

#include "foundation/log_manager.h"
#include "model/item.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <mutex>

namespace {

QString Ctx(const char* method) { return QStringLiteral("CDlgImportClass::") + QLatin1String(method); }

}  // namespace

CDlgImportClass::CDlgImportClass(QWidget* parent) : QDialog(parent) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("CDlgImportClass"));
  setObjectName(KRControlName(IDD_IMPORT_CLASS));
  setWindowTitle(QStringLiteral("対象とする部門を選択してください"));
  setFont(KRMakePointFont(QStringLiteral("メイリオ"), 10));
  resize(520, 480);

  auto* code = new QLabel(QStringLiteral("コード"), this);
  code->setGeometry(40, 10, 120, 24);
  auto* name = new QLabel(QStringLiteral("名称"), this);
  name->setGeometry(180, 10, 200, 24);
  m_lstItems = KRNamedControl(new CClassListBox(this), IDC_IMPORT_CLASS_LIST);
  m_lstItems->SetDlgCtrlID(IDC_IMPORT_CLASS_LIST);
  // A plain click toggles one row and leaves the others, and the setSelected() calls in the loops
  // below add up instead of replacing each other.
  m_lstItems->setSelectionMode(QAbstractItemView::MultiSelection);
  m_lstItems->SetItemHeight(100);
  m_lstItems->setGeometry(12, 36, 496, 380);
  connect(m_lstItems, &QListWidget::itemSelectionChanged, this, [this] { OnLbnSelChange(); });
  connect(m_lstItems, &QListWidget::itemDoubleClicked, this, [this] { OnLbnDblclkListItems(); });

  m_pSelectAll = KRNamedControl(new QPushButton(QStringLiteral("全選択／解除"), this), IDC_IMPORT_CLASS_SELECT_ALL);
  m_pSelectAll->setGeometry(12, 432, 130, 34);
  // Push buttons in a dialog are auto-default, so Enter would press this one while it has the
  // focus. Switched off here and for Cancel, Enter stays with OK.
  m_pSelectAll->setAutoDefault(false);
  connect(m_pSelectAll, &QPushButton::clicked, this, [this] { OnBnClickedButtonSelectAll(); });
  auto* ok = KRNamedControl(new QPushButton(QStringLiteral("OK"), this), 1);
  ok->setGeometry(300, 432, 100, 34);
  ok->setDefault(true);
  auto* cancel = KRNamedControl(new QPushButton(QStringLiteral("キャンセル"), this), 2);
  cancel->setGeometry(408, 432, 100, 34);
  cancel->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

CDlgImportClass::~CDlgImportClass() { KRLogScope scope(KR_LOG_DEBUG, Ctx("~CDlgImportClass")); }

// Show events can come again, and a second OnInitDialog would reset the user's selection and take
// a title that already carries the counts as the caption.
void CDlgImportClass::showEvent(QShowEvent* event) {
  if (!m_bInitialized) {
    m_bInitialized = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void CDlgImportClass::OnInitDialog() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnInitDialog"));
  m_strCaption = windowTitle();
  if (m_pClassList != nullptr) {
    // Without the blocker each setSelected() below would recount all rows through OnLbnSelChange;
    // the title is set once at the end instead.
    const QSignalBlocker quiet(m_lstItems);
    // Held from filling the list to the last row, so that the classes cannot change between the
    // two under this lock.
    std::lock_guard<std::recursive_mutex> lock(m_pClassList->m_lock);
    m_lstItems->SetItemList(m_pClassList);
    // The list draws code and name itself; the row text serves accessibility
    // and shows names as they are (Qt takes no "&" as a mnemonic here).
    for (int row = m_lstItems->count() - 1; row >= 0; --row) {
      const CKRItem& item = (*m_pClassList)[static_cast<size_t>(row)];
      QListWidgetItem* entry = m_lstItems->item(row);
      entry->setText(QStringLiteral("%1 %2").arg(item.GetItemCode(), item.GetItemName()));
      entry->setSelected(item.m_nEnableFlag != 0);
    }
  }
  UpdateWindowText();
}

// Scanning from the top gives the rows in ascending order, whatever order they were clicked in.
std::vector<int> CDlgImportClass::SelectedRows() const {
  std::vector<int> rows;
  for (int row = 0; row < m_lstItems->count(); ++row) {
    if (m_lstItems->item(row)->isSelected()) rows.push_back(row);
  }
  return rows;
}

void CDlgImportClass::GetSelectedItem() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("GetSelectedItem"));
  m_arrSelectedItem = SelectedRows();
}

// Starts from the saved caption, not the current title, so the counts do not pile up: 3 of 12 rows
// selected ends in "（選択：3 / 全体：12）".
void CDlgImportClass::UpdateWindowText() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("UpdateWindowText"));
  setWindowTitle(m_strCaption + QStringLiteral(" （選択：%1 / 全体：%2）")
                                    .arg(SelectedRows().size())
                                    .arg(m_lstItems->count()));
}

void CDlgImportClass::OnLbnSelChange() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnLbnSelChange"));
  UpdateWindowText();
}

void CDlgImportClass::OnLbnDblclkListItems() { KRLogScope scope(KR_LOG_DEBUG, Ctx("OnLbnDblclkListItems")); }

// m_nSelectAll holds what the next click does: nonzero selects all rows, 0 clears them, and each
// click flips it. Selecting by hand does not change it, so after a click that selected all, the
// next one clears whatever is left.
void CDlgImportClass::OnBnClickedButtonSelectAll() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnBnClickedButtonSelectAll"));
  {
    const QSignalBlocker quiet(m_lstItems);
    for (int row = m_lstItems->count() - 1; row >= 0; --row) m_lstItems->item(row)->setSelected(m_nSelectAll != 0);
  }
  m_lstItems->viewport()->update();
  m_nSelectAll = m_nSelectAll == 1 ? 0 : 1;
  UpdateWindowText();
}

// With nothing selected the dialog stays open and shows a message, so an accepted dialog has at
// least one row in m_arrSelectedItem.
void CDlgImportClass::OnOK() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnOK"));
  GetSelectedItem();
  if (!m_arrSelectedItem.empty()) {
    QDialog::accept();
    return;
  }
  mv::messageBox().ShowMessage(LoadKRString(IDS_SELECT_CLASS), MB_OK | MB_ICONINFORMATION);
}

// Esc and closing the window come here too, as QDialog sends both through this virtual method.
void CDlgImportClass::reject() {
  // The opener reads the selection only after OK; after Cancel there is none.
  m_arrSelectedItem.clear();
  QDialog::reject();
}

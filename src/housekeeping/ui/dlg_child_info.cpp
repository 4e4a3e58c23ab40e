/*
 * Edits a table of child entries through one set of line edits that shows one entry at a time. Row
 * i of the list stands for children[i], and m_children.current names the entry whose texts are in
 * the edits, so GetValuesAndValidate has to run before UpdateControlDisp loads another entry, or
 * the typed text is lost. List changes made from code block the list's signals, which keeps the
 * selection handler from running halfway through an update. A small second dialog picks a number
 * of children.
 */
#include "housekeeping/ui/dlg_child_info.h"

#include "housekeeping/ui/connection_test_ui.h"
#include "housekeeping/ui/dlg_sync_type.h"
#include "housekeeping/ui/select_folder.h"

#include "foundation/log_manager.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

QString Ctx(const char* cls, const char* method) {
  return QLatin1String(cls) + QStringLiteral("::") + QLatin1String(method);
}

// Has to agree with the upper bound in the validator pattern of the code edit.
constexpr int kMaxCodeChars = 5;
constexpr int kMaxComboCount = 9;

// The list text of a child: the code replaces the %s of the string, so code 3 gives 子機[3] and an
// empty code gives 子機[].
QString EntryText(const QString& code) { return LoadKRString(40206).replace(QStringLiteral("%s"), code); }

// The id becomes the object name, which is what Button(id) searches for. With autoDefault off,
// Return in an edit presses a button only where setDefault was called. A button hidden here stays
// hidden when its dialog is shown, since Qt keeps an explicit hide.
QPushButton* NamedButton(const QString& text, int id, QWidget* parent, bool shown = true) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::number(id));
  button->setAutoDefault(false);
  if (!shown) button->hide();
  return button;
}

}  // namespace

// ----- CDlgChildCount -----

CDlgChildCount::CDlgChildCount(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(IDD_CHILD_COUNT));
  setWindowTitle(QStringLiteral("子機の数"));
  auto* layout = new QGridLayout(this);
  auto* label = new QLabel(QStringLiteral("子機の数"), this);
  label->setObjectName(QStringLiteral("1250"));
  m_pCombo = new QComboBox(this);
  m_pCombo->setObjectName(QString::number(IDC_CHILD_COUNT_COMBO));
  QPushButton* ok = NamedButton(QStringLiteral("OK"), 1, this);
  QPushButton* cancel = NamedButton(QStringLiteral("キャンセル"), 2, this);
  ok->setDefault(true);
  layout->addWidget(label, 0, 0);
  layout->addWidget(m_pCombo, 0, 1);
  layout->addWidget(ok, 1, 0);
  layout->addWidget(cancel, 1, 1);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Fills the combo at the first show, after the caller has had time to set m_nCount; a later show
// keeps the user's choice.
void CDlgChildCount::showEvent(QShowEvent* event) {
  if (!m_bInitialized) OnInitDialog();
  QDialog::showEvent(event);
}

void CDlgChildCount::OnInitDialog() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("CDlgChildCount", "OnInitDialog"));
  m_bInitialized = true;
  m_pCombo->clear();
  // The entries run from 0 upwards without gaps, so an entry's index is also its number. OnOK
  // relies on this when it takes the index as the count.
  for (int i = 0; i <= kMaxComboCount; ++i) m_pCombo->addItem(QString::number(i));
  // A count outside 0 to 9 has no entry: 12 gives index -1, nothing is selected, and OnOK refuses
  // until the user picks one.
  m_pCombo->setCurrentIndex(m_nCount >= 0 && m_nCount <= kMaxComboCount ? m_nCount : -1);
}

void CDlgChildCount::OnOK() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("CDlgChildCount", "OnOK"));
  if (m_pCombo->currentIndex() < 0) {
    mv::messageBox().ShowMessage(LoadKRString(40204), MB_OK | MB_ICONERROR);
    return;
  }
  m_nCount = m_pCombo->currentIndex();
  // Named with its class because accept() is overridden to call OnOK; a plain accept() would
  // recurse without end.
  QDialog::accept();
}

// ----- CDlgChildInfo -----

CDlgChildInfo::CDlgChildInfo(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(IDD_CHILD_INFO));
  setWindowTitle(QStringLiteral("子機の設定"));
  auto* layout = new QGridLayout(this);
  auto* listLabel = new QLabel(QStringLiteral("子機No."), this);
  listLabel->setObjectName(QStringLiteral("1248"));
  m_pList = new QListWidget(this);
  m_pList->setObjectName(QString::number(IDC_CHILD_LIST));
  m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(listLabel, 0, 0);
  // The list spans grid rows 1 to 6 beside the fields, which leaves row 7 for the buttons.
  layout->addWidget(m_pList, 1, 0, 6, 1);

  m_pCode = new QLineEdit(this);
  m_pCode->setMaxLength(kMaxCodeChars);
  // Terminal codes name folders and files of the child: digits only.
  m_pCode->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), m_pCode));
  m_pFolder = new QLineEdit(this);
  m_pUser = new QLineEdit(this);
  m_pPassword = new QLineEdit(this);
  m_pPassword->setEchoMode(QLineEdit::Password);
  m_pLocal = new QLineEdit(this);
  // Position in this table is the grid row. The hidden edits are loaded and stored like the shown
  // ones, so user, password and local folder pass through the dialog unchanged.
  const struct {
    QLineEdit* edit;
    int id;
    int labelId;
    const char* label;
    bool shown;
  } rows[] = {{m_pCode, IDC_CHILD_CODE, 1246, "端末コード", true},
              {m_pFolder, IDC_CHILD_FOLDER, 1235, "フォルダ", true},
              {m_pUser, IDC_CHILD_USER, 1236, "ユーザー", false},
              {m_pPassword, IDC_CHILD_PASSWORD, 1237, "パスワード", false},
              {m_pLocal, IDC_CHILD_LOCAL_FOLDER, 1238, "ローカルフォルダ", false}};
  int row = 0;
  for (const auto& r : rows) {
    auto* label = new QLabel(QString::fromUtf8(r.label), this);
    label->setObjectName(QString::number(r.labelId));
    r.edit->setObjectName(QString::number(r.id));
    layout->addWidget(label, row, 1);
    layout->addWidget(r.edit, row, 2);
    label->setVisible(r.shown);
    r.edit->setVisible(r.shown);
    ++row;
  }
  QPushButton* reference = NamedButton(QStringLiteral("参照"), IDC_CHILD_REFERENCE, this, false);
  QPushButton* syncType = NamedButton(QStringLiteral("同期の種類"), IDC_CHILD_SYNC_TYPE, this, false);
  QPushButton* count = NamedButton(QStringLiteral("子機の数の変更"), IDC_CHILD_COUNT_BUTTON, this, false);
  QPushButton* check = NamedButton(QStringLiteral("接続テスト"), IDC_CHILD_CHECK, this);
  QPushButton* release = NamedButton(QStringLiteral("解除"), IDC_CHILD_CANCEL_CONNECTION, this, false);
  QPushButton* add = NamedButton(QStringLiteral("追加"), IDC_CHILD_ADD, this);
  QPushButton* remove = NamedButton(QStringLiteral("削除"), IDC_CHILD_DELETE, this);
  QPushButton* ok = NamedButton(QStringLiteral("OK"), 1, this);
  QPushButton* cancel = NamedButton(QStringLiteral("キャンセル"), 2, this);
  // Row 1 is the folder's place in the table above; moving that row means moving this button too.
  layout->addWidget(reference, 1, 3);
  auto* buttons = new QHBoxLayout();
  for (QPushButton* b : {add, remove, check, release, syncType, count}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 7, 0, 1, 4);

  // Connected before the list is filled, which is why FillList and SelectRow block signals.
  connect(m_pList, &QListWidget::currentRowChanged, this, [this] { OnLbnSelchangeListChildNo(); });
  // Qt sends editingFinished on Return and when the edit loses the focus.
  connect(m_pCode, &QLineEdit::editingFinished, this, [this] { OnEnKillfocusEditTm(); });
  connect(add, &QPushButton::clicked, this, [this] { OnBnClickedButtonAddChild(); });
  connect(remove, &QPushButton::clicked, this, [this] { OnBnClickedButtonDeleteChild(); });
  connect(check, &QPushButton::clicked, this, [this] { OnBnClickedButtonCheck(); });
  connect(reference, &QPushButton::clicked, this, [this] { OnBnClickedButtonReference(); });
  connect(release, &QPushButton::clicked, this, [this] { OnBnClickedButtonCancel(); });
  connect(syncType, &QPushButton::clicked, this, [this] { OnBnClickedButtonSyncType(); });
  connect(count, &QPushButton::clicked, this, [this] { OnBnClickedButtonChildCount(); });
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Finds an edit by the object name the constructor gave it; null if no edit has that id.
QLineEdit* CDlgChildInfo::Edit(int id) const { return findChild<QLineEdit*>(QString::number(id)); }
QPushButton* CDlgChildInfo::Button(int id) const { return findChild<QPushButton*>(QString::number(id)); }

// The first show loads the table. Doing it again at a later show would put the selection back on
// the first child.
void CDlgChildInfo::showEvent(QShowEvent* event) {
  if (!m_bInitialized) OnInitDialog();
  QDialog::showEvent(event);
}

// Rebuilds the rows in table order. Unblocked, clear() would report row -1, and the selection
// handler would store the edits and drop the current child. The selection is gone afterwards, so
// callers set it again with SelectRow.
void CDlgChildInfo::FillList() {
  const QSignalBlocker block(m_pList);
  m_pList->clear();
  for (const KRChildEntry& e : m_children.children) m_pList->addItem(EntryText(e.terminalCode));
}

// Moves the selection without running the handler: the caller has to see to the edits and
// m_children.current itself. Row -1 selects nothing.
void CDlgChildInfo::SelectRow(int row) {
  const QSignalBlocker block(m_pList);
  m_pList->setCurrentRow(row);
}

// Brings one row's text in line with the table. An index without a row gives a null item and is
// passed over.
void CDlgChildInfo::SetEntryText(int index) {
  if (QListWidgetItem* item = m_pList->item(index)) {
    item->setText(EntryText(m_children.children[static_cast<size_t>(index)].terminalCode));
  }
}

void CDlgChildInfo::OnInitDialog() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("CDlgChildInfo", "OnInitDialog"));
  m_bInitialized = true;
  m_children.current = m_children.Count() > 0 ? 0 : -1;
  FillList();
  if (m_children.IsValid(m_children.current)) SelectRow(m_children.current);
  UpdateControlDisp(m_children.current);
}

// Loads the entry at index into the edits, overwriting what they hold, and leaves
// m_children.current to the caller. An invalid index, such as -1 for an empty table, blanks the
// edits and disables code and folder.
void CDlgChildInfo::UpdateControlDisp(int index) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("CDlgChildInfo", "UpdateControlDisp"));
  const bool valid = m_children.IsValid(index);
  const KRChildEntry empty;
  const KRChildEntry& e = valid ? m_children.children[static_cast<size_t>(index)] : empty;
  m_pCode->setText(e.terminalCode);
  m_pFolder->setText(e.path);
  m_pUser->setText(e.user);
  m_pPassword->setText(e.password);
  m_pLocal->setText(e.localPath);
  m_pCode->setEnabled(valid);
  m_pFolder->setEnabled(valid);
}

// Stores the edits into the entry at index. Both paths return true: an invalid index is simply
// nothing to store, and duplicate codes are left to OnOK.
bool CDlgChildInfo::GetValuesAndValidate(int index) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("CDlgChildInfo", "GetValuesAndValidate"));
  if (!m_children.IsValid(index)) return true;
  // The table may store another code than the one typed, as it does for an empty one, so the row
  // text is then taken from the table and not from the edit.
  m_children.SetTerminalCode(index, m_pCode->text());
  SetEntryText(index);
  KRChildEntry& e = m_children.children[static_cast<size_t>(index)];
  e.path = m_pFolder->text();
  e.user = m_pUser->text();
  e.password = m_pPassword->text();
  e.localPath = m_pLocal->text();
  return true;
}

void CDlgChildInfo::OnLbnSelchangeListChildNo() {
  const int selected = m_pList->currentRow();
  // Nothing moved. This also makes the direct call from OnOK harmless when the duplicate is
  // already the current child.
  if (selected == m_children.current) return;
  // The order matters: the edits still belong to the old current child, so they are stored under
  // it before the new one's texts replace them. Going from row 0 to row 1 writes children[0],
  // loads children[1], then sets current to 1.
  GetValuesAndValidate(m_children.current);
  UpdateControlDisp(selected);
  m_children.current = selected;
}

// Settles the code as soon as the user leaves the edit. With codes 3 and 7, emptying the first
// makes the table answer 8, which goes into both the edit and the list row.
void CDlgChildInfo::OnEnKillfocusEditTm() {
  const int selected = m_pList->currentRow();
  if (!m_children.IsValid(selected)) return;
  const QString code = m_children.SetTerminalCode(selected, m_pCode->text());
  // Written only on a difference, because setText moves the cursor to the end and clears the undo
  // history.
  if (m_pCode->text() != code) m_pCode->setText(code);
  SetEntryText(selected);
  SelectRow(selected);
}

void CDlgChildInfo::OnBnClickedButtonAddChild() {
  KRLogScope scope(KR_LOG_INFO, Ctx("CDlgChildInfo", "OnBnClickedButtonAddChild"));
  const int selected = m_pList->currentRow();
  // Kept before the new child's texts take over the edits.
  if (m_children.IsValid(selected)) GetValuesAndValidate(selected);
  const int added = m_children.Add(KRDefaultChildLocalPath());
  {
    const QSignalBlocker block(m_pList);
    // The new child is the last in the table, so appending its row keeps rows and indices equal.
    m_pList->addItem(EntryText(m_children.children.back().terminalCode));
  }
  SelectRow(added);
  UpdateControlDisp(added);
}

void CDlgChildInfo::OnBnClickedButtonDeleteChild() {
  KRLogScope scope(KR_LOG_INFO, Ctx("CDlgChildInfo", "OnBnClickedButtonDeleteChild"));
  const int selected = m_pList->currentRow();
  if (!m_children.IsValid(selected)) return;
  if (mv::messageBox().ShowMessage(LoadKRString(40459), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
  // The edits are not stored first, as they belong to the child being removed. Delete returns the
  // index to select next; once the last child is gone it is no valid index, and the edits go blank
  // and disabled.
  const int current = m_children.Delete(selected);
  {
    const QSignalBlocker block(m_pList);
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete m_pList->takeItem(selected);
  }
  SelectRow(current);
  UpdateControlDisp(current);
}

void CDlgChildInfo::OnOK() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("CDlgChildInfo", "OnOK"));
  // Stored first so that the duplicate search also sees the code still in the edit.
  GetValuesAndValidate(m_children.current);
  const int duplicate = m_children.FindDuplicate();
  if (duplicate < 0) {
    // Named with its class for the same reason as in CDlgChildCount: the accept() override leads
    // back here.
    QDialog::accept();
    return;
  }
  // SelectRow is silent, so the handler is called by hand to load the duplicate and make it
  // current. For codes 3, 5, 3 the index is 2, the second of the pair. The dialog stays open for a
  // correction.
  SelectRow(duplicate);
  OnLbnSelchangeListChildNo();
  const QString code = m_children.children[static_cast<size_t>(duplicate)].terminalCode;
  mv::messageBox().ShowMessage(LoadKRString(40416).replace(QStringLiteral("%s"), code), MB_OK | MB_ICONWARNING);
}

void CDlgChildInfo::OnBnClickedButtonCheck() {
  KRLogScope scope(KR_LOG_INFO, Ctx("CDlgChildInfo", "OnBnClickedButtonCheck"));
  // Tests the texts as they stand in the edits, stored or not.
  KRShowConnectionVerdict(CheckConnection(m_pFolder->text(), m_pUser->text(), m_pPassword->text()), m_pFolder,
                          m_pUser);
}

void CDlgChildInfo::OnBnClickedButtonReference() {
  KRLogScope scope(KR_LOG_INFO, Ctx("CDlgChildInfo", "OnBnClickedButtonReference"));
  QString folder;
  // A false result leaves the typed folder alone.
  if (KRSelectFolder(folder, m_pFolder->text(), 40205)) m_pFolder->setText(folder);
}

void CDlgChildInfo::OnBnClickedButtonCancel() {
  KRLogScope scope(KR_LOG_INFO, Ctx("CDlgChildInfo", "OnBnClickedButtonCancel"));
  // Without edits to point to, the verdict is shown as a message and the focus is not moved.
  KRShowConnectionVerdict(CancelConnection(m_pFolder->text()), nullptr, nullptr);
}

// Virtual, so that a subclass can answer a sub-dialog without opening a window.
int CDlgChildInfo::RunChildCountDialog(CDlgChildCount& dialog) { return dialog.exec(); }
int CDlgChildInfo::RunSyncTypeDialog(CDlgSyncType& dialog) { return dialog.exec(); }

void CDlgChildInfo::OnBnClickedButtonSyncType() {
  const int index = m_children.current;
  if (!m_children.IsValid(index)) return;
  CDlgSyncType dialog(nullptr);
  dialog.m_nMode = 0;
  dialog.m_nSyncType = m_children.children[static_cast<size_t>(index)].syncType;
  // The dialog works on its own value; unless it is accepted, the entry keeps its type.
  if (RunSyncTypeDialog(dialog) == QDialog::Accepted) {
    m_children.children[static_cast<size_t>(index)].syncType = dialog.m_nSyncType;
  }
}

void CDlgChildInfo::OnBnClickedButtonChildCount() {
  KRLogScope scope(KR_LOG_INFO, Ctx("CDlgChildInfo", "OnBnClickedButtonChildCount"));
  CDlgChildCount dialog(this);
  dialog.m_nCount = m_children.Count();
  // An unchanged count stops here too, so the table and the list are not rebuilt for nothing.
  if (RunChildCountDialog(dialog) != QDialog::Accepted || dialog.m_nCount == m_children.Count()) return;
  m_children.SetCount(dialog.m_nCount);
  FillList();
  // FillList lost the selection; it is set again from the table's current child, if there still is
  // one.
  if (m_children.IsValid(m_children.current)) SelectRow(m_children.current);
}

bool RunChildInfoDialog(QWidget* parent, KRChildTable& children) {
  CDlgChildInfo dialog(parent);
  // Set before exec(), because the first show reads the table to fill the list.
  dialog.m_children = children;
  if (dialog.exec() != QDialog::Accepted) return false;
  children = dialog.m_children;
  return true;
}

/*
 * Two dialogs that exchange values with their caller through members. CDlgPath copies path, user
 * and password into its edits at the first show and back on OK, so Cancel leaves the members as
 * they were; its connection buttons work on the texts in the edits. CDlgRestore lists entries and,
 * once the user has confirmed, gives back the chosen row as an index.
 */
#include "housekeeping/ui/dlg_path.h"

#include "housekeeping/ui/connection_test_ui.h"
#include "housekeeping/ui/select_folder.h"

#include "foundation/log_manager.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Ctx(const char* cls, const char* method) {
  return QLatin1String(cls) + QStringLiteral("::") + QLatin1String(method);
}

// The object name carries the id by which Button(id) finds the button. With autoDefault off,
// Return goes to the one button each dialog makes its default.
QPushButton* NamedButton(const QString& text, int id, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::number(id));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// ----- CDlgPath -----

CDlgPath::CDlgPath(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(IDD_PATH));
  setWindowTitle(QStringLiteral("フォルダの選択"));
  auto* grid = new QGridLayout(this);
  m_pFolder = new QLineEdit(this);
  m_pUser = new QLineEdit(this);
  m_pPassword = new QLineEdit(this);
  m_pPassword->setEchoMode(QLineEdit::Password);
  const struct {
    QLineEdit* edit;
    int id;
    int labelId;
    const char* label;
  } rows[] = {{m_pFolder, IDC_PATH_FOLDER, 1235, "フォルダ"},
              {m_pUser, IDC_PATH_USER, 1236, "ユーザー"},
              {m_pPassword, IDC_PATH_PASSWORD, 1237, "パスワード"}};
  int row = 0;
  for (const auto& r : rows) {
    auto* label = new QLabel(QString::fromUtf8(r.label), this);
    label->setObjectName(QString::number(r.labelId));
    r.edit->setObjectName(QString::number(r.id));
    grid->addWidget(label, row, 0);
    grid->addWidget(r.edit, row, 1);
    ++row;
  }
  QPushButton* reference = NamedButton(QStringLiteral("参照"), IDC_PATH_REFERENCE, this);
  // Row 0 is the folder's, the first in the table above.
  grid->addWidget(reference, 0, 2);
  auto* buttons = new QHBoxLayout();
  QPushButton* check = NamedButton(QStringLiteral("接続テスト"), IDC_PATH_CHECK, this);
  QPushButton* release = NamedButton(QStringLiteral("解除"), IDC_PATH_CANCEL_CONNECTION, this);
  QPushButton* ok = NamedButton(QStringLiteral("OK"), 1, this);
  QPushButton* cancel = NamedButton(QStringLiteral("キャンセル"), 2, this);
  ok->setDefault(true);
  buttons->addWidget(check);
  buttons->addWidget(release);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  // After the loop row is 3, one below the last field, so the buttons follow when a field is
  // added.
  grid->addLayout(buttons, row, 0, 1, 3);
  connect(reference, &QPushButton::clicked, this, [this] { OnBnClickedButtonReference(); });
  connect(check, &QPushButton::clicked, this, [this] { OnBnClickedButtonCheck(); });
  connect(release, &QPushButton::clicked, this, [this] { OnBnClickedButtonCancel(); });
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QPushButton* CDlgPath::Button(int id) const { return findChild<QPushButton*>(QString::number(id)); }

// Waits for the first show because the caller sets the members after construction. Loading them
// again at a later show would overwrite typed text.
void CDlgPath::showEvent(QShowEvent* event) {
  if (!m_bInitialized) OnInitDialog();
  QDialog::showEvent(event);
}

void CDlgPath::OnInitDialog() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("CDlgPath", "OnInitDialog"));
  m_bInitialized = true;
  // An empty title keeps the one from the constructor.
  if (!m_strTitle.isEmpty()) setWindowTitle(m_strTitle);
  // One flag rules both connection buttons. They are found by the names the constructor set, so
  // those must not change on one side alone.
  Button(IDC_PATH_CHECK)->setVisible(m_nShowConnect != 0);
  Button(IDC_PATH_CANCEL_CONNECTION)->setVisible(m_nShowConnect != 0);
  UpdateControlDisp();
}

void CDlgPath::UpdateControlDisp() {
  m_pFolder->setText(m_strPath);
  m_pUser->setText(m_strUser);
  m_pPassword->setText(m_strPassword);
}

// Takes the texts as typed, without checking them; a connection test is up to the user.
void CDlgPath::OnOK() {
  m_strPath = m_pFolder->text();
  m_strUser = m_pUser->text();
  m_strPassword = m_pPassword->text();
  QDialog::accept();
}

void CDlgPath::OnBnClickedButtonReference() {
  KRLogScope scope(KR_LOG_INFO, Ctx("CDlgPath", "OnBnClickedButtonReference"));
  QString folder;
  // The browser starts from the typed folder, and a false result leaves that text in place.
  if (KRSelectFolder(folder, m_pFolder->text(), 40240)) m_pFolder->setText(folder);
}

void CDlgPath::OnBnClickedButtonCheck() {
  KRLogScope scope(KR_LOG_INFO, Ctx("CDlgPath", "OnBnClickedButtonCheck"));
  // Uses the edits and not the members, so a path can be tested before OK stores it. A refused
  // test can send the focus to the folder or user edit.
  KRShowConnectionVerdict(CheckConnection(m_pFolder->text(), m_pUser->text(), m_pPassword->text()), m_pFolder,
                          m_pUser);
}

void CDlgPath::OnBnClickedButtonCancel() {
  KRLogScope scope(KR_LOG_INFO, Ctx("CDlgPath", "OnBnClickedButtonCancel"));
  // Null edits: the result is shown as a message and the focus stays where it is.
  KRShowConnectionVerdict(CancelConnection(m_pFolder->text()), nullptr, nullptr);
}

// ----- CDlgRestore -----

CDlgRestore::CDlgRestore(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(IDD_RESTORE));
  setWindowTitle(QStringLiteral("リストア"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("バックアップ一覧"), this));
  m_pList = new QListWidget(this);
  m_pList->setObjectName(QString::number(IDC_RESTORE_LIST));
  layout->addWidget(m_pList);
  auto* buttons = new QHBoxLayout();
  QPushButton* restore = NamedButton(QStringLiteral("リストア"), 1, this);
  QPushButton* cancel = NamedButton(QStringLiteral("キャンセル"), 2, this);
  restore->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(restore);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(restore, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The first show fills the list, after the caller has set the entries; a later one would drop the
// selection.
void CDlgRestore::showEvent(QShowEvent* event) {
  if (!m_bInitialized) OnInitDialog();
  QDialog::showEvent(event);
}

void CDlgRestore::OnInitDialog() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("CDlgRestore", "OnInitDialog"));
  m_bInitialized = true;
  // Stays -1 until a restore is confirmed, so a cancelled dialog names no entry. As the current
  // row it also means that nothing is preselected and the user has to pick.
  m_nIndex = -1;
  m_pList->clear();
  m_pList->addItems(m_arrEntry);
  m_pList->setCurrentRow(m_nIndex);
}

// Passes two gates before it closes: an entry must be selected, and the question must be answered
// with yes. Failing either returns to the open list with m_nIndex untouched.
void CDlgRestore::OnOK() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("CDlgRestore", "OnOK"));
  const QList<QListWidgetItem*> selected = m_pList->selectedItems();
  if (selected.isEmpty()) {
    mv::messageBox().ShowMessage(LoadKRString(40355), MB_OK | MB_ICONERROR);
    return;
  }
  if (mv::messageBox().ShowMessage(LoadKRString(40356), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // The rows were added in the order of m_arrEntry and are not sorted, so the row is also the
  // index into it. The list allows a single selection by default, which makes front() the chosen
  // entry.
  m_nIndex = m_pList->row(selected.front());
  QDialog::accept();
}

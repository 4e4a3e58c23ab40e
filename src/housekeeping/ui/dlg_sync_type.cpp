/*
 * Edits a set of sync bits as check boxes. One table drives the creation of the boxes, their
 * ticking from m_nSyncType and the rebuilding of the value, while m_nMode picks which of the last
 * two boxes is offered. The mode and type have to be set before the first show, which initialises
 * the boxes. OK stores the value, saves it if settings are bound and then asks for the restart;
 * Cancel goes straight to the restart request.
 */
#include "housekeeping/ui/dlg_sync_type.h"

#include "foundation/kr_messages.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "shell/ui_dispatcher.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Ctx(const char* method) { return QStringLiteral("CDlgSyncType::") + QLatin1String(method); }

struct BoxBit {
  int id;
  int bit;
  const char* text;
};
// The order here is the order on screen. A bit with no row, such as 8, cannot survive OK.
constexpr BoxBit kBoxes[] = {
    {IDC_SYNC_ITEM_MASTER, 1, "商品マスタ"},
    {IDC_SYNC_RECOG_RESULT, 2, "識別結果"},
    {IDC_SYNC_SHAPE_MATCH, 4, "形状マッチング"},
    {IDC_SYNC_AT_START, 16, "起動時に同期する"},
    {IDC_SYNC_IGNORE_DOWN, 32, "未起動時のエラーを無視する"},
};

}  // namespace

CDlgSyncType::CDlgSyncType(QWidget* parent) : QDialog(parent) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("CDlgSyncType"));
  setObjectName(QString::number(IDD_SYNC_TYPE));
  setWindowTitle(QStringLiteral("同期の種類"));
  auto* layout = new QVBoxLayout(this);
  for (const BoxBit& b : kBoxes) {
    auto* box = new QCheckBox(QString::fromUtf8(b.text), this);
    box->setObjectName(QString::number(b.id));
    layout->addWidget(box);
  }
  auto* buttons = new QHBoxLayout();
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
  ok->setObjectName(QStringLiteral("1"));
  cancel->setObjectName(QStringLiteral("2"));
  ok->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

// Finds the box by the object name the constructor gave it. An id without a row in kBoxes gives
// null, and the callers in this class use the result unchecked.
QCheckBox* CDlgSyncType::Box(int id) const { return findChild<QCheckBox*>(QString::number(id)); }

void CDlgSyncType::SetIniFile(CKRSettings* settings) {
  // Kept as a plain pointer and not owned, so the settings must outlive the dialog. Null leaves
  // the type as it was, and OK then changes m_nSyncType alone.
  m_pSettings = settings;
  if (settings != nullptr) m_nSyncType = settings->SYNC_TYPE;
  if (m_bInitialized) UpdateControlDisp();
}

void CDlgSyncType::showEvent(QShowEvent* event) {
  if (!m_bInitialized) OnInitDialog();
  QDialog::showEvent(event);
}

void CDlgSyncType::OnInitDialog() {
  // Set first, because UpdateControlDisp returns at once while it is false.
  m_bInitialized = true;
  UpdateControlDisp();
}

void CDlgSyncType::UpdateControlDisp() {
  if (!m_bInitialized) return;
  Box(IDC_SYNC_AT_START)->setVisible(m_nMode == 1);
  Box(IDC_SYNC_IGNORE_DOWN)->setVisible(m_nMode != 1);
  for (const BoxBit& b : kBoxes) Box(b.id)->setChecked((m_nSyncType & b.bit) != 0);
}

bool CDlgSyncType::ValidateAndGetValue() {
  int value = 0;
  const int modeBox = m_nMode == 1 ? IDC_SYNC_AT_START : IDC_SYNC_IGNORE_DOWN;
  for (const BoxBit& b : kBoxes) {
    const bool ownBox = b.id != IDC_SYNC_AT_START && b.id != IDC_SYNC_IGNORE_DOWN;
    // Boxes common to both modes count whenever ticked, the last two just in their own mode. Type
    // 31 in mode 1 with nothing changed becomes 1 + 2 + 4 + 16 = 23.
    if ((ownBox || b.id == modeBox) && Box(b.id)->isChecked()) value |= b.bit;
  }
  m_nSyncType = value;
  return true;
}

void CDlgSyncType::Notify() {
  if (m_nNotifyTarget != 0 && m_nNotifyParam != 0) {
    mv::UiDispatcher::Post(m_nNotifyTarget, WM_KR_START_THREAD, m_nNotifyParam);
  }
}

void CDlgSyncType::OnOK() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnOK"));
  ValidateAndGetValue();
  if (m_pSettings != nullptr) {
    m_pSettings->SYNC_TYPE = m_nSyncType;
    m_pSettings->SaveSync();
  }
  // Posted after the save, so whoever handles the restart finds the new type in the settings.
  Notify();
  // Calls the base class by name: accept() is overridden to call OnOK and would recurse without
  // end. OnCancel does the same with reject().
  QDialog::accept();
}

void CDlgSyncType::OnCancel() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnCancel"));
  Notify();
  QDialog::reject();
}

bool ShowSyncTypeDialog(QWidget* owner, CKRSettings* settings, int notifyTarget, int restartBits) {
  // Becomes null by itself when the closed dialog is deleted, so the next command makes a new one.
  // While one is open, the arguments of a further call are ignored.
  static QPointer<CDlgSyncType> open;
  if (open != nullptr) {
    open->raise();
    open->activateWindow();
    return true;
  }
  auto* dialog = new CDlgSyncType(owner);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->m_nMode = 1;
  dialog->m_nNotifyTarget = notifyTarget;
  dialog->m_nNotifyParam = restartBits;
  dialog->SetIniFile(settings);
  open = dialog;
  dialog->show();
  return true;
}

/*
 * Lists the removable drives and ejects the selected one. UpdateControlDisp fills the drive array
 * and the list together, in the same order, so a list row is also an index into the array; the
 * button handler depends on this and refreshes both after a successful eject.
 */
#include "shell/ui/dlg_eject.h"

#include "shell/ui/kr_font.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include <QListWidget>
#include <QPushButton>

CDlgEject::CDlgEject(QWidget* parent) : QDialog(parent) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CDlgEject::CDlgEject"));
  setWindowTitle(QStringLiteral("リムーバブルメディア一覧"));
  setFont(KRMakePointFont(QStringLiteral("メイリオ"), 12));
  resize(480, 360);
  m_pList = new QListWidget(this);
  m_pList->setGeometry(12, 12, 456, 276);
  m_pEject = new QPushButton(QStringLiteral("取り外す"), this);
  m_pEject->setGeometry(240, 300, 110, 44);
  m_pClose = new QPushButton(QStringLiteral("閉じる"), this);
  m_pClose->setGeometry(358, 300, 110, 44);
  connect(m_pEject, &QPushButton::clicked, this, [this] { OnBnClickedButtonEject(); });
  connect(m_pClose, &QPushButton::clicked, this, [this] { reject(); });
  UpdateControlDisp();
}

CDlgEject::~CDlgEject() = default;

void CDlgEject::UpdateControlDisp() {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CDlgEject::UpdateControlDisp"));
  // Read before clear(), which drops the selection.
  const int selected = m_pList->currentRow();
  QStringList drives;
  CKRUtility::GetDriveLetters(drives);
  m_arrDrive.clear();
  for (const QString& drive : drives) {
    if (CKRUtility::IsRemovableDrive(drive)) m_arrDrive.append(drive);
  }
  m_pList->clear();
  m_pList->addItems(m_arrDrive);
  if (m_pList->count() == 0) return;
  // The old row number is kept, not the old drive: after the last of two lines goes, row 1 becomes
  // row 0. With nothing selected, as on first opening, it stays so.
  m_pList->setCurrentRow(selected < 0 ? -1 : std::min(selected, m_pList->count() - 1));
}

void CDlgEject::OnBnClickedButtonEject() {
  KRLogScope scope(KR_LOG_INFO, QStringLiteral("CDlgEject::OnBnClickedButtonEject"));
  const int selected = m_pList->currentRow();
  // Leaves quietly unless the row is a valid index into both lists.
  if (m_pList->count() == 0 || selected < 0 || m_arrDrive.size() != m_pList->count()) return;
  if (CKRUtility::EjectVolume(m_arrDrive[selected])) {
    mv::messageBox().ShowMessage(LoadKRString(40316), MB_OK | MB_ICONINFORMATION);
    UpdateControlDisp();
  } else {
    mv::messageBox().ShowMessage(LoadKRString(40317), MB_OK | MB_ICONERROR);
  }
}

/*
 * Implements a modal pick list and its two variants, resolutions and cameras. The base class owns
 * the combo and the buttons, while the subclasses supply the lines through Lines(). DoModal fills
 * the combo before it runs the loop, and m_nIndex changes only when OK is pressed with a choice.
 */
#include "camera/ui/dlg_dpi.h"

#include "camera/camera_dialog_logic.h"
#include "camera/ui/camera_ui_support.h"
#include "foundation/log_manager.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using kr_camui::Named;

namespace {
constexpr int kTextSelectResolution = 40213;
constexpr int kTextSelectCamera = 40203;
}  // namespace

// The combo stays empty here because Lines() is pure virtual and the subclass does not exist yet;
// OnInitDialog fills it.
CDlgPickList::CDlgPickList(const QString& caption, int comboId, int errorTextId)
    : QDialog(nullptr), m_nErrorTextId(errorTextId) {
  setWindowTitle(caption);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  m_pCombo = Named(new QComboBox(this), comboId);
  m_pCombo->setMinimumWidth(260);
  layout->addWidget(m_pCombo);
  auto* buttons = new QHBoxLayout;
  auto* ok = Named(new QPushButton(QStringLiteral("OK"), this), IDOK);
  auto* cancel = Named(new QPushButton(QStringLiteral("キャンセル"), this), IDCANCEL);
  ok->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CDlgPickList::OnInitDialog() {
  // Clearing first lets the dialog be opened again without doubling its lines.
  m_pCombo->clear();
  const QStringList lines = Lines();
  for (int i = 0; i < lines.size(); ++i) {
    m_pCombo->addItem(i == m_nIndex ? kr_camdlg::MarkCurrent(lines[i]) : lines[i]);
  }
  // Must be set even for no choice, because an empty combo selects the first line added to it. An
  // index outside the list, such as 5 of 2 lines, also selects nothing.
  m_pCombo->setCurrentIndex(m_nIndex >= 0 && m_nIndex < lines.size() ? m_nIndex : -1);
}

int CDlgPickList::DoModal() {
  OnInitDialog();
  return exec();
}

void CDlgPickList::OnOK() {
  const int choice = m_pCombo->currentIndex();
  if (choice < 0) {
    mv::messageBox().ShowMessage(LoadKRString(m_nErrorTextId), MB_OK | MB_ICONERROR);
    return;
  }
  m_nIndex = choice;
  done(IDOK);
}

// m_nIndex keeps the opener's value. done is used because reject() would call this method again.
void CDlgPickList::OnCancel() { done(IDCANCEL); }

CDlgDPI::CDlgDPI() : CDlgPickList(QStringLiteral("カメラの解像度選択"), IDC_COMBO_DPI, kTextSelectResolution) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CDlgDPI::CDlgDPI"));
}

QStringList CDlgDPI::Lines() const {
  QStringList lines;
  // One line per entry in the same order, so the combo index is also the index into
  // m_arrResolution.
  for (const auto& [w, h] : m_arrResolution) lines << kr_camdlg::DpiLine(QSize(w, h));
  return lines;
}

CDlgCamera::CDlgCamera() : CDlgPickList(QStringLiteral("カメラの選択"), IDC_COMBO_CAMERA, kTextSelectCamera) {}

QStringList CDlgCamera::Lines() const {
  QStringList lines;
  for (int i = 0; i < m_arrDeviceName.size(); ++i) lines << kr_camdlg::CameraLine(i, m_arrDeviceName[i]);
  return lines;
}

/*
 * Lets the user pick a target brightness on a slider of 21 positions and returns it to the opener
 * in m_nValue. DoModal places the slider from m_nValue before it blocks in exec, and each move
 * then writes the new value back through OnHScroll. The result code alone tells the opener whether
 * to keep it, since cancelling does not restore m_nValue.
 */
#include "camera/ui/dlg_gain_setup_ex.h"

#include "camera/camera_dialog_logic.h"
#include "camera/ui/camera_ui_support.h"
#include "foundation/log_manager.h"
#include "shell/shell_seams.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

using kr_camui::Named;

CDlgGainSetupEx::CDlgGainSetupEx() : QDialog(nullptr) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CDlgGainSetupEx::CDlgGainSetupEx"));
  setWindowTitle(QStringLiteral("明るさの調整"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("明るさ"), this));
  m_pSlider = Named(new QSlider(Qt::Horizontal, this), IDC_SLIDER_BRIGHTNESS_TARGET);
  m_pSlider->setMinimumWidth(200);
  row->addWidget(m_pSlider);
  m_pEdit = Named(new QLineEdit(this), IDC_EDIT_BRIGHTNESS_TARGET);
  m_pEdit->setReadOnly(true);
  m_pEdit->setMaximumWidth(60);
  row->addWidget(m_pEdit);
  layout->addLayout(row);
  auto* close = Named(new QPushButton(QStringLiteral("閉じる"), this), IDOK);
  close->setDefault(true);
  layout->addWidget(close, 0, Qt::AlignRight);
  connect(close, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pSlider, &QSlider::valueChanged, this, [this](int position) { OnHScroll(position); });
}

CDlgGainSetupEx::~CDlgGainSetupEx() = default;

void CDlgGainSetupEx::OnInitDialog() {
  const int step = kr_camdlg::BrightnessStep(m_nValue);
  // Setting the range and position must not reach OnHScroll, which would round the value to the
  // scale: 73 opens at position 10 and would become 70.
  const QSignalBlocker block(m_pSlider);
  m_pSlider->setRange(0, 20);
  m_pSlider->setPageStep(1);
  m_pSlider->setValue(step + 10);
  m_pEdit->setText(kr_camdlg::SignedStep(step));
}

int CDlgGainSetupEx::DoModal() {
  OnInitDialog();
  return exec();
}

void CDlgGainSetupEx::OnHScroll(int position) {
  // Position 0 gives 20, 10 gives 70 and 20 gives 120.
  const int value = kr_camdlg::BrightnessFromPosition(position);
  if (value == m_nValue) return;
  m_nValue = value;
  m_pEdit->setText(kr_camdlg::SignedStep(position - 10));
}

void CDlgGainSetupEx::OnOK() { done(IDOK); }

// QDialog's own reject would report 0 instead of IDCANCEL.
void CDlgGainSetupEx::reject() { done(IDCANCEL); }

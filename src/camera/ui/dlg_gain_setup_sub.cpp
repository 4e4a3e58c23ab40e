/*
 * Lays out the reduced sensor panel: five sliders above three buttons. It only builds and connects
 * the controls; slider changes, the button actions, the refresh and the storing are all inherited
 * from CDlgMcmPanel, which finds the sliders through the rows registered by AddSliders.
 */
#include "camera/ui/dlg_gain_setup_sub.h"

#include "foundation/log_manager.h"
#include "shell/shell_seams.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using kr_camdlg::McmSlider;
using kr_camui::Named;

CDlgGainSetupSub::CDlgGainSetupSub(QWidget* parent) : CDlgMcmPanel(parent, QStringLiteral("CDlgGainSetupSub")) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CDlgGainSetupSub::CDlgGainSetupSub"));
  setWindowTitle(QStringLiteral("GainSetup"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  AddSliders(grid, 0, {McmSlider::Shutter, McmSlider::Gain, McmSlider::Red, McmSlider::Green, McmSlider::Blue});
  auto* buttons = new QHBoxLayout;
  auto* defaults = Named(new QPushButton(QStringLiteral("初期値\n読み込み"), this), 1099);
  auto* init = Named(new QPushButton(QStringLiteral("センサー\n初期化"), this), 1108);
  auto* close = Named(new QPushButton(QStringLiteral("閉じる"), this), IDOK);
  for (QPushButton* b : {defaults, init, close}) {
    // Keeps Enter from pressing a button, which could otherwise start a sensor sequence unasked.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  connect(defaults, &QPushButton::clicked, this, [this] { OnBnClickedBtnDefault(); });
  connect(init, &QPushButton::clicked, this, [this] { OnBnClickedBtnInitSensor(); });
  connect(close, &QPushButton::clicked, this, [this] { OnOK(); });
}

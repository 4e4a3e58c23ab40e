/*
 * Turns two callbacks of the camera code into Qt windows: library errors become error boxes, and a
 * property page request becomes a dialog built from what the V4L2 device reports. Errors raised on
 * other threads are posted to the user-interface thread, whereas the property page runs on the
 * thread that asks for it. Slider moves go straight to the device, so closing the dialog has
 * nothing left to apply.
 */
#include "camera/ui/camera_ui_hooks.h"

#include "camera/camera_devices.h"
#include "camera/mcm4302_layer.h"
#include "camera/ui/camera_ui_support.h"
#include "camera/v4l2_input.h"
#include "camera/video_input.h"
#include "foundation/log_manager.h"
#include "shell/shell_seams.h"
#include "shell/ui_dispatcher.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <linux/videodev2.h>

#include <memory>

namespace {

// Pairs a V4L2 control id with its row label. The id also becomes the slider's object name.
struct KnownControl {
  std::uint32_t id;
  const char* name;
};
// The controls a camera's property page usually offers, in its order.
const KnownControl kControls[] = {
    {V4L2_CID_BRIGHTNESS, "Brightness"},
    {V4L2_CID_CONTRAST, "Contrast"},
    {V4L2_CID_HUE, "Hue"},
    {V4L2_CID_SATURATION, "Saturation"},
    {V4L2_CID_SHARPNESS, "Sharpness"},
    {V4L2_CID_GAMMA, "Gamma"},
    {V4L2_CID_AUTO_WHITE_BALANCE, "White Balance (auto)"},
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, "White Balance"},
    {V4L2_CID_BACKLIGHT_COMPENSATION, "Backlight Comp"},
    {V4L2_CID_GAIN, "Gain"},
    {V4L2_CID_POWER_LINE_FREQUENCY, "PowerLine Frequency"},
    {V4L2_CID_EXPOSURE_AUTO, "Exposure (auto)"},
    {V4L2_CID_EXPOSURE_ABSOLUTE, "Exposure"},
    {V4L2_CID_FOCUS_AUTO, "Focus (auto)"},
    {V4L2_CID_FOCUS_ABSOLUTE, "Focus"},
    {V4L2_CID_ZOOM_ABSOLUTE, "Zoom"},
    {V4L2_CID_PAN_ABSOLUTE, "Pan"},
    {V4L2_CID_TILT_ABSOLUTE, "Tilt"},
};

void showErrorBox(const QString& text) { mv::messageBox().ShowMessage(text, MB_OK | MB_ICONERROR); }

}  // namespace

CDlgV4l2Controls::CDlgV4l2Controls(mv::V4l2Api& api, const QString& devicePath, const QString& caption)
    : QDialog(nullptr), m_api(api), m_strPath(devicePath) {
  setWindowTitle(caption);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  int row = 0;
  for (const KnownControl& c : kControls) {
    mv::V4l2ControlInfo info;
    // A control the device does not report, or one with no room to move such as 0 to 0, gets no
    // row. row advances only for those kept, so the grid has no gaps.
    if (!m_api.QueryControl(m_strPath, c.id, info) || info.maximum <= info.minimum) continue;
    int value = info.defaultValue;
    m_api.GetControl(m_strPath, c.id, value);
    // Zero leaves out both step buttons. The edit is still created, and its temporary name "0" is
    // replaced on the next line.
    kr_camui::SliderRow r =
        kr_camui::AddSliderRow(grid, row++, QString::fromLatin1(c.name), 0, static_cast<int>(c.id), 0, 0);
    r.edit->setObjectName(QString::number(c.id) + QStringLiteral("_value"));
    // The range comes before the value because a slider clamps: a new QSlider ends at 99, so 140
    // would be cut to 99. The signal is connected after both, so building the dialog writes
    // nothing to the device.
    r.slider->setRange(info.minimum, info.maximum);
    // A reported step of 0 would leave the arrow keys without effect, hence at least 1.
    r.slider->setSingleStep(std::max(1, info.step));
    r.slider->setPageStep(std::max(1, info.step));
    kr_camui::SetSliderQuietly(r.slider, value);
    r.edit->setText(QString::number(value));
    const std::uint32_t id = c.id;
    QLineEdit* edit = r.edit;
    connect(r.slider, &QSlider::valueChanged, this, [this, id, edit](int v) {
      OnControlChanged(id, v);
      edit->setText(QString::number(v));
    });
    m_ids.push_back(c.id);
  }
  auto* close = kr_camui::Named(new QPushButton(QStringLiteral("閉じる"), this), IDOK);
  layout->addWidget(close, 0, Qt::AlignRight);
  connect(close, &QPushButton::clicked, this, [this] { done(IDOK); });
}

// Runs for each change while a slider is dragged, so a refused value goes to the log, where a box
// would interrupt the drag.
void CDlgV4l2Controls::OnControlChanged(std::uint32_t id, int value) {
  if (!m_api.SetControl(m_strPath, id, value)) {
    CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("CDlgV4l2Controls::OnControlChanged"),
                         QStringLiteral("%1 refused control %2 = %3").arg(m_strPath).arg(id).arg(value));
  }
}

void InstallMcmErrMsgBox(mv::Mcm4302Layer* layer) {
  // The cast yields null when the devices in use are not an Mcm4302Layer, and then no callback is
  // installed.
  if (layer == nullptr) layer = dynamic_cast<mv::Mcm4302Layer*>(&mv::cameraDevices().Mcm());
  if (layer == nullptr) return;
  layer->SetErrMsgCallback([](int, const QString& text) {
    if (mv::UiDispatcher::IsUiThread()) {
      showErrorBox(text);
      return;
    }
    // A worker never waits on the user-interface thread for a box.
    mv::UiDispatcher::RunOnUi(mv::UiDispatcher::AppTarget(), [text] { showErrorBox(text); });
  });
}

void InstallPropertyPageHook(mv::V4l2Api* api) {
  // Stays empty when the caller supplies an api. Otherwise the lambda's copy of this pointer keeps
  // the system api alive as long as the hook is set.
  std::shared_ptr<mv::V4l2Api> owned;
  if (api == nullptr) owned = mv::MakeSystemV4l2Api();
  mv::SetPropertyPageHook([api, owned](const QString& path, const QString& caption) {
    mv::V4l2Api& use = api != nullptr ? *api : *owned;
    CDlgV4l2Controls dialog(use, path, caption);
    // False reports that no page was shown. The count is known only after construction, which
    // queries the device.
    if (dialog.ControlCount() == 0) return false;
    dialog.exec();
    return true;
  });
}

void InstallCameraUiHooks() {
  InstallMcmErrMsgBox();
  InstallPropertyPageHook();
}

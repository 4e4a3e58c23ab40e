#pragma once
// The user-interface ends of two camera-library hooks, installed once by the
// application after the UiDispatcher:
// - the MCM4302 library's error box (M25U870_ErrMsg): a modal error box on
//   the user-interface thread (from another thread it is posted there and
//   the caller goes on);
// - the capture object's property page (ShowPropertyPage): CDlgV4l2Controls,
//   a modal dialog of the device's V4L2 controls.

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

namespace mv {
class Mcm4302Layer;
class V4l2Api;
}  // namespace mv

// The error box of layer (the devices in use when none is given).
void InstallMcmErrMsgBox(mv::Mcm4302Layer* layer = nullptr);
// The property page over api (the system's V4L2 devices when null; the api
// must outlive the hook).
void InstallPropertyPageHook(mv::V4l2Api* api = nullptr);
// Both, for the devices in use.
void InstallCameraUiHooks();

// One slider per V4L2 control the device has (brightness, contrast, gain,
// exposure, white balance, ...), applied at once. Modal.
class CDlgV4l2Controls : public QDialog {
 public:
  CDlgV4l2Controls(mv::V4l2Api& api, const QString& devicePath, const QString& caption);
  // The controls found; the dialog has nothing to show without them.
  int ControlCount() const { return static_cast<int>(m_ids.size()); }
  // Sets control id (a V4L2 control id) from its slider.
  void OnControlChanged(std::uint32_t id, int value);

 private:
  mv::V4l2Api& m_api;
  QString m_strPath;
  std::vector<std::uint32_t> m_ids;
};

#pragma once
// What the camera dialogs share: control ids as object names, the rows of a
// slider with its buttons and edit, a guard for a capture object that may be
// deleted under a modeless dialog, and the runner that takes a sequence of
// paused device calls off the user-interface thread.

#include "platform/event.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CKRCapture;
class CKRSettings;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

namespace kr_camui {

// The object name of a control: its id ("1065"), so tests find it.
QString CtrlName(int id);
template <class T>
T* Named(T* widget, int id);

// One row: label, "－", slider, "＋", value edit (read-only). Ids of 0 leave
// that control out.
struct SliderRow {
  QLabel* label = nullptr;
  QPushButton* minus = nullptr;
  QSlider* slider = nullptr;
  QPushButton* plus = nullptr;
  QLineEdit* edit = nullptr;
  void setEnabled(bool enabled) const;
};
SliderRow AddSliderRow(QGridLayout* grid, int row, const QString& label, int minusId, int sliderId, int plusId,
                       int editId);
// Sets a slider's position without its change signal.
void SetSliderQuietly(QSlider* slider, int position);

// Saves the IMAGE section with the camera sections; when the file cannot be
// written, says so in an error box with its path (logged under context).
// False then.
bool SaveImageOrSay(CKRSettings& settings, const QString& context);
// The same for the capture's calibration file.
bool SaveCalibrationOrSay(CKRCapture& capture, const QString& context);

// A capture object the dialog does not own. Usable() is false once the
// object is gone or was never set; UI thread only. A dialog that runs device
// sequences on it from a thread of its own passes how to end them: the
// reference registers that with the capture object (CKRCapture::AddUser),
// whose owner ends them before it replaces or deletes the object.
class CaptureRef {
 public:
  CaptureRef() = default;
  ~CaptureRef();
  CaptureRef(const CaptureRef&) = delete;
  CaptureRef& operator=(const CaptureRef&) = delete;

  void Set(CKRCapture* capture, std::function<bool(int boundMs)> stop = {});
  CKRCapture* Get() const;  // null when gone
  bool Usable() const { return Get() != nullptr; }

 private:
  void Unregister();
  CKRCapture* capture_ = nullptr;
  std::weak_ptr<const void> life_;
  int user_ = 0;
};

// Runs one job at a time on its own thread; done runs afterwards on the UI
// thread, unless the runner is gone by then. Without an installed
// UiDispatcher (a program without an event loop) both run at once on the
// caller's thread.
class DeviceJobRunner {
 public:
  DeviceJobRunner();
  ~DeviceJobRunner();  // waits for a running job
  DeviceJobRunner(const DeviceJobRunner&) = delete;
  DeviceJobRunner& operator=(const DeviceJobRunner&) = delete;

  // False (nothing started) while a job runs.
  bool Start(std::function<void()> work, std::function<void()> done);
  bool Busy() const { return busy_; }
  // Ends a running job within boundMs: its pauses (through mv::sleeper())
  // end at once, so a sequence of paused device calls runs through without
  // them. True when no job runs any more; its done still comes on the UI
  // thread.
  bool Stop(int boundMs);
  // Processes events until the job and its done have run (tests); false at
  // the bound.
  bool WaitIdle(int timeoutMs = 10000);

 private:
  int id_ = 0;
  bool busy_ = false;
  std::thread thread_;
  mv::Event cancel_{true};    // set by Stop: the job's pauses end
  mv::Event finished_{true};  // set when the job's work has returned
};

}  // namespace kr_camui

template <class T>
T* kr_camui::Named(T* widget, int id) {
  widget->setObjectName(CtrlName(id));
  return widget;
}

/*
 * Holds the shared parts of the camera dialogs: slider rows, saves that report failure in a box, a
 * guarded capture reference and a runner for device jobs. A job runs its work on the runner's
 * thread, sets finished_, then posts a step to the user-interface thread that clears busy_ and
 * calls done. Stop can therefore return true while Busy still says true.
 */
#include "camera/ui/camera_ui_support.h"

#include "camera/calib_common.h"
#include "camera/capture.h"
#include "shell/shell_seams.h"
#include "shell/ui_dispatcher.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QThread>

namespace kr_camui {

QString CtrlName(int id) { return QString::number(id); }

void SliderRow::setEnabled(bool enabled) const {
  for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(minus), static_cast<QWidget*>(slider),
                     static_cast<QWidget*>(plus), static_cast<QWidget*>(edit)}) {
    if (w != nullptr) w->setEnabled(enabled);
  }
}

SliderRow AddSliderRow(QGridLayout* grid, int row, const QString& label, int minusId, int sliderId, int plusId,
                       int editId) {
  SliderRow r;
  // Null until the grid belongs to a widget's layout, so callers add the grid to the dialog's
  // layout first.
  QWidget* parent = grid->parentWidget();
  r.label = new QLabel(label, parent);
  grid->addWidget(r.label, row, 0);
  if (minusId != 0) {
    r.minus = Named(new QPushButton(QStringLiteral("－"), parent), minusId);
    // Push buttons in a dialog are auto-default, so Enter could otherwise trigger a step button.
    r.minus->setAutoDefault(false);
    grid->addWidget(r.minus, row, 1);
  }
  r.slider = Named(new QSlider(Qt::Horizontal, parent), sliderId);
  r.slider->setMinimumWidth(200);
  grid->addWidget(r.slider, row, 2);
  if (plusId != 0) {
    r.plus = Named(new QPushButton(QStringLiteral("＋"), parent), plusId);
    r.plus->setAutoDefault(false);
    grid->addWidget(r.plus, row, 3);
  }
  r.edit = Named(new QLineEdit(parent), editId);
  r.edit->setReadOnly(true);
  r.edit->setMaximumWidth(90);
  grid->addWidget(r.edit, row, 4);
  return r;
}

void SetSliderQuietly(QSlider* slider, int position) {
  // Handlers tied to the slider do not run either, so the caller updates the value edit itself.
  const QSignalBlocker block(slider);
  slider->setValue(position);
}

bool SaveImageOrSay(CKRSettings& settings, const QString& context) {
  QString notSaved;
  if (KRSaveImageChecked(settings, context, &notSaved)) return true;
  mv::messageBox().ShowMessage(notSaved, MB_OK | MB_ICONERROR);
  return false;
}

bool SaveCalibrationOrSay(CKRCapture& capture, const QString& context) {
  QString notSaved;
  if (KRSaveCalibrationChecked(capture, context, &notSaved)) return true;
  mv::messageBox().ShowMessage(notSaved, MB_OK | MB_ICONERROR);
  return false;
}

CaptureRef::~CaptureRef() { Unregister(); }

void CaptureRef::Unregister() {
  // Get is null once the object is gone, so RemoveUser is not called on a deleted capture.
  if (CKRCapture* capture = Get(); capture != nullptr && user_ != 0) capture->RemoveUser(user_);
  user_ = 0;
}

void CaptureRef::Set(CKRCapture* capture, std::function<bool(int)> stop) {
  // Has to come first, while capture_ still names the object that holds the old registration.
  Unregister();
  capture_ = capture;
  life_ = capture != nullptr ? capture->LifeToken() : std::weak_ptr<const void>();
  if (capture != nullptr && stop) user_ = capture->AddUser(std::move(stop));
}

// capture_ keeps its address after the object is deleted; the expired token is what marks it as
// stale.
CKRCapture* CaptureRef::Get() const { return capture_ != nullptr && !life_.expired() ? capture_ : nullptr; }

DeviceJobRunner::DeviceJobRunner() {
  if (mv::UiDispatcher::IsInstalled()) id_ = mv::UiDispatcher::Register([](int, qintptr, qintptr) {});
}

DeviceJobRunner::~DeviceJobRunner() {
  // Unregistering before the join keeps a job that finishes meanwhile from delivering a done that
  // would use the destroyed runner.
  if (id_ != 0) mv::UiDispatcher::Unregister(id_);
  if (thread_.joinable()) thread_.join();
}

bool DeviceJobRunner::Start(std::function<void()> work, std::function<void()> done) {
  if (busy_) return false;
  // The last job's thread may have ended but still be joinable, and assigning over a joinable
  // std::thread terminates the program.
  if (thread_.joinable()) thread_.join();
  busy_ = true;
  // A cancel_ left set by an earlier Stop would cut short the new job's pauses.
  cancel_.reset();
  finished_.reset();
  if (id_ == 0) {
    work();
    finished_.set();
    busy_ = false;
    done();
    return true;
  }
  const int id = id_;
  thread_ = std::thread([this, id, work = std::move(work), done = std::move(done)]() mutable {
    {
      mv::PauseWakeScope wake({&cancel_});
      work();
    }
    // Set before the post, so Stop can wait for it while blocking the event loop that done needs.
    finished_.set();
    // Dropped when the runner (and its dialog) is gone by then.
    mv::UiDispatcher::RunOnUi(id, [this, done = std::move(done)] {
      // Cleared before done, so done may itself call Start.
      busy_ = false;
      done();
    });
  });
  return true;
}

bool DeviceJobRunner::Stop(int boundMs) {
  // After a successful Stop the thread is joined while busy_ may still be true; the joinable test
  // makes a second Stop return at once.
  if (!busy_ || !thread_.joinable()) return true;
  cancel_.set();
  if (finished_.wait(boundMs) != 0) return false;
  thread_.join();
  return true;
}

bool DeviceJobRunner::WaitIdle(int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (busy_ && timer.elapsed() < timeoutMs) {
    // busy_ is cleared by a posted step, so sleeping alone would always run to the timeout.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (busy_) QThread::msleep(1);
  }
  return !busy_;
}

}  // namespace kr_camui

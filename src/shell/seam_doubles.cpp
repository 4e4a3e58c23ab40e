/*
 * Test doubles for the shell's dialogs, frame, main screen and link file reader: they record what
 * they are asked and answer from values a test prepares. Scripted answers are queues taken from
 * the front, with a fixed reply once they are empty. The frame and main screen doubles write their
 * calls as text lines, so a test can compare the order of operations. The progress dialog works
 * under a mutex and the file reader counts atomically, as they may be used from several threads.
 */
#include "shell/seam_doubles.h"

#include "model/item.h"

#include <QFile>

namespace mv {

// Goes through ShowMessageWith so that both kinds of box share one record and one answer queue.
int RecordingMessageBox::ShowMessage(const QString& text, int type) { return ShowMessageWith(text, type, {}); }

int RecordingMessageBox::ShowMessageWith(const QString& text, int type, const MessageBoxCaptions& captions) {
  shown.push_back({text, type, captions});
  // With one answer queued, the first box takes it and the second gets defaultAnswer.
  if (answers_.empty()) return defaultAnswer;
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

bool ScriptedFileDialog::GetFileNames(const FileDialogRequest& request, QStringList* paths) {
  requests.push_back(request);
  // An empty queue acts like a cancelled dialog: false, with the caller's list untouched.
  if (selections_.empty()) return false;
  paths->append(selections_.front());
  selections_.pop_front();
  return true;
}

void RecordingProgressDialog::SetMsg(const QString& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // While exists is false, setters record nothing and the getters for the current values return
  // empty or 0.
  if (!exists) return;
  msg_ = text;
  messages_.append(text);
}

QString RecordingProgressDialog::GetMsg() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return exists ? msg_ : QString();
}

void RecordingProgressDialog::SetRange(int lower, int upper) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!exists) return;
  lower_ = lower;
  upper_ = upper;
}

void RecordingProgressDialog::GetRange(int* lower, int* upper) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lower != nullptr) *lower = exists ? lower_ : 0;
  if (upper != nullptr) *upper = exists ? upper_ : 0;
}

void RecordingProgressDialog::SetPos(int position) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!exists) return;
  pos_ = position;
  // Repeated and backward steps are kept too: 10, 10, 5 gives three entries, while GetPos returns
  // 5.
  positions_.push_back(position);
}

int RecordingProgressDialog::GetPos() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return exists ? pos_ : 0;
}

// Returns a copy taken under the lock, so a test can go through it while a worker still reports.
// The history stays readable when exists is false.
std::vector<int> RecordingProgressDialog::Positions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return positions_;
}

QStringList RecordingProgressDialog::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

void ScriptedChildWaitDialog::Open(const QString& text) {
  ++opened;
  texts.append(text);
}

ChildWaitButton ScriptedChildWaitDialog::WaitForButton(int ms) {
  ++waits;
  // No real time passes: the clock, if there is one, jumps by the full wait, even when a button is
  // queued.
  if (clock_ != nullptr) clock_->advanceMs(ms);
  if (buttons_.empty()) return ChildWaitButton::None;
  const ChildWaitButton b = buttons_.front();
  buttons_.pop_front();
  return b;
}

void RecordingFramePort::SwitchView(int index) {
  activeView = index;
  calls.append(QStringLiteral("SwitchView %1").arg(index));
}

void RecordingFramePort::SetFullScreen(bool full) {
  fullScreen = full;
  calls.append(QStringLiteral("SetFullScreen %1").arg(full ? 1 : 0));
}

void RecordingFramePort::SetForeground(bool front) {
  calls.append(QStringLiteral("SetForeground %1").arg(front ? 1 : 0));
}

void RecordingFramePort::StopViewThread(int index, int bits, bool wait) {
  // Worker bits are written in hex and flags as 1 or 0, for example "StopViewThread 0 0x103 1".
  calls.append(QStringLiteral("StopViewThread %1 0x%2 %3").arg(index).arg(bits, 0, 16).arg(wait ? 1 : 0));
}

bool RecordingMainScreenPort::InitCamera() {
  calls.append(QStringLiteral("InitCamera"));
  return cameraAvailable;
}

void RecordingMainScreenPort::StartThread(int bits) {
  calls.append(QStringLiteral("StartThread 0x%1").arg(bits, 0, 16));
}

void RecordingMainScreenPort::StopThread(int bits, bool wait) {
  calls.append(QStringLiteral("StopThread 0x%1 %2").arg(bits, 0, 16).arg(wait ? 1 : 0));
}

void RecordingMainScreenPort::SetCaptureMode(const CaptureModeRequest& request) {
  captureModes.push_back(request);
  // The item is only sure to be valid during this call, so its code is copied now. Tests should
  // read lastItemCode, not the pointer kept in captureModes.
  lastItemCode = request.item != nullptr ? request.item->m_strItemCode : QString();
  calls.append(QStringLiteral("SetCaptureMode %1").arg(request.captureMode));
}

void RecordingMainScreenPort::DropTrayCapture() {
  calls.append(QStringLiteral("DropTrayCapture"));
  // The call is recorded even without a capture under way. With one, the state moves from
  // capturing to ending and stays there until the test changes it.
  if (!trayCapturing) return;
  trayCapturing = false;
  trayCaptureEnding = true;
}

bool FailingLinkFileOpener::Read(const QString& path, qsizetype maxBytes, QByteArray* bytes, QString* error) {
  attempts_.fetch_add(1);
  // fetch_sub returns the value before the subtraction: starting from 2, the calls see 2, 1 and 0,
  // so two fail and the third reads the file.
  if (failures_.fetch_sub(1) > 0) {
    if (error != nullptr) *error = QStringLiteral("injected failure");
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  *bytes = file.read(maxBytes);
  return true;
}

}  // namespace mv

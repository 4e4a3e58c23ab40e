/*
 * Records what a worker asks of its owner window and progress bar, so that a test can read it
 * back. The sink turns calls into tagged strings in one list, and the reading methods filter that
 * list by tag. The progress bar keeps its current state beside a history of positions and ranges.
 * Both take a mutex in their methods and hand out copies, so one thread may record while another
 * reads.
 */
#include "learningtools/worker_owner_doubles.h"

namespace {

QString ButtonName(KROwnerButton button) {
  switch (button) {
    case KROwnerButton::Back:
      return QStringLiteral("back");
    case KROwnerButton::Correct:
      return QStringLiteral("correct");
    case KROwnerButton::Reflect:
      return QStringLiteral("reflect");
    case KROwnerButton::Delete:
      return QStringLiteral("delete");
  }
  // Reached only by a value outside the enumerators.
  return QStringLiteral("?");
}

}  // namespace

// ----- KRRecordingOwnerSink -----

void KRRecordingOwnerSink::Add(const QString& call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls << call;
}

void KRRecordingOwnerSink::SetText(const QString& text) { Add(QStringLiteral("text:") + text); }

// The state is written in its own block because Add locks the same non-recursive mutex; calling it
// with the lock held would deadlock. Another thread may briefly see the new state before the call
// appears in the list.
void KRRecordingOwnerSink::ShowButton(KROwnerButton button, bool show) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown[button] = show;
  }
  Add((show ? QStringLiteral("show:") : QStringLiteral("hide:")) + ButtonName(button));
}

void KRRecordingOwnerSink::EnableControl(int controlId, bool enable) {
  Add((enable ? QStringLiteral("enable:") : QStringLiteral("disable:")) + QString::number(controlId));
}

void KRRecordingOwnerSink::ShowMessageBox(const QString& text, int type) {
  // The text goes in last, so a percent sign in it is not taken for a placeholder.
  Add(QStringLiteral("box:%1:%2").arg(type).arg(text));
}

void KRRecordingOwnerSink::ClickBackButton() { Add(QStringLiteral("back-click")); }

QStringList KRRecordingOwnerSink::Calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

QStringList KRRecordingOwnerSink::Texts() const {
  QStringList texts;
  for (const QString& call : Calls()) {
    // 5 is the length of "text:".
    if (call.startsWith(QStringLiteral("text:"))) texts << call.mid(5);
  }
  return texts;
}

QString KRRecordingOwnerSink::LastText() const {
  const QStringList texts = Texts();
  return texts.isEmpty() ? QString() : texts.last();
}

QStringList KRRecordingOwnerSink::Boxes() const {
  QStringList boxes;
  for (const QString& call : Calls()) {
    // Takes everything from the third field on, so colons inside the message survive: "box:16:a:b"
    // gives "a:b".
    if (call.startsWith(QStringLiteral("box:"))) boxes << call.section(u':', 2);
  }
  return boxes;
}

bool KRRecordingOwnerSink::IsShown(KROwnerButton button) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_shown.find(button);
  // A button never shown or hidden also reads as false; WasTouched tells the two cases apart.
  return it != m_shown.end() && it->second;
}

bool KRRecordingOwnerSink::WasTouched(KROwnerButton button) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_shown.count(button) != 0;
}

void KRRecordingOwnerSink::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.clear();
  m_shown.clear();
}

// ----- KRRecordingProgressBar -----

bool KRRecordingProgressBar::usable() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bUsable;
}

int KRRecordingProgressBar::position() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state.position;
}

int KRRecordingProgressBar::upper() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state.upper;
}

int KRRecordingProgressBar::lower() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state.lower;
}

// Stores the value as given, without clamping it to the range.
void KRRecordingProgressBar::setPosition(int position) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bTouched = true;
  m_state.position = position;
  m_positions.push_back(position);
}

// Leaves the position alone, even if it falls outside the new range.
void KRRecordingProgressBar::SetRange(int lower, int upper) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bTouched = true;
  m_state.lower = lower;
  m_state.upper = upper;
  m_ranges.emplace_back(lower, upper);
}

void KRRecordingProgressBar::StepIt() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bTouched = true;
  // Steps by one and wraps to the lower end: with a range of 0 to 10, position 9 goes to 10 and 10
  // goes to 0.
  m_state.position = m_state.position + 1 > m_state.upper ? m_state.lower : m_state.position + 1;
  // Steps join the same history as direct settings, so Positions() lists both in call order.
  m_positions.push_back(m_state.position);
}

void KRRecordingProgressBar::Show(bool show) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bTouched = true;
  m_state.visible = show;
}

std::vector<std::pair<int, int>> KRRecordingProgressBar::Ranges() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ranges;
}

std::vector<int> KRRecordingProgressBar::Positions() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_positions;
}

bool KRRecordingProgressBar::IsVisible() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state.visible;
}

// True after any change, including Show(false), which leaves no trace in the histories.
bool KRRecordingProgressBar::WasTouched() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bTouched;
}

/*
 * Builds the progress window's controls at fixed places and paints them synchronously while the
 * caller occupies the thread. The controls are held by QPointer, which turns null when they are
 * deleted, so the methods can test for them and Create can run again after DestroyWindow. Texts
 * and positions set while there are no controls are dropped, not kept for later. The cancel
 * callback works once: OfferCancel stores it, and PressCancel takes it out and runs it.
 */
#include "shell/ui/dlg_progress.h"

#include "shell/ui/kr_font.h"
#include "shell/ui/kr_picture.h"

#include "foundation/log_manager.h"
#include "shell/string_table.h"

#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {
// The window as laid out (pixels).
constexpr QSize kProgressSize(500, 76);
// With the cancel offered: a row below the bar for the button.
constexpr QSize kProgressSizeWithCancel(500, 116);
// Ends at x 488, level with the bar's right edge (72 + 416), and at y 106, which only the taller
// window can show.
constexpr QRect kCancelRect(388, 74, 100, 32);
}  // namespace

CDlgProgress::CDlgProgress() : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CDlgProgress::CDlgProgress"));
  setWindowTitle(QString());
}

CDlgProgress::~CDlgProgress() = default;

bool CDlgProgress::Create() {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CDlgProgress::OnInitDialog"));
  // A second call keeps the controls, with their text and position.
  if (Exists()) return true;
  resize(kProgressSize);
  setFont(KRMakePointFont(QStringLiteral("メイリオ"), 9));
  // White behind the dialog and its texts, whatever the system colours.
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  m_wndIcon = new QLabel(this);
  m_wndIcon->setGeometry(12, 14, 48, 48);
  m_wndIcon->setPixmap(QPixmap::fromImage(KRBuiltInPicture(IDR_MAINFRAME)).scaled(
      48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  m_wndMsg = new QLabel(QStringLiteral("しばらくお待ちください ..."), this);
  m_wndMsg->setGeometry(72, 8, 416, 26);
  // A message containing markup characters is shown literally instead of being read as rich text.
  m_wndMsg->setTextFormat(Qt::PlainText);
  m_wndProgress = new QProgressBar(this);
  m_wndProgress->setGeometry(72, 40, 416, 24);
  m_wndProgress->setTextVisible(false);
  m_wndCancel = new QPushButton(LoadKRString(40532), this);
  m_wndCancel->setGeometry(kCancelRect);
  // Buttons in a QDialog are auto-default, which would let Enter press the cancel.
  m_wndCancel->setAutoDefault(false);
  m_wndCancel->hide();
  connect(m_wndCancel, &QPushButton::clicked, this, [this] { PressCancel(); });
  return true;
}

// Deletes only the controls; the dialog object stays and can be filled again by Create.
void CDlgProgress::DestroyWindow() {
  hide();
  delete m_wndIcon;
  delete m_wndMsg;
  delete m_wndProgress;
  delete m_wndCancel;
}

bool CDlgProgress::Exists() const { return !m_wndProgress.isNull() && !m_wndMsg.isNull(); }

void CDlgProgress::Show(bool show) {
  if (!Exists()) return;
  setVisible(show);
  if (!show) return;
  // Staying on top is the window manager's work; without one, a window
  // shown again keeps its old place in the stack, under the full-screen
  // frame raised since.
  raise();
  // An update() would only queue a paint event, which waits until the busy thread returns to its
  // event loop.
  repaint();
}

// Leaves the range alone; SetPos clamps, so with a range of 10 to 20 the position becomes 10, not
// 0.
void CDlgProgress::Init() {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CDlgProgress::Init"));
  SetMsg(QString());
  SetPos(0);
}

void CDlgProgress::SetMsg(const QString& text) {
  if (m_wndMsg.isNull()) return;
  m_wndMsg->setText(text);
  m_wndMsg->repaint();
}

// Call this before SetPos, which clamps to the range in force: with 0 to 100, a position of 150
// becomes 100.
void CDlgProgress::SetRange(int low, int high) {
  if (m_wndProgress.isNull()) return;
  m_wndProgress->setRange(low, high);
}

void CDlgProgress::SetPos(int pos) {
  if (m_wndProgress.isNull()) return;
  // Held inside the range as the system's bar holds it (Qt's would ignore it).
  m_wndProgress->setValue(std::clamp(pos, m_wndProgress->minimum(), m_wndProgress->maximum()));
  m_wndProgress->repaint();
}

QString CDlgProgress::GetMsg() const { return m_wndMsg.isNull() ? QString() : m_wndMsg->text(); }

void CDlgProgress::GetRange(int* low, int* high) const {
  const bool exists = !m_wndProgress.isNull();
  if (low != nullptr) *low = exists ? m_wndProgress->minimum() : 0;
  if (high != nullptr) *high = exists ? m_wndProgress->maximum() : 0;
}

int CDlgProgress::GetPos() const {
  if (m_wndProgress.isNull()) return 0;
  // The bar answers below its range until its first position.
  return m_wndProgress->value() < m_wndProgress->minimum() ? 0 : m_wndProgress->value();
}

// An empty callback withdraws the offer: the button is hidden and the window shrinks back. The
// button is enabled each time because an earlier press disabled it.
void CDlgProgress::OfferCancel(std::function<void()> onCancel) {
  m_onCancel = std::move(onCancel);
  if (m_wndCancel.isNull()) return;
  const bool offered = static_cast<bool>(m_onCancel);
  resize(offered ? kProgressSizeWithCancel : kProgressSize);
  m_wndCancel->setEnabled(true);
  m_wndCancel->setVisible(offered);
}

void CDlgProgress::PressCancel() {
  if (!m_onCancel) return;
  CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("CDlgProgress::PressCancel"), QStringLiteral("cancel"));
  if (!m_wndCancel.isNull()) m_wndCancel->setEnabled(false);
  // Emptied before the call, so that a second press finds nothing to run and an offer made inside
  // the callback is not wiped out afterwards.
  const std::function<void()> onCancel = std::exchange(m_onCancel, {});
  onCancel();
}

QPushButton* CDlgProgress::CancelButton() const { return m_wndCancel; }

// True for this window and the widgets in it, but only while the cancel is visible. The receiver
// may also be the native QWindow, which is no widget and so is compared separately; the null check
// above keeps it from matching a window handle not yet made.
bool CDlgProgress::TakesInputDuringRun(const QObject* receiver) const {
  if (m_wndCancel.isNull() || !m_wndCancel->isVisible() || receiver == nullptr) return false;
  if (receiver == this || receiver == windowHandle()) return true;
  const auto* widget = qobject_cast<const QWidget*>(receiver);
  return widget != nullptr && isAncestorOf(widget);
}

/*
 * Shows a waiting message with two buttons and lets a caller on the same thread poll for the
 * answer. The click handlers do no more than set a flag; SetMessage and WaitForButton run the
 * event loop so that clicks get through, and TakeButton turns the flags into one answer and clears
 * them. Both pumping methods share m_bPumping, which stops a handler run by one of them from
 * starting another loop inside it.
 */
#include "housekeeping/ui/dlg_sync_parent.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Marks the dialog busy pumping events for the guard's lifetime.
class PumpGuard {
 public:
  explicit PumpGuard(bool& flag) : flag_(flag) { flag_ = true; }
  // Sets false rather than the earlier value, so guards on one flag must not nest; both users test
  // the flag before making one.
  ~PumpGuard() { flag_ = false; }
  PumpGuard(const PumpGuard&) = delete;
  PumpGuard& operator=(const PumpGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

CDlgSyncParent::CDlgSyncParent() : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName(QString::number(IDD_SYNC_PARENT));
  setWindowTitle(QStringLiteral("連携待機"));
  // Makes the box modal through show() alone. Open can then return to its caller, which exec()
  // would not do until the box was finished.
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  auto* icon = new QLabel(this);
  icon->setObjectName(QString::number(IDC_SYNC_PARENT_ICON));
  const QIcon appIcon = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_MessageBoxInformation)
                                                            : QApplication::windowIcon();
  icon->setPixmap(appIcon.pixmap(32, 32));
  m_pText = new QLabel(QStringLiteral("\n親機との連携を待機しています。\n（残り 10 秒）"), this);
  m_pText->setObjectName(QString::number(IDC_SYNC_PARENT_TEXT));
  // Messages come from the caller; as plain text, a "<" in one is shown as it is and not read as
  // markup.
  m_pText->setTextFormat(Qt::PlainText);
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(m_pText, 1);
  layout->addLayout(top);
  auto* buttons = new QHBoxLayout();
  m_pRetry = new QPushButton(QStringLiteral("連携を再試行する"), this);
  m_pStart = new QPushButton(QStringLiteral("Miravelを起動する"), this);
  m_pRetry->setObjectName(QString::number(IDC_SYNC_PARENT_RETRY));
  m_pStart->setObjectName(QString::number(IDC_SYNC_PARENT_START));
  buttons->addStretch();
  buttons->addWidget(m_pRetry);
  buttons->addWidget(m_pStart);
  layout->addLayout(buttons);
  connect(m_pRetry, &QPushButton::clicked, this, [this] { OnBnClickedButtonRetry(); });
  connect(m_pStart, &QPushButton::clicked, this, [this] { OnBnClickedButtonCancel(); });
}

void CDlgSyncParent::Open(const QString& text) {
  // The same dialog can be opened again after Close, so a press left over from an earlier showing
  // must not answer this one.
  m_nCancel = 0;
  m_nRetry = 0;
  m_pText->setText(text);
  show();
  raise();
  activateWindow();
}

void CDlgSyncParent::SetMessage(const QString& text) {
  m_pText->setText(text);
  // The text is already changed at this point; a nested call skips just the event handling.
  if (m_bPumping) return;
  PumpGuard guard(m_bPumping);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString CDlgSyncParent::Message() const { return m_pText->text(); }

mv::ChildWaitButton CDlgSyncParent::TakeButton() {
  // Both pressed in one wait: the start wins, as its flag is tested first.
  const mv::ChildWaitButton pressed = m_nCancel != 0  ? mv::ChildWaitButton::Start
                                      : m_nRetry != 0 ? mv::ChildWaitButton::Retry
                                                      : mv::ChildWaitButton::None;
  // Both flags are cleared whichever one won, so a retry pressed together with start is dropped
  // and does not answer the next wait.
  m_nCancel = 0;
  m_nRetry = 0;
  return pressed;
}

mv::ChildWaitButton CDlgSyncParent::WaitForButton(int ms) {
  // Asked from a handler run by our own pumping: the outer wait takes the
  // press.
  if (m_bPumping) return mv::ChildWaitButton::None;
  // A press recorded earlier, for example while SetMessage handled events, is returned at once
  // without waiting.
  if (m_nCancel == 0 && m_nRetry == 0) {
    PumpGuard guard(m_bPumping);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto quit = [&loop] { loop.quit(); };
    // Qt calls slots in the order they were connected. The constructor's handler therefore sets
    // its flag before this one ends the loop, and TakeButton finds the press.
    const QMetaObject::Connection a = connect(m_pStart, &QPushButton::clicked, &loop, quit);
    const QMetaObject::Connection b = connect(m_pRetry, &QPushButton::clicked, &loop, quit);
    // A negative time counts as 0. The loop still runs then, until the timer fires, so waiting
    // events get a turn.
    timer.start(std::max(ms, 0));
    loop.exec();
    disconnect(a);
    disconnect(b);
  }
  return TakeButton();
}

void CDlgSyncParent::Close() { hide(); }

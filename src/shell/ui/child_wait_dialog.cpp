/*
 * Shows a modal, topmost message box and hands its button presses to the caller of WaitForButton.
 * Clicks are stored in m_pressed; the wait runs a nested event loop until a click or the timeout,
 * then takes the stored value. Open clears any press left from before.
 */
#include "shell/ui/child_wait_dialog.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

KRChildWaitDialog::KRChildWaitDialog() : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setModal(true);
  setWindowTitle(QStringLiteral("Miravel"));
  auto* layout = new QVBoxLayout(this);
  m_pText = new QLabel(this);
  m_pText->setTextFormat(Qt::PlainText);
  layout->addWidget(m_pText);
  auto* buttons = new QHBoxLayout();
  m_pStart = new QPushButton(QStringLiteral("開始"), this);
  m_pRetry = new QPushButton(QStringLiteral("再試行"), this);
  buttons->addStretch();
  buttons->addWidget(m_pStart);
  buttons->addWidget(m_pRetry);
  layout->addLayout(buttons);
  // Both handlers stay connected for the dialog's life, so a click handled between two waits is
  // kept for the next one.
  connect(m_pStart, &QPushButton::clicked, this, [this] { m_pressed = mv::ChildWaitButton::Start; });
  connect(m_pRetry, &QPushButton::clicked, this, [this] { m_pressed = mv::ChildWaitButton::Retry; });
}

void KRChildWaitDialog::Open(const QString& text) {
  m_pressed = mv::ChildWaitButton::None;
  m_pText->setText(text);
  show();
  raise();
  activateWindow();
}

void KRChildWaitDialog::SetMessage(const QString& text) { m_pText->setText(text); }

QString KRChildWaitDialog::Message() const { return m_pText->text(); }

mv::ChildWaitButton KRChildWaitDialog::WaitForButton(int ms) {
  // A press already stored skips the loop and is returned at once.
  if (m_pressed == mv::ChildWaitButton::None) {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto quit = [&loop] { loop.quit(); };
    const QMetaObject::Connection a = connect(m_pStart, &QPushButton::clicked, &loop, quit);
    const QMetaObject::Connection b = connect(m_pRetry, &QPushButton::clicked, &loop, quit);
    // A negative wait counts as 0: ms = -5 starts a 0 ms timer, and without a click the result is
    // None.
    timer.start(std::max(ms, 0));
    loop.exec();
    disconnect(a);
    disconnect(b);
  }
  const mv::ChildWaitButton pressed = m_pressed;
  // Each press is handed out once; the next call waits for a new click.
  m_pressed = mv::ChildWaitButton::None;
  return pressed;
}

void KRChildWaitDialog::Close() { hide(); }

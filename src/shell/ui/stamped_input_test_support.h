#pragma once
// Input as the window system hands it over: through the widget's window (to
// the child under the point, as Qt routes it), stamped with the time it was
// made by the window system's clock, here the steady clock's milliseconds
// since the helper was made. A test can so hold an event made at one moment
// and deliver it later, as a busy program receives it.

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QStyleHints>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace mv {

class StampedInput {
 public:
  StampedInput() {
    m_clock.start();
    // Taps at one place in quick succession stay taps, not double clicks.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
  }
  ~StampedInput() {
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(m_keptInterval);
  }
  StampedInput(const StampedInput&) = delete;
  StampedInput& operator=(const StampedInput&) = delete;

  int Now() const { return static_cast<int>(m_clock.elapsed()) + 1000; }
  // A left-button press or release at the centre of target, delivered at
  // once and alone (nothing else queued is served meanwhile).
  void Mouse(QTest::MouseAction action, const QWidget* target, int madeAt) const {
    const bool press = action == QTest::MousePress;
    QWidget* window = target->window();
    const QPointF at = target->mapTo(window, target->rect().center());
    qt_handleMouseEvent(window->windowHandle(), at, window->mapToGlobal(at), press ? Qt::LeftButton : Qt::NoButton,
                        Qt::LeftButton, press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, Qt::NoModifier,
                        madeAt);
  }
  void Tap(const QWidget* target, int madeAt) const {
    Mouse(QTest::MousePress, target, madeAt);
    Mouse(QTest::MouseRelease, target, madeAt + 1);
  }
  // A key press and release with the shortcut check first, to the focus
  // widget of target's window.
  void Key(const QWidget* target, Qt::Key key, int madeAt) const {
    QWidget* window = target->window();
    QWidget* focus = window->focusWidget() != nullptr ? window->focusWidget() : window;
    if (qt_sendShortcutOverrideEvent(focus, static_cast<ulong>(madeAt), key, Qt::NoModifier)) return;
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent event(type, key, Qt::NoModifier);
      event.setTimestamp(static_cast<quint64>(madeAt));
      QApplication::sendEvent(focus, &event);
    }
  }

 private:
  QElapsedTimer m_clock;
  int m_keptInterval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
};

}  // namespace mv

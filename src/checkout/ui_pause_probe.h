#pragma once
// A diagnostic of the capture test: the longest the UI thread went without
// getting back to its event loop while a tray was captured and recognised.
// A short timer ticks on the UI thread; the widest gap between two ticks is
// the longest pause (its resolution is the tick).

#include <QElapsedTimer>
#include <QTimer>

class KRUiPauseProbe {
 public:
  // UI thread. Starts (or starts again) the measurement.
  static void Start();
  // UI thread. The longest pause in ms since Start, the measurement ended;
  // -1 when none runs.
  static int Stop();

  static constexpr int kTickMs = 2;
  // A measurement nobody stops ends by itself.
  static constexpr int kLongestRunMs = 120000;

 private:
  KRUiPauseProbe();
  static KRUiPauseProbe& instance();
  void tick();

  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_nLastTick = 0;
  qint64 m_nLongest = 0;
};

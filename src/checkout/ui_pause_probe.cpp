/*
 * Measures the widest gap between timer ticks on one shared probe, which Start resets and Stop
 * reads after a closing tick.
 */
#include "checkout/ui_pause_probe.h"

#include <algorithm>

KRUiPauseProbe::KRUiPauseProbe() {
  m_timer.setTimerType(Qt::PreciseTimer);
  m_timer.setInterval(kTickMs);
  QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

KRUiPauseProbe& KRUiPauseProbe::instance() {
  static KRUiPauseProbe probe;
  return probe;
}

void KRUiPauseProbe::Start() {
  KRUiPauseProbe& p = instance();
  p.m_clock.start();
  p.m_nLastTick = 0;
  p.m_nLongest = 0;
  p.m_timer.start();
}

int KRUiPauseProbe::Stop() {
  KRUiPauseProbe& p = instance();
  if (!p.m_timer.isActive()) return -1;
  // Counts the stretch since the last timer tick, so a pause still open when Stop is called is
  // included.
  p.tick();
  p.m_timer.stop();
  return static_cast<int>(p.m_nLongest);
}

void KRUiPauseProbe::tick() {
  const qint64 now = m_clock.elapsed();
  m_nLongest = std::max(m_nLongest, now - m_nLastTick);
  m_nLastTick = now;
  if (now > kLongestRunMs) m_timer.stop();
}

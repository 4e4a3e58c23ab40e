/*
 * Turns Qt's screens into the monitor table. The source only gathers the rectangles; sorting and
 * conversion sit in a function that needs no QScreen and works on plain geometry.
 */
#include "shell/ui/monitor_source_qt.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

std::vector<mv::MonitorInfo> KRMonitorTable(const std::vector<KRScreenGeometry>& screens) {
  std::vector<KRScreenGeometry> sorted = screens;
  // Left edges 0, 1920 and -1280 come out as -1280, 0, 1920; screens with the same corner keep
  // their reported order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const KRScreenGeometry& a, const KRScreenGeometry& b) {
    if (a.geometry.left() != b.geometry.left()) return a.geometry.left() < b.geometry.left();
    return a.geometry.top() < b.geometry.top();
  });
  std::vector<mv::MonitorInfo> table;
  table.reserve(sorted.size());
  for (const KRScreenGeometry& s : sorted) {
    mv::MonitorInfo info;
    info.cbSize = static_cast<int>(sizeof(mv::MonitorInfo));
    info.rcMonitor = s.geometry;
    // An empty available area falls back to the whole screen.
    info.rcWork = s.available.isValid() ? s.available : s.geometry;
    info.dwFlags = s.primary ? mv::kMonitorPrimary : 0;
    table.push_back(info);
  }
  return table;
}

std::vector<mv::MonitorInfo> KRScreenMonitorSource::monitors() {
  std::vector<KRScreenGeometry> screens;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* screen : QGuiApplication::screens()) {
    screens.push_back({screen->geometry(), screen->availableGeometry(), screen == primary});
  }
  return KRMonitorTable(screens);
}

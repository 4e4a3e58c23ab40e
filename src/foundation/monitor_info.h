#pragma once
// One display monitor as the monitor table holds it (the fields of the
// system's monitor record). The monitor seam (system_services.h) fills it;
// CKRUtility's monitor table (kr_utility.h) keeps four of them.

#include <QRect>

namespace mv {

struct MonitorInfo {
  int cbSize = 0;
  QRect rcMonitor;
  QRect rcWork;
  unsigned dwFlags = 0;  // bit 0 (kMonitorPrimary): the primary monitor
};
inline constexpr unsigned kMonitorPrimary = 1;

}  // namespace mv

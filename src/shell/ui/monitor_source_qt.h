#pragma once
// The monitor table from the screens of the window system: ordered by their
// left edge, then their top edge, the primary screen flagged. Installed by
// the program (mv::setMonitorSource) once the QGuiApplication exists.

#include "foundation/system_services.h"

#include <QRect>

#include <vector>

class KRScreenMonitorSource : public mv::MonitorSource {
 public:
  std::vector<mv::MonitorInfo> monitors() override;
};

// One screen as the window system reports it.
struct KRScreenGeometry {
  QRect geometry;
  QRect available;  // without panels and docks
  bool primary = false;
};
// The table entries of the screens in the table's order.
std::vector<mv::MonitorInfo> KRMonitorTable(const std::vector<KRScreenGeometry>& screens);

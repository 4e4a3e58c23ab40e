#pragma once
// The main frame's decisions that need no window: the hidden corner-tap
// gestures and the choice of monitors for the frame and the customer
// sub-window. The frame of shell/ui feeds them and carries out the answer.

#include "foundation/kr_utility.h"

#include <QPoint>
#include <QSize>

#include <vector>

namespace mv {

enum class GestureAction {
  None,
  ToggleFullScreen,  // OnNormalScreen when full screen, else OnFullScreen
  OpenMaintenance,   // switch to screen 4
};

// The corner sequence (top-left, bottom-right, top-right, bottom-left toggles
// full screen) and the top-left taps (five of them, or one double click, open
// the maintenance screen from the main screen and toggle full screen on the
// link-wait screen). Corners are squares of kCornerSize pixels of the frame's
// client area. Five taps open maintenance without a password: kept as the
// product has it.
class CornerGestures {
 public:
  static constexpr int kCornerSize = 48;
  static constexpr int kTopLeftTaps = 5;

  // A left-button release at point (client coordinates) in a client area of
  // that size, with activeView the active screen's index.
  GestureAction OnTap(QPoint point, QSize client, int activeView);
  // A left-button double click.
  GestureAction OnDoubleClick(QPoint point, QSize client, int activeView);

  int CornerTapCount() const { return m_nCornerTap; }
  int TopLeftTapCount() const { return m_nTopLeftTap; }

 private:
  int m_nCornerTap = 0;
  int m_nTopLeftTap = 0;
};

// The monitor of the frame for DISP MAIN_DISPLAY_INDEX: the index when it
// lies in 0..count-1 and below 4; -1 (no monitor) when it lies in the count
// but is 4 or more; otherwise the first monitor marked primary (-1 when none).
int ChooseFrameMonitor(int mainDisplayIndex, const std::vector<CKRUtility::MonitorInfo>& monitors);
// The monitor of the customer sub-window for DISP CUSTOMER_DISPLAY_INDEX: the
// index as above; -1 (hidden) when it lies in the count but is 4 or more;
// otherwise the first of the table's first four monitors that is not primary
// (-1, hidden, when there is none).
int ChooseCustomerMonitor(int customerDisplayIndex, const std::vector<CKRUtility::MonitorInfo>& monitors);
// Whether the frame creates the customer sub-window: none exists yet, at
// least two monitors, and DISP CUSTOMER_DISPLAY_TYPE is not 0.
bool ShouldCreateSubWindow(bool subWindowExists, int monitorCount, int customerDisplayType);

}  // namespace mv

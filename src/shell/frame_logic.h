#pragma once
// The main frame's decisions that need no window: the hidden corner-tap
// gestures and the choice of monitors for the frame and the customer
// sub-window. The frame of shell/ui feeds them and carries out the answer.

#include "foundation/kr_utility.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <optional>
#include <set>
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

// Which input counts on the screen on show. A tap counts on the screen the
// clerk saw when making it: a press, a release or a key press made before
// the screen on show was shown (switched to or activated again, then
// painted) that arrives only after is dropped, and so is the rest of a press
// that was dropped (its moves and its release). A tap (pointer or touch) is
// made on the screen only once a person can have seen it: the quickest
// answer to what appears (about a tenth of a second) and the way of the
// picture to the glass and of the finger to the touch panel come after the
// paint, so a tap made sooner after it, or while the paint is still to
// come, was aimed at what the screen showed before (識別 and, a moment later,
// 登録 at the same place must not settle a tray nobody has seen). Keys typed
// ahead count from the paint on.
//
// What appears on the screen on show later than the screen itself (a button
// shown or moved once the tray's results came, the total drawn anew) is
// seen the same way: a tap aimed at it counts only once it has been painted
// and then kSeenAfterPaintMs have passed, however long the screen has been
// on show. The press decides: its moves and release follow it.
//
// Input times are the window system's (milliseconds of its own clock, 0 for
// events the program makes itself: those always count). They are related to
// the steady clock through the smallest distance between an event's time and
// the moment it is seen: no event is seen before it is made, and one seen
// while the program was idle shows the clocks' true distance. So an input is
// never judged older than it is; one that waited behind a busy program is
// seen as what it is.
class ShownScreenInput {
 public:
  enum class Kind { Tap, Key };               // pointer or touch; keyboard
  enum class Step { Begin, Continue, End };  // press, move with it, release
  // How long after its paint a screen counts as seen for a tap.
  static constexpr qint64 kSeenAfterPaintMs = 150;
  // The distance is taken afresh after this long without an event near it
  // (the clocks may drift apart), and when an event lies this much beyond
  // it (the window system's clock wrapped or was set).
  static constexpr qint64 kDistanceTrustMs = 60000;
  static constexpr qint64 kLongestWaitMs = 60000;

  // The screen on show was switched to or activated again at nowMs (steady
  // clock, milliseconds). It is on the display once it has painted itself
  // (the first paint after counts); until then every tap goes, and keys
  // made before nowMs.
  void Activated(qint64 nowMs);
  // Something appeared at area (the screen's coordinates, those of tap
  // points) at nowMs: on the display once the next paint has run.
  void AreaShown(const QRect& area, qint64 nowMs);
  // The screen on show has painted itself: the screen, when shown anew, and
  // every area shown since are on the display from nowMs on.
  void Painted(qint64 nowMs);
  bool IsPaintPending() const { return m_bPaintPending; }
  bool IsAreaPaintPending() const;
  // Every input event of the program's windows with its time: the clocks'
  // distance.
  void Observe(quint64 eventTime, qint64 nowMs);
  // An input event for the screen on show, step of the press or key named
  // by sequence: whether it is dropped (the event observed first). point:
  // where a tap is made (the screen's coordinates); without it only the
  // screen's own paint is looked at.
  bool Drop(Kind kind, Step step, int sequence, quint64 eventTime, qint64 nowMs,
            std::optional<QPoint> point = std::nullopt);
  // Whether the last press dropped went for what lies under it alone (the
  // screen itself had been seen).
  bool WasLastDropForArea() const { return m_bLastDropForArea; }

 private:
  struct ShownArea {
    QRect area;
    bool paintPending = true;
    qint64 paintedAt = 0;
  };
  // Areas kept at most; the oldest painted go first.
  static constexpr size_t kMostAreas = 32;

  bool IsMadeBeforeShown(Kind kind, quint64 eventTime) const;
  bool IsMadeBeforeAreaSeen(quint64 eventTime, QPoint point) const;
  void ForgetOldAreas(qint64 nowMs);

  bool m_bHasShown = false;
  bool m_bPaintPending = false;
  qint64 m_shownAt = 0;
  bool m_bHasDistance = false;
  qint64 m_distance = 0;       // seen minus made, the smallest lately
  qint64 m_distanceSince = 0;  // when an event last came near it
  std::set<int> m_dropped;     // presses and keys whose rest is dropped
  std::vector<ShownArea> m_areas;  // shown since the screen was
  bool m_bLastDropForArea = false;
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

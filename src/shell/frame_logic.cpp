/*
 * Answers the frame's questions from points, counts and times alone. Corner taps feed two separate
 * counters, and the monitor choices search a list. ShownScreenInput places each timed event on the
 * steady clock and compares it with the last paint: Activated and AreaShown leave a paint pending,
 * Painted sets the time, and Drop judges the input and remembers refused presses until their
 * release.
 */
#include "shell/frame_logic.h"

#include "foundation/kr_messages.h"

namespace mv {

namespace {

enum class Corner { None, TopLeft, BottomRight, TopRight, BottomLeft };

// In a client area 1920 wide, left is x below 48 and right is x from 1872 on. Where the squares
// overlap in a very small window, the order of the tests decides.
Corner CornerOf(QPoint p, QSize client) {
  const int s = CornerGestures::kCornerSize;
  const bool left = p.x() < s;
  const bool right = p.x() >= client.width() - s;
  const bool top = p.y() < s;
  const bool bottom = p.y() >= client.height() - s;
  if (top && left) return Corner::TopLeft;
  if (bottom && right) return Corner::BottomRight;
  if (top && right) return Corner::TopRight;
  if (bottom && left) return Corner::BottomLeft;
  return Corner::None;
}

// The corner the sequence expects at each count, and the one tapped before.
constexpr Corner kExpected[4] = {Corner::TopLeft, Corner::BottomRight, Corner::TopRight, Corner::BottomLeft};
// A second tap on the corner just done keeps the count: after top-left the count is 1, and another
// top-left leaves it at 1.
constexpr Corner kBefore[4] = {Corner::TopLeft, Corner::TopLeft, Corner::BottomRight, Corner::TopRight};

GestureAction TopLeftAction(int activeView) {
  if (activeView == KR_VIEW_MAIN) return GestureAction::OpenMaintenance;
  if (activeView == KR_VIEW_LINK_WAIT) return GestureAction::ToggleFullScreen;
  return GestureAction::None;
}

bool InTable(int index, int count) { return index >= 0 && index < count; }

}  // namespace

GestureAction CornerGestures::OnTap(QPoint point, QSize client, int activeView) {
  const Corner corner = CornerOf(point, client);
  GestureAction action = GestureAction::None;

  if (corner == kExpected[m_nCornerTap]) {
    if (++m_nCornerTap == 4) {
      m_nCornerTap = 0;
      action = GestureAction::ToggleFullScreen;
    }
  } else if (corner != kBefore[m_nCornerTap]) {
    // A wrong tap is not tried as a new start: a top-left tap at count 2 gives 0, not 1.
    m_nCornerTap = 0;
  }

  if (corner == Corner::TopLeft) {
    // The count starts over at the fifth tap even on a screen without an action. The corner
    // sequence ends at bottom-left, so both gestures never complete on the same tap.
    if (++m_nTopLeftTap == kTopLeftTaps) {
      m_nTopLeftTap = 0;
      const GestureAction topLeft = TopLeftAction(activeView);
      if (topLeft != GestureAction::None) action = topLeft;
    }
  } else {
    m_nTopLeftTap = 0;
  }
  return action;
}

GestureAction CornerGestures::OnDoubleClick(QPoint point, QSize client, int activeView) {
  if (CornerOf(point, client) != Corner::TopLeft) return GestureAction::None;
  return TopLeftAction(activeView);
}

int ChooseFrameMonitor(int index, const std::vector<CKRUtility::MonitorInfo>& monitors) {
  const int count = static_cast<int>(monitors.size());
  // An index within the count but past the table gives -1 at once; only an index outside the count
  // goes on to the search.
  if (InTable(index, count)) return index < CKRUtility::MONITOR_TABLE_SIZE ? index : -1;
  for (int i = 0; i < count; ++i) {
    if ((monitors[i].dwFlags & CKRUtility::MONITORINFOF_PRIMARY) != 0) return i;
  }
  return -1;
}

int ChooseCustomerMonitor(int index, const std::vector<CKRUtility::MonitorInfo>& monitors) {
  const int count = static_cast<int>(monitors.size());
  if (InTable(index, count)) return index < CKRUtility::MONITOR_TABLE_SIZE ? index : -1;
  for (int i = 0; i < count && i < CKRUtility::MONITOR_TABLE_SIZE; ++i) {
    if ((monitors[i].dwFlags & CKRUtility::MONITORINFOF_PRIMARY) == 0) return i;
  }
  return -1;
}

bool ShouldCreateSubWindow(bool subWindowExists, int monitorCount, int customerDisplayType) {
  return !subWindowExists && monitorCount >= 2 && customerDisplayType != 0;
}

// ----- ShownScreenInput -----

namespace {

// How near the smallest distance an event must come to confirm it.
constexpr qint64 kConfirmMs = 2;

}  // namespace

void ShownScreenInput::Activated(qint64 nowMs) {
  // The whole screen counts from its paint on: what appeared on it before
  // is seen with it.
  m_areas.clear();
  m_bHasShown = true;
  m_bPaintPending = true;
  // Holds until Painted moves it on. Meanwhile keys are judged against this time and taps are
  // refused outright.
  m_shownAt = nowMs;
}

void ShownScreenInput::AreaShown(const QRect& area, qint64 nowMs) {
  // Before a screen was first shown nothing is judged.
  if (!m_bHasShown || area.isEmpty()) return;
  ForgetOldAreas(nowMs);
  for (ShownArea& shown : m_areas) {
    // An area shown again reuses its entry, so repeated redraws of one place do not fill the list.
    if (shown.area == area) {
      shown.paintPending = true;
      return;
    }
  }
  m_areas.push_back({area});
}

void ShownScreenInput::Painted(qint64 nowMs) {
  for (ShownArea& shown : m_areas) {
    if (!shown.paintPending) continue;
    shown.paintPending = false;
    shown.paintedAt = nowMs;
  }
  // The areas are stamped before this return, because they can appear long after the screen's own
  // paint is done.
  if (!m_bPaintPending) return;
  m_bPaintPending = false;
  m_shownAt = nowMs;
}

bool ShownScreenInput::IsAreaPaintPending() const {
  for (const ShownArea& shown : m_areas) {
    if (shown.paintPending) return true;
  }
  return false;
}

void ShownScreenInput::ForgetOldAreas(qint64 nowMs) {
  // A tap waits for the program at most so long: an area painted longer ago
  // holds no tap back any more.
  std::erase_if(m_areas, [nowMs](const ShownArea& shown) {
    return !shown.paintPending && nowMs - shown.paintedAt > kLongestWaitMs + kSeenAfterPaintMs;
  });
  // Stops below the limit to leave room for the entry AreaShown adds next. When every area still
  // waits for its paint, the first one goes.
  while (m_areas.size() >= kMostAreas) {
    auto oldest = m_areas.end();
    for (auto it = m_areas.begin(); it != m_areas.end(); ++it) {
      if (!it->paintPending && (oldest == m_areas.end() || it->paintedAt < oldest->paintedAt)) oldest = it;
    }
    if (oldest == m_areas.end()) oldest = m_areas.begin();
    m_areas.erase(oldest);
  }
}

void ShownScreenInput::Observe(quint64 eventTime, qint64 nowMs) {
  if (eventTime == 0) return;
  const qint64 distance = nowMs - static_cast<qint64>(eventTime);
  const bool stale = nowMs - m_distanceSince > kDistanceTrustMs;
  // A late event has a larger distance and leaves the smallest in place. If 4000 is kept, an event
  // made at 1300 and seen at 5600 has 4300, and is placed at 5300, when it was really made.
  if (!m_bHasDistance || distance < m_distance || distance - m_distance > kLongestWaitMs || stale) {
    m_bHasDistance = true;
    m_distance = distance;
    m_distanceSince = nowMs;
  } else if (distance - m_distance <= kConfirmMs) {
    // Close enough to confirm the kept distance: the trust period starts again, but the value does
    // not creep upwards.
    m_distanceSince = nowMs;
  }
}

bool ShownScreenInput::IsMadeBeforeShown(Kind kind, quint64 eventTime) const {
  if (!m_bHasShown || !m_bHasDistance) return false;
  const qint64 madeAt = static_cast<qint64>(eventTime) + m_distance;
  if (kind == Kind::Key) return madeAt < m_shownAt;
  // Not on the display yet: whatever the tap was aimed at, it is not there.
  if (m_bPaintPending) return true;
  // For a screen painted at 10000, a tap made at 10149 is refused and one at 10150 counts, while a
  // key counts from 10000 on.
  return madeAt < m_shownAt + kSeenAfterPaintMs;
}

bool ShownScreenInput::IsMadeBeforeAreaSeen(quint64 eventTime, QPoint point) const {
  if (!m_bHasShown || !m_bHasDistance) return false;
  const qint64 madeAt = static_cast<qint64>(eventTime) + m_distance;
  for (const ShownArea& shown : m_areas) {
    if (!shown.area.contains(point)) continue;
    // Areas may overlap, so one unseen area under the point is enough to refuse the tap.
    if (shown.paintPending || madeAt < shown.paintedAt + kSeenAfterPaintMs) return true;
  }
  return false;
}

bool ShownScreenInput::Drop(Kind kind, Step step, int sequence, quint64 eventTime, qint64 nowMs,
                            std::optional<QPoint> point) {
  // The program's own events pass before anything is measured or remembered.
  if (eventTime == 0) return false;
  Observe(eventTime, nowMs);
  const bool early = IsMadeBeforeShown(kind, eventTime);
  switch (step) {
    case Step::Begin:
      m_bLastDropForArea = !early && kind == Kind::Tap && point && IsMadeBeforeAreaSeen(eventTime, *point);
      if (early || m_bLastDropForArea) {
        m_dropped.insert(sequence);
      } else {
        // Clears what an earlier press with the same sequence may have left when its release never
        // came; otherwise the moves of this press would be dropped.
        m_dropped.erase(sequence);
      }
      return early || m_bLastDropForArea;
    case Step::Continue:
      return early || m_dropped.count(sequence) != 0;
    case Step::End:
      // The erase stands first so that it runs even when early is true; the other way round, the
      // short-circuit would leave the sequence in the set.
      return m_dropped.erase(sequence) != 0 || early;
  }
  return false;
}

}  // namespace mv

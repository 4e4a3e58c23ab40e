#include "shell/frame_logic.h"

#include "foundation/kr_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mv::GestureAction;

const QSize kClient(1024, 768);
const QPoint TL(5, 5), TR(1020, 10), BL(3, 760), BR(1000, 740), MID(500, 400);
// Just outside the 48-pixel squares.
const QPoint TLEdge(48, 10), BREdge(1024 - 49, 760);

struct Tap {
  QPoint point;
  GestureAction expected;
};

void RunTaps(const std::vector<Tap>& taps, int view, const std::string& name) {
  mv::CornerGestures g;
  for (size_t i = 0; i < taps.size(); ++i) {
    SCOPED_TRACE(name + " tap " + std::to_string(i + 1));
    EXPECT_EQ(g.OnTap(taps[i].point, kClient, view), taps[i].expected);
  }
}

TEST(CornerGestures, CornerSequenceTogglesFullScreen) {
  const GestureAction N = GestureAction::None, T = GestureAction::ToggleFullScreen;
  RunTaps({{TL, N}, {BR, N}, {TR, N}, {BL, T}}, KR_VIEW_CORRECT, "sequence");
  RunTaps({{TL, N}, {TL, N}, {BR, N}, {TR, N}, {BL, T}}, KR_VIEW_CORRECT, "top-left twice");
  RunTaps({{TL, N}, {BR, N}, {BR, N}, {TR, N}, {TR, N}, {BL, T}}, KR_VIEW_CORRECT, "each corner twice");
  RunTaps({{TL, N}, {BR, N}, {MID, N}, {TR, N}, {BL, N}}, KR_VIEW_CORRECT, "a middle tap resets");
  RunTaps({{TL, N}, {BREdge, N}, {TR, N}, {BL, N}}, KR_VIEW_CORRECT, "outside the square");
  RunTaps({{TL, N}, {BR, N}, {TR, N}, {BL, T}, {TL, N}, {BR, N}, {TR, N}, {BL, T}}, KR_VIEW_CORRECT, "again");
}

TEST(CornerGestures, FiveTopLeftTapsDependOnTheScreen) {
  const GestureAction N = GestureAction::None;
  RunTaps({{TL, N}, {TL, N}, {TL, N}, {TL, N}, {TL, GestureAction::OpenMaintenance}}, KR_VIEW_MAIN, "main");
  RunTaps({{TL, N}, {TL, N}, {TL, N}, {TL, N}, {TL, GestureAction::ToggleFullScreen}}, KR_VIEW_LINK_WAIT, "link wait");
  RunTaps({{TL, N}, {TL, N}, {TL, N}, {TL, N}, {TL, N}, {TL, N}, {TL, N}, {TL, N}, {TL, N}, {TL, N}}, KR_VIEW_RECOGNIZE,
      "other screens");
  RunTaps({{TL, N}, {TL, N}, {MID, N}, {TL, N}, {TL, N}, {TL, N}, {TL, N}, {TL, GestureAction::OpenMaintenance}},
      KR_VIEW_MAIN, "an other tap resets");
  RunTaps({{TLEdge, N}, {TL, N}, {TL, N}, {TL, N}, {TL, N}, {TL, GestureAction::OpenMaintenance}}, KR_VIEW_MAIN,
      "edge is outside");

  // The sixth tap counts from 1 again.
  mv::CornerGestures g;
  for (int i = 0; i < 5; ++i) g.OnTap(TL, kClient, KR_VIEW_MAIN);
  EXPECT_EQ(g.TopLeftTapCount(), 0);
  g.OnTap(TL, kClient, KR_VIEW_MAIN);
  EXPECT_EQ(g.TopLeftTapCount(), 1);
}

TEST(CornerGestures, DoubleClickInTheTopLeftSquare) {
  mv::CornerGestures g;
  EXPECT_EQ(g.OnDoubleClick(TL, kClient, KR_VIEW_MAIN), GestureAction::OpenMaintenance);
  EXPECT_EQ(g.OnDoubleClick(TL, kClient, KR_VIEW_LINK_WAIT), GestureAction::ToggleFullScreen);
  EXPECT_EQ(g.OnDoubleClick(TL, kClient, KR_VIEW_MAINTENANCE), GestureAction::None);
  EXPECT_EQ(g.OnDoubleClick(MID, kClient, KR_VIEW_MAIN), GestureAction::None);
}

CKRUtility::MonitorInfo Monitor(int x, bool primary) {
  CKRUtility::MonitorInfo m;
  m.rcMonitor = QRect(x, 0, 1024, 768);
  m.dwFlags = primary ? CKRUtility::MONITORINFOF_PRIMARY : 0;
  return m;
}

TEST(MonitorChoice, FrameAndCustomerMonitors) {
  const std::vector<CKRUtility::MonitorInfo> one = {Monitor(0, true)};
  const std::vector<CKRUtility::MonitorInfo> two = {Monitor(0, false), Monitor(1024, true)};
  const std::vector<CKRUtility::MonitorInfo> none;
  const std::vector<CKRUtility::MonitorInfo> six = {Monitor(0, true),    Monitor(1, false), Monitor(2, false),
                                                    Monitor(3, false),   Monitor(4, false), Monitor(5, false)};
  const std::vector<CKRUtility::MonitorInfo> allPrimary = {Monitor(0, true), Monitor(1, true)};
  const struct {
    const char* name;
    const std::vector<CKRUtility::MonitorInfo>& table;
    int index;
    int frame;
    int customer;
  } cases[] = {
      {"-1 on two: primary / first non-primary", two, -1, 1, 0},
      {"index in range", two, 0, 0, 0},
      {"index beyond the count", two, 2, 1, 0},
      {"one monitor", one, -1, 0, -1},
      {"no monitor", none, 0, -1, -1},
      {"index 4 in a larger table", six, 4, -1, -1},
      {"index 5 in a larger table", six, 5, -1, -1},
      {"out of range on six", six, 9, 0, 1},
      {"no non-primary", allPrimary, -1, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mv::ChooseFrameMonitor(c.index, c.table), c.frame);
    EXPECT_EQ(mv::ChooseCustomerMonitor(c.index, c.table), c.customer);
  }
}

TEST(MonitorChoice, SubWindowExists) {
  EXPECT_TRUE(mv::ShouldCreateSubWindow(false, 2, 2));
  EXPECT_FALSE(mv::ShouldCreateSubWindow(false, 1, 2));
  EXPECT_FALSE(mv::ShouldCreateSubWindow(false, 2, 0));
  EXPECT_FALSE(mv::ShouldCreateSubWindow(true, 2, 1));
}

}  // namespace

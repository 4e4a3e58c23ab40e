#include "shell/frame_logic.h"

#include "foundation/kr_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Which input counts on the screen on show. The window system's clock runs
// 7 s ahead of the steady clock here; made(ms) is an event's time when made
// at that steady time.
using Kind = mv::ShownScreenInput::Kind;
constexpr qint64 kSeen = mv::ShownScreenInput::kSeenAfterPaintMs;
struct InputStep {
  enum What { Activate, Paint, Event } what;
  qint64 now;  // steady time the step happens at
  mv::ShownScreenInput::Step step = mv::ShownScreenInput::Step::Begin;
  int sequence = 1;
  quint64 time = 0;  // the event's own time
  bool dropped = false;
  Kind kind = Kind::Tap;
};

constexpr qint64 kAhead = 7000;
constexpr quint64 kWrap = quint64{1} << 32;
quint64 Made(qint64 steady) { return static_cast<quint64>(steady + kAhead); }
InputStep Activate(qint64 now) { return {InputStep::Activate, now}; }
InputStep Paint(qint64 now) { return {InputStep::Paint, now}; }
InputStep Press(qint64 madeAt, qint64 seenAt, bool dropped, int button = 1) {
  return {InputStep::Event, seenAt, mv::ShownScreenInput::Step::Begin, button, Made(madeAt), dropped};
}
InputStep Move(qint64 madeAt, qint64 seenAt, bool dropped, int button = 1) {
  return {InputStep::Event, seenAt, mv::ShownScreenInput::Step::Continue, button, Made(madeAt), dropped};
}
InputStep Release(qint64 madeAt, qint64 seenAt, bool dropped, int button = 1) {
  return {InputStep::Event, seenAt, mv::ShownScreenInput::Step::End, button, Made(madeAt), dropped};
}
InputStep Key(qint64 madeAt, qint64 seenAt, bool dropped) {
  return {InputStep::Event, seenAt, mv::ShownScreenInput::Step::Begin, 0x1000000, Made(madeAt), dropped, Kind::Key};
}
InputStep Stamped(mv::ShownScreenInput::Step step, quint64 time, qint64 seenAt, bool dropped) {
  return {InputStep::Event, seenAt, step, 1, time, dropped};
}

TEST(ShownScreenInput, ATapCountsOnTheScreenShownWhenItWasMade) {
  using Step = mv::ShownScreenInput::Step;
  const struct {
    const char* name;
    std::vector<InputStep> steps;
  } cases[] = {
      // 識別 at 1000 (seen at once: the clocks' distance), the next screen
      // at 1100, painted at 1400; the tap made at 1050 waited for the paint.
      {"made before the switch, seen after the paint",
       {Press(1000, 1000, false), Release(1001, 1001, false), Activate(1100), Paint(1400), Press(1050, 1400, true),
        Release(1060, 1401, true), Press(1400 + kSeen, 1400 + kSeen, false),
        Release(1460 + kSeen, 1460 + kSeen, false)}},
      {"made after the switch but before the paint",
       {Press(1000, 1000, false), Activate(1100), Paint(1400), Press(1200, 1401, true), Release(1250, 1402, true)}},
      // The program was not busy: the tap came at once, a moment after the
      // paint, and nobody can have seen the screen by then (識別, then 登録
      // at the same place a moment later).
      {"made a moment after the paint, seen at once",
       {Press(1000, 1000, false), Release(1001, 1001, false), Activate(1030), Paint(1040), Press(1100, 1100, true),
        Release(1101, 1101, true), Press(1040 + kSeen - 1, 1040 + kSeen - 1, true),
        Press(1040 + kSeen, 1040 + kSeen, false), Release(1041 + kSeen, 1041 + kSeen, false)}},
      {"made and seen while the paint is still to come",
       {Press(1000, 1000, false), Activate(1100), Press(1100 + kSeen, 1100 + kSeen, true),
        Release(1101 + kSeen, 1101 + kSeen, true), Paint(1400), Press(1400 + kSeen, 1400 + kSeen, false)}},
      {"a press made before, its moves and release after: the whole tap goes",
       {Press(1000, 1000, false), Activate(1100), Paint(1150), Press(1120, 1151, true), Move(1300, 1300, true),
        Release(1400, 1400, true), Press(1500, 1500, false)}},
      {"another button's press is its own",
       {Press(1000, 1000, false), Activate(1100), Paint(1150), Press(1120, 1151, true, 1), Press(1400, 1400, false, 2),
        Move(1410, 1410, false, 2), Release(1420, 1420, false, 2)}},
      // The release of a tap made on the earlier screen lands on the new one.
      {"a release made before the switch", {Press(1000, 1000, false), Activate(1100), Release(1090, 1101, true)}},
      // Keys typed ahead count from the paint on.
      {"keys", {Key(1000, 1000, false), Activate(1100), Key(1090, 1101, true), Paint(1150), Key(1120, 1151, true),
                Key(1151, 1151, false)}},
      {"nothing shown yet: nothing dropped", {Press(1000, 1000, false), Press(1001, 1500, false)}},
      // Without an event seen at once, the tap's own wait is all there is
      // to go by: it is never judged older than it is.
      {"no distance known yet", {Activate(1100), Paint(1150), Press(1050, 1150 + kSeen, false)}},
      {"the program's own events",
       {Press(1000, 1000, false), Activate(1100), Stamped(Step::Begin, 0, 1101, false),
        Stamped(Step::End, 0, 1102, false)}},
      // A slow paint of the same screen later does not drop what was made
      // after it was first painted.
      {"a later paint without a switch",
       {Press(1000, 1000, false), Activate(1100), Paint(1150), Paint(1500), Press(1150 + kSeen, 1501, false)}},
      // The window system's 32-bit clock wraps at 1500: the time far below
      // the distance starts it afresh instead of making every tap an old one.
      {"the clock wrapped",
       {Stamped(Step::Begin, kWrap - 500, 1000, false), Activate(1100), Paint(1150),
        Stamped(Step::Begin, 100, 1600, false), Stamped(Step::End, 110, 1610, false)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mv::ShownScreenInput input;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const InputStep& s = c.steps[i];
      if (s.what == InputStep::Activate) {
        input.Activated(s.now);
      } else if (s.what == InputStep::Paint) {
        input.Painted(s.now);
      } else {
        EXPECT_EQ(input.Drop(s.kind, s.step, s.sequence, s.time, s.now), s.dropped) << "step " << i;
      }
    }
  }
}

// The clocks drift apart, or one events' distance was a long wait: the
// smallest distance is taken afresh after a minute without an event near it.
TEST(ShownScreenInput, TheDistanceIsRenewed) {
  mv::ShownScreenInput input;
  input.Observe(Made(0), 0);
  // A minute later the window system's clock runs 30 ms behind: taps made
  // right after the paint would seem made before it.
  const qint64 later = 61000;
  input.Observe(Made(later) - 30, later);
  input.Activated(later + 100);
  input.Painted(later + 110);
  EXPECT_FALSE(input.Drop(Kind::Tap, mv::ShownScreenInput::Step::Begin, 1, Made(later + 110 + kSeen) - 30,
                          later + 110 + kSeen));
}

// With the tray's results coming after the recognition screen was shown,
// 登録 and the total appear on a screen painted long before: a tap on them
// counts from their own paint on. Screen shown at 1000; 登録 and the total
// shown at 5000 and painted at 5010.
TEST(ShownScreenInput, ATapOnWhatAppearedLaterCountsFromItsOwnPaint) {
  using Step = mv::ShownScreenInput::Step;
  const QRect account(500, 400, 120, 60);
  const QRect total(300, 400, 180, 60);
  const QPoint onAccount = account.center();
  const QPoint onTotal = total.center();
  const QPoint elsewhere(50, 50);
  constexpr qint64 kPainted = 5010;
  const struct {
    const char* name;
    qint64 madeAt;
    QPoint point;
    bool paintedFirst;  // false: the tap is seen while the paint is still to come
    bool dropped;
  } cases[] = {
      {"登録 37 ms after it appeared", kPainted + 37, onAccount, true, true},
      {"登録 82 ms after it appeared", kPainted + 82, onAccount, true, true},
      {"登録 149 ms after it appeared", kPainted + 149, onAccount, true, true},
      {"登録 once it can have been seen", kPainted + kSeen, onAccount, true, false},
      {"the total 37 ms after it appeared", kPainted + 37, onTotal, true, true},
      {"the total once it can have been seen", kPainted + kSeen, onTotal, true, false},
      {"登録 made before it was painted", 5005, onAccount, true, true},
      {"登録 while its paint is still to come", 5004, onAccount, false, true},
      {"beside what appeared", kPainted + 37, elsewhere, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mv::ShownScreenInput input;
    input.Observe(Made(900), 900);
    input.Activated(1000);
    input.Painted(1005);
    input.AreaShown(account, 5000);
    input.AreaShown(total, 5000);
    if (c.paintedFirst) input.Painted(kPainted);
    const qint64 seenAt = std::max(c.madeAt, c.paintedFirst ? kPainted : qint64{5004});
    EXPECT_EQ(input.Drop(Kind::Tap, Step::Begin, 1, Made(c.madeAt), seenAt, c.point), c.dropped);
    EXPECT_EQ(input.WasLastDropForArea(), c.dropped) << "the screen itself was seen";
    // The release follows its press, wherever and whenever it is made.
    EXPECT_EQ(input.Drop(Kind::Tap, Step::End, 1, Made(c.madeAt + kSeen), seenAt + kSeen, elsewhere), c.dropped);
  }
}

// What appeared on the screen is seen with the screen once it is shown anew;
// keys typed ahead are not aimed at a place.
TEST(ShownScreenInput, AreasGoWithTheScreenAndKeysIgnoreThem) {
  using Step = mv::ShownScreenInput::Step;
  const QRect account(500, 400, 120, 60);
  mv::ShownScreenInput input;
  input.Observe(Made(900), 900);
  input.Activated(1000);
  input.Painted(1005);
  input.AreaShown(account, 5000);
  EXPECT_TRUE(input.IsAreaPaintPending());
  EXPECT_FALSE(input.Drop(Kind::Key, Step::Begin, 0x1000000, Made(5001), 5001));
  input.Painted(5010);
  EXPECT_FALSE(input.IsAreaPaintPending());
  input.Activated(6000);
  input.Painted(6010);
  EXPECT_FALSE(input.Drop(Kind::Tap, Step::Begin, 1, Made(6010 + kSeen), 6010 + kSeen, account.center()));
}

}  // namespace

/*
 * Checks which positions ProgressRun sends to a recording bar, and that EventStopSet reports
 * signalled events by index.
 */
#include "model/progress.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressTest, PositionsSentOnlyWhenTheyChange) {
  struct Case {
    const char* name;
    int start, upper, span;
    long long total;
    std::vector<int> sent;  // after 4 steps and finish
  };
  // With span 2 and 4 units the steps compute 0, 1, 1, 2, so only 1 and 2 are sent; finish() then
  // repeats 2 and is dropped.
  const std::vector<Case> cases = {
      {"span up to the upper limit", 20, 100, 0, 4, {40, 60, 80, 100}},
      {"explicit span", 0, 100, 10, 4, {2, 5, 7, 10}},
      {"span smaller than the steps", 0, 100, 2, 4, {1, 2}},
      {"more steps than units stop at the end of the span", 0, 100, 8, 2, {4, 8}},
  };
  for (const Case& c : cases) {
    mv::RecordingProgress bar(0, c.upper, c.start);
    mv::ProgressRun run(&bar, c.span, c.total);
    for (int i = 0; i < 4; ++i) run.step();
    run.finish();
    std::vector<int> expected = c.sent;
    EXPECT_EQ(bar.positions(), expected) << c.name;
  }
  // An unusable bar must receive nothing, not even the final position from finish().
  mv::RecordingProgress gone(0, 100, 0, false);
  mv::ProgressRun run(&gone, 0, 3);
  run.step();
  run.finish();
  EXPECT_TRUE(gone.positions().empty());
  mv::ProgressRun none(nullptr, 0, 3);
  none.step();
  none.finish();
}

TEST(ProgressTest, EventStopSetPollsWithoutWaiting) {
  mv::Event a, b(true);
  mv::EventStopSet set({&a, &b});
  // Nothing is signalled yet, so the poll reports the time-out value instead of an index.
  EXPECT_EQ(set.poll(), mv::kWaitTimeout);
  b.set();
  EXPECT_EQ(set.poll(), 1);
  EXPECT_EQ(set.poll(), 1);  // manual reset stays signalled
  mv::EventStopSet empty({});
  EXPECT_EQ(empty.poll(), mv::kWaitTimeout);
}

}  // namespace

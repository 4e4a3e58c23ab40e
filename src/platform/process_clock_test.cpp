/*
 * Checks that the process age is non-negative, plausibly small and keeps pace with
 * std::chrono::steady_clock across a short sleep.
 */
#include "platform/process_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(ProcessClock, CountsFromTheProcessStartAndRunsWithTheClock) {
  const auto begin = std::chrono::steady_clock::now();
  const long long first = mv::MsSinceProcessStart();
  ASSERT_GE(first, 0);
  EXPECT_LT(first, 10 * 60 * 1000) << "a test binary has not run for ten minutes";
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  const long long second = mv::MsSinceProcessStart();
  // Spans from before the first reading to after the second, so it slightly exceeds their
  // difference.
  const long long slept =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
  // The start is known to the system's tick (10 ms).
  EXPECT_GE(second - first, slept - 20);
  EXPECT_LE(second - first, slept + 20);
}

}  // namespace

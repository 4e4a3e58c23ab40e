#include "platform/image_memory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

long PageFaultsOfThisThread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Makes and fills two frame-sized buffers, frees them, and returns the page
// faults the filling cost.
long FaultsOfTwoFrames(size_t bytes) {
  const long before = PageFaultsOfThisThread();
  char* a = static_cast<char*>(std::malloc(bytes));
  char* b = static_cast<char*>(std::malloc(bytes));
  std::memset(a, 1, bytes);
  std::memset(b, 2, bytes);
  // The compiler must keep the blocks and their filling.
  asm volatile("" : : "r"(a), "r"(b) : "memory");
  const long faults = PageFaultsOfThisThread() - before;
  std::free(a);
  std::free(b);
  return faults;
}

TEST(ImageMemory, FramesFreedAndMadeAgainReuseTheirPages) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers bring their own allocator";
  ASSERT_TRUE(mv::KeepFreedImageMemory());
  // A size no other test frees, on a thread of its own, as a capture worker's.
  constexpr size_t kFrame = 2048 * 1536 * 3 + 4096;
  long first = 0, second = 0;
  std::thread worker([&] {
    first = FaultsOfTwoFrames(kFrame);
    second = FaultsOfTwoFrames(kFrame);
  });
  worker.join();
  // The first frames map their pages (thousands of faults), the next ones
  // find them mapped.
  EXPECT_GT(first, 1000);
  EXPECT_LT(second, first / 20);
}

}  // namespace

#include "shell/ui_dispatcher.h"

#include "shell/shell_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using mv::UiDispatcher;
using shelltest::PumpUntil;

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { shelltest::EnsureApp(); }
};

TEST_F(DispatcherTest, PostsReachTheirTargetOnTheUiThreadAndGoneTargetsDropThem) {
  struct Got {
    int msg;
    qintptr w;
    qintptr l;
    bool onUi;
  };
  std::vector<Got> got;
  const int id = UiDispatcher::Register([&](int msg, qintptr w, qintptr l) {
    got.push_back({msg, w, l, UiDispatcher::IsUiThread()});
  });
  ASSERT_GT(id, 0);

  std::thread worker([id] {
    EXPECT_FALSE(UiDispatcher::IsUiThread());
    EXPECT_TRUE(UiDispatcher::Post(id, 1042, 7, -3));
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 1; }));
  EXPECT_EQ(got[0].msg, 1042);
  EXPECT_EQ(got[0].w, 7);
  EXPECT_EQ(got[0].l, -3);
  EXPECT_TRUE(got[0].onUi);

  // A post queued before the target goes is dropped when delivered; a post
  // after it is refused at once. Neither reaches a target registered later.
  const long long dropped = UiDispatcher::DroppedCount();
  EXPECT_TRUE(UiDispatcher::Post(id, 1));
  UiDispatcher::Unregister(id);
  EXPECT_FALSE(UiDispatcher::Post(id, 2));
  int later = 0;
  const int next = UiDispatcher::Register([&](int, qintptr, qintptr) { ++later; });
  EXPECT_NE(next, id);
  shelltest::Pump();
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(later, 0);
  EXPECT_EQ(UiDispatcher::DroppedCount(), dropped + 2);
  UiDispatcher::Unregister(next);
}

TEST_F(DispatcherTest, FourThreadsOfPostsArriveOnceInEachThreadsOrder) {
  constexpr int kThreads = 4;
  const int perThread = qEnvironmentVariableIntValue("MV_DISPATCH_POSTS") > 0
                            ? qEnvironmentVariableIntValue("MV_DISPATCH_POSTS")
                            : 100000;
  std::vector<int> next(kThreads, 0);
  int outOfOrder = 0;
  long long received = 0;
  const int id = UiDispatcher::Register([&](int msg, qintptr w, qintptr) {
    if (w != next[msg]) ++outOfOrder;
    next[msg] = static_cast<int>(w) + 1;
    ++received;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([id, t, perThread] {
      for (int i = 0; i < perThread; ++i) UiDispatcher::Post(id, t, i);
    });
  }
  // The UI thread delivers while the workers post.
  ASSERT_TRUE(PumpUntil([&] { return received == static_cast<long long>(kThreads) * perThread; }, 120000));
  for (auto& t : threads) t.join();
  shelltest::Pump();
  EXPECT_EQ(received, static_cast<long long>(kThreads) * perThread);
  EXPECT_EQ(outOfOrder, 0);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], perThread);
  UiDispatcher::Unregister(id);
}

TEST_F(DispatcherTest, RunOnUiAndWaitRunsOnceOrReturnsAtItsBound) {
  // Served: the UI thread pumps while the worker waits.
  std::atomic<bool> done{false};
  std::atomic<bool> ranOnUi{false};
  bool served = false;
  std::thread worker([&] {
    served = UiDispatcher::RunOnUiAndWait([&] { ranOnUi = UiDispatcher::IsUiThread(); }, 5000);
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(served);
  EXPECT_TRUE(ranOnUi);

  // Stalled: the UI thread does not pump (it waits for the worker); the
  // worker comes back at its bound, the only way back, and the function
  // never runs, not even later.
  std::atomic<int> runs{0};
  bool stalledResult = true;
  long long waitedMs = 0;
  const long long dropped = UiDispatcher::DroppedCount();
  std::thread stalled([&] {
    const auto start = std::chrono::steady_clock::now();
    stalledResult = UiDispatcher::RunOnUiAndWait([&] { ++runs; }, 100);
    waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  });
  stalled.join();
  EXPECT_FALSE(stalledResult);
  EXPECT_GE(waitedMs, 90);
  shelltest::Pump();
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(UiDispatcher::DroppedCount(), dropped + 1);

  // On the UI thread itself it runs at once.
  int direct = 0;
  EXPECT_TRUE(UiDispatcher::RunOnUiAndWait([&] { ++direct; }, 0));
  EXPECT_EQ(direct, 1);
}

TEST_F(DispatcherTest, RunOnUiKeepsOrderWithPostsAndHandlersMayPost) {
  QStringList order;
  int id = 0;
  id = UiDispatcher::Register([&](int msg, qintptr, qintptr) {
    order.append(QStringLiteral("post %1").arg(msg));
    if (msg == 1) UiDispatcher::Post(id, 3);  // from inside a handler
  });
  std::thread worker([&] {
    UiDispatcher::Post(id, 1);
    UiDispatcher::RunOnUi(id, [&] { order.append(QStringLiteral("run")); });
    UiDispatcher::Post(id, 2);
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (QStringList{"post 1", "run", "post 2", "post 3"}));
  // A function for a receiver that is gone is dropped.
  UiDispatcher::Unregister(id);
  EXPECT_FALSE(UiDispatcher::RunOnUi(id, [&] { order.append(QStringLiteral("late")); }));
  // The application's own target always exists.
  bool app = false;
  EXPECT_TRUE(UiDispatcher::RunOnUi(UiDispatcher::AppTarget(), [&] { app = true; }));
  ASSERT_TRUE(PumpUntil([&] { return app; }));
}

}  // namespace

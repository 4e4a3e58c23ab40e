/*
 * Hands out the process-wide clock: the installed replacement, or the std::chrono one while the
 * atomic pointer is null.
 */
#include "platform/steady_clock.h"

#include <chrono>

namespace mv {
namespace {

class SystemSteadyClock : public SteadyClock {
 public:
  qint64 nowMs() const override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  }
};

SystemSteadyClock g_systemSteadyClock;
std::atomic<SteadyClock*> g_steadyClock{nullptr};

}  // namespace

SteadyClock& steadyClock() {
  // Pairs with the release store below, so a thread that sees a replacement also sees its
  // construction.
  SteadyClock* c = g_steadyClock.load(std::memory_order_acquire);
  return c ? *c : g_systemSteadyClock;
}

void setSteadyClock(SteadyClock* clock) { g_steadyClock.store(clock, std::memory_order_release); }

}  // namespace mv

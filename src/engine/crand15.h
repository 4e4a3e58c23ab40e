#pragma once
// A pseudo-random generator with the range 0..32767 and the sequence of the
// classic C library generator (the linear congruence 214013 x + 2531011,
// bits 16..30 of the state). The training's random sampling draws from it:
// its redraw rule is written for exactly this range, and the C library of
// this platform has a far larger one, which would make the redraw loop spin
// and change the sequence.
//
// One process-wide generator, seeded once at start-up (the document seeds it
// with the time); tests seed it to get a fixed sequence. Thread-safe.

#include <atomic>
#include <cstdint>

namespace mv {

inline constexpr int kRand15Max = 32767;

class CRand15 {
 public:
  explicit CRand15(uint32_t seed = 1) : state_(seed) {}
  void seed(uint32_t seed) { state_ = seed; }
  // Next value, 0..32767.
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }

 private:
  uint32_t state_;
};

namespace detail {
inline std::atomic<uint32_t>& rand15State() {
  static std::atomic<uint32_t> state{1};
  return state;
}
}  // namespace detail

// Seeds the process-wide generator (like srand).
inline void SeedRand15(uint32_t seed) { detail::rand15State().store(seed); }

// Next value of the process-wide generator, 0..32767 (like rand).
inline int Rand15() {
  std::atomic<uint32_t>& s = detail::rand15State();
  uint32_t old = s.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = old * 214013u + 2531011u;
  } while (!s.compare_exchange_weak(old, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & 0x7FFFu);
}

}  // namespace mv

#pragma once
// The housekeeping operations count their progress in steps from wherever
// the caller's bar stands (each Part gives its operation a number of steps,
// which the caller reserves in the bar's range).

#include "model/progress.h"

namespace mv {

class ProgressSteps {
 public:
  // A sink that is null or gone shows nothing.
  explicit ProgressSteps(ProgressSink* sink) : sink_(sink && sink->usable() ? sink : nullptr) {
    if (sink_) start_ = sink_->position();
  }
  // n steps on.
  void Step(int n = 1) {
    done_ += n;
    if (sink_) sink_->setPosition(start_ + done_);
  }
  // On to the n-th step (nothing when already there).
  void To(int n) {
    if (n > done_) Step(n - done_);
  }
  int Done() const { return done_; }

 private:
  ProgressSink* sink_;
  int start_ = 0;
  int done_ = 0;
};

}  // namespace mv

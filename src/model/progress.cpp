/*
 * Moves a progress bar through part of its range and polls stop events. ProgressRun fixes its
 * start and span once, turns finished units into positions, and passes them through send(), which
 * drops repeats. Without a usable sink its calls send nothing.
 */
#include "model/progress.h"

#include <algorithm>

namespace mv {

int EventStopSet::poll() {
  if (events_.empty()) return kWaitTimeout;
  return WaitAny(std::span<Event* const>(events_.data(), events_.size()), 0);
}

ProgressRun::ProgressRun(ProgressSink* sink, int span, long long total)
    : sink_(sink != nullptr && sink->usable() ? sink : nullptr), total_(total) {
  start_ = sink_ != nullptr ? sink_->position() : 0;
  span_ = span;
  if (sink_ != nullptr && span_ < 1) span_ = sink_->upper() - start_;
  // The bar stands at the start already.
  last_ = start_;
  // Makes send() drop a first step that rounds down to the start position.
  hasLast_ = true;
}

void ProgressRun::send(int position) {
  if (sink_ == nullptr) return;
  if (hasLast_ && position == last_) return;
  last_ = position;
  hasLast_ = true;
  sink_->setPosition(position);
}

void ProgressRun::step() {
  ++done_;
  // A total of 0 would divide by zero below; with such totals only finish() moves the bar.
  if (sink_ == nullptr || total_ <= 0) return;
  // Never past the end of the span, even if more units finish than counted.
  send(static_cast<int>(start_ + std::min(done_, total_) * span_ / total_));
}

void ProgressRun::finish() {
  if (sink_ == nullptr) return;
  send(start_ + span_);
}

int RecordingProgress::position() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return position_;
}

void RecordingProgress::setPosition(int position) {
  std::lock_guard<std::mutex> lock(mutex_);
  position_ = position;
  positions_.push_back(position);
}

std::vector<int> RecordingProgress::positions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return positions_;
}

int CountingStopSet::poll() {
  const int n = ++polls_;
  return (stopAt_ > 0 && n >= stopAt_) ? 0 : kWaitTimeout;
}

}  // namespace mv

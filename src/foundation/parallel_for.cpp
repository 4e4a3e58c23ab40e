#include "foundation/parallel_for.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

void HandOver(const void* address) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(address));
#else
  (void)address;
#endif
}

void TakeOver(const void* address) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(address));
#else
  (void)address;
#endif
}

// Each stripe takes over what the caller handed over before it reads the
// body, and hands its own writes back when it is done.
class AnnotatedBody final : public cv::ParallelLoopBody {
 public:
  explicit AnnotatedBody(const std::function<void(const cv::Range&)>& body) : body_(body) {}
  void operator()(const cv::Range& range) const override {
    TakeOver(this);
    body_(range);
    HandOver(this);
  }

 private:
  const std::function<void(const cv::Range&)>& body_;
};

}  // namespace

void KRParallelFor(const cv::Range& range, const std::function<void(const cv::Range&)>& body, double nstripes) {
  const AnnotatedBody annotated(body);
  HandOver(&annotated);
  cv::parallel_for_(range, annotated, nstripes);
  TakeOver(&annotated);
}

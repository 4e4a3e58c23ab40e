// Under the thread sanitizer OpenCV runs its parallel loops on the calling
// thread. Its thread pool (TBB) is not instrumented: the sanitizer cannot see
// the pool's hand-overs and reports races inside OpenCV's own loops. The
// engine's own threads (feature workers, model installs) are still checked.

#if defined(__SANITIZE_THREAD__)
#include <opencv2/core/utility.hpp>

namespace {

const bool kOpenCvLoopsOnTheCallingThread = [] {
  cv::setNumThreads(1);
  return true;
}();

}  // namespace
#endif

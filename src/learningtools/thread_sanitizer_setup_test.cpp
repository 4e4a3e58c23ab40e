// Under the thread sanitizer OpenCV runs its parallel loops on the calling
// thread: its thread pool is not instrumented, and the sanitizer would report
// races inside OpenCV's own loops. The workers' own threads are still checked.

#if defined(__SANITIZE_THREAD__)
#include <opencv2/core/utility.hpp>

namespace {

const bool kOpenCvLoopsOnTheCallingThread = [] {
  cv::setNumThreads(1);
  return true;
}();

}  // namespace
#endif

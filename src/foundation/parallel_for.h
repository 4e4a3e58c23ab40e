#pragma once
// KRParallelFor: cv::parallel_for_ with a hand-off the thread checker sees.
// The image library runs the stripes on the helper threads of its thread
// library, which hands the body over and waits for the stripes inside
// itself, where ThreadSanitizer cannot see it: the body, what the caller
// prepared for it and what the stripes wrote back would all be reported as
// races. Under ThreadSanitizer the call is annotated as the release and the
// acquire it is; otherwise it is cv::parallel_for_ itself.

#include <opencv2/core/utility.hpp>

#include <functional>

void KRParallelFor(const cv::Range& range, const std::function<void(const cv::Range&)>& body,
                   double nstripes = -1.0);

#include "platform/image_memory.h"

#include <malloc.h>

namespace mv {

bool KeepFreedImageMemory() {
  // A fixed mmap threshold also ends the library's own adjustment of the two
  // thresholds, which lowered the trim threshold again after a large free.
  constexpr int kLargestHeapBlock = 32 << 20;
  constexpr int kFreeHeapKept = 256 << 20;
  const bool heap = mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) == 1;
  const bool kept = mallopt(M_TRIM_THRESHOLD, kFreeHeapKept) == 1;
  // One heap for every thread: a tray's workers are made anew for each tray
  // and took whichever heap a thread had left, so the buffers the last
  // tray's region step freed were often in another heap than the next one's.
  const bool shared = mallopt(M_ARENA_MAX, 1) == 1;
  return heap && kept && shared;
}

}  // namespace mv

#pragma once
// Frames and the images made from them are megabytes each, made and freed
// many times a second. By default the C library hands such blocks back to
// the system when they are freed, so the next one starts on fresh pages, and
// every fresh page costs a fault: copying one 1600x1200 frame into a fresh
// buffer took 20 ms instead of 1 on the counter's virtual machines. Freed
// blocks kept in the heap are taken again with their pages mapped.

namespace mv {

// Keeps freed blocks up to 32 MB in the heap and up to 256 MB of free heap
// mapped, in one heap that every thread shares (so a block one worker freed
// is found by the next, whatever thread it runs on). Called once at the
// start of a program that works on frames, before it starts threads; the
// price is that the process keeps its peak memory. Returns false where the C
// library refuses (a sanitizer's own allocator).
bool KeepFreedImageMemory();

}  // namespace mv

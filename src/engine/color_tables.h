#pragma once
// OpenCV builds its Lab conversion tables lazily on the first conversion, and
// two threads converting at once for the first time both build them (one set
// is lost). Every engine entry point that may run on several threads calls
// this first, so the tables exist before any concurrent conversion.

namespace mv {

void EnsureColorTablesReady();

}  // namespace mv

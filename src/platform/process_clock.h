#pragma once
// How long this process has run, counted from its start by the system (so
// loading the program and its libraries before main() counts too).

namespace mv {

// Milliseconds since the process started (to the system's tick, 10 ms);
// -1 where the system does not say.
long long MsSinceProcessStart();

}  // namespace mv

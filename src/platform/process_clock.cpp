#include "platform/process_clock.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace mv {

namespace {

// The process's start in system ticks after boot: field 22 of
// /proc/self/stat, counted after the command name, which may hold spaces.
long long StartTicks() {
  std::ifstream file("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 > stat.size()) return -1;
  std::istringstream fields(stat.substr(nameEnd + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return -1;
  }
  try {
    return std::stoll(field);
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

long long MsSinceProcessStart() {
  static const long long startTicks = StartTicks();
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  timespec now{};
  if (startTicks < 0 || ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  const long long nowMs = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  return nowMs - startTicks * 1000 / ticksPerSecond;
}

}  // namespace mv

#pragma once

// What a benchmark reads about its own process: CPU time used, the peak and the current
// resident set, the machine's load and a steady wall clock, for the figures it prints.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace velmar::bench {

/// User plus system CPU seconds this process has used so far.
inline double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// The peak resident set of this process so far, in KiB.
inline long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

/// The resident set of this process now, in KiB (0 when /proc cannot be read).
inline long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

/// The 1-minute load below which the machine counts as quiet enough to judge a speed goal.
inline constexpr double kQuietLoad = 2.0;

/// The 1-minute load average of the machine (/proc/loadavg); -1 when it cannot be read.
inline double one_minute_load() {
  std::ifstream loadavg("/proc/loadavg");
  double load = -1;
  loadavg >> load;
  return loadavg ? load : -1;
}

/// Seconds on the steady clock, for differences.
inline double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace velmar::bench

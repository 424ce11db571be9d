#pragma once

// How a benchmark ends: exit status 0 when it ran to its end and every correctness check held,
// 1 when a check failed or the run stopped on an error. A missed speed or memory goal is only
// printed by the benchmark.

#include <cstdio>
#include <exception>
#include <string>

namespace velmar::bench {

/// Failed correctness checks so far.
inline int& failed_checks() {
  static int failed = 0;
  return failed;
}

/// Records one correctness check; a failed one is printed and fails the benchmark.
inline bool check(bool held, const std::string& what) {
  if (!held) {
    ++failed_checks();
    std::printf("CHECK FAILED: %s\n", what.c_str());
  }
  return held;
}

/// Runs the benchmark's body (its former main) and gives the exit status.
template <typename Body>
int finish(Body&& body) {
  int code = 1;
  try {
    code = body();
  } catch (const std::exception& error) {
    std::printf("benchmark stopped: %s\n", error.what());
    return 1;
  }
  if (code != 0) return code;
  if (failed_checks() != 0) {
    std::printf("%d correctness check(s) failed\n", failed_checks());
    return 1;
  }
  return 0;
}

}  // namespace velmar::bench

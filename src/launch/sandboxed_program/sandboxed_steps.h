#pragma once

// The start-up steps of the program as the end-to-end tests and the benchmarks start it: the
// real ones, except that the single-instance lock lies under the temporary root that
// VELMAR_SANDBOX_TEMP_ROOT names, so that sandboxes running side by side, and a program the
// developer runs meanwhile, never meet each other's lock. For test and benchmark programs
// only; the shipped program reads no such variable.

#include <cstdlib>
#include <filesystem>

#include "launch/launch.h"
#include "launch/single_instance.h"

namespace velmar {

/// `real_launch_steps()` with the lock under VELMAR_SANDBOX_TEMP_ROOT when it is set and not
/// empty (the real lock otherwise).
inline LaunchSteps sandboxed_launch_steps() {
  LaunchSteps steps = real_launch_steps();
  const char* root = std::getenv("VELMAR_SANDBOX_TEMP_ROOT");
  if (root != nullptr && *root != '\0') {
    const std::filesystem::path temp_root = root;
    steps.acquire_single_instance = [temp_root] { return acquire_single_instance(temp_root); };
  }
  return steps;
}

}  // namespace velmar

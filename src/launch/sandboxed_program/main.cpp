// The program as the end-to-end tests and the start-up benchmark start it: the same start-up,
// except that the single-instance lock lies under the temporary root that
// VELMAR_SANDBOX_TEMP_ROOT names, so that sandboxes running side by side, and a program the
// developer runs meanwhile, never meet each other's lock. Built for tests only; the shipped
// program reads no such variable.
#include <cstdlib>
#include <filesystem>

#include "launch/launch.h"
#include "launch/single_instance.h"

int main() {
  velmar::LaunchSteps steps = velmar::real_launch_steps();
  const char* root = std::getenv("VELMAR_SANDBOX_TEMP_ROOT");
  if (root != nullptr && *root != '\0') {
    const std::filesystem::path temp_root = root;
    steps.acquire_single_instance = [temp_root] {
      return velmar::acquire_single_instance(temp_root);
    };
  }
  velmar::run_program(steps);
}

// Entry point of the VelmarAI desktop program.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "launch/launch.h"
#include "runtime/credential_store.h"

int main() {
  // The credential store takes its copy of the environment before any thread exists.
  velmar::process_credential_store();
  const int code = velmar::run_entry_point(velmar::real_launch_steps());
  // Background threads are never joined: end the process without running static
  // destructors under them.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

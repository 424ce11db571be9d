// Entry point of the VelmarAI desktop program.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "launch/launch.h"
#include "platform/message_box.h"
#include "runtime/credential_store.h"
#include "tk/pre_window_message_box.h"

int main() {
  // The credential store takes its copy of the environment before any thread exists.
  velmar::process_credential_store();
  // Start-up messages without a window are drawn by the toolkit (console without a display).
  static velmar::tk::ToolkitPreWindowMessages toolkit_messages;
  velmar::platform::set_default_pre_window_messages(&toolkit_messages);
  const int code = velmar::run_entry_point(velmar::real_launch_steps());
  // Background threads are never joined: end the process without running static
  // destructors under them.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

#pragma once

#include <exception>
#include <string>
#include <vector>

#include "tk/interp.h"

namespace velmar::tk::testing {

/// The one interpreter of a test process, created on first use (tests run under Xvfb)
/// and kept to the end of the process. Callback errors are collected for the tests.
inline Interp& shared_interp() {
  static Interp* interp = [] {
    auto* made = new Interp();
    made->call({"ttk::style", "theme", "use", "clam"});
    return made;
  }();
  return *interp;
}

/// Collects callback errors while it lives, restoring the default handler afterwards.
class CallbackErrors {
 public:
  explicit CallbackErrors(Interp& interp) : interp_(interp) {
    interp_.set_callback_error_handler(
        [this](std::exception_ptr error) { messages.push_back(exception_message(error)); });
  }
  ~CallbackErrors() { interp_.set_callback_error_handler({}); }
  std::vector<std::string> messages;

 private:
  Interp& interp_;
};

/// The names of the C++ callback commands currently registered.
inline std::size_t callback_command_count(Interp& interp) {
  return interp.call({"info", "commands", "velmar_cmd*"}).as_list().size();
}

}  // namespace velmar::tk::testing

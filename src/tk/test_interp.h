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

/// Every widget below `top` (depth first, children in creation order), each as its path below
/// `top`, its class and its background where it has one (themed widgets have none): the
/// tree a page built at another moment is compared by.
inline std::vector<std::string> widget_tree(Interp& interp, const std::string& top) {
  std::vector<std::string> tree;
  std::vector<std::string> pending{top};
  while (!pending.empty()) {
    const std::string widget = pending.back();
    pending.pop_back();
    std::string line =
        widget.substr(top.size()) + " " + interp.call({"winfo", "class", widget}).str();
    try {
      line += " " + interp.call({widget, "cget", "-background"}).str();
    } catch (const TclError&) {
      // A themed widget takes its colours from its style.
    }
    tree.push_back(line);
    std::vector<std::string> children = interp.call({"winfo", "children", widget}).as_strings();
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return tree;
}

/// Empty when `tree` is `expected`, else the first line where they part.
inline std::string first_difference(const std::vector<std::string>& tree,
                                    const std::vector<std::string>& expected) {
  for (std::size_t i = 0; i < tree.size() || i < expected.size(); ++i) {
    const std::string line = i < tree.size() ? tree[i] : "(none)";
    const std::string wanted = i < expected.size() ? expected[i] : "(none)";
    if (line != wanted) return "line " + std::to_string(i) + ": " + line + " instead of " + wanted;
  }
  return {};
}

}  // namespace velmar::tk::testing

#pragma once

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "platform/scoped_env_for_test.h"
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

/// A new interpreter on the X display `display` (the clam theme in use), DISPLAY pointing
/// there only while it is made. Never deleted: Tk keeps its connection to a display open
/// after its interpreter ends.
inline Interp* new_interp_on_display(const std::string& display) {
  const platform::ScopedEnv pointed("DISPLAY", display);
  auto* made = new Interp();
  made->call({"ttk::style", "theme", "use", "clam"});
  return made;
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

/// Every widget below `top` (depth first, children in creation order) as the user sees it:
/// its depth, its class, and its background, foreground and text where it has them (themed
/// widgets take their colours from their style), and for a canvas the text and colour of
/// each of its text items: the tree a page built at another moment is compared by. Widget
/// names are left out: which name a new widget takes depends on which were freed before.
inline std::vector<std::string> widget_tree(Interp& interp, const std::string& top) {
  std::vector<std::string> tree;
  std::vector<std::string> pending{top};
  while (!pending.empty()) {
    const std::string widget = pending.back();
    pending.pop_back();
    const std::string below = widget.substr(top.size());
    const auto depth = static_cast<std::size_t>(std::count(below.begin(), below.end(), '.'));
    const std::string kind = interp.call({"winfo", "class", widget}).str();
    std::string line = std::string(2 * depth, ' ') + kind;
    for (const char* option : {"-background", "-foreground", "-text"}) {
      try {
        // The option itself, not one it abbreviates (an entry's -textvariable for -text).
        const std::vector<std::string> spec =
            interp.call({widget, "configure", option}).as_strings();
        if (spec.empty() || spec[0] != option) continue;
        line += std::string(" ") + option + "=" + interp.call({widget, "cget", option}).str();
      } catch (const TclError&) {
        // Not an option of this widget.
      }
    }
    if (kind == "Canvas") {
      for (const std::string& item : interp.call({widget, "find", "all"}).as_strings()) {
        if (interp.call({widget, "type", item}).str() != "text") continue;
        line += " [" + interp.call({widget, "itemcget", item, "-text"}).str() + " " +
                interp.call({widget, "itemcget", item, "-fill"}).str() + "]";
      }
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

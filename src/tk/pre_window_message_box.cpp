/*
 * Shows a start-up message through a short-lived interpreter of its own and falls back to the
 * console when that reports failure. The public function and the class both end in
 * show_message_box_with_toolkit, whose bool result decides on the fallback.
 */
#include "tk/pre_window_message_box.h"

#include <cstdlib>

#include "tk/interp.h"

namespace velmar::tk {

namespace {

// An empty DISPLAY counts as unset.
bool display_named() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

}  // namespace

namespace detail {

bool show_message_box_with_toolkit(platform::PreWindowMessageKind kind, const std::string& title,
                                   const std::string& text,
                                   const std::function<void(Interp&)>& before_wait) {
  if (!display_named()) return false;
  try {
    Interp interp;
    interp.call({"wm", "withdraw", "."});
    // The box does not exist yet, so a hook that wants to answer it has to schedule its work.
    if (before_wait) before_wait(interp);
    const char* icon = kind == platform::PreWindowMessageKind::error ? "error" : "info";
    // Blocks in Tk's event loop until the box is answered.
    interp.call({"tk_messageBox", "-icon", icon, "-type", "ok", "-title", title, "-message", text});
    return true;
  } catch (const TclError&) {
    // A TclError from any step above, the hook included, counts as not shown; the interpreter has
    // ended by then.
    return false;
  }
}

}  // namespace detail

void show_message_box_without_window(platform::PreWindowMessageKind kind, const std::string& title,
                                     const std::string& text) {
  if (!detail::show_message_box_with_toolkit(kind, title, text, {})) {
    platform::ConsolePreWindowMessages().show(kind, title, text);
  }
}

void ToolkitPreWindowMessages::show(platform::PreWindowMessageKind kind, const std::string& title,
                                    const std::string& text) {
  show_message_box_without_window(kind, title, text);
}

}  // namespace velmar::tk

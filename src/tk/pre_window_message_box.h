#pragma once

// The toolkit-drawn message box of start-up messages that have no window to belong to.

#include <functional>
#include <string>

#include "platform/message_box.h"

namespace velmar::tk {

class Interp;

/// Shows `text` in a message box with one OK button and waits for it, using a throw-away
/// toolkit interpreter with a withdrawn root window. Without a display ($DISPLAY unset or not
/// reachable) the message goes to standard error instead.
void show_message_box_without_window(platform::PreWindowMessageKind kind, const std::string& title,
                                     const std::string& text);

/// The real start-up messages: show_message_box_without_window. The entry point installs one
/// with platform::set_default_pre_window_messages.
class ToolkitPreWindowMessages : public platform::PreWindowMessages {
 public:
  void show(platform::PreWindowMessageKind kind, const std::string& title,
            const std::string& text) override;
};

namespace detail {
/// Shows the message box through a new interpreter; `before_wait` runs in it right before the
/// box waits (tests use it to answer the box). False when the toolkit could not start (no
/// display).
bool show_message_box_with_toolkit(platform::PreWindowMessageKind kind, const std::string& title,
                                   const std::string& text,
                                   const std::function<void(Interp&)>& before_wait);
}  // namespace detail

}  // namespace velmar::tk

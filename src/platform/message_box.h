#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmar::tk {
class Interp;
}

namespace velmar::platform {

/// The two kinds of message shown before (or without) a main window.
enum class PreWindowMessageKind { error, info };

/// Shows `text` in a message box with one OK button and waits for it, using a
/// throw-away toolkit interpreter with a withdrawn root window. Without a display
/// ($DISPLAY unset or not reachable) the message goes to standard error instead.
void show_message_box_without_window(PreWindowMessageKind kind, const std::string& title,
                                     const std::string& text);

/// Messages of start-up that have no window to belong to, behind a seam for tests.
class PreWindowMessages {
 public:
  virtual ~PreWindowMessages() = default;
  virtual void show(PreWindowMessageKind kind, const std::string& title, const std::string& text) = 0;
};

/// The real messages: show_message_box_without_window.
class ToolkitPreWindowMessages : public PreWindowMessages {
 public:
  void show(PreWindowMessageKind kind, const std::string& title, const std::string& text) override;
};

/// Records the messages instead of showing them.
class RecordingPreWindowMessages : public PreWindowMessages {
 public:
  /// One recorded message.
  struct Shown {
    PreWindowMessageKind kind;
    std::string title;
    std::string text;
  };
  void show(PreWindowMessageKind kind, const std::string& title, const std::string& text) override;
  std::vector<Shown> shown;
};

/// The process-wide instance (ToolkitPreWindowMessages unless replaced).
PreWindowMessages& pre_window_messages();
/// Replaces the process-wide instance; null restores the real one.
void set_pre_window_messages(PreWindowMessages* replacement);

namespace detail {
/// The line written to standard error when there is no display.
std::string message_box_console_text(PreWindowMessageKind kind, const std::string& title,
                                     const std::string& text);
/// Shows the message box through a new interpreter; `before_wait` runs in it right
/// before the box waits (tests use it to answer the box). False when the toolkit could
/// not start (no display).
bool show_message_box_with_toolkit(PreWindowMessageKind kind, const std::string& title,
                                   const std::string& text,
                                   const std::function<void(tk::Interp&)>& before_wait);
}  // namespace detail

}  // namespace velmar::platform

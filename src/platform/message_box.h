#pragma once

#include <string>
#include <vector>

namespace velmar::platform {

/// The two kinds of message shown before (or without) a main window.
enum class PreWindowMessageKind { error, info };

/// Messages of start-up that have no window to belong to, behind a seam for tests. The real
/// one draws a toolkit message box (tk/pre_window_message_box.h); this layer only knows the
/// interface, so nothing below the window side links the toolkit.
class PreWindowMessages {
 public:
  virtual ~PreWindowMessages() = default;
  virtual void show(PreWindowMessageKind kind, const std::string& title,
                    const std::string& text) = 0;
};

/// Writes each message to standard error (the fallback without a display).
class ConsolePreWindowMessages : public PreWindowMessages {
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

/// The process-wide instance: the replacement if one is set, else the default (console
/// messages unless the entry point installed the toolkit's).
PreWindowMessages& pre_window_messages();
/// Replaces the process-wide instance (tests); null restores the default.
void set_pre_window_messages(PreWindowMessages* replacement);
/// Installs the default instance (the entry point installs the toolkit's); null restores the
/// console messages. `messages` must outlive every later call.
void set_default_pre_window_messages(PreWindowMessages* messages);

namespace detail {
/// The line written to standard error when there is no display.
std::string message_box_console_text(PreWindowMessageKind kind, const std::string& title,
                                     const std::string& text);
}  // namespace detail

}  // namespace velmar::platform

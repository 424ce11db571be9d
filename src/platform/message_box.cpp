/*
 * Picks where start-up messages go and formats them for the console. Two process-wide pointers,
 * null until set, decide the target. pre_window_messages() reads them anew at each call, so a
 * change shows at the next lookup, while a reference fetched earlier still names the old instance.
 */
#include "platform/message_box.h"

#include <iostream>

namespace velmar::platform {

namespace {

// The instances set by tests and by the entry point; set on the main thread before any other
// thread exists.
PreWindowMessages*& replacement() {
  static PreWindowMessages* messages = nullptr;
  return messages;
}

PreWindowMessages*& installed_default() {
  static PreWindowMessages* messages = nullptr;
  return messages;
}

}  // namespace

namespace detail {

std::string message_box_console_text(PreWindowMessageKind kind, const std::string& title,
                                     const std::string& text) {
  std::string label = kind == PreWindowMessageKind::error ? "错误" : "提示";
  // An error titled T with the text x gives "[错误] T：x" and a line break.
  return "[" + label + "] " + title + "：" + text + "\n";
}

}  // namespace detail

void ConsolePreWindowMessages::show(PreWindowMessageKind kind, const std::string& title,
                                    const std::string& text) {
  std::cerr << detail::message_box_console_text(kind, title, text) << std::flush;
}

void RecordingPreWindowMessages::show(PreWindowMessageKind kind, const std::string& title,
                                      const std::string& text) {
  shown.push_back({kind, title, text});
}

PreWindowMessages& pre_window_messages() {
  // Lives until the process ends, so there is a target even when neither pointer is set.
  static ConsolePreWindowMessages console;
  if (replacement()) return *replacement();
  return installed_default() ? *installed_default() : console;
}

// Keeps the bare pointer without owning it, so the object must stay alive until it is replaced.
void set_pre_window_messages(PreWindowMessages* messages) { replacement() = messages; }

void set_default_pre_window_messages(PreWindowMessages* messages) {
  installed_default() = messages;
}

}  // namespace velmar::platform

#include "platform/message_box.h"

#include <iostream>

namespace velmar::platform {

namespace {

PreWindowMessages* g_replacement = nullptr;
PreWindowMessages* g_default = nullptr;

}  // namespace

namespace detail {

std::string message_box_console_text(PreWindowMessageKind kind, const std::string& title,
                                     const std::string& text) {
  std::string label = kind == PreWindowMessageKind::error ? "错误" : "提示";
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
  static ConsolePreWindowMessages console;
  if (g_replacement) return *g_replacement;
  return g_default ? *g_default : console;
}

void set_pre_window_messages(PreWindowMessages* replacement) { g_replacement = replacement; }

void set_default_pre_window_messages(PreWindowMessages* messages) { g_default = messages; }

}  // namespace velmar::platform

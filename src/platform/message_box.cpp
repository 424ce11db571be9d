#include "platform/message_box.h"

#include <cstdlib>
#include <iostream>

#include "tk/interp.h"

namespace velmar::platform {

namespace {

PreWindowMessages* g_messages = nullptr;

bool display_named() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

void write_to_console(PreWindowMessageKind kind, const std::string& title, const std::string& text) {
  std::cerr << detail::message_box_console_text(kind, title, text) << std::flush;
}

}  // namespace

namespace detail {

std::string message_box_console_text(PreWindowMessageKind kind, const std::string& title,
                                     const std::string& text) {
  std::string label = kind == PreWindowMessageKind::error ? "错误" : "提示";
  return "[" + label + "] " + title + "：" + text + "\n";
}

bool show_message_box_with_toolkit(PreWindowMessageKind kind, const std::string& title,
                                   const std::string& text,
                                   const std::function<void(tk::Interp&)>& before_wait) {
  if (!display_named()) return false;
  try {
    tk::Interp interp;
    interp.call({"wm", "withdraw", "."});
    if (before_wait) before_wait(interp);
    const char* icon = kind == PreWindowMessageKind::error ? "error" : "info";
    interp.call({"tk_messageBox", "-icon", icon, "-type", "ok", "-title", title, "-message", text});
    return true;
  } catch (const tk::TclError&) {
    return false;
  }
}

}  // namespace detail

void show_message_box_without_window(PreWindowMessageKind kind, const std::string& title,
                                     const std::string& text) {
  if (!detail::show_message_box_with_toolkit(kind, title, text, {})) write_to_console(kind, title, text);
}

void ToolkitPreWindowMessages::show(PreWindowMessageKind kind, const std::string& title,
                                    const std::string& text) {
  show_message_box_without_window(kind, title, text);
}

void RecordingPreWindowMessages::show(PreWindowMessageKind kind, const std::string& title,
                                      const std::string& text) {
  shown.push_back({kind, title, text});
}

PreWindowMessages& pre_window_messages() {
  static ToolkitPreWindowMessages real;
  return g_messages ? *g_messages : real;
}

void set_pre_window_messages(PreWindowMessages* replacement) { g_messages = replacement; }

}  // namespace velmar::platform

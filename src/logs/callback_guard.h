#pragma once

// The guard for errors that escape a window callback (a button command, a binding, a timer
// callback): the error report goes into a new run log "界面异常", one line goes to the
// window log, and the program goes on. An error raised while the guard itself runs is
// dropped. The window hands every such error here (a catch around each registered Tcl
// command, and the interpreter's background-error handler).
//
// Event-loop thread only.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "logs/run_log.h"

namespace velmar::logs {

/// The window-log line of a caught callback error, before the error's text.
inline constexpr std::string_view CALLBACK_ERROR_LOG = "界面异常已拦截，软件继续运行：";

/// The report written into the run log: the error's kind and text, then each cause.
std::string callback_error_report(const std::exception_ptr& error);

/// `report_callback_exception` with its re-entrance flag.
class CallbackErrorGuard {
 public:
  /// `log` is the window log's `log`.
  CallbackErrorGuard(RunLogWriter& run_logs, std::function<void(const std::string&)> log);

  /// Handles `error` as the file comment says; never throws.
  void report_callback_exception(const std::exception_ptr& error) noexcept;

  /// Whether a report is being handled (`_callback_exception_active`).
  bool active() const { return _callback_exception_active; }

 private:
  RunLogWriter& run_logs_;
  std::function<void(const std::string&)> log_;
  bool _callback_exception_active = false;
};

}  // namespace velmar::logs

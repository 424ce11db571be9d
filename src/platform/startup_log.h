#pragma once

// The start-up log: problems the user should see before the main window's log exists (an
// endpoint ignored as insecure, a credential cache that could not be written) are written to
// standard error and appended to a run log file in the log folder, one line each.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "base/clock.h"

namespace velmar::platform {

/// Text of the first line of a start-up log file.
inline constexpr const char* STARTUP_LOG_FIRST_LINE = "开始运行，模式：启动";

/// Appends lines "[%Y-%m-%d %H:%M:%S] <message>" (local time, UTF-8, LF) to one run log file
/// "运行日志_<stamp>.txt" (stamp "%Y-%m-%d_%H-%M-%S_%f") per log folder, opened with
/// STARTUP_LOG_FIRST_LINE at the first line written there. Thread-safe.
class StartupLog {
 public:
  /// Writes into the folder that `folder` gives at each line (log_dir by default), stamped
  /// with `clock`, which must outlive the log.
  explicit StartupLog(std::function<std::filesystem::path()> folder = {},
                      Clock& clock = real_clock());

  /// Appends `message` as one line (line breaks inside become blanks). Returns the file
  /// written, or an empty path when the line could not be written. Never throws.
  std::filesystem::path write(const std::string& message) noexcept;

 private:
  std::function<std::filesystem::path()> folder_;
  Clock& clock_;
  std::mutex mutex_;
  /// Guarded by `mutex_`.
  std::filesystem::path current_folder_;
  /// Guarded by `mutex_`.
  std::filesystem::path current_file_;
};

/// The process-wide start-up log, writing into log_dir().
StartupLog& startup_log();

/// Writes `message` to standard error and to the process-wide start-up log. Never throws.
void report_startup_problem(const std::string& message) noexcept;

}  // namespace velmar::platform

#include "platform/startup_log.h"

#include <iostream>

#include "base/atomic_file.h"
#include "base/text.h"
#include "base/time_format.h"
#include "platform/log_folder.h"

namespace velmar::platform {
namespace {

std::string stamped_line(Clock& clock, const std::string& message) {
  // Built by appends: g++ 12's -O3 reports a false overlap (-Wrestrict) in `"[" + string`.
  std::string line = "[";
  line += now_stamp(clock, "%Y-%m-%d %H:%M:%S");
  line += "] ";
  line += message;
  line += "\n";
  return line;
}

}  // namespace

StartupLog::StartupLog(std::function<std::filesystem::path()> folder, Clock& clock)
    : folder_(folder ? std::move(folder) : std::function<std::filesystem::path()>(log_dir)),
      clock_(clock) {}

std::filesystem::path StartupLog::write(const std::string& message) noexcept {
  try {
    const std::string line = join(splitlines(message), " ");
    std::lock_guard lock(mutex_);
    const std::filesystem::path folder = folder_();
    if (folder != current_folder_ || current_file_.empty()) {
      const std::filesystem::path file =
          folder / ("运行日志_" + now_stamp(clock_, "%Y-%m-%d_%H-%M-%S_%f") + ".txt");
      append_file_bytes(file, stamped_line(clock_, STARTUP_LOG_FIRST_LINE));
      current_folder_ = folder;
      current_file_ = file;
    }
    append_file_bytes(current_file_, stamped_line(clock_, line));
    return current_file_;
  } catch (...) {
    // The line is lost for the file; standard error still has it (report_startup_problem).
    return {};
  }
}

StartupLog& startup_log() {
  static StartupLog log;
  return log;
}

void report_startup_problem(const std::string& message) noexcept {
  try {
    std::cerr << message << '\n' << std::flush;
  } catch (...) {
    // Standard error is gone; the log file may still take the line.
  }
  startup_log().write(message);
}

}  // namespace velmar::platform

#pragma once

// The sidebar's "运行日志": which run log to open (the current one, else the newest in the
// log folder, else a new one "手动打开"), the check that it is a run log of the log folder,
// and the hand-over to the desktop's opener through an argument vector.
//
// Event-loop thread (it may begin a run log, which any thread may do).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "logs/run_log.h"

namespace velmar::logs {

/// The error box of a failed open: this title, and this text before the reason.
inline constexpr std::string_view OPEN_RUN_LOG_FAILED_TITLE = "打开失败";
inline constexpr std::string_view OPEN_RUN_LOG_FAILED_TEXT = "无法打开运行日志：";

/// Opens a file with the desktop's program for it; false when the opener did not start.
using ShellOpener = std::function<bool(const std::filesystem::path&)>;

/// Whether `path` may be handed to the opener: a regular file (not a link) whose name is
/// "运行日志_*.txt" and whose folder is the log folder itself (compared resolved).
bool is_openable_run_log(const std::filesystem::path& path,
                         const std::filesystem::path& log_folder);

/// The run log the open command takes: the current one when it still exists; else the
/// newest "运行日志_*.txt" of the folder (by modification time, this folder only), which
/// does not become current; else a new run log "手动打开", which does. Errors of beginning
/// one (a folder that cannot be created) reach the caller.
std::filesystem::path run_log_to_open(RunLogWriter& writer);

/// What the open command did.
struct RunLogOpening {
  std::filesystem::path path;
  bool opened = false;
  /// The reason after "无法打开运行日志：" when not opened.
  std::string error;
};

/// `open_run_log_file`: the run log of `run_log_to_open`, checked and handed to `opener`
/// (the real one: `platform::shell_open`).
RunLogOpening open_run_log_file(RunLogWriter& writer, const ShellOpener& opener = {});

}  // namespace velmar::logs

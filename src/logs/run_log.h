#pragma once

// Run-log files: one text file per begun run log, "运行日志_<%Y-%m-%d_%H-%M-%S_%f>.txt" in
// the log folder (the program folder's "日志", or the per-user fallback the caller chose),
// UTF-8 with CR LF line ends. Entries are appended one at a time, each under one lock held
// exactly for the open, append and close, so entries of different threads never
// interleave and no file stays open between entries.
//
// Thread rule: every member is callable from any thread.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/clock.h"

namespace velmar {
class CredentialStore;
}

namespace velmar::logs {

/// The first entry of every run log, before the mode.
inline constexpr std::string_view RUN_LOG_FIRST_ENTRY = "开始运行，模式：";
/// The file names of run logs: this prefix, the stamp, this suffix.
inline constexpr std::string_view RUN_LOG_PREFIX = "运行日志_";
inline constexpr std::string_view RUN_LOG_SUFFIX = ".txt";

/// Begins and appends run logs in one folder, and remembers the last one begun.
class RunLogWriter {
 public:
  /// `credentials` null redacts the values of the process-wide credential store.
  explicit RunLogWriter(std::filesystem::path log_folder, Clock& clock = real_clock(),
                        const CredentialStore* credentials = nullptr);

  /// The folder the run logs go to.
  const std::filesystem::path& log_folder() const { return log_folder_; }

  /// Begins a run log: creates the folder (an error there is thrown to the caller), makes
  /// the new path current and appends "开始运行，模式：<mode>" (which never throws; when it
  /// is lost the path is still current and returned). Returns the path.
  std::filesystem::path _new_run_log_file(std::string_view mode);

  /// Appends one entry for `message` (time read before the lock is taken, credentials
  /// redacted, display-scrubbed, CR LF). Creates a missing folder again. Never throws: an
  /// entry that cannot be written is lost.
  void _write_run_log(const std::filesystem::path& log_path, std::string_view message) noexcept;

  /// The run log begun last in this process, by any thread; none until the first.
  std::optional<std::filesystem::path> current_run_log_file() const;

 private:
  std::filesystem::path log_folder_;
  Clock& clock_;
  const CredentialStore* credentials_;
  /// Held for the open, append and close of one entry; shared by all run logs.
  std::mutex _file_log_lock;
  mutable std::mutex current_mutex_;
  /// Guarded by `current_mutex_`.
  std::optional<std::filesystem::path> current_;
};

}  // namespace velmar::logs

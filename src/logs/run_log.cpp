/*
 * Begins run-log files and appends redacted entries to them. A new path becomes current under one
 * lock, and its first entry then takes the same route as later ones, under a second lock. The two
 * locks are not held together.
 */
#include "logs/run_log.h"

#include "base/atomic_file.h"
#include "base/time_format.h"
#include "logs/log_line.h"
#include "runtime/credential_store.h"

namespace velmar::logs {

namespace fs = std::filesystem;

RunLogWriter::RunLogWriter(fs::path log_folder, Clock& clock, const CredentialStore* credentials)
    : log_folder_(std::move(log_folder)), clock_(clock), credentials_(credentials) {}

fs::path RunLogWriter::_new_run_log_file(std::string_view mode) {
  // Throws before the new path is stored, so a failed begin leaves the current run log as it was.
  fs::create_directories(log_folder_);
  const std::string stamp = now_stamp(clock_, "%Y-%m-%d_%H-%M-%S_%f");
  const fs::path path =
      log_folder_ / (std::string(RUN_LOG_PREFIX) + stamp + std::string(RUN_LOG_SUFFIX));
  {
    std::lock_guard lock(current_mutex_);
    current_ = path;
  }
  _write_run_log(path, std::string(RUN_LOG_FIRST_ENTRY) + std::string(mode));
  return path;
}

void RunLogWriter::_write_run_log(const fs::path& log_path, std::string_view message) noexcept {
  try {
    // With an error code a folder that cannot be created does not throw here, and the append is
    // still tried.
    std::error_code ignored;
    fs::create_directories(log_path.parent_path(), ignored);
    const double now = clock_.now();
    const CredentialStore& store =
        credentials_ != nullptr ? *credentials_ : process_credential_store();
    const std::string entry = run_log_entry(message, now, store.snapshot());
    // The entry is complete by now, so the lock covers the append alone. Two threads may get here
    // in the other order than they read the clock, so stamps in a file can step back slightly.
    std::lock_guard lock(_file_log_lock);
    append_file_bytes(log_path, entry);
  } catch (...) {
    // An entry that cannot be written is lost without a report.
  }
}

std::optional<fs::path> RunLogWriter::current_run_log_file() const {
  std::lock_guard lock(current_mutex_);
  return current_;
}

}  // namespace velmar::logs

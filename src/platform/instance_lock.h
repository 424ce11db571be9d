#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmar::platform {

/// The system's temporary folder, under which the instance locks lie. Fixed, not taken from
/// TMPDIR or XDG_RUNTIME_DIR: those differ between the ways the program is started.
inline constexpr const char* SYSTEM_TEMP_FOLDER = "/tmp";

/// Outcome of trying to hold a named instance lock.
enum class LockResult {
  acquired,        ///< this process now holds the lock
  already_exists,  ///< another process of this user holds it
  failed,          ///< the lock could not be created at all (see error_code/error_text)
};

/// A named per-user lock that marks a running instance of the program. It is created or
/// found atomically, is freed by the system when the holding process ends (also on a
/// crash or kill), and is never inherited by child processes. It is released when this
/// object is destroyed; keep it alive for the life of the process.
class InstanceLock {
 public:
  /// Creates or finds the lock called `name` in instance_lock_dir(`temp_root`) and tries to
  /// hold it without waiting. Never throws: a failure is reported through result(),
  /// error_code() and error_text().
  static InstanceLock acquire(std::string_view name,
                              const std::filesystem::path& temp_root = SYSTEM_TEMP_FOLDER);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  LockResult result() const { return result_; }
  bool held() const { return result_ == LockResult::acquired; }
  /// The system error number of a failure; 0 otherwise.
  int error_code() const { return error_code_; }
  /// The system's text for a failure; empty otherwise.
  const std::string& error_text() const { return error_text_; }
  /// The file that carries the lock (empty when even its folder could not be found).
  const std::filesystem::path& path() const { return path_; }

 private:
  InstanceLock() = default;
  void release();

  LockResult result_ = LockResult::failed;
  int fd_ = -1;
  int error_code_ = 0;
  std::string error_text_;
  std::filesystem::path path_;
};

/// The folder that holds the lock files: the private folder "velmar-<user id>" of the current
/// user under `temp_root`, created with mode 0700 when missing; an existing one must be a
/// real folder (no link) of the user and is closed to others. No environment variable plays a
/// part, so that every start of the user's, however it is launched, meets the same lock.
/// Throws PrivateDirError when no such folder can be had.
std::filesystem::path instance_lock_dir(
    const std::filesystem::path& temp_root = SYSTEM_TEMP_FOLDER);

/// The file name used for the lock `name`: every character other than ASCII letters,
/// digits, '-', '_' and '.' becomes '_', then ".lock" is appended.
std::string instance_lock_file_name(std::string_view name);

}  // namespace velmar::platform

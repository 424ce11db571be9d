#include <mutex>
#include <system_error>

#include "base/errors.h"
#include "platform/program_dir.h"

namespace velmar::platform {
namespace {

std::mutex& override_mutex() {
  static std::mutex mutex;
  return mutex;
}

/// The test's program folder; guarded by `override_mutex()`.
std::optional<std::filesystem::path>& override_folder() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

/// The running executable, looked up the first time and kept: once an update has replaced
/// the file on disk, /proc/self/exe names a deleted file. A failed look-up is tried again at
/// the next call.
const std::filesystem::path& resolved_program_file() {
  static const std::filesystem::path file = [] {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", error);
    if (error) throw Error("无法确定程序所在的文件夹：" + error.message());
    return exe;
  }();
  return file;
}

}  // namespace

std::filesystem::path program_dir() {
  {
    std::lock_guard lock(override_mutex());
    if (override_folder()) return *override_folder();
  }
  return resolved_program_file().parent_path();
}

std::filesystem::path program_file() { return resolved_program_file(); }

void set_program_dir_for_testing(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(override_mutex());
  override_folder() = std::move(folder);
}

}  // namespace velmar::platform

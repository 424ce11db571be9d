#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "base/errors.h"
#include "platform/log_folder.h"
#include "platform/private_dir.h"
#include "platform/program_dir.h"
#include "platform/user_dirs.h"

namespace velmar::platform {
namespace {

/// Whether `folder` is (or could be made) a folder this process may create files in.
bool usable_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder, error)) return false;
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

std::filesystem::path choose_log_dir(const std::filesystem::path& program_folder,
                                     const std::filesystem::path& user_state_folder) {
  if (!program_folder.empty()) {
    const std::filesystem::path beside = program_folder / LOG_FOLDER_NAME;
    if (usable_folder(beside)) return beside;
  }
  if (user_state_folder.empty())
    throw Error("无法确定日志文件夹：程序文件夹不可写，也找不到用户文件夹。");
  const std::filesystem::path own = user_state_folder / "VelmarAI" / LOG_FOLDER_NAME;
  ensure_user_dir(own);
  return own;
}

std::filesystem::path log_dir() {
  std::filesystem::path program;
  std::filesystem::path state;
  try {
    program = program_dir();
  } catch (const Error&) {
    // Without a known program folder the per-user folder serves.
  }
  try {
    state = state_dir();
  } catch (const Error&) {
    // Without a home folder only the program folder can serve.
  }
  return choose_log_dir(program, state);
}

}  // namespace velmar::platform

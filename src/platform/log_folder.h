#pragma once

// The folder of crash logs and run logs. The program folder is the first choice, as users and
// support look there; an installed program usually cannot write into its own folder, so a
// per-user folder serves then and no log is lost.

#include <filesystem>

namespace velmar::platform {

/// Name of the log folder, in the program folder and in the per-user folder.
inline constexpr const char* LOG_FOLDER_NAME = "日志";

/// `program_folder`/"日志" when it exists or can be created there and this process may write
/// into it; otherwise `user_state_folder`/"VelmarAI"/"日志", created (mode 0700) when missing.
/// Throws velmar::Error when neither can be had.
std::filesystem::path choose_log_dir(const std::filesystem::path& program_folder,
                                     const std::filesystem::path& user_state_folder);

/// The log folder of this program: `choose_log_dir(program_dir(), state_dir())`, looked up
/// anew at each call (the user may have made the program folder writable meanwhile). When the
/// program folder or the home folder cannot be found, the other one serves. Throws
/// velmar::Error when no log folder can be had.
std::filesystem::path log_dir();

}  // namespace velmar::platform

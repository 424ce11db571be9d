#pragma once

#include <filesystem>
#include <optional>

namespace velmar::platform {

/// The folder that holds the running executable: absolute, with links resolved. Looked up at
/// the first call (the entry point makes it at start) and kept for the life of the process, so
/// that it stays the same after the file is replaced on disk; a test may replace it. The
/// working directory plays no part. Throws velmar::Error when the executable cannot be
/// located.
std::filesystem::path program_dir();

/// The running executable's file: absolute, with links resolved, looked up at the first call
/// and kept like program_dir() (tests do not replace it). Throws velmar::Error when the
/// executable cannot be located.
std::filesystem::path program_file();

/// Makes program_dir() answer `folder` (tests only); std::nullopt restores the real one.
void set_program_dir_for_testing(std::optional<std::filesystem::path> folder);

}  // namespace velmar::platform

#pragma once

#include <filesystem>
#include <optional>

namespace velmar::platform {

/// The folder that holds the running executable: absolute, with links resolved.
/// Computed anew on each call unless a test has replaced it. The working directory
/// plays no part. Throws velmar::Error when the executable cannot be located.
std::filesystem::path program_dir();

/// Makes program_dir() answer `folder` (tests only); std::nullopt restores the real one.
void set_program_dir_for_testing(std::optional<std::filesystem::path> folder);

}  // namespace velmar::platform

#pragma once

#include <filesystem>

namespace velmar::platform {

/// Opens a folder, an image or a video in the program the desktop associates with it
/// (xdg-open on this system). The path travels as one argument, never through a shell.
/// Returns whether the opener could be started; its own later outcome is not awaited
/// (it is reaped in the background). Never throws.
bool shell_open(const std::filesystem::path& target);

}  // namespace velmar::platform

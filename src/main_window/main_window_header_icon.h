#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "tk/interp.h"
#include "tk/photo.h"

namespace velmar {

/// The largest size of the same aspect ratio that fits into 36 × 30 pixels (up or
/// down); (0, 0) for an empty image.
std::pair<int, int> fit_header_icon(int width, int height);

/// The header icon read from `file` and fitted into 36 × 30 pixels (Lanczos), or none
/// when the file does not exist. Throws when the file is no readable image.
std::optional<tk::PhotoImage> load_header_icon(tk::Interp& interp,
                                               const std::filesystem::path& file);

/// "header_icon.png" in the folder "ui_assets" of the program folder.
std::filesystem::path header_icon_file();

}  // namespace velmar

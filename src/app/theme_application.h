#pragma once

#include <filesystem>
#include <string>

#include "base/json.h"

namespace velmar {

/// Stores the theme choice: the settings file as it is now on disk (or `in_memory`
/// when there is no readable record there) with "ui_theme" set to `mode`, written back
/// through the settings file's atomic replace. `in_memory` gets the same "ui_theme".
/// Throws when the file cannot be written.
void save_theme_choice(const std::string& mode, Json& in_memory);

}  // namespace velmar

#pragma once

#include <filesystem>

#include "base/clock.h"
#include "base/json.h"

namespace velmar {

/// The program folder: the folder of the running executable, absolute, links resolved.
std::filesystem::path _runtime_app_dir();

/// "settings.json" in the program folder.
std::filesystem::path _settings_file();

/// The per-user credential folder: "Velmar_Suite_Auth" in `APPDATA`, or in the home
/// folder when that variable is missing or empty. Nothing is created.
std::filesystem::path _auth_appdata_dir();

/// "api_key_reset_done.flag" in the per-user credential folder.
std::filesystem::path _api_key_reset_marker();

/// The settings record of the main window; never fails (a missing, damaged or non-record
/// file gives an empty record). Blanks, once per user account, a service key left in
/// "api_key" by an installation package.
Json load_settings(Clock& clock = real_clock());

/// Writes the settings file in the JSON file format through an atomic replace. Service
/// keys never reach the file: "api_key" is written as the empty text and
/// "api_keys_by_provider" as an empty record, whatever `data` holds; `data` itself is not
/// changed. A value that cannot be written fails before the file is touched.
void save_settings(const Json& data);

/// The once-per-account blanking of a packaged "api_key": when the reset marker is
/// missing, a set "api_key" is blanked in a copy that is written over the settings file,
/// and the marker is written (both failures ignored). Returns the copy, or `data`.
Json _clear_packaged_api_key_once(const Json& data, Clock& clock = real_clock());

}  // namespace velmar

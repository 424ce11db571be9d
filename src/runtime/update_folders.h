#pragma once

// The folders of the automatic update and the installed entry version. The program folder
// holds the program, its own entry catalog and the updater; the per-user entry cache (the one
// the workspace's entry catalog reads) receives entry bundles; the per-user updater folder
// receives the copy of the updater that is started for a program release.
//
// Nothing is cached: every call reads the environment again and creates its folder again when
// it is missing. Callable from any thread; creating a folder that exists is no error.

#include <cstdint>
#include <filesystem>

namespace velmar {

/// Name of the entry catalog file, in the entry cache and in the program folder.
inline constexpr const char* ENTRY_CATALOG_FILE_NAME = "entry_catalog.json";

/// The program folder: the running executable's folder, absolute, links resolved. Throws
/// Error when it cannot be located.
std::filesystem::path _app_root();

/// The per-user entry cache (platform::entry_cache_dir), created with its missing parents.
/// Throws Error (naming the folder and the system's reason) when it cannot be created.
std::filesystem::path _entry_root();

/// The per-user updater folder "VelmarAI/更新器" under the local data root (LOCALAPPDATA when
/// set and not empty, else the platform's local data folder in the home folder; APPDATA plays
/// no part), created with its missing parents. Throws Error when it cannot be created.
std::filesystem::path _local_update_root();

/// The installed entry version: the largest whole-number "version" of "entry_catalog.json" in
/// the entry cache and in the program folder; a catalog without "version" counts 0, a missing,
/// unreadable or malformed one or one whose "version" is no whole number does not count; 0
/// when none counts. Throws only what `_entry_root` throws.
std::int64_t _entry_version();

}  // namespace velmar

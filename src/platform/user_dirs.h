#pragma once

#include <filesystem>

namespace velmar::platform {

/// The user's home folder: $HOME when set, otherwise the account's entry.
/// Throws velmar::Error when neither gives an absolute path.
std::filesystem::path home_dir();

/// The per-user roaming data root (what APPDATA names): $APPDATA when set and not
/// empty, otherwise $XDG_CONFIG_HOME when absolute, otherwise ~/.config.
/// Nothing is created.
std::filesystem::path appdata_dir();

/// The per-user local data root (what LOCALAPPDATA names): $LOCALAPPDATA when set and
/// not empty, otherwise $XDG_DATA_HOME when absolute, otherwise ~/.local/share.
/// Nothing is created.
std::filesystem::path local_appdata_dir();

/// The per-user state root (logs and other records that are neither settings nor caches):
/// $XDG_STATE_HOME when absolute, otherwise ~/.local/state. Nothing is created.
std::filesystem::path state_dir();

}  // namespace velmar::platform

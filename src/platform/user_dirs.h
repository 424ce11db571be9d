#pragma once

#include <filesystem>
#include <string>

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

/// The values of the process environment that the per-user folders follow, read once by
/// whoever sets a subsystem up, so that the rules below never read the environment
/// themselves. Empty means unset.
struct UserEnvironment {
  std::string local_appdata;  ///< LOCALAPPDATA
  std::string appdata;        ///< APPDATA
  std::string xdg_data_home;  ///< XDG_DATA_HOME
  std::string home;           ///< HOME when absolute, else the account's home folder, else empty
};

/// The process environment as it is now.
UserEnvironment user_environment();

/// The per-user entry cache "VelmarAI/客户端入口缓存", the one folder where the entry
/// catalog looks for installed entry bundles, the automatic update installs them and the
/// prompt store keeps the saved prompts. It lies under the first of: LOCALAPPDATA,
/// APPDATA (each when not empty), XDG_DATA_HOME (when absolute), the home folder's
/// ".local/share". Without any of them it is "user_data/客户端入口缓存" in
/// `program_folder`. Nothing is created and nothing is read.
std::filesystem::path entry_cache_dir(const UserEnvironment& environment,
                                      const std::filesystem::path& program_folder);

/// `entry_cache_dir(user_environment(), program_dir())`. Throws velmar::Error only when it
/// needs the program folder and that cannot be located.
std::filesystem::path entry_cache_dir();

/// The per-user state root (logs and other records that are neither settings nor caches):
/// $XDG_STATE_HOME when absolute, otherwise ~/.local/state. Nothing is created.
std::filesystem::path state_dir();

}  // namespace velmar::platform

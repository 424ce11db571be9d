/*
 * Works out the per-user folders from environment variables, with the account database as the
 * fallback for the home folder. The folder functions read the process environment at each call,
 * while the two-argument entry_cache_dir() decides from a UserEnvironment alone. An empty path or
 * string stands for "not available" between the helpers, and home_dir() turns that into an Error.
 */
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "platform/environment.h"
#include "platform/program_dir.h"
#include "platform/user_dirs.h"

namespace velmar::platform {
namespace {

/// The given variable when it names an absolute path (the XDG rule: relative ones are ignored).
std::filesystem::path absolute_env_path(const char* name) {
  std::filesystem::path value = env_text(name);
  return value.is_absolute() ? value : std::filesystem::path();
}

std::filesystem::path account_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A missing entry is reported as success with found left null, so both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  // pw_dir points into buffer; the conversion to a path copies it before buffer is destroyed.
  return found->pw_dir;
}

}  // namespace

std::filesystem::path home_dir() {
  std::filesystem::path home = absolute_env_path("HOME");
  if (home.empty()) home = account_home();
  // Also rejects a relative folder from the account entry.
  if (!home.is_absolute()) throw Error("无法确定当前用户的主文件夹。");
  return home;
}

std::filesystem::path appdata_dir() {
  std::string given = env_text("APPDATA");
  // Taken as it stands, even when relative; only the XDG variables and HOME must be absolute.
  if (!given.empty()) return given;
  std::filesystem::path xdg = absolute_env_path("XDG_CONFIG_HOME");
  // home_dir() runs only without a usable XDG folder, so an unknown home does no harm otherwise.
  return xdg.empty() ? home_dir() / ".config" : xdg;
}

std::filesystem::path local_appdata_dir() {
  std::string given = env_text("LOCALAPPDATA");
  if (!given.empty()) return given;
  std::filesystem::path xdg = absolute_env_path("XDG_DATA_HOME");
  return xdg.empty() ? home_dir() / ".local" / "share" : xdg;
}

UserEnvironment user_environment() {
  UserEnvironment environment{.local_appdata = env_text("LOCALAPPDATA"),
                              .appdata = env_text("APPDATA"),
                              .xdg_data_home = env_text("XDG_DATA_HOME"),
                              .home = absolute_env_path("HOME").string()};
  // Unlike home_dir(), an unknown home stays empty here and does not throw.
  if (environment.home.empty()) environment.home = account_home().string();
  return environment;
}

std::filesystem::path entry_cache_dir(const UserEnvironment& environment,
                                      const std::filesystem::path& program_folder) {
  std::filesystem::path base;
  if (!environment.local_appdata.empty()) {
    base = environment.local_appdata;
  } else if (!environment.appdata.empty()) {
    // xdg_data_home was stored unchecked, so the next branch tests it: "x/data" is passed over and
    // a home of /h/me gives /h/me/.local/share.
    base = environment.appdata;
  } else if (std::filesystem::path xdg = environment.xdg_data_home; xdg.is_absolute()) {
    base = xdg;
  } else if (std::filesystem::path home = environment.home; home.is_absolute()) {
    base = home / ".local" / "share";
  } else {
    return program_folder / "user_data" / "客户端入口缓存";
  }
  return base / "VelmarAI" / "客户端入口缓存";
}

std::filesystem::path entry_cache_dir() {
  const UserEnvironment environment = user_environment();
  // Mirrors the branches of the overload above and must change with them. program_dir() can throw,
  // so it is called only when its result is used; a wrong false here would give a path relative to
  // the working directory.
  const bool needs_program_folder =
      environment.local_appdata.empty() && environment.appdata.empty() &&
      !std::filesystem::path(environment.xdg_data_home).is_absolute() &&
      !std::filesystem::path(environment.home).is_absolute();
  return entry_cache_dir(environment,
                         needs_program_folder ? program_dir() : std::filesystem::path());
}

std::filesystem::path state_dir() {
  std::filesystem::path xdg = absolute_env_path("XDG_STATE_HOME");
  return xdg.empty() ? home_dir() / ".local" / "state" : xdg;
}

}  // namespace velmar::platform

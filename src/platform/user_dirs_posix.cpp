#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "platform/environment.h"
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
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

}  // namespace

std::filesystem::path home_dir() {
  std::filesystem::path home = absolute_env_path("HOME");
  if (home.empty()) home = account_home();
  if (!home.is_absolute()) throw Error("无法确定当前用户的主文件夹。");
  return home;
}

std::filesystem::path appdata_dir() {
  std::string given = env_text("APPDATA");
  if (!given.empty()) return given;
  std::filesystem::path xdg = absolute_env_path("XDG_CONFIG_HOME");
  return xdg.empty() ? home_dir() / ".config" : xdg;
}

std::filesystem::path local_appdata_dir() {
  std::string given = env_text("LOCALAPPDATA");
  if (!given.empty()) return given;
  std::filesystem::path xdg = absolute_env_path("XDG_DATA_HOME");
  return xdg.empty() ? home_dir() / ".local" / "share" : xdg;
}

std::filesystem::path state_dir() {
  std::filesystem::path xdg = absolute_env_path("XDG_STATE_HOME");
  return xdg.empty() ? home_dir() / ".local" / "state" : xdg;
}

}  // namespace velmar::platform

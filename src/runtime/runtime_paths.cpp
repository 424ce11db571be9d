/*
 * Works out where the runtime layer keeps its files and reads the client service settings out of
 * the local runtime file. The credential and cache paths have their folder ensured before they are
 * returned, so a caller can go straight to writing. Settings pass from runtime_config through
 * server_settings to server_enabled and client_service_base_url, and the file is read again on
 * each call, so an edit takes effect without a restart.
 */
#include "runtime/runtime_paths.h"

#include "base/atomic_file.h"
#include "base/text.h"
#include "base/values.h"
#include "platform/environment.h"
#include "platform/private_dir.h"
#include "platform/program_dir.h"
#include "platform/user_dirs.h"
#include "records/settings_file.h"
#include "runtime/endpoint_security.h"

namespace velmar {

namespace {

// An empty variable counts as unset, so LOCALAPPDATA="" still falls through to APPDATA.
bool env_is_set(const char* name) { return !platform::env_text(name).empty(); }

}  // namespace

std::filesystem::path _runtime_root() { return platform::program_dir(); }

std::filesystem::path _appdata_root() {
  // The folder of the settings layer's key-reset marker, so that both always share it.
  std::filesystem::path path = _auth_appdata_dir();
  platform::ensure_user_dir(path);
  return path;
}

std::filesystem::path _user_cache_base(std::filesystem::path (*otherwise)()) {
  if (env_is_set("LOCALAPPDATA")) return platform::local_appdata_dir();
  if (env_is_set("APPDATA")) return platform::appdata_dir();
  return otherwise();
}

std::filesystem::path _credential_path() { return _appdata_root() / "runtime_credential.bin"; }

std::filesystem::path _cache_path() {
  std::filesystem::path folder =
      _user_cache_base(&platform::local_appdata_dir) / "VelmarAI" / "运行配置";
  platform::ensure_user_dir(folder);
  return folder / "runtime_config.bin";
}

Json _read_json(const std::filesystem::path& path) {
  try {
    Json value = parse_json(read_file_bytes(path), /*allow_bom=*/true);
    // Valid JSON of another kind, such as [1, 2], also ends as the empty record, so callers can
    // look up members without checking the kind.
    if (value.is_object()) return value;
  } catch (const std::exception&) {
    // A missing or broken file reads as the empty record.
  }
  return Json::object();
}

Json runtime_config() {
  // _read_json handles its own failures; this guard covers finding the program folder.
  try {
    return _read_json(_runtime_root() / LOCAL_RUNTIME_FILE_NAME);
  } catch (const std::exception&) {
    return Json::object();
  }
}

ServerSettings server_settings() {
  Json file = runtime_config();
  const Json* server = find_member(file, "server");
  if (server != nullptr && server->is_object()) return *server;
  return Json::object();
}

bool server_enabled() {
  ServerSettings settings = server_settings();
  // The truth value decides, not the wording: the text "false" switches on, while 0 and "" switch
  // off.
  if (!is_truthy(get_value(settings, "enabled"))) return false;
  return !strip(get_text(settings, "base_url", "")).empty();
}

std::string client_service_base_url(const ServerSettings& settings) {
  std::string url = rstrip_chars(strip(get_text(settings, "base_url", "")), "/");
  if (!url.empty() && !is_secure_endpoint_url(url)) return {};
  return url;
}

std::string client_service_base_url() { return client_service_base_url(server_settings()); }

}  // namespace velmar

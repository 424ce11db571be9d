#include "records/settings_file.h"

#include <cstdlib>
#include <system_error>

#include "base/atomic_file.h"
#include "base/time_format.h"
#include "base/values.h"
#include "platform/program_dir.h"
#include "platform/user_dirs.h"
#include "records/atomic_writes.h"
#include "records/file_names.h"

namespace velmar {

namespace fs = std::filesystem;

fs::path _runtime_app_dir() { return platform::program_dir(); }

fs::path _settings_file() { return _runtime_app_dir() / "settings.json"; }

// The same per-user credential folder as the credential cache's, so that an unset APPDATA
// (the usual case here) does not split the two between different folders.
fs::path _auth_appdata_dir() { return platform::appdata_dir() / "Velmar_Suite_Auth"; }

fs::path _api_key_reset_marker() { return _auth_appdata_dir() / "api_key_reset_done.flag"; }

namespace {
// The record as it may reach the settings file: service keys blanked.
Json without_service_keys(const Json& data) {
  if (!data.is_object()) return data;
  Json written = data;
  if (written.contains("api_key")) written["api_key"] = "";
  if (written.contains("api_keys_by_provider")) written["api_keys_by_provider"] = Json::object();
  return written;
}
}  // namespace

void save_settings(const Json& data) {
  const std::string text = json_file_text(without_service_keys(data));
  atomic_write_text(_settings_file(), text, /*create_folder=*/false);
}

Json _clear_packaged_api_key_once(const Json& data, Clock& clock) {
  if (!data.is_object()) return data;
  const fs::path marker = _api_key_reset_marker();
  if (fs::exists(marker)) return data;  // a failing test reaches load_settings
  Json result = data;
  bool blanked = false;
  if (const Json* key = find_member(data, "api_key"); key != nullptr && is_truthy(*key)) {
    result["api_key"] = "";
    blanked = true;
    try {
      save_settings(result);
    } catch (const std::exception&) {
    }
  }
  try {
    std::error_code error;
    fs::create_directories(marker.parent_path(), error);
    write_file_bytes(marker, format_time(clock.now(), "%Y-%m-%d %H:%M:%S"));
  } catch (const std::exception&) {
  }
  return blanked ? result : data;
}

Json load_settings(Clock& clock) {
  try {
    const fs::path file = _settings_file();
    if (!fs::exists(file)) {
      _clear_packaged_api_key_once(Json::object(), clock);
      return Json::object();
    }
    Json parsed = parse_json(read_file_bytes(file));
    if (!parsed.is_object()) return Json::object();
    return _clear_packaged_api_key_once(parsed, clock);
  } catch (const std::exception&) {
    return Json::object();
  }
}

}  // namespace velmar

#pragma once

#include <filesystem>
#include <string>

#include "base/json.h"

namespace velmar {

/// The client service settings: the record "server" of the local runtime file
/// ("enabled" switch and "base_url").
using ServerSettings = Json;

/// Name of the local runtime file in the program folder.
inline constexpr const char* LOCAL_RUNTIME_FILE_NAME = "runtime_api_config.json";

/// The program folder (the running executable's folder, links resolved).
std::filesystem::path _runtime_root();

/// The per-user credential folder "Velmar_Suite_Auth" under the roaming data root
/// (APPDATA), created (private to the user) when missing. Throws on failure.
std::filesystem::path _appdata_root();

/// The per-user folder the program's caches go under: the local data root when
/// LOCALAPPDATA is set and not empty, else the roaming data root when APPDATA is, else
/// what `otherwise` gives (only called then).
std::filesystem::path _user_cache_base(std::filesystem::path (*otherwise)());

/// Path of "runtime_credential.bin" in the credential folder (which then exists).
std::filesystem::path _credential_path();

/// Path of "runtime_config.bin" in "VelmarAI/运行配置" under LOCALAPPDATA, else APPDATA,
/// else the per-user local data root; the folder is created when missing.
std::filesystem::path _cache_path();

/// The JSON record held by the file at `path` (UTF-8, optional byte-order mark); the
/// empty record when the file is missing, unreadable, malformed or holds no record.
Json _read_json(const std::filesystem::path& path);

/// The local runtime file "runtime_api_config.json" of the program folder as a record.
Json runtime_config();

/// The client service settings: the local runtime file's "server" record, or the empty
/// record.
ServerSettings server_settings();

/// Whether the client service is used: "enabled" is true by its truth value and
/// "base_url" is not empty after trimming.
bool server_enabled();

/// The client service's base URL from `settings`: its "base_url" as text, trimmed, with
/// every "/" at its end removed. A URL that is neither HTTPS nor plain HTTP to a loopback
/// address gives the empty text, so that no key or client data goes to it.
std::string client_service_base_url(const ServerSettings& settings);

/// `client_service_base_url(server_settings())`.
std::string client_service_base_url();

}  // namespace velmar

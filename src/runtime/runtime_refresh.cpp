#include "runtime/runtime_refresh.h"

#include "base/errors.h"
#include "base/http.h"
#include "base/values.h"
#include "runtime/client_service_http.h"
#include "runtime/protected_storage.h"
#include "runtime/runtime_config.h"
#include "runtime/runtime_credentials.h"
#include "runtime/runtime_paths.h"

namespace velmar {

Json RuntimeRefreshStatus::to_json() const {
  Json record = Json::object();
  record["checked"] = checked;
  record["updated"] = updated;
  if (config_updated) record["config_updated"] = *config_updated;
  if (credentials_updated) record["credentials_updated"] = *credentials_updated;
  if (version) record["version"] = *version;
  record["error"] = error;
  return record;
}

namespace {

constexpr const char* ROTATION_FAILURE = "API Key小更新失败：";

// What the key rotation did: whether new credentials were fetched, and why they could not
// be cached when that failed.
struct KeyRotation {
  bool fetched = false;
  std::string cache_error;
};

// Fetches new credentials when the service's key revision is above the cached one.
// Throws the rotation failure with its prefix.
KeyRotation rotate_credentials_if_announced(const Json& reply, int timeout) {
  try {
    RuntimeCredentials cached = _load_cache(false);
    std::int64_t remote = runtime_version_number(get_value(reply, "key_revision"), 1);
    std::int64_t local = runtime_version_number(get_value(cached, "key_revision"), 0);
    if (remote <= local) return {};
    KeyRotation rotation;
    rotation.fetched = true;
    fetch_credentials(timeout, rotation.cache_error);
    return rotation;
  } catch (const std::exception& error) {
    throw Error(ROTATION_FAILURE + std::string(error.what()), std::current_exception());
  }
}

}  // namespace

RuntimeRefreshStatus refresh_runtime_config(int timeout) {
  RuntimeRefreshStatus status;
  std::string base_url = client_service_base_url();
  if (base_url.empty()) return status;

  std::int64_t local_version = lenient_config_version(active_runtime_config());
  Json body = Json::object();
  body["client_version"] = CLIENT_VERSION;
  body["runtime_version"] = local_version;

  bool credentials_updated = false;
  std::optional<std::int64_t> server_version;
  try {
    HttpResponse response = post_client_service_json(
        base_url + "/api/v1/client/runtime-config", body, runtime_config_request_timeouts(timeout));
    raise_for_status(response);
    Json reply = parse_json(response.body);
    const Json* config = find_member(reply, "config");
    if (config == nullptr || !config->is_object()) throw Error("服务器没有返回有效运行配置。");

    KeyRotation rotation = rotate_credentials_if_announced(reply, timeout);
    credentials_updated = rotation.fetched;
    if (!rotation.cache_error.empty()) {
      // Fetched but not stored: reported as a failure, while "updated" makes the window
      // install the new keys.
      throw Error(ROTATION_FAILURE + rotation.cache_error);
    }

    server_version = config_version(*config);
    const bool config_updated = *server_version > local_version;
    if (config_updated) {
      validate_runtime_config(*config);
      write_protected_json(_cache_path(), *config);
    }
    status.checked = true;
    status.updated = config_updated || credentials_updated;
    status.config_updated = config_updated;
    status.credentials_updated = credentials_updated;
    status.version = server_version;
    return status;
  } catch (const std::exception& error) {
    status = RuntimeRefreshStatus{};
    status.error = error.what();
    if (credentials_updated) {
      // The new credentials are in place although the configuration step failed: the
      // window must still install them.
      status.updated = true;
      status.config_updated = false;
      status.credentials_updated = true;
      status.version = server_version;
    }
    return status;
  }
}

}  // namespace velmar

#include "runtime/auto_update.h"

#include <exception>
#include <vector>

#include "base/text.h"
#include "base/values.h"
#include "runtime/entry_bundle.h"
#include "runtime/runtime_credentials.h"
#include "runtime/runtime_paths.h"
#include "runtime/runtime_refresh.h"
#include "runtime/update_manifest.h"
#include "runtime/updater_launch.h"
#include "runtime/version_key.h"

namespace velmar {
namespace {

void report(const UpdateProgress& progress, int value, const char* text) {
  if (progress) progress(value, text);
}

/// The text a failure leaves in "error": valid UTF-8 also when the failure is no Error of
/// this program (a file system error quoting a file name), never empty, so that the failure
/// is seen.
std::string failure_text(const std::exception& error) {
  const std::string text = utf8_make_valid(error.what());
  return text.empty() ? "更新检查失败。" : text;
}

/// Installs the manifest's entry bundles; "entry_updated" is set also when a later bundle
/// failed after an earlier one was installed, so that the changed catalog is reloaded.
void install_entry_bundles(UpdateCheckStatus& status, const UpdateManifest& manifest,
                           const std::string& base, const UpdateProgress& progress) {
  try {
    status["entry_updated"] = _install_manifest_entry_updates(manifest, base, progress);
  } catch (const EntryUpdateError& error) {
    status["entry_updated"] = error.installed() > 0;
    throw;
  }
}

}  // namespace

UpdateCheckStatus initial_update_check_status() {
  UpdateCheckStatus status = Json::object();
  status["checked"] = false;
  status["entry_updated"] = false;
  status["full_update_started"] = false;
  status["error"] = "";
  return status;
}

UpdateCheckStatus initial_in_app_update_status() {
  UpdateCheckStatus status = Json::object();
  status["checked"] = false;
  status["entry_updated"] = false;
  status["runtime_updated"] = false;
  status["full_update_started"] = false;
  status["error"] = "";
  return status;
}

std::optional<std::string> newer_release_version(const Json& manifest) {
  const Json* client = find_member(manifest, "client");
  if (client == nullptr || !client->is_object()) return std::nullopt;
  const Json version = get_value(*client, "version");
  if (!version_key_less(_version_key(CLIENT_VERSION), _version_key(version))) return std::nullopt;
  const std::vector<std::string> lines = splitlines(utf8_make_valid(text_form(version)));
  return utf8_substr(strip(lines.empty() ? std::string() : lines.front()), 0, 40);
}

std::string repair_unavailable_text(const std::string& version) {
  return "服务器已有新版本 " + version + "，但当前版本还不能自动安装，请手动下载安装新版本。";
}

UpdateCheckStatus check_startup_updates(bool include_entry, const UpdateProgress& progress) {
  UpdateCheckStatus status = initial_update_check_status();
  if (!server_enabled()) return status;
  const std::string base = client_service_base_url();
  if (base.empty()) return status;  // not a secure address: nothing is sent
  try {
    const UpdateManifest manifest = _fetch_update_manifest(base);
    status["checked"] = true;
    if (include_entry) install_entry_bundles(status, manifest, base, progress);
    const bool started = _launch_client_updater(manifest, base);
    status["full_update_started"] = started;
    // A release without a package cannot be handed off: say that it exists, instead of
    // letting the crash message claim that there is none.
    if (!started) {
      if (const std::optional<std::string> version = newer_release_version(manifest)) {
        status["error"] = repair_unavailable_text(*version);
      }
    }
  } catch (const std::exception& error) {
    status["error"] = failure_text(error);
  }
  return status;
}

UpdateCheckStatus check_updates_in_app(const UpdateProgress& progress) {
  UpdateCheckStatus status = initial_in_app_update_status();
  if (!server_enabled()) return status;
  const std::string base = client_service_base_url();
  if (base.empty()) return status;  // not a secure address: nothing is sent
  try {
    report(progress, 0, "正在检查软件更新……");
    const UpdateManifest manifest = _fetch_update_manifest(base);
    status["checked"] = true;
    report(progress, 3, "正在检查运行配置……");
    const RuntimeRefreshStatus refresh = refresh_runtime_config();
    status["runtime_updated"] = refresh.updated;
    status["credentials_updated"] = refresh.credentials_updated.value_or(false);
    if (!refresh.error.empty()) status["runtime_error"] = utf8_make_valid(refresh.error);
    if (_launch_client_updater(manifest, base)) {
      status["full_update_started"] = true;
      report(progress, 100, "发现新版本，正在打开更新窗口……");
      return status;
    }
    install_entry_bundles(status, manifest, base, progress);
    if (!status["entry_updated"].get<bool>()) {
      report(progress, 100, refresh.updated ? "运行配置/API Key已更新" : "当前已是最新版本");
    }
  } catch (const std::exception& error) {
    status["error"] = failure_text(error);
  }
  return status;
}

}  // namespace velmar

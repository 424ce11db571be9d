#include "runtime/auto_update.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "base/atomic_file.h"
#include "base/http.h"
#include "base/text.h"
#include "base/values.h"
#include "platform/program_dir.h"
#include "platform/user_dirs.h"
#include "runtime/runtime_credentials.h"
#include "runtime/runtime_paths.h"
#include "runtime/runtime_seams.h"

namespace velmar {
namespace {

std::optional<long long> catalog_version(const std::filesystem::path& path) {
  try {
    const Json catalog = parse_json(read_file_bytes(path), /*allow_bom=*/true);
    if (!catalog.is_object()) return std::nullopt;
    const auto found = catalog.find("version");
    if (found == catalog.end()) return 0;
    const std::optional<std::int64_t> number = try_to_int(*found);
    if (!number) return std::nullopt;
    return *number;
  } catch (const std::exception&) {
    return std::nullopt;  // missing, unreadable or broken catalogs do not count
  }
}

}  // namespace

VersionKey _version_key(const Json& value) {
  const std::string text = is_truthy(value) ? text_form(value) : std::string();
  VersionKey key;
  std::string run;
  auto close_run = [&] {
    if (run.empty()) return;
    const std::size_t first = run.find_first_not_of('0');
    key.push_back(first == std::string::npos ? "0" : run.substr(first));
    run.clear();
  };
  for (char32_t code_point : utf8_decode(utf8_make_valid(text))) {
    const int digit = is_digit(code_point) ? digit_value(code_point) : -1;
    if (digit >= 0) {
      run.push_back(static_cast<char>('0' + digit));
    } else {
      close_run();
    }
  }
  close_run();
  return key;
}

bool version_key_less(const VersionKey& a, const VersionKey& b) {
  const auto number_less = [](const std::string& x, const std::string& y) {
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), number_less);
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

UpdateCheckStatus initial_update_check_status() {
  UpdateCheckStatus status = Json::object();
  status["checked"] = false;
  status["entry_updated"] = false;
  status["full_update_started"] = false;
  status["error"] = "";
  return status;
}

long long _entry_version() {
  std::vector<std::filesystem::path> catalogs;
  try {
    catalogs.push_back(platform::entry_cache_dir() / "entry_catalog.json");
  } catch (const std::exception&) {
    // The entry cache is unknown only when the program folder cannot be located either.
  }
  try {
    catalogs.push_back(platform::program_dir() / "entry_catalog.json");
  } catch (const std::exception&) {
  }
  std::optional<long long> best;
  for (const auto& path : catalogs) {
    if (auto version = catalog_version(path)) best = best ? std::max(*best, *version) : *version;
  }
  return best.value_or(0);
}

Json _fetch_update_manifest(const std::string& base) {
  std::exception_ptr last_error;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      HttpRequest request{
          .method = "GET",
          .url = base + "/api/v1/client/update-manifest",
          .query = {{"client_version", CLIENT_VERSION},
                    {"entry_version", std::to_string(_entry_version())}},
          .connect_timeout = 5,
          .read_timeout = 15,
      };
      const HttpResponse response = system_session().send(request);
      raise_for_status(response);
      Json manifest = parse_json(response.body);
      if (manifest.is_object()) return manifest;
      throw Error("更新服务器返回内容无效。");
    } catch (const std::exception&) {
      last_error = std::current_exception();
    }
    if (attempt == 0) runtime_clock().sleep(0.8);
  }
  if (last_error) std::rethrow_exception(last_error);
  throw Error("更新检查失败。");
}

UpdateCheckStatus check_startup_updates(bool include_entry, const UpdateProgress& progress) {
  (void)include_entry;  // no entry bundle installation in this build
  (void)progress;
  UpdateCheckStatus status = initial_update_check_status();
  if (!server_enabled()) return status;
  const std::string base = client_service_base_url();
  if (base.empty()) return status;  // not a secure address: nothing is sent
  try {
    const Json manifest = _fetch_update_manifest(base);
    status["checked"] = true;
    // The updater hand-off is not built yet: say that the release exists instead of
    // letting the caller report that there is none.
    if (const std::optional<std::string> version = newer_release_version(manifest)) {
      status["error"] = repair_unavailable_text(*version);
    }
  } catch (const std::exception& error) {
    status["error"] = std::string(error.what());
  }
  return status;
}

}  // namespace velmar

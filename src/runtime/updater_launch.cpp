/*
 * Turns an update manifest into the start of the separate updater program. The manifest and the
 * running version first become an UpdaterPlan, or nothing when no newer release is offered. The
 * plan then passes the package check and the version text check, is laid out as a command line and
 * starts a copy of the updater. The refusals come before the updater folder and the copy are made,
 * so their order matters. A spawner set in the runtime seams takes the place of the real process
 * start.
 */
#include "runtime/updater_launch.h"

#include <unistd.h>

#include <system_error>

#include "base/errors.h"
#include "base/text.h"
#include "base/values.h"
#include "platform/process.h"
#include "platform/program_dir.h"
#include "runtime/endpoint_security.h"
#include "runtime/runtime_credentials.h"
#include "runtime/runtime_seams.h"
#include "runtime/update_download.h"
#include "runtime/update_files.h"
#include "runtime/update_folders.h"
#include "runtime/version_key.h"

namespace velmar {
namespace {

/// The record `key` of the manifest: a missing or falsy value is the empty record; any other
/// value that is no record raises.
Json release_record(const UpdateManifest& manifest, std::string_view key) {
  const Json value = get_value(manifest, key);
  // The falsy test comes before the type test, so null or "" becomes an empty record, while a text
  // such as "2027" raises. Callers can then look up members without asking whether the record was
  // there.
  if (!is_truthy(value)) return Json::object();
  if (!value.is_object()) throw Error("更新清单中的" + std::string(key) + "不是有效的记录。");
  return value;
}

/// A manifest value as the updater gets it: a text unchanged, a number in decimal, missing or
/// null as the empty text.
std::string value_text(const Json& record, std::string_view key) {
  const Json* value = find_member(record, key);
  // Null is caught before text_form, so it gives the same empty text as a missing member. The
  // number 7 comes out as "7".
  if (value == nullptr || value->is_null()) return {};
  return value->is_string() ? value->get<std::string>() : text_form(*value);
}

}  // namespace

int start_updater_process(const UpdaterStart& start) {
  platform::SpawnOptions options;
  options.environment = start.environment;
  // With a session of its own the updater is not hit by a hang-up of this program's terminal while
  // it carries on after the program ends.
  options.new_session = true;
  return platform::spawn_detached_process(start.argv, start.folder, options);
}

std::optional<UpdaterPlan> plan_updater_handoff(const UpdateManifest& manifest,
                                                const std::string& base_url) {
  const Json full = release_record(manifest, "client");
  if (full.empty()) return std::nullopt;
  const VersionKey target_key = _version_key(get_value(full, "version"));
  // The comparison is strict and works on keys, not texts: "2026v3.10" has the key of "2026v03.10"
  // and gives no hand-off. Returning here also means that a malformed "patch" raises only when the
  // release is newer.
  if (!version_key_less(_version_key(CLIENT_VERSION), target_key)) return std::nullopt;
  const std::string full_reference = strip(value_text(full, "url"));
  if (full_reference.empty()) return std::nullopt;

  UpdaterPlan plan;
  plan.target_version = value_text(full, "version");
  // The full package is resolved in patch mode too, because the updater gets it as the fallback.
  plan.fallback_url = resolve_package_url(base_url, full_reference);
  plan.fallback_sha256 = value_text(full, "sha256");
  // A missing patch becomes an empty record, whose empty "from_version" cannot equal
  // CLIENT_VERSION, so full mode follows without a special case.
  const Json patch = release_record(manifest, "patch");
  const std::string patch_reference = strip(value_text(patch, "url"));
  const VersionKey patch_key = _version_key(get_value(patch, "version"));
  // The starting version is compared as text, the target as a key: neither key being less than the
  // other means they are equal. For a release "2026v03.11" a patch to "2026.3.11" therefore fits.
  plan.use_patch = strip(value_text(patch, "from_version")) == CLIENT_VERSION &&
                   !version_key_less(patch_key, target_key) &&
                   !version_key_less(target_key, patch_key) && !patch_reference.empty();
  if (plan.use_patch) {
    plan.url = resolve_package_url(base_url, patch_reference);
    // The digest is copied unchecked. A fitting patch with a bad digest makes
    // updater_plan_is_valid refuse the whole plan; there is no switch to the full package.
    plan.sha256 = value_text(patch, "sha256");
  } else {
    // Full mode fills the main pair from the fallback pair, so both positions on the command line
    // hold a value.
    plan.url = plan.fallback_url;
    plan.sha256 = plan.fallback_sha256;
  }
  return plan;
}

bool updater_plan_is_valid(const UpdaterPlan& plan) {
  return is_sha256_hex(plan.sha256) && is_sha256_hex(plan.fallback_sha256) &&
         is_secure_endpoint_url(plan.url) && is_secure_endpoint_url(plan.fallback_url);
}

bool is_release_version_text(std::string_view version) {
  if (version.empty() || version.size() > RELEASE_VERSION_MAX_BYTES) return false;
  bool digit = false;
  for (std::size_t i = 0; i < version.size(); ++i) {
    const char c = version[i];
    const bool is_digit = c >= '0' && c <= '9';
    const bool is_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (is_digit || is_letter) {
      digit = digit || is_digit;
      continue;
    }
    // The text follows "--target-version" on the updater's command line: a leading "-"
    // would read as an option of its own.
    if (i == 0 || (c != '.' && c != '-' && c != '_')) return false;
  }
  // A text such as "v.-_" gets through the loop and is refused only here, as it holds no digit.
  return digit;
}

UpdaterLaunchArgs build_updater_launch_args(const UpdaterPlan& plan,
                                            const std::filesystem::path& updater, int parent_pid,
                                            const std::filesystem::path& program_folder,
                                            const std::filesystem::path& restart) {
  // The updater's values are found by position: the URL is element 5, the mode element 9 and the
  // target version element 13. Inserting or dropping an element shifts the ones after it.
  return {updater.string(),
          "--apply",
          "--parent-pid",
          std::to_string(parent_pid),
          "--url",
          plan.url,
          "--sha256",
          plan.sha256,
          "--mode",
          plan.use_patch ? "patch" : "full",
          "--installed-version",
          CLIENT_VERSION,
          "--target-version",
          plan.target_version,
          "--fallback-url",
          plan.fallback_url,
          "--fallback-sha256",
          plan.fallback_sha256,
          "--target",
          program_folder.string(),
          "--restart",
          restart.string()};
}

bool _launch_client_updater(const UpdateManifest& manifest, const std::string& base_url) {
  const std::optional<UpdaterPlan> plan = plan_updater_handoff(manifest, base_url);
  if (!plan) return false;
  if (!updater_plan_is_valid(*plan)) throw Error(std::string(INVALID_RELEASE_PACKAGE_TEXT));
  // The version reaches the updater's command line: only a text of the program's own form.
  if (!is_release_version_text(plan->target_version)) {
    throw Error(std::string(INVALID_RELEASE_VERSION_TEXT));
  }

  const std::filesystem::path program_folder = _app_root();
  const std::filesystem::path shipped = program_folder / UPDATER_FILE_NAME;
  // With the error code overload a failed lookup, for example in an unreadable folder, gives false
  // and ends in the missing updater message instead of a file system exception.
  std::error_code error;
  if (!std::filesystem::is_regular_file(shipped, error)) {
    throw Error(std::string(MISSING_UPDATER_TEXT));
  }
  const std::filesystem::path folder = _local_update_root();
  const std::filesystem::path copy = folder / UPDATER_FILE_NAME;
  // The child runs from this copy, not from the shipped file, which lies in the very folder passed
  // as "--target".
  replace_with_copy(shipped, copy);

  UpdaterStart start{
      .argv = build_updater_launch_args(*plan, copy, static_cast<int>(::getpid()), program_folder,
                                        platform::program_file()),
      .folder = folder,
      .environment = platform::child_environment(),
  };
  const UpdaterSpawner spawner = runtime_seams().spawn_updater;
  if (spawner) {
    // The returned process id is dropped in both branches. A failed start shows only as an
    // exception, and the true below means started, not installed.
    spawner(start);
  } else {
    start_updater_process(start);
  }
  return true;
}

}  // namespace velmar

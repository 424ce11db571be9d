#pragma once

// The two update checks. The in-app check runs after start, once the main window is visible,
// on a background thread: manifest, runtime configuration refresh, the hand-off of a newer
// program release to the updater or, when there is none, the newer entry bundles. The repair
// check runs on the start-up thread after a failed start: manifest, optionally entry bundles,
// then the hand-off. Both report through an UpdateCheckStatus record and never raise for
// ordinary failures; neither takes a lock.

#include <optional>
#include <string>

#include "base/json.h"
#include "runtime/update_download.h"

namespace velmar {

/// The outcome of an update check, in key order: "checked" (the manifest arrived),
/// "entry_updated" (at least one entry bundle was installed), "runtime_updated" (in-app check
/// only: the runtime refresh reported "updated"), "full_update_started" (the updater was
/// started for a newer release; the caller then ends the program) and "error" (the text of
/// the failure that ended the check, else empty); the in-app check adds
/// "credentials_updated" after its runtime refresh and "runtime_error" when that refresh
/// failed.
using UpdateCheckStatus = Json;

/// The record the repair check starts from: "checked", "entry_updated",
/// "full_update_started" false, "error" empty.
UpdateCheckStatus initial_update_check_status();

/// The record the in-app check starts from: "checked", "entry_updated", "runtime_updated",
/// "full_update_started" false, "error" empty.
UpdateCheckStatus initial_in_app_update_status();

/// The "version" of the manifest's program release ("client") when its key is greater than
/// that of CLIENT_VERSION, as the text to show (first line, at most 40 characters); nullopt
/// when the manifest offers no newer release.
std::optional<std::string> newer_release_version(const Json& manifest);

/// What the repair check reports when a newer release `version` exists but cannot be handed
/// to the updater (the manifest names no package for it).
std::string repair_unavailable_text(const std::string& version);

/// The repair check after a failed start. Does nothing when the client service is disabled
/// (or its address is not secure). Otherwise fetches the update manifest and sets "checked";
/// with `include_entry` installs the newer entry bundles (reports to `progress`) and sets
/// "entry_updated"; then hands a newer release to the updater and sets
/// "full_update_started". A newer release that cannot be handed off (no package address)
/// gives `repair_unavailable_text` as "error". The first failure ends the check, its text in
/// "error", the flags set until then kept ("entry_updated" true when a bundle was installed
/// before a later one failed); nothing is raised.
UpdateCheckStatus check_startup_updates(bool include_entry = true,
                                        const UpdateProgress& progress = {});

/// The in-app check, on a background thread. Does nothing and reports nothing when the client
/// service is disabled. Otherwise reports (0, "正在检查软件更新……"), fetches the manifest,
/// sets "checked", reports (3, "正在检查运行配置……"), refreshes the runtime configuration
/// ("runtime_updated", "credentials_updated", "runtime_error"; a failed refresh does not end
/// the check), hands a newer release to the updater (then "full_update_started" and
/// (100, "发现新版本，正在打开更新窗口……"), and nothing more), else installs the newer entry
/// bundles (their reports; "entry_updated") and, when none was installed, reports
/// (100, "运行配置/API Key已更新") after a runtime update or (100, "当前已是最新版本"). The
/// first failure ends the check, its text in "error" and no further report; nothing is
/// raised.
UpdateCheckStatus check_updates_in_app(const UpdateProgress& progress = {});

}  // namespace velmar

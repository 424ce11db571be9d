#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace velmar {

/// The outcome of an update check, in key order: "checked" (the manifest arrived),
/// "entry_updated", "full_update_started" (the external updater was started for a newer
/// release) and "error" (the text of the failure that ended the check, else empty).
using UpdateCheckStatus = Json;

/// Progress of an update check: a value from 0 to 100 and a text.
using UpdateProgress = std::function<void(int value, const std::string& text)>;

/// The record every check starts from: every flag false, "error" empty.
UpdateCheckStatus initial_update_check_status();

/// A version key: the whole numbers of a version text's digit runs, left to right, each
/// written in decimal without leading zeros ("0" for zero), so that runs of any length
/// compare exactly. "2026v03.10" gives {"2026", "3", "10"}.
using VersionKey = std::vector<std::string>;

/// The version key of `value`: none, false, zero and the empty text give the empty key; any
/// other value its text form's runs of Unicode decimal digits. Never raises.
VersionKey _version_key(const Json& value);

/// Whether key `a` orders before key `b`: the first position where they differ decides; a
/// key that is the beginning of the other is the lesser; the empty key is the least.
bool version_key_less(const VersionKey& a, const VersionKey& b);

/// The "version" of the manifest's program release ("client") when its key is greater than
/// that of CLIENT_VERSION, as the text to show (first line, at most 40 characters); nullopt
/// when the manifest offers no newer release.
std::optional<std::string> newer_release_version(const Json& manifest);

/// What the repair check reports while this build cannot hand a release to the updater: a
/// newer release `version` exists, but it cannot repair the installation by itself.
std::string repair_unavailable_text(const std::string& version);

/// The repair check after a failed start. Does nothing when the client service is
/// disabled. Otherwise fetches the update manifest and sets "checked"; a failure goes to
/// "error" and is never raised.
///
/// This build has no entry bundle installation and no updater hand-off yet: the check
/// never installs a bundle and never starts the updater, so "entry_updated" and
/// "full_update_started" stay false whatever the manifest offers. When the manifest offers
/// a newer program release, "error" says so (`repair_unavailable_text`), since the release
/// exists but cannot be installed from here.
UpdateCheckStatus check_startup_updates(bool include_entry = true,
                                        const UpdateProgress& progress = {});

/// GETs "<base>/api/v1/client/update-manifest" with "client_version" and "entry_version";
/// two attempts 0.8 s apart. Returns the manifest record; raises the last attempt's error
/// ("更新服务器返回内容无效。" for an answer that is no JSON record).
Json _fetch_update_manifest(const std::string& base);

/// The installed entry version: the largest whole-number "version" of the entry catalogs
/// "entry_catalog.json" in the per-user entry cache and in the program folder (0 when
/// none counts). Creates nothing; never raises.
long long _entry_version();

}  // namespace velmar

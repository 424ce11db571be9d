#pragma once

#include <functional>
#include <string>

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

/// The repair check after a failed start. Does nothing when the client service is
/// disabled. Otherwise fetches the update manifest and sets "checked"; a failure goes to
/// "error" and is never raised.
///
/// This build has no entry bundle installation and no updater hand-off yet: the check
/// never installs a bundle and never starts the updater, so "entry_updated" and
/// "full_update_started" stay false whatever the manifest offers.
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

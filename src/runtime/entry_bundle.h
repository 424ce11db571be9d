#pragma once

// Installation of entry bundles: ZIP packages named by the update manifest that carry a whole
// new "entry_catalog.json" and, optionally, images under "ui_assets/managed". Each newer bundle
// is downloaded into a working folder of its own, checked, extracted and installed into the
// per-user entry cache: the catalog by one atomic rename (a reader sees the old catalog or the
// new one, whole), the images merged file by file (nothing is deleted).
//
// Runs on the update check's thread; keeps no state between calls (the entry cache on disk is
// the state).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "runtime/update_download.h"
#include "runtime/update_manifest.h"

namespace velmar {

/// The start of the name of a bundle's working folder in the temporary folder.
inline constexpr std::string_view ENTRY_WORKING_FOLDER_PREFIX = "velm_entry_update_";
/// The time without a change after which a working folder of this user counts as left over.
inline constexpr std::chrono::hours STALE_WORKING_FOLDER_AGE{1};

/// The error of a package without "entry_catalog.json" at its top.
inline constexpr std::string_view MISSING_ENTRY_CATALOG_TEXT = "入口更新包缺少entry_catalog.json。";

/// The error of a newer bundle without a SHA-256 of 64 hexadecimal digits.
inline constexpr std::string_view MISSING_BUNDLE_SHA256_TEXT =
    "入口更新包缺少SHA-256校验值，已拒绝安装。";

/// The failure of a bundle during `_install_manifest_entry_updates`: its message is the
/// failure's own, the failure is the cause, and `installed` counts the bundles of the same run
/// installed before it (they stay installed, so the catalog has changed when it is not 0).
class EntryUpdateError : public Error {
 public:
  EntryUpdateError(const std::string& message, std::exception_ptr cause, int installed)
      : Error(message, std::move(cause)), installed_(installed) {}
  int installed() const { return installed_; }

 private:
  int installed_;
};

/// The whole-number "version" of a bundle item: a number cut toward zero, a text holding a
/// decimal whole number (blanks around it allowed); missing, null, empty, zero and false count
/// 0. Raises Error naming the value otherwise.
std::int64_t bundle_version(const EntryBundleItem& item);

/// The overall value of a bundle's report: bundle `current` (from 1) of `total` owns an equal
/// share of 0..100; `value` is clamped to 0..100 and the result is the whole part of
/// ((current − 1) × 100 + value) ÷ max(1, total), computed exactly.
int overall_bundle_progress(int current, int total, int value);

/// Installs one bundle. Returns false, touching nothing, for an empty item, a "version" not
/// above `_entry_version()` or an empty "url". Otherwise raises MISSING_BUNDLE_SHA256_TEXT
/// unless "sha256" is 64 hexadecimal digits; then removes this user's working folders left
/// from earlier installations (unchanged for STALE_WORKING_FOLDER_AGE, links not
/// followed), and in a new working folder "velm_entry_update_*" in the temporary folder
/// (removed at the end, also after a failure):
/// reports 3, downloads the package (URL resolved against `base_url`, reports of
/// `_download`), reports 92, extracts it into "staging", requires "staging/entry_catalog.json"
/// (MISSING_ENTRY_CATALOG_TEXT) holding UTF-8 JSON (a byte-order mark allowed), copies it to
/// "entry_catalog.json.updating" in the entry cache (times kept, a leftover replaced) and
/// renames that over "entry_catalog.json", merges "staging/ui_assets/managed" into the cache's
/// "ui_assets/managed" (files replaced, times kept, nothing deleted), reports 100 and returns
/// true. Every failure is raised; a failure while merging images leaves the new catalog with
/// only some of them.
bool _install_entry_bundle(const EntryBundleItem& item, const std::string& base_url = "",
                           const UpdateProgress& progress = {});

/// Installs, oldest first, the bundles of `manifest`: "entry_updates" when it is a non-empty
/// list, else "entry" alone; elements that are not records are dropped; a stable sort by
/// `bundle_version` (whose failure ends the run before any bundle). Each bundle's reports reach
/// `progress` as `overall_bundle_progress` with the text "入口增量 <current>/<total> · " and
/// the bundle's text. Returns whether at least one bundle was installed. The first failing
/// bundle ends the run: raises EntryUpdateError with its message and the count installed
/// before it; later bundles are not tried.
bool _install_manifest_entry_updates(const UpdateManifest& manifest, const std::string& base,
                                     const UpdateProgress& progress = {});

}  // namespace velmar

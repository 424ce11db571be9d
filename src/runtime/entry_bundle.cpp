/*
 * Installs the entry bundles of an update manifest into the entry cache. The manifest function
 * collects the records, orders them by version and hands them one by one to _install_entry_bundle,
 * wrapping the progress callback on the way. A bundle is downloaded, extracted and checked in a
 * working folder before the cache is written. The installed version is asked for again with each
 * bundle, so the order of installation decides which later ones still count as newer.
 */
#include "runtime/entry_bundle.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/stale_folders.h"
#include "base/text.h"
#include "base/values.h"
#include "runtime/safe_extract.h"
#include "runtime/update_files.h"
#include "runtime/update_folders.h"

namespace velmar {
namespace {

/// A member of a bundle item as text: a text as itself, missing or null as the empty text,
/// any other value in its text form.
std::string item_text(const EntryBundleItem& item, std::string_view key) {
  // Other types are turned into text instead of raising here; a "sha256" of 12345, for example,
  // becomes "12345" and then fails the digest check.
  const Json* value = find_member(item, key);
  if (value == nullptr || value->is_null()) return {};
  return value->is_string() ? value->get<std::string>() : text_form(*value);
}

void report(const UpdateProgress& progress, int value, const std::string& text) {
  if (progress) progress(value, text);
}

/// Checks that the package's catalog is UTF-8 JSON; raises before the cache is touched.
void check_catalog(const std::filesystem::path& catalog) {
  std::error_code error;
  // symlink_status does not follow links, so a link or a folder of the catalog's name is refused
  // like a missing file.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(catalog, error))) {
    throw Error(std::string(MISSING_ENTRY_CATALOG_TEXT));
  }
  try {
    parse_json(read_file_bytes(catalog), /*allow_bom=*/true);
  } catch (const std::exception& failure) {
    throw Error("入口更新包的entry_catalog.json无法读取：" + std::string(failure.what()),
                std::current_exception());
  }
}

void create_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw Error("无法创建文件夹 " + folder.string() + "：" + error.message());
}

/// Copies the tree `source` into `target`: folders that exist stay, files of the same relative
/// path are replaced, files only in `target` stay.
void merge_tree(const std::filesystem::path& source, const std::filesystem::path& target) {
  create_folder(target);
  std::error_code error;
  std::filesystem::recursive_directory_iterator walk(source, error);
  if (error) throw Error("无法读取文件夹 " + source.string() + "：" + error.message());
  // Stepping by increment(error) instead of ++ keeps a failed step from throwing the library's own
  // exception, so it can be raised as Error with the folder's name. A folder is visited before its
  // contents, so the target folder exists when its files are copied.
  for (const std::filesystem::recursive_directory_iterator end; walk != end;) {
    const std::filesystem::path relative = walk->path().lexically_relative(source);
    // Links are neither followed nor copied: their own status is neither a folder nor a regular
    // file.
    const std::filesystem::file_status status = walk->symlink_status();
    if (std::filesystem::is_directory(status)) {
      create_folder(target / relative);
    } else if (std::filesystem::is_regular_file(status)) {
      replace_with_copy(walk->path(), target / relative);
    }
    walk.increment(error);
    if (error) throw Error("无法读取文件夹 " + source.string() + "：" + error.message());
  }
}

}  // namespace

std::int64_t bundle_version(const EntryBundleItem& item) {
  const Json value = get_value(item, "version");
  if (!is_truthy(value)) return 0;
  if (const std::optional<std::int64_t> number = try_to_int(value)) return *number;
  throw Error("入口更新的版本号不是整数：" + text_form(value));
}

int overall_bundle_progress(int current, int total, int value) {
  const long long clamped = std::clamp(value, 0, 100);
  const long long shares = std::max(1, total);
  // Bundle 2 of 3 at value 92 gives (100 + 92) / 3 = 64. Dividing last, in integers, cuts the
  // fraction off just once, and the wide type keeps the product from overflowing.
  return static_cast<int>(((static_cast<long long>(current) - 1) * 100 + clamped) / shares);
}

bool _install_entry_bundle(const EntryBundleItem& item, const std::string& base_url,
                           const UpdateProgress& progress) {
  if (!item.is_object() || item.empty()) return false;
  // This comes before the digest check, so an old bundle without a digest is skipped, not refused.
  if (bundle_version(item) <= _entry_version()) return false;
  const std::string reference = strip(item_text(item, "url"));
  if (reference.empty()) return false;
  const std::string url = resolve_package_url(base_url, reference);
  const std::string sha256 = item_text(item, "sha256");
  if (!is_sha256_hex(sha256)) throw Error(std::string(MISSING_BUNDLE_SHA256_TEXT));

  // What an interrupted installation left (the window closed mid-download) goes first.
  remove_stale_folders({}, ENTRY_WORKING_FOLDER_PREFIX, STALE_WORKING_FOLDER_AGE);
  const WorkingFolder work{std::string(ENTRY_WORKING_FOLDER_PREFIX)};
  const std::filesystem::path staging = work.path() / "staging";
  create_folder(staging);
  report(progress, 3, "发现入口更新，正在下载……");
  const std::filesystem::path package = work.path() / "entry_update.zip";
  _download(url, package, sha256, progress);
  report(progress, 92, "正在校验并安装入口更新……");
  _safe_extract(package, staging);
  const std::filesystem::path catalog = staging / ENTRY_CATALOG_FILE_NAME;
  // The last check before the cache is written; a failure up to here leaves the installed catalog
  // as it was.
  check_catalog(catalog);

  const std::filesystem::path root = _entry_root();
  const std::filesystem::path live = root / ENTRY_CATALOG_FILE_NAME;
  // The copy lies beside the live file, so the rename stays within one file system, which an
  // atomic replacement needs.
  const std::filesystem::path updating =
      root / (std::string(ENTRY_CATALOG_FILE_NAME) + ".updating");
  copy_file_keeping_times(catalog, updating);
  rename_over(updating, live);

  const std::filesystem::path assets = staging / "ui_assets" / "managed";
  std::error_code error;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(assets, error))) {
    merge_tree(assets, root / "ui_assets" / "managed");
  }
  report(progress, 100, "入口更新完成");
  return true;
}

bool _install_manifest_entry_updates(const UpdateManifest& manifest, const std::string& base,
                                     const UpdateProgress& progress) {
  Json listed = get_value(manifest, "entry_updates");
  if (!listed.is_array() || listed.empty()) {
    const Json single = get_value(manifest, "entry");
    // The empty record stands for a missing "entry": it passes the filter below and is then
    // skipped by _install_entry_bundle.
    listed = Json::array({is_truthy(single) ? single : Json::object()});
  }
  struct Bundle {
    // Points into `listed`, which must therefore stay unchanged until the last bundle is done.
    const Json* item;
    std::int64_t version;
  };
  std::vector<Bundle> bundles;
  for (const Json& element : listed) {
    if (element.is_object()) bundles.push_back({&element, 0});
  }
  // The versions are worked out before sorting, so the comparison cannot throw and a bad version
  // surfaces outside the try block below, as a plain Error.
  for (Bundle& bundle : bundles) bundle.version = bundle_version(*bundle.item);
  std::stable_sort(bundles.begin(), bundles.end(),
                   [](const Bundle& a, const Bundle& b) { return a.version < b.version; });

  const int total = static_cast<int>(bundles.size());
  int installed = 0;
  for (int current = 1; current <= total; ++current) {
    // Stays empty without a callback; a wrapper would look callable and then call an empty
    // function.
    UpdateProgress bundle_report;
    if (progress) {
      bundle_report = [&progress, current, total](int value, const std::string& message) {
        progress(
            overall_bundle_progress(current, total, value),
            "入口增量 " + std::to_string(current) + "/" + std::to_string(total) + " · " + message);
      };
    }
    try {
      // A skipped bundle is not counted as installed but still uses up its share of the progress.
      if (_install_entry_bundle(*bundles[current - 1].item, base, bundle_report)) ++installed;
    } catch (const std::exception& failure) {
      throw EntryUpdateError(failure.what(), std::current_exception(), installed);
    }
  }
  return installed > 0;
}

}  // namespace velmar

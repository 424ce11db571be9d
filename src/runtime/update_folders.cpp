#include "runtime/update_folders.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/values.h"
#include "platform/program_dir.h"
#include "platform/user_dirs.h"

namespace velmar {
namespace {

/// `folder` with its missing parents created; throws Error naming it.
std::filesystem::path ensure_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw Error("无法创建文件夹 " + folder.string() + "：" + error.message());
  return folder;
}

/// The whole-number "version" of the catalog at `path` (0 when absent), or nullopt when the
/// file does not count.
std::optional<std::int64_t> catalog_version(const std::filesystem::path& path) {
  try {
    const Json catalog = parse_json(read_file_bytes(path), /*allow_bom=*/true);
    if (!catalog.is_object()) return std::nullopt;
    const auto found = catalog.find("version");
    if (found == catalog.end()) return 0;
    return try_to_int(*found);
  } catch (const std::exception&) {
    return std::nullopt;  // missing, unreadable or broken catalogs do not count
  }
}

}  // namespace

std::filesystem::path _app_root() { return platform::program_dir(); }

std::filesystem::path _entry_root() { return ensure_folder(platform::entry_cache_dir()); }

std::filesystem::path _local_update_root() {
  return ensure_folder(platform::local_appdata_dir() / "VelmarAI" / "更新器");
}

std::int64_t _entry_version() {
  const std::filesystem::path cached = _entry_root() / ENTRY_CATALOG_FILE_NAME;
  std::optional<std::int64_t> best = catalog_version(cached);
  try {
    if (auto version = catalog_version(_app_root() / ENTRY_CATALOG_FILE_NAME)) {
      best = best ? std::max(*best, *version) : *version;
    }
  } catch (const std::exception&) {
    // No program folder: only the cached catalog counts.
  }
  return best.value_or(0);
}

}  // namespace velmar

#include "catalog/folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "catalog/document.h"

namespace velmar::catalog {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view ASSETS_FOLDER = "ui_assets";

/// `path` with links and relative parts resolved as far as it exists; as given on failure.
fs::path resolved_or_given(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path : resolved;
}

/// The resolved form of a folder without a trailing separator; empty when it cannot be
/// resolved.
fs::path resolved_folder(const fs::path& folder) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(folder, error);
  if (error) return {};
  if (!resolved.has_filename() && resolved.has_parent_path() && resolved != resolved.root_path()) {
    resolved = resolved.parent_path();
  }
  return resolved;
}

/// Whether `candidate`, links resolved, is `root` or lies inside it (case-sensitive).
bool lies_under(const fs::path& root, const fs::path& candidate) {
  const fs::path resolved_root = resolved_folder(root);
  const fs::path resolved = resolved_folder(candidate);
  if (resolved_root.empty() || resolved.empty()) return false;
  const auto [root_end, ignored] =
      std::mismatch(resolved_root.begin(), resolved_root.end(), resolved.begin(), resolved.end());
  return root_end == resolved_root.end();
}

/// Whether something exists at `path` (links followed). Absence in any of its forms is
/// false; any other failure of the test raises Error.
bool exists_at(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return true;
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP ||
      error == EINVAL) {
    return false;
  }
  throw Error("无法检查入口图片：" + path.string() + "（" + std::strerror(error) + "）");
}

/// `root` joined with `name`; the root itself for the empty name.
fs::path joined(const fs::path& root, const fs::path& name) {
  return name.empty() ? root : root / name;
}

}  // namespace

fs::path CatalogPlaces::bundle_catalog_file() const { return BUNDLE_ROOT / CATALOG_FILE_NAME; }

fs::path _persistent_entry_root(const platform::UserEnvironment& environment,
                                const fs::path& client_root) {
  return platform::entry_cache_dir(environment, client_root);
}

CatalogPlaces catalog_places(const fs::path& bundle_root, const fs::path& client_root,
                             const platform::UserEnvironment& environment) {
  CatalogPlaces places;
  places.BUNDLE_ROOT = resolved_or_given(bundle_root);
  places.CLIENT_ROOT = resolved_or_given(client_root);
  places.EXTERNAL_CATALOG_FILE = places.CLIENT_ROOT / CATALOG_FILE_NAME;
  places.PERSISTENT_ENTRY_ROOT = _persistent_entry_root(environment, places.CLIENT_ROOT);
  places.PERSISTENT_CATALOG_FILE = places.PERSISTENT_ENTRY_ROOT / CATALOG_FILE_NAME;
  places.PERSISTENT_ASSETS = places.PERSISTENT_ENTRY_ROOT / ASSETS_FOLDER;
  places.SAVED_PROMPTS_FILE = places.PERSISTENT_ENTRY_ROOT / "saved_custom_prompts.json";
  return places;
}

std::array<fs::path, 3> _asset_roots(const CatalogPlaces& places, const fs::path& catalog_file) {
  const fs::path per_user = places.PERSISTENT_ASSETS;
  const fs::path program = places.CLIENT_ROOT / ASSETS_FOLDER;
  const fs::path module = places.BUNDLE_ROOT / ASSETS_FOLDER;
  const fs::path in_use = resolved_or_given(catalog_file);
  if (in_use == resolved_or_given(places.PERSISTENT_CATALOG_FILE)) {
    return {per_user, program, module};
  }
  if (in_use == resolved_or_given(places.EXTERNAL_CATALOG_FILE)) {
    return {program, module, per_user};
  }
  return {module, program, per_user};
}

bool is_confined_image_name(std::string_view relative) {
  std::string name(relative);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.find('\0') != std::string::npos) return false;
  if (!name.empty() && name.front() == '/') return false;  // absolute, also "//server/share"
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return false;  // a drive, with or without a root
  }
  for (const fs::path& part : fs::path(name)) {
    if (part == "..") return false;
  }
  return true;
}

fs::path _asset_path(const std::array<fs::path, 3>& roots, std::string_view relative) {
  if (!is_confined_image_name(relative)) return REFUSED_ASSET_PATH;
  std::string text(relative);
  std::replace(text.begin(), text.end(), '\\', '/');
  const fs::path name(text);
  for (const fs::path& root : roots) {
    const fs::path candidate = joined(root, name);
    if (lies_under(root, candidate) && exists_at(candidate)) return candidate;
  }
  const fs::path fallback = joined(roots[0], name);
  return lies_under(roots[0], fallback) ? fallback : REFUSED_ASSET_PATH;
}

}  // namespace velmar::catalog

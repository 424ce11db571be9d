#include "catalog/choice.h"

#include <cmath>
#include <exception>
#include <optional>

#include "base/values.h"
#include "catalog/disk_posix.h"
#include "catalog/document.h"

namespace velmar::catalog {
namespace fs = std::filesystem;
namespace {

/// The whole-number value of a version member, or nullopt when it has none.
std::optional<std::int64_t> version_number(const Json& version) {
  if (version.is_number_float() && !std::isfinite(version.get<double>())) return std::nullopt;
  if (!version.is_boolean() && !version.is_number() && !version.is_string()) return std::nullopt;
  return try_to_int(version);
}

}  // namespace

std::int64_t _catalog_version(const fs::path& path, CatalogDisk& disk) {
  try {
    const EntryCatalog document = parse_catalog_text(disk.read(path));
    if (!document.is_object()) return -1;
    const Json* version = find_member(document, "version");
    if (version == nullptr) return 0;
    return version_number(*version).value_or(-1);
  } catch (const std::exception&) {
    return -1;  // a file that cannot be read or parsed is no usable catalog
  }
}

std::int64_t _catalog_version(const fs::path& path) {
  return _catalog_version(path, *posix_catalog_disk());
}

std::array<fs::path, 3> catalog_candidates(const CatalogPlaces& places) {
  return {places.PERSISTENT_CATALOG_FILE, places.EXTERNAL_CATALOG_FILE,
          places.bundle_catalog_file()};
}

fs::path _select_catalog_file(const CatalogPlaces& places, CatalogDisk& disk) {
  const std::array<fs::path, 3> candidates = catalog_candidates(places);
  std::optional<std::size_t> best;
  std::int64_t best_version = -1;
  for (std::size_t priority = 0; priority < candidates.size(); ++priority) {
    if (!disk.stat(candidates[priority])) continue;
    const std::int64_t version = _catalog_version(candidates[priority], disk);
    // Strictly greater: on equal versions the earlier (lower priority number) place stays.
    if (version >= 0 && (!best || version > best_version)) {
      best = priority;
      best_version = version;
    }
  }
  return candidates[best.value_or(2)];
}

CatalogSignature _catalog_runtime_signature(const CatalogPlaces& places, CatalogDisk& disk) {
  const std::array<fs::path, 3> candidates = catalog_candidates(places);
  CatalogSignature signature;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    signature[i].path = candidates[i].string();
    try {
      if (const std::optional<FileStamp> stamp = disk.stat(candidates[i])) {
        signature[i].mtime_ns = stamp->mtime_ns;
        signature[i].size = stamp->size;
      }
    } catch (const std::exception&) {
      // A status that cannot be queried counts as (path, 0, 0).
    }
  }
  return signature;
}

}  // namespace velmar::catalog

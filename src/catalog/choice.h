#pragma once

// Which of the three catalog copies is in force, and the cheap signature that tells a
// reload whether any copy changed. The candidates, in priority order: the per-user entry
// cache's catalog (0), the program folder's (1), the module folder's (2). The choice reads
// versions only; it never copies, creates or writes a file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "catalog/disk.h"
#include "catalog/folders.h"

namespace velmar::catalog {

/// The version of the catalog at `path`: the top-level record's "version" (0 when absent)
/// as a whole number: integers as they are, fractions cut toward zero, true 1, false 0,
/// decimal text with optional sign and blanks. -1 when the file is missing or unreadable,
/// is not JSON (a leading byte-order mark is allowed), has no record at the top, or holds a
/// version that does not convert (other text, null, a list, a record, a non-finite or
/// out-of-range number). Never raises.
std::int64_t _catalog_version(const std::filesystem::path& path, CatalogDisk& disk);
/// `_catalog_version` on the real disk.
std::int64_t _catalog_version(const std::filesystem::path& path);

/// The three candidate files in priority order.
std::array<std::filesystem::path, 3> catalog_candidates(const CatalogPlaces& places);

/// The candidate in force: among those that exist with a version of 0 or more, the one with
/// the largest (version, -priority), so equal versions go to the earlier place; the module
/// folder's file when none is eligible, whether it exists or not. Never raises.
std::filesystem::path _select_catalog_file(const CatalogPlaces& places, CatalogDisk& disk);

/// One candidate's part of the signature: its path as text, modification time in ns, size.
struct SignatureEntry {
  std::string path;
  std::int64_t mtime_ns = 0;
  std::int64_t size = 0;
  bool operator==(const SignatureEntry&) const = default;
};

/// The signature of the three candidates, in priority order.
using CatalogSignature = std::array<SignatureEntry, 3>;

/// Queries the status of each candidate (one stat each, no content read); a candidate whose
/// status cannot be queried gives (path, 0, 0). Never raises.
CatalogSignature _catalog_runtime_signature(const CatalogPlaces& places, CatalogDisk& disk);

}  // namespace velmar::catalog

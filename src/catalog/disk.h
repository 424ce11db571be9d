#pragma once

// How the entry catalog touches the disk: the status of a catalog file, its bytes, and the
// atomic write-back after a migration. Tests and the benchmark hand in a double that counts
// or fails calls; the real one is PosixCatalogDisk (disk_posix.h).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmar::catalog {

/// What a file-status query gives: the last modification time in nanoseconds since the
/// epoch and the size in bytes.
struct FileStamp {
  std::int64_t mtime_ns = 0;
  std::int64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

/// The catalog's access to the disk. Calls may come from any thread.
class CatalogDisk {
 public:
  virtual ~CatalogDisk() = default;
  /// The status of `path`, following links, without opening it; nullopt when it cannot be
  /// queried (missing, no access).
  virtual std::optional<FileStamp> stat(const std::filesystem::path& path) = 0;
  /// The whole content of `path`. Throws velmar::Error when it cannot be read.
  virtual std::string read(const std::filesystem::path& path) = 0;
  /// Replaces `path` with `bytes` so that readers and a crash leave the old or the new
  /// complete file; missing parent folders are created. Throws velmar::Error; `path` is
  /// then unchanged.
  virtual void replace(const std::filesystem::path& path, std::string_view bytes) = 0;
};

}  // namespace velmar::catalog

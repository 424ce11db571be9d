/*
 * Implements the catalog's disk access with a POSIX status query and the base file helpers, and
 * provides one shared instance.
 */
#include "catalog/disk_posix.h"

#include <sys/stat.h>

#include "base/atomic_file.h"

namespace velmar::catalog {

std::optional<FileStamp> PosixCatalogDisk::stat(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  // Seconds are widened to 64 bits before the multiplication, so the nanosecond count does not
  // depend on the width of time_t.
  return FileStamp{
      .mtime_ns =
          static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
      .size = static_cast<std::int64_t>(status.st_size),
  };
}

std::string PosixCatalogDisk::read(const std::filesystem::path& path) {
  return read_file_bytes(path);
}

void PosixCatalogDisk::replace(const std::filesystem::path& path, std::string_view bytes) {
  AtomicWriteOptions options;
  options.create_parents = true;
  atomic_replace(path, bytes, options);
}

std::shared_ptr<CatalogDisk> posix_catalog_disk() {
  // Created on the first call; C++ guarantees that concurrent first calls initialize it once.
  static const std::shared_ptr<CatalogDisk> disk = std::make_shared<PosixCatalogDisk>();
  return disk;
}

}  // namespace velmar::catalog

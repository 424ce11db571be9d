#pragma once

#include <memory>

#include "catalog/disk.h"

namespace velmar::catalog {

/// The real disk: stat(2), a whole-file read and base's atomic_replace.
class PosixCatalogDisk : public CatalogDisk {
 public:
  std::optional<FileStamp> stat(const std::filesystem::path& path) override;
  std::string read(const std::filesystem::path& path) override;
  void replace(const std::filesystem::path& path, std::string_view bytes) override;
};

/// A shared real disk, for callers that hand in none.
std::shared_ptr<CatalogDisk> posix_catalog_disk();

}  // namespace velmar::catalog

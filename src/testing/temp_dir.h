#pragma once

#include <filesystem>
#include <string_view>

namespace velmar {

/// A fresh folder for one test (mkdtemp under TMPDIR, else /tmp), removed with all its
/// content when the object ends; symbolic links inside are removed, never followed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  /// `path() / relative`.
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

  /// Writes `bytes` to `path() / relative`, creating missing parent folders; returns
  /// the full path.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace velmar

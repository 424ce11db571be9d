#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/stale_folders.h"

namespace velmar {

/// The name prefix of the upload folders of image-to-image calls.
inline constexpr std::string_view IMAGE_UPLOAD_FOLDER_PREFIX = "vmst_upload_";
/// The age from which an upload folder without an in-use marker (one of an older version, or
/// one whose marker could not be made) counts as left behind (`remove_stale_folders`): a
/// request that ends, even by a failure, removes its own long before; only the end of the
/// process leaves one. A marked folder goes as soon as its process has ended.
inline constexpr std::chrono::hours STALE_UPLOAD_FOLDER_AGE{24};

/// The temporary folder that holds the upload copies of one image-to-image call: made
/// with a unique name under `parent` (the system's temporary folder when empty),
/// readable by the current user only (mode 0700), marked in use (`FolderInUseMark`) while
/// the owner lives, so that a sweep removes it once its process has ended, and removed with
/// all its content when the owner ends; links inside are removed, never followed. Removal
/// failures are ignored.
class UploadFolder {
 public:
  /// Throws Error when the folder cannot be made.
  explicit UploadFolder(std::string_view prefix, const std::filesystem::path& parent = {});
  ~UploadFolder();
  UploadFolder(const UploadFolder&) = delete;
  UploadFolder& operator=(const UploadFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  /// Given up after the folder is removed (members end after the destructor's body).
  std::unique_ptr<FolderInUseMark> mark_;
};

}  // namespace velmar

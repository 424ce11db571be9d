#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace velmar {

/// The name prefix of the upload folders of image-to-image calls.
inline constexpr std::string_view IMAGE_UPLOAD_FOLDER_PREFIX = "vmst_upload_";
/// The age from which an upload folder counts as left behind: a request that ends, even by a
/// failure, removes its own long before; only the end of the process leaves one.
inline constexpr std::chrono::hours STALE_UPLOAD_FOLDER_AGE{24};

/// The temporary folder that holds the upload copies of one image-to-image call: made
/// with a unique name under `parent` (the system's temporary folder when empty),
/// readable by the current user only (mode 0700), and removed with all its content when
/// the owner ends; links inside are removed, never followed. Removal failures are
/// ignored.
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
};

/// Removes the upload folders left behind under `parent` (the system's temporary folder when
/// empty) by processes that ended during a request: entries whose name begins with
/// `prefix` that are folders themselves (a link is never followed, nor removed), owned by
/// the current user and last changed at least `max_age` ago, each with all its content
/// (links inside removed, never followed). Returns how many were removed; failures are
/// ignored. Any thread.
std::size_t remove_stale_upload_folders(std::string_view prefix = IMAGE_UPLOAD_FOLDER_PREFIX,
                                        const std::filesystem::path& parent = {},
                                        std::chrono::seconds max_age = STALE_UPLOAD_FOLDER_AGE);

}  // namespace velmar

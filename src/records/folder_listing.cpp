/*
 * Lists the images lying directly in one folder, leaving out excluded ones, and sorts them so that
 * the order does not depend on the file system. Failure to read a single entry's status skips that
 * entry, while failure of the listing itself raises.
 */
#include "records/folder_listing.h"

#include <system_error>

#include "base/errors.h"
#include "records/file_names.h"

namespace velmar {

namespace fs = std::filesystem;

std::vector<fs::path> list_images(const fs::path& folder, const PathKeySet* excluded_paths) {
  std::error_code error;
  if (!fs::exists(folder, error)) return {};
  const bool exclude = excluded_paths != nullptr && !excluded_paths->empty();
  // The folder's key is worked out once and reused for each entry, and only when there is
  // something to exclude.
  const std::string folder_key = exclude ? _normalized_path_key(folder) : std::string();
  std::vector<fs::path> images;
  fs::directory_iterator it(folder, error);
  const fs::directory_iterator end;
  for (; !error && it != end; it.increment(error)) {
    std::error_code status_error;
    if (!it->is_regular_file(status_error)) continue;
    const fs::path entry = folder / it->path().filename();
    if (!has_supported_image_suffix(path_text(entry.filename()))) continue;
    if (exclude && excluded_paths->contains(entry_path_key(folder_key, *it))) continue;
    images.push_back(entry);
  }
  // Opening the folder and stepping through it both report here, so a listing that breaks off
  // midway raises instead of returning a partial list.
  if (error) {
    throw Error("无法读取文件夹：" + display_path_text(folder) + "（" + error.message() + "）");
  }
  sort_paths_casefold(images);
  return images;
}

}  // namespace velmar

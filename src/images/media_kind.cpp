/*
 * Judges a path by its text alone, so the file need not exist.
 */
#include "images/media_kind.h"

#include <string>

#include "base/text.h"

namespace velmar {

bool is_video_path(const std::filesystem::path& path) {
  // A file named just ".mp4" has no extension and gives false.
  const std::string suffix = to_lower(path.extension().string());
  return suffix == ".mp4" || suffix == ".mov" || suffix == ".m4v" || suffix == ".webm";
}

}  // namespace velmar

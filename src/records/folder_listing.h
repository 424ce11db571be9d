#pragma once

#include <filesystem>
#include <vector>

#include "records/path_keys.h"

namespace velmar {

/// The input images lying directly in `folder`: files (not folders) whose lower-cased
/// suffix is a supported image suffix and whose path key is not in `excluded_paths`
/// (null or empty excludes nothing), sorted by lower-cased name. A missing folder
/// gives an empty list; a folder that cannot be listed raises Error.
std::vector<std::filesystem::path> list_images(const std::filesystem::path& folder,
                                               const PathKeySet* excluded_paths = nullptr);

}  // namespace velmar

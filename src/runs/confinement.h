#pragma once

// Whether a path taken from a record lies inside the folder it belongs to, compared on the
// resolved paths (links and "." / ".." parts resolved as far as the path exists), so that a
// record cannot lead a run to read or write elsewhere.
//
// Pure functions over the file system; any thread.

#include <filesystem>
#include <vector>

namespace velmar::runs {

/// `path` made absolute with its links and relative parts resolved as far as it exists; the
/// absolute path when that fails.
std::filesystem::path resolved_path(const std::filesystem::path& path);

/// Whether resolved `path` is resolved `folder` or lies below it. An empty `folder` holds
/// nothing.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

/// Whether `path` lies within one of `folders`.
bool lies_within_any(const std::filesystem::path& path,
                     const std::vector<std::filesystem::path>& folders);

}  // namespace velmar::runs

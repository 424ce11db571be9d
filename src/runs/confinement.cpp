#include "runs/confinement.h"

#include <system_error>

namespace velmar::runs {

namespace fs = std::filesystem;

fs::path resolved_path(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) return path;
  fs::path resolved = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

bool lies_within(const fs::path& path, const fs::path& folder) {
  if (folder.empty() || path.empty()) return false;
  const fs::path inner = resolved_path(path);
  const fs::path outer = resolved_path(folder);
  auto part = inner.begin();
  for (auto outer_part = outer.begin(); outer_part != outer.end(); ++outer_part, ++part) {
    // A trailing separator of the folder gives an empty last part.
    if (outer_part->empty()) continue;
    if (part == inner.end() || *part != *outer_part) return false;
  }
  return true;
}

bool lies_within_any(const fs::path& path, const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    if (lies_within(path, folder)) return true;
  }
  return false;
}

}  // namespace velmar::runs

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
  // Both resolved paths are absolute and normal; a resolved folder that does not exist may
  // keep a trailing separator, which the relative path does not depend on.
  const fs::path relative = resolved_path(path).lexically_relative(resolved_path(folder));
  if (relative.empty()) return false;  // another root: no relative path exists
  const auto first = relative.begin();
  return first == relative.end() || *first != "..";
}

bool lies_within_any(const fs::path& path, const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    if (lies_within(path, folder)) return true;
  }
  return false;
}

}  // namespace velmar::runs

#include "records/path_keys.h"

#include <algorithm>
#include <system_error>

#include "base/text.h"
#include "records/file_names.h"

namespace velmar {

namespace fs = std::filesystem;

std::string _normalized_path_key(const fs::path& path) {
  fs::path given = path;
#ifndef _WIN32
  given = path_from_text(replace_all(path_text(path), "\\", "/"));
#endif
  std::error_code error;
  fs::path absolute = fs::absolute(given, error);
  if (error) absolute = given;
  fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) {
    resolved = absolute;
  } else if (std::any_of(absolute.begin(), absolute.end(),
                         [](const fs::path& part) { return part == ".."; })) {
    // A ".." after a missing part is undone as text, after the links were resolved: in
    // "/missing/../link/x" the link stays unresolved. Once more, with the ".." gone, so
    // that the key reads back as itself.
    fs::path again = fs::weakly_canonical(resolved, error);
    if (!error) resolved = std::move(again);
  }
  // A missing path keeps the final separator of "m/" or "m/." where an existing one loses
  // it; without it the key neither depends on existence nor changes when read back.
  while (!resolved.has_filename() && resolved.has_relative_path()) {
    resolved = resolved.parent_path();
  }
  return to_lower(replace_all(path_text(resolved), "/", "\\"));
}

std::string entry_path_key(std::string_view folder_key, const fs::directory_entry& entry) {
  std::error_code error;
  const std::string name = path_text(entry.path().filename());
  if (entry.is_symlink(error) || error || name.find('\\') != std::string::npos) {
    return _normalized_path_key(entry.path());
  }
  std::string key(folder_key);
  if (!key.ends_with('\\')) key.push_back('\\');
  key += to_lower(name);
  return key;
}

void sort_paths_casefold(std::vector<fs::path>& paths) {
  std::vector<std::pair<std::vector<std::string>, fs::path>> keyed;
  keyed.reserve(paths.size());
  for (auto& path : paths) {
    std::vector<std::string> parts;
    for (const auto& part : path) parts.push_back(to_lower(path_text(part)));
    keyed.emplace_back(std::move(parts), std::move(path));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  paths.clear();
  for (auto& entry : keyed) paths.push_back(std::move(entry.second));
}

bool has_supported_image_suffix(const std::string& name) {
  const std::string suffix = file_name_suffix(name);
  if (suffix.empty()) return false;
  const std::string lowered = to_lower(suffix);
  return std::find(SUPPORTED_EXTS.begin(), SUPPORTED_EXTS.end(), lowered) != SUPPORTED_EXTS.end();
}

}  // namespace velmar

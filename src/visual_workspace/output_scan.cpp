#include "visual_workspace/output_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>

namespace velmar {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExcludedFolder = "ui_assets";

/// Whether any component of `path` is the excluded folder name.
bool has_excluded_component(const fs::path& path) {
  for (const fs::path& part : path)
    if (part.native() == kExcludedFolder) return true;
  return false;
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

/// One entry of a folder as the walk meets it.
struct Entry {
  std::string name;
  fs::file_type type = fs::file_type::unknown;
};

/// The entries of `folder` in name order; empty when it cannot be listed.
std::vector<Entry> listed(const fs::path& folder) {
  std::vector<Entry> entries;
  std::error_code error;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  if (error) return entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code kind_error;
    // The entry's own kind: a link is a link here, whatever it points at.
    const fs::file_type type = it->symlink_status(kind_error).type();
    entries.push_back(
        {it->path().filename().native(), kind_error ? fs::file_type::not_found : type});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

/// The modification time of the regular file at `path` (links followed), or false when
/// it is not one or has gone.
bool regular_file_time(const fs::path& path, std::int64_t& mtime_ns) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
             static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return true;
}

}  // namespace

bool is_ignored_output_name(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kIgnored = {
      "sidebar_slogan.png", "ouster.png",    "header_icon.png",
      "app_icon.ico",       "earthmenu.png", "app_icon.png"};
  return std::find(kIgnored.begin(), kIgnored.end(), name) != kIgnored.end();
}

bool has_output_image_suffix(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string suffix(name.substr(dot));
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return suffix == ".jpg" || suffix == ".jpeg" || suffix == ".png" || suffix == ".webp";
}

std::vector<OutputImage> scan_output_images(std::string_view root_text) {
  std::vector<OutputImage> found;
  const std::string text = trimmed(root_text);
  if (text.empty()) return found;
  const fs::path root(text);
  std::error_code error;
  if (!fs::is_directory(root, error) || has_excluded_component(root)) return found;
  // Depth first, each folder's entries in name order, files of a folder before the
  // folders below it.
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    const fs::path folder = std::move(pending.back());
    pending.pop_back();
    std::vector<fs::path> below;
    for (const Entry& entry : listed(folder)) {
      if (entry.type == fs::file_type::directory) {
        if (entry.name != kExcludedFolder) below.push_back(folder / entry.name);
        continue;
      }
      if (entry.type != fs::file_type::regular && entry.type != fs::file_type::symlink &&
          entry.type != fs::file_type::unknown)
        continue;
      if (is_ignored_output_name(entry.name) || !has_output_image_suffix(entry.name)) continue;
      OutputImage image{folder / entry.name, 0};
      if (!regular_file_time(image.path, image.mtime_ns)) continue;
      found.push_back(std::move(image));
    }
    for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(std::move(*it));
  }
  std::stable_sort(found.begin(), found.end(), [](const OutputImage& a, const OutputImage& b) {
    return a.mtime_ns > b.mtime_ns;
  });
  return found;
}

std::vector<std::filesystem::path> output_paths_of(const std::vector<OutputImage>& images) {
  std::vector<std::filesystem::path> paths;
  paths.reserve(images.size());
  for (const OutputImage& image : images) paths.push_back(image.path);
  return paths;
}

}  // namespace velmar

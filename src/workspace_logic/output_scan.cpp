#include "workspace_logic/output_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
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

/// What the walk needs of an entry of a folder.
enum class EntryKind { folder, maybe_file, other };

/// One entry of a folder as the walk meets it.
struct Entry {
  std::string name;
  EntryKind kind = EntryKind::other;
  bool link = false;
};

/// Owns an open folder stream.
struct FolderCloser {
  void operator()(DIR* folder) const { ::closedir(folder); }
};
using Folder = std::unique_ptr<DIR, FolderCloser>;

/// The folder at `path`, opened without following a link in its last component unless
/// `follow_link` (the output folder itself may be a link); null when it cannot be opened
/// (no permission, gone, not a folder).
Folder open_folder(const fs::path& path, bool follow_link) {
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) return nullptr;
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) ::close(fd);
  return Folder(folder);
}

/// The entries of `folder` in name order. The entry kinds come from the listing itself;
/// only a file system that does not give them costs a status read.
std::vector<Entry> listed(DIR* folder) {
  std::vector<Entry> entries;
  const int fd = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::other;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(info.st_mode)   ? DT_DIR
             : S_ISLNK(info.st_mode) ? DT_LNK
             : S_ISREG(info.st_mode) ? DT_REG
                                     : DT_UNKNOWN;
    }
    if (type == DT_DIR) kind = EntryKind::folder;
    if (type == DT_REG || type == DT_LNK) kind = EntryKind::maybe_file;
    if (kind != EntryKind::other) entries.push_back({std::string(name), kind, type == DT_LNK});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

/// The modification time of the regular file `name` in the open folder `fd` (links
/// followed), or false when it is not one or has gone.
bool regular_file_time(int fd, const char* name, std::int64_t& mtime_ns) {
  struct stat info {};
  if (::fstatat(fd, name, &info, 0) != 0 || !S_ISREG(info.st_mode)) return false;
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
  ScanWatch unwatched;
  return scan_output_images(root_text, unwatched);
}

std::vector<OutputImage> scan_output_images(std::string_view root_text, ScanWatch& watch) {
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
    if (watch.before_listing) watch.before_listing(folder);
    const Folder open = open_folder(folder, folder == root);
    if (!open) continue;  // unreadable or gone meanwhile: passed over
    std::vector<fs::path> below;
    for (const Entry& entry : listed(open.get())) {
      if (entry.kind == EntryKind::folder) {
        if (entry.name != kExcludedFolder) below.push_back(folder / entry.name);
        continue;
      }
      if (is_ignored_output_name(entry.name) || !has_output_image_suffix(entry.name)) continue;
      std::int64_t mtime = 0;
      if (!regular_file_time(::dirfd(open.get()), entry.name.c_str(), mtime)) continue;
      if (entry.link) watch.saw_linked_file = true;
      found.push_back({folder / entry.name, mtime});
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

#include "base/stale_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace velmar {
namespace {

/// A descriptor closed when it ends.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

using Nanoseconds = std::chrono::nanoseconds;

Nanoseconds since_epoch(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + Nanoseconds(time.tv_nsec);
}

/// `parent`, or the system's temporary folder when empty.
std::filesystem::path sweep_folder(const std::filesystem::path& parent) {
  return parent.empty() ? temporary_folder() : parent;
}

/// The names in the open folder `folder` other than "." and ".." (all when `prefix` is empty,
/// else those beginning with it); empty when it cannot be listed.
std::vector<std::string> names_in(int folder, std::string_view prefix) {
  std::vector<std::string> names;
  const int listing = ::dup(folder);  // closedir closes its own descriptor
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) ::close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.starts_with(prefix)) names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

/// The latest modification time of the open folder `folder` and of the entries directly in
/// it (links judged as themselves); nullopt when the folder cannot be read.
std::optional<Nanoseconds> last_change(int folder) {
  struct stat info {};
  if (::fstat(folder, &info) != 0) return std::nullopt;
  Nanoseconds latest = since_epoch(info.st_mtim);
  for (const std::string& name : names_in(folder, {})) {
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      latest = std::max(latest, since_epoch(info.st_mtim));
    }
  }
  return latest;
}

/// What the in-use marker of an open folder says.
enum class Marker { none, held, abandoned };

Marker marker_state(int folder) {
  Descriptor marker;
  marker.fd = ::openat(folder, std::string(IN_USE_MARKER_NAME).c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (marker.fd < 0) return Marker::none;
  struct stat info {};
  if (::fstat(marker.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return Marker::none;
  }
  // The lock taken here goes with the descriptor: nobody takes up a folder left behind.
  return ::flock(marker.fd, LOCK_EX | LOCK_NB) == 0 ? Marker::abandoned : Marker::held;
}

/// Whether `name` in the open folder `parent` is a folder of this user, reached without
/// following a link, that is left behind: its marker held by nobody, or without a marker
/// unchanged since `latest_allowed`.
bool is_stale_folder(int parent, const std::string& name, Nanoseconds latest_allowed) {
  Descriptor folder;
  folder.fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder.fd < 0) return false;  // a link, a plain file, or gone
  struct stat info {};
  if (::fstat(folder.fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return false;
  }
  switch (marker_state(folder.fd)) {
    case Marker::held:
      return false;
    case Marker::abandoned:
      return true;
    case Marker::none:
      break;
  }
  const std::optional<Nanoseconds> changed = last_change(folder.fd);
  return changed && *changed <= latest_allowed;
}

}  // namespace

FolderInUseMark::FolderInUseMark(const std::filesystem::path& folder) {
  Descriptor dir;
  dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir.fd < 0) return;
  // Made and locked under a name of its own first, so that no sweep sees it unlocked.
  const std::string making = std::string(IN_USE_MARKER_NAME) + ".new";
  const int fd =
      ::openat(dir.fd, making.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX) != 0 ||
      ::renameat(dir.fd, making.c_str(), dir.fd, std::string(IN_USE_MARKER_NAME).c_str()) != 0) {
    ::unlinkat(dir.fd, making.c_str(), 0);
    ::close(fd);
    return;
  }
  fd_ = fd;
}

FolderInUseMark::~FolderInUseMark() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path temporary_folder() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  return error || base.empty() ? std::filesystem::path("/tmp") : base;
}

std::size_t remove_stale_folders(const std::filesystem::path& parent, std::string_view prefix,
                                 std::chrono::seconds max_age) {
  if (prefix.empty()) return 0;  // never every folder of the user
  const std::filesystem::path base = sweep_folder(parent);
  Descriptor folder;
  folder.fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder.fd < 0) return 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const Nanoseconds latest_allowed = since_epoch(now) - max_age;
  std::size_t removed = 0;
  for (const std::string& name : names_in(folder.fd, prefix)) {
    if (!is_stale_folder(folder.fd, name, latest_allowed)) continue;
    std::error_code error;
    // remove_all removes links inside as links; it never follows one.
    if (std::filesystem::remove_all(base / name, error) > 0 && !error) ++removed;
  }
  return removed;
}

}  // namespace velmar

#include "runtime/update_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/errors.h"

namespace velmar {
namespace {

[[noreturn]] void file_failed(const char* what, const std::filesystem::path& path, int code) {
  throw Error(std::string(what) + path.string() + "：" + std::strerror(code));
}

/// A descriptor closed when it ends.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

/// Copies the open `input` (described by `info`) into the new file `target`, synced to the
/// storage device when `sync`.
void copy_into_new_file(int input, const struct stat& info, const std::filesystem::path& target,
                        bool sync) {
  Descriptor output;
  output.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (output.fd < 0) file_failed("无法创建文件 ", target, errno);
  std::vector<char> buffer(1024 * 1024);
  for (;;) {
    const ssize_t got = ::read(input, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) file_failed("无法读取文件 ", target, errno);
    if (got == 0) break;
    for (ssize_t offset = 0; offset < got;) {
      const ssize_t done =
          ::write(output.fd, buffer.data() + offset, static_cast<std::size_t>(got - offset));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) file_failed("无法写入文件 ", target, errno);
      offset += done;
    }
  }
  const timespec times[2] = {info.st_atim, info.st_mtim};
  if (::fchmod(output.fd, info.st_mode & 07777) != 0 || ::futimens(output.fd, times) != 0 ||
      (sync && ::fsync(output.fd) != 0)) {
    file_failed("无法写入文件 ", target, errno);
  }
  const int fd = output.fd;
  output.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) file_failed("无法写入文件 ", target, errno);
}

/// Opens `source` for reading and describes it; it must be a regular file.
Descriptor open_source(const std::filesystem::path& source, struct stat& info) {
  Descriptor input;
  input.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (input.fd < 0) file_failed("无法读取文件 ", source, errno);
  if (::fstat(input.fd, &info) != 0) file_failed("无法读取文件 ", source, errno);
  if (!S_ISREG(info.st_mode)) file_failed("无法读取文件 ", source, EINVAL);
  return input;
}

void sync_folder(const std::filesystem::path& folder) {
  Descriptor handle;
  handle.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle.fd >= 0) ::fsync(handle.fd);  // durability only; the rename itself is done
}

/// The system's temporary folder: TMPDIR, else /tmp.
std::filesystem::path temporary_folder() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : base;
}

double seconds_of(const timespec& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

/// The latest change time of the folder open as `folder` and of the entries directly in it
/// (links not followed); nullopt when it cannot be read.
std::optional<double> last_change(int folder) {
  struct stat info {};
  if (::fstat(folder, &info) != 0) return std::nullopt;
  double latest = seconds_of(info.st_mtim);
  const int listing = ::dup(folder);
  if (listing < 0) return std::nullopt;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return std::nullopt;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      latest = std::max(latest, seconds_of(info.st_mtim));
    }
  }
  ::closedir(dir);
  return latest;
}

std::string random_part() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string text;
  for (int i = 0; i < 12; ++i) text += letters[generator() % (sizeof letters - 1)];
  return text;
}

}  // namespace

void copy_file_keeping_times(const std::filesystem::path& source,
                             const std::filesystem::path& target) {
  struct stat info {};
  Descriptor input = open_source(source, info);
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) file_failed("无法替换文件 ", target, errno);
  copy_into_new_file(input.fd, info, target, /*sync=*/true);
}

void replace_with_copy(const std::filesystem::path& source, const std::filesystem::path& target) {
  struct stat info {};
  Descriptor input = open_source(source, info);
  const std::filesystem::path fresh =
      target.parent_path() / (".velm_copy_" + random_part() + ".part");
  try {
    copy_into_new_file(input.fd, info, fresh, /*sync=*/false);
    if (::rename(fresh.c_str(), target.c_str()) != 0) file_failed("无法替换文件 ", target, errno);
  } catch (...) {
    ::unlink(fresh.c_str());
    throw;
  }
}

void rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) file_failed("无法替换文件 ", to, errno);
  sync_folder(to.parent_path());
}

int remove_stale_working_folders(const std::string& prefix, double max_age_seconds) {
  const std::filesystem::path base = temporary_folder();
  Descriptor parent;
  parent.fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent.fd < 0 || prefix.empty()) return 0;
  std::vector<std::string> names;
  {
    const int listing = ::dup(parent.fd);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr) {
      if (listing >= 0) ::close(listing);
      return 0;
    }
    while (const dirent* entry = ::readdir(dir)) {
      if (std::string_view(entry->d_name).starts_with(prefix)) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  int removed = 0;
  for (const std::string& name : names) {
    // Opened without following a link, then checked through the open folder itself.
    Descriptor folder;
    folder.fd = ::openat(parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder.fd < 0) continue;
    struct stat info {};
    if (::fstat(folder.fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
      continue;
    const std::optional<double> changed = last_change(folder.fd);
    if (!changed || seconds_of(now) - *changed < max_age_seconds) continue;
    std::error_code error;
    // remove_all removes links inside as links; it never follows one.
    if (std::filesystem::remove_all(base / name, error) > 0 && !error) ++removed;
  }
  return removed;
}

WorkingFolder::WorkingFolder(const std::string& prefix) {
  const std::filesystem::path base = temporary_folder();
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) file_failed("无法创建临时文件夹 ", pattern, errno);
  path_ = pattern;
}

WorkingFolder::~WorkingFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);  // links inside are removed, never followed
}

}  // namespace velmar

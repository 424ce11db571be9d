/*
 * Copies and renames files with POSIX calls and makes temporary working folders, turning failures
 * into Error with the path and the system's reason. Both copy functions open the source before
 * touching the target, so an unreadable source leaves the target as it was. One then unlinks the
 * target and writes a synced copy in its place; the other writes a copy beside it and renames that
 * over it.
 */
#include "runtime/update_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <vector>

#include "base/errors.h"
#include "base/stale_folders.h"

namespace velmar {
namespace {

// Takes the error number as an argument because building the message could change errno.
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
  // O_EXCL and O_NOFOLLOW make the open fail on an existing name or a link instead of writing
  // through it. Mode 0600 keeps the content private until the source's mode is set.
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
  // Mode and times come after the last write, since writing would move the modification time
  // again. `fchmod` also ignores the umask, which the mode given to open does not.
  const timespec times[2] = {info.st_atim, info.st_mtim};
  if (::fchmod(output.fd, info.st_mode & 07777) != 0 || ::futimens(output.fd, times) != 0 ||
      (sync && ::fsync(output.fd) != 0)) {
    file_failed("无法写入文件 ", target, errno);
  }
  const int fd = output.fd;
  // Gives up ownership before the explicit close, so the destructor cannot close the number a
  // second time and a close error can still be reported.
  output.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) file_failed("无法写入文件 ", target, errno);
}

/// Opens `source` for reading and describes it; it must be a regular file.
Descriptor open_source(const std::filesystem::path& source, struct stat& info) {
  Descriptor input;
  input.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (input.fd < 0) file_failed("无法读取文件 ", source, errno);
  // Asks the open descriptor, not the path, so mode and times belong to the very file that is
  // read.
  if (::fstat(input.fd, &info) != 0) file_failed("无法读取文件 ", source, errno);
  if (!S_ISREG(info.st_mode)) file_failed("无法读取文件 ", source, EINVAL);
  return input;
}

void sync_folder(const std::filesystem::path& folder) {
  Descriptor handle;
  handle.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle.fd >= 0) ::fsync(handle.fd);  // durability only; the rename itself is done
}

std::string random_part() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string text;
  // `sizeof` counts the closing NUL, hence the minus one: 36 characters to choose from.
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
  // The copy must lie in the target's own folder, because rename works only within one file
  // system. Readers of the target see either the old file or the complete new one.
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
  // Syncs the folder entry only; the content of `from` must already be synced if it has to survive
  // a power loss.
  sync_folder(to.parent_path());
}

WorkingFolder::WorkingFolder(const std::string& prefix) {
  const std::filesystem::path base = temporary_folder();
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  // `mkdtemp` replaces the six X in place, so the string must be writable and holds the real path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) file_failed("无法创建临时文件夹 ", pattern, errno);
  path_ = pattern;
}

WorkingFolder::~WorkingFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);  // links inside are removed, never followed
}

}  // namespace velmar

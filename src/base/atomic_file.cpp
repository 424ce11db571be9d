#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>  // renameat2, RENAME_NOREPLACE
#include <cstring>
#include <random>

#include "base/errors.h"
#include "base/text.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

std::string system_reason(int error) { return std::strerror(error); }

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
  throw Error(what + "：" + path.string() + "（" + system_reason(error) + "）");
}

/// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  /// Closes now; returns the errno of a failed close, or 0.
  int close_now() {
    const int fd = fd_;
    fd_ = -1;
    return (fd >= 0 && ::close(fd) != 0) ? errno : 0;
  }

 private:
  int fd_;
};

/// Writes all bytes; returns 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

/// 12 letters and digits from the system's random source, so that nobody can plant a
/// file under the name before it is made.
std::string random_part() {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    // No system source (very old kernels): a per-thread generator; creation with O_EXCL
    // keeps the write safe even when a name is guessed.
    static std::atomic<std::uint64_t> counter{0};
    thread_local std::mt19937_64 fallback{std::random_device{}()};
    value = fallback() ^ (counter.fetch_add(1) << 48);
  }
  std::string out;
  for (int i = 0; i < 12; ++i) {
    out.push_back(kAlphabet[value % 36]);
    value /= 36;
  }
  return out;
}

/// `prefix` "." random part `suffix`, the prefix cut (not inside a UTF-8 sequence) so
/// that the whole fits MAX_FILE_NAME_BYTES.
std::string temp_file_name(std::string prefix, const std::string& suffix) {
  // Built by appends: g++ 12's -O3 reports a false overlap (-Wrestrict) in `"." + string`.
  std::string tail = ".";
  tail += random_part();
  tail += suffix;
  if (prefix.size() + tail.size() > MAX_FILE_NAME_BYTES) {
    prefix = utf8_prefix_bytes(
        prefix, tail.size() < MAX_FILE_NAME_BYTES ? MAX_FILE_NAME_BYTES - tail.size() : 0);
  }
  return prefix + tail;
}

/// Creates a new temporary file beside `target`, never through a link nor over an
/// existing file. Returns the descriptor (or -1 with errno set) and sets `temp`.
int create_temp_file(const fs::path& folder, const fs::path& target,
                     const AtomicWriteOptions& options, fs::path& temp) {
  const std::string prefix = options.temp_prefix.empty()
                                 ? target.filename().string() + "." + std::to_string(::getpid())
                                 : options.temp_prefix;
  int fd = -1;
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp = folder / temp_file_name(prefix, options.temp_suffix);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(options.mode));
    if (fd >= 0 || errno != EEXIST) break;
  }
  return fd;
}

void write_with_flags(const fs::path& path, std::string_view bytes, int flags) {
  Descriptor fd(::open(path.c_str(), flags | O_CLOEXEC, 0644));
  if (fd.get() < 0) fail("无法打开文件", path, errno);
  if (const int error = write_all(fd.get(), bytes)) fail("写入文件失败", path, error);
  if (const int error = fd.close_now()) fail("写入文件失败", path, error);
}

}  // namespace

namespace {

/// The folder a target lies in ("." for a bare name), created on request.
fs::path target_folder(const fs::path& target, const AtomicWriteOptions& options) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (options.create_parents) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) fail("无法创建文件夹", folder, ec.value());
  }
  return folder;
}

/// Writes `bytes` into a new temporary file beside `target` and returns its path; on
/// failure nothing stays behind and Error is thrown.
fs::path write_temp_file(const fs::path& folder, const fs::path& target, std::string_view bytes,
                         const AtomicWriteOptions& options) {
  fs::path temp;
  Descriptor fd(create_temp_file(folder, target, options, temp));
  if (fd.get() < 0) fail("无法创建临时文件", temp, errno);
  int error = write_all(fd.get(), bytes);
  if (error == 0 && options.sync && ::fsync(fd.get()) != 0) error = errno;
  if (const int close_error = fd.close_now(); error == 0) error = close_error;
  if (error != 0) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    fail("写入临时文件失败", temp, error);
  }
  return temp;
}

/// Flushes the folder so that a rename in it is durable; a folder that cannot be opened or
/// flushed (some file systems refuse) leaves the rename valid.
void sync_folder(const fs::path& folder) {
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)::fsync(dir.get());
}

/// Renames `from` to `to` unless `to` exists: 0, or the errno (EEXIST when it exists).
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot rename without replacing: a hard link fails on an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  (void)::unlink(from.c_str());
  return 0;
}

}  // namespace

void atomic_replace(const fs::path& target, std::string_view bytes,
                    const AtomicWriteOptions& options) {
  const fs::path folder = target_folder(target, options);
  const fs::path temp = write_temp_file(folder, target, bytes, options);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    std::error_code ignored;
    fs::remove(temp, ignored);
    fail("无法替换文件", target, error);
  }
  if (options.sync) sync_folder(folder);
}

fs::path atomic_create_new(const fs::path& target, std::string_view bytes,
                           const NextFreeName& next_name, const AtomicWriteOptions& options) {
  const fs::path folder = target_folder(target, options);
  const fs::path temp = write_temp_file(folder, target, bytes, options);
  const auto remove_temp = [&] {
    std::error_code ignored;
    fs::remove(temp, ignored);
  };
  fs::path name = target;
  for (;;) {
    if (options.before_rename) {
      try {
        options.before_rename(name);
      } catch (...) {
        remove_temp();
        throw;
      }
    }
    const int error = rename_no_replace(temp, name);
    if (error == 0) break;
    if (error != EEXIST) {
      remove_temp();
      fail("无法写入文件", name, error);
    }
    fs::path next;
    try {
      if (next_name) next = next_name(name);
    } catch (...) {
      remove_temp();
      throw;
    }
    if (next.empty()) {
      remove_temp();
      fail("无法写入文件", name, EEXIST);
    }
    name = std::move(next);
  }
  if (options.sync) sync_folder(folder);
  return name;
}

std::string read_file_bytes(const fs::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) fail("无法读取文件", path, errno);
  std::string out;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0)
    out.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("无法读取文件", path, errno);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

void write_file_bytes(const fs::path& path, std::string_view bytes) {
  write_with_flags(path, bytes, O_WRONLY | O_CREAT | O_TRUNC);
}

void append_file_bytes(const fs::path& path, std::string_view bytes) {
  write_with_flags(path, bytes, O_WRONLY | O_CREAT | O_APPEND);
}

std::uint64_t current_thread_ident() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

}  // namespace velmar

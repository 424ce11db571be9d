/*
 * Turns a lock name into a file in the user's lock folder and holds an exclusive flock on it
 * through an open descriptor. `acquire` builds the path, opens the file, makes sure it is a
 * regular one and only then tries the lock. Failures after the open close the descriptor again, so
 * `fd_` is set only while the lock is held. A move hands the descriptor on, and `release` closes
 * it, which frees the lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/instance_lock.h"
#include "platform/private_dir.h"

namespace velmar::platform {
namespace {

bool is_safe_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

// Different names can share one file: "a/b" and "a_b" both give "a_b.lock". A multi-byte character
// yields one '_' per byte.
std::string instance_lock_file_name(std::string_view name) {
  std::string file;
  file.reserve(name.size() + 5);
  for (char c : name) file.push_back(is_safe_name_char(c) ? c : '_');
  return file + ".lock";
}

std::filesystem::path instance_lock_dir(const std::filesystem::path& temp_root) {
  std::filesystem::path folder = temp_root / ("velmar-" + std::to_string(::geteuid()));
  ensure_private_dir(folder);
  return folder;
}

InstanceLock InstanceLock::acquire(std::string_view name, const std::filesystem::path& temp_root) {
  InstanceLock lock;
  auto fail = [&lock](int code) {
    lock.result_ = LockResult::failed;
    lock.error_code_ = code;
    lock.error_text_ = std::strerror(code);
  };
  if (name.empty()) {
    fail(EINVAL);
    return lock;
  }
  try {
    lock.path_ = instance_lock_dir(temp_root) / instance_lock_file_name(name);
  } catch (const PrivateDirError& error) {
    lock.result_ = LockResult::failed;
    lock.error_code_ = error.code();
    lock.error_text_ = error.what();
    return lock;
  }

  // O_NOFOLLOW makes a link at this path fail with ELOOP instead of opening its target; O_CLOEXEC
  // keeps the descriptor, and the lock with it, out of programs executed later.
  int fd = ::open(lock.path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    fail(errno);
    return lock;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved first, as `close` may overwrite errno.
    int code = errno;
    ::close(fd);
    fail(code);
    return lock;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    fail(EINVAL);
    return lock;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int code = errno;
    ::close(fd);
    // Held through another open of the file, which may even be in this process; `error_code_`
    // stays 0.
    if (code == EWOULDBLOCK) {
      lock.result_ = LockResult::already_exists;
    } else {
      fail(code);
    }
    return lock;
  }
  lock.fd_ = fd;
  lock.result_ = LockResult::acquired;
  return lock;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : result_(other.result_),
      fd_(std::exchange(other.fd_, -1)),
      error_code_(other.error_code_),
      error_text_(std::move(other.error_text_)),
      path_(std::move(other.path_)) {
  // Otherwise the moved-from object would still report `held()` without a descriptor.
  other.result_ = LockResult::failed;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    release();
    result_ = std::exchange(other.result_, LockResult::failed);
    fd_ = std::exchange(other.fd_, -1);
    error_code_ = other.error_code_;
    error_text_ = std::move(other.error_text_);
    path_ = std::move(other.path_);
  }
  return *this;
}

InstanceLock::~InstanceLock() { release(); }

void InstanceLock::release() {
  // The lock file stays: removing it would let a racing process lock a fresh inode
  // while a third still holds the old one.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace velmar::platform

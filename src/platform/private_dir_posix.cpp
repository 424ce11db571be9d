#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/private_dir.h"

namespace velmar::platform {
namespace {

[[noreturn]] void fail(const std::filesystem::path& folder, int code, const std::string& reason) {
  throw PrivateDirError("无法使用私有文件夹 " + folder.string() + "：" + reason, code);
}

[[noreturn]] void fail(const std::filesystem::path& folder, int code) {
  fail(folder, code, std::strerror(code));
}

}  // namespace

void ensure_private_dir(const std::filesystem::path& folder) {
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) fail(folder, error.value(), error.message());
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail(folder, errno);

  // Open without following a link, then check what was actually opened.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail(folder, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int saved = errno;
    ::close(fd);
    fail(folder, saved);
  }
  if (!S_ISDIR(info.st_mode)) {
    ::close(fd);
    fail(folder, ENOTDIR, "不是文件夹");
  }
  if (info.st_uid != ::geteuid()) {
    ::close(fd);
    fail(folder, EPERM, "文件夹不属于当前用户");
  }
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    int saved = errno;
    ::close(fd);
    fail(folder, saved);
  }
  ::close(fd);
}

bool is_private_dir(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace velmar::platform

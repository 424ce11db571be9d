/*
 * Creates and checks per-user folders with POSIX calls. Both ensure functions first run
 * create_with_parents(), which accepts whatever already has the name, and then inspect the result:
 * ensure_user_dir() through the path, following links, and ensure_private_dir() through an open
 * descriptor that refuses a link. Failures leave through fail() as PrivateDirError with the system
 * error number.
 */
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

/// Creates the missing parents of `folder` and then `folder` itself with mode 0700; an
/// existing `folder` is no error.
void create_with_parents(const std::filesystem::path& folder) {
  // The root folder is its own parent and a bare relative name has none; both skip this step.
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) fail(folder, error.value(), error.message());
  }
  // EEXIST also covers a file or a link of that name, so the callers must check what is there.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail(folder, errno);
}

/// Closes the descriptor when it goes out of scope.
struct FolderFd {
  int value;
  ~FolderFd() {
    if (value >= 0) ::close(value);
  }
};

}  // namespace

void ensure_user_dir(const std::filesystem::path& folder) {
  create_with_parents(folder);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) fail(folder, errno);
  if (!S_ISDIR(info.st_mode)) fail(folder, ENOTDIR, "不是文件夹");
  if (info.st_uid != ::geteuid()) fail(folder, EPERM, "文件夹不属于当前用户");
}

void ensure_private_dir(const std::filesystem::path& folder) {
  create_with_parents(folder);
  // Open without following a link, then check what was actually opened.
  FolderFd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (fd.value < 0) fail(folder, errno);
  struct stat info {};
  // Owner and mode are read from the descriptor that fchmod() changes below, so both concern the
  // same folder even if the path is renamed meanwhile.
  if (::fstat(fd.value, &info) != 0) fail(folder, errno);
  if (!S_ISDIR(info.st_mode)) fail(folder, ENOTDIR, "不是文件夹");
  if (info.st_uid != ::geteuid()) fail(folder, EPERM, "文件夹不属于当前用户");
  // Mode 0755 leaves 055 after the mask and is reset to 0700; 0500 leaves 0 and stays as it is.
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.value, 0700) != 0) fail(folder, errno);
}

bool is_private_dir(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  // lstat() describes a link itself, so a link to a private folder fails S_ISDIR.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace velmar::platform

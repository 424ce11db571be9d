/*
 * Finds out whether a folder takes new files by creating one and removing it, and turns a failure
 * into a message for the user. `prepare_output_folder` creates the folder first and then runs the
 * same check; in both, an empty text means success.
 */
#include "video/output_folder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/path_text.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

/// A file name nobody can have planted beforehand.
std::string probe_name() {
  std::uint64_t value = 0;
  // A failed or short read falls back to a mix of the process id and a stack address.
  if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    value = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&value));
  }
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = ".velmar_write_check_";
  for (int i = 0; i < 12; ++i, value /= 36) name.push_back(kDigits[value % 36]);
  return name + ".tmp";
}

// Takes errno numbers, and also the value of the error code from `create_directories`, which is an
// errno number on Linux.
std::string reason_of(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "没有写入权限";
    case EROFS:
      return "文件夹位于只读磁盘";
    case ENOSPC:
    case EDQUOT:
      return "磁盘空间已满";
    case ENOENT:
    case ENOTDIR:
      return "文件夹不存在或不接受新文件";
    case EEXIST:
      return "该路径已被同名文件占用";
    default:
      return std::strerror(error);
  }
}

}  // namespace

std::string output_folder_write_refusal(const fs::path& folder) {
  // Starts as EEXIST only to enter the loop; a different error ends it at once, since a new name
  // would not help.
  int error = EEXIST;
  // A clash with an existing name is tried again under a new one.
  for (int attempt = 0; attempt < 5 && error == EEXIST; ++attempt) {
    const fs::path probe = folder / probe_name();
    // O_EXCL makes the call fail when the name exists, even as a dangling link.
    const int fd =
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return "";
    }
    // Read straight after the failed `open`, before another call can change it.
    error = errno;
  }
  return "无法在输出文件夹中创建文件（" + reason_of(error) + "），生成的视频将无法保存：\n" +
         display_path_text(folder) + "\n请检查文件夹的写入权限和磁盘空间，或选择其他输出文件夹。";
}

std::string prepare_output_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    return "无法创建输出文件夹（" + reason_of(error.value()) + "），生成的视频将无法保存：\n" +
           display_path_text(folder) + "\n请检查文件夹的路径和写入权限，或选择其他输出文件夹。";
  }
  return output_folder_write_refusal(folder);
}

}  // namespace velmar

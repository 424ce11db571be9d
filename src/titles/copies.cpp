/*
 * Copies and moves image files so that an existing name is never replaced. Neither path looks
 * first whether a name is free: the exclusive create or the no-replace rename is itself the test,
 * and a clash leads to the next serial, so another process cannot take the name in between. System
 * failures inside the helpers travel as std::system_error and become Error with the path at the
 * public functions.
 */
#include "titles/copies.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "records/file_names.h"
#include "titles/rules.h"

namespace velmar::titles {

namespace fs = std::filesystem;

namespace {

/// Closes a descriptor when it goes.
struct Descriptor {
  // A negative value means nothing to close. The struct must not be copied, or two objects would
  // close the same descriptor.
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string reason_of(int error) { return std::strerror(error); }

/// Copies the open `in` into the open `out`, then its times and permission bits.
void copy_content(int in, int out, const struct stat& info) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category());
    }
    // write may take fewer bytes than asked, so the loop goes on from `done` until the block is
    // out.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category());
      }
      done += put;
    }
  }
  // Times are set after the last write, which would otherwise change the modification time again.
  // `info` was taken before reading, so it holds the access time from before this copy.
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (::futimens(out, times) != 0 || ::fchmod(out, info.st_mode & 07777) != 0) {
    throw std::system_error(errno, std::generic_category());
  }
}

/// Renames `from` to `to` unless something exists there; false when it does.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) ==
      0) {
    return true;
  }
  if (errno == EEXIST) return false;
  // EINVAL and ENOSYS mean the flag or the call is not supported; other errors are real failures.
  if (errno != EINVAL && errno != ENOSYS) throw std::system_error(errno, std::generic_category());
  // A file system without the flag: a hard link fails on a clash, then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throw std::system_error(errno, std::generic_category());
  }
  // Linking before unlinking means the content has a name at each moment.
  if (::unlink(from.c_str()) != 0) throw std::system_error(errno, std::generic_category());
  return true;
}

}  // namespace

void make_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  // A folder that already exists is no error, so repeated calls pass; the second test catches a
  // path that is something else.
  if (error || !fs::is_directory(folder)) {
    throw Error("无法建立文件夹：" + display_path_text(folder) + "（" +
                (error ? error.message() : std::string("不是文件夹")) + "）");
  }
}

fs::path copy_folder_for(const fs::path& copies_folder, std::string_view level) {
  if (level == RISK_MEDIUM) return copies_folder / path_from_text(MEDIUM_RISK_FOLDER);
  if (level == RISK_HIGH) return copies_folder / path_from_text(HIGH_RISK_FOLDER);
  // Any level other than the two risk levels lands here.
  return copies_folder;
}

fs::path make_renamed_copy(const fs::path& source, const fs::path& folder, std::string_view title) {
  make_folder(folder);
  const std::string source_name = path_text(source.filename());
  const std::string stem = file_name_stem(source_name);
  const std::string suffix = to_lower(file_name_suffix(source_name));
  const std::string base = safe_filename(title, stem);
  // Opened once for all serials. The content is read only after a target has been created, and
  // that attempt then returns or throws, so the descriptor never needs rewinding.
  Descriptor in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat info {};
  if (in.fd < 0 || ::fstat(in.fd, &info) != 0) {
    throw Error("无法读取图片：" + display_path_text(source) + "（" + reason_of(errno) + "）");
  }
  for (int serial = 1;; ++serial) {
    const std::string name = numbered_name(base, serial, suffix, stem, COPY_NAME_MAX_BYTES);
    const fs::path target = folder / path_from_text(name);
    // A separator inside the name would change the parent. The comparison is by path text, so
    // `folder` must come without a trailing slash: "copies/" would not equal "copies".
    if (target.parent_path() != folder)
      throw Error("复制目标不在重命名文件夹内：" + display_name_text(name));
    // O_EXCL fails for anything that has the name, including a folder or a symbolic link. Mode
    // 0600 holds until copy_content sets the source's bits.
    Descriptor out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (out.fd < 0) {
      if (errno == EEXIST) continue;
      throw Error("无法复制图片到：" + display_path_text(target) + "（" + reason_of(errno) + "）");
    }
    try {
      copy_content(in.fd, out.fd, info);
    } catch (const std::system_error& error) {
      ::unlink(target.c_str());
      throw Error("无法复制图片到：" + display_path_text(target) + "（" + error.code().message() +
                  "）");
    }
    return target;
  }
}

fs::path move_without_replacing(const fs::path& source, const fs::path& folder) {
  make_folder(folder);
  const std::string name = path_text(source.filename());
  const std::string stem = file_name_stem(name);
  const std::string suffix = file_name_suffix(name);
  for (int serial = 1;; ++serial) {
    std::string target_name = name;
    if (serial >= 2) {
      const std::string serial_part = "_" + std::to_string(serial);
      const std::size_t fixed = serial_part.size() + suffix.size();
      // The stem shrinks to make room for serial and suffix: "_2" and ".jpg" take 6 bytes off the
      // limit. The fallback of 1 keeps the unsigned subtraction from wrapping.
      const std::size_t budget = FILE_NAME_MAX_BYTES > fixed ? FILE_NAME_MAX_BYTES - fixed : 1;
      target_name = utf8_prefix_bytes(stem, budget) + serial_part + suffix;
    }
    const fs::path target = folder / path_from_text(target_name);
    try {
      if (rename_no_replace(source, target)) return target;
    } catch (const std::system_error& error) {
      throw Error("无法移动图片：" + display_path_text(source) + "（" + error.code().message() +
                  "）");
    }
  }
}

void _move_risk_sources(const std::vector<ClassifiedSource>& items,
                        const std::function<void(std::string)>& log) {
  int medium = 0;
  int high = 0;
  for (const auto& [source, level] : items) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present.
    if (!fs::exists(fs::symlink_status(source, error)) || error) continue;
    const bool is_medium = level == RISK_MEDIUM;
    // The folder is made beside each source, so sources from different folders are not gathered in
    // one place.
    const fs::path folder =
        source.parent_path() / path_from_text(is_medium ? MEDIUM_RISK_FOLDER : HIGH_RISK_FOLDER);
    move_without_replacing(source, folder);
    ++(is_medium ? medium : high);
  }
  if (medium > 0) log("已剪切 " + std::to_string(medium) + " 张原图到‘中风险图片’文件夹。");
  if (high > 0) log("已剪切 " + std::to_string(high) + " 张原图到‘高风险图片’文件夹。");
}

}  // namespace velmar::titles

#include "image_client/upload_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "base/errors.h"

namespace velmar {

namespace {

/// The folder upload folders are made in.
std::filesystem::path upload_base(const std::filesystem::path& parent) {
  std::error_code ec;
  std::filesystem::path base = parent.empty() ? std::filesystem::temp_directory_path(ec) : parent;
  return base.empty() ? std::filesystem::path("/tmp") : base;
}

}  // namespace

UploadFolder::UploadFolder(std::string_view prefix, const std::filesystem::path& parent) {
  const std::filesystem::path base = upload_base(parent);
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp creates the folder with mode 0700 under a name nobody else can have taken.
  if (::mkdtemp(buffer.data()) == nullptr) {
    const int code = errno;
    throw Error("无法创建临时上传文件夹：" + pattern + "（" + std::strerror(code) + "）");
  }
  path_ = std::filesystem::path(buffer.data());
}

UploadFolder::~UploadFolder() {
  // remove_all removes symbolic links themselves and never descends through them.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::size_t remove_stale_upload_folders(std::string_view prefix,
                                        const std::filesystem::path& parent,
                                        std::chrono::seconds max_age) {
  if (prefix.empty()) return 0;  // never every folder of the user
  const std::filesystem::path base = upload_base(parent);
  const std::time_t latest = std::time(nullptr) - static_cast<std::time_t>(max_age.count());
  const uid_t user = ::geteuid();
  std::size_t removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator entries(base, ec);
  for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    const std::filesystem::path& path = entries->path();
    if (!path.filename().string().starts_with(prefix)) continue;
    // lstat: a link is judged as itself, never by what it names.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    if (info.st_uid != user || info.st_mtime > latest) continue;
    std::error_code remove_error;
    // remove_all removes links inside themselves and never descends through them.
    std::filesystem::remove_all(path, remove_error);
    if (!remove_error) ++removed;
  }
  return removed;
}

}  // namespace velmar

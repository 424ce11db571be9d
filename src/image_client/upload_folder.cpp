#include "image_client/upload_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "base/errors.h"
#include "base/stale_folders.h"

namespace velmar {

namespace {

/// The folder upload folders are made in.
std::filesystem::path upload_base(const std::filesystem::path& parent) {
  return parent.empty() ? temporary_folder() : parent;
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
  mark_ = std::make_unique<FolderInUseMark>(path_);
}

UploadFolder::~UploadFolder() {
  // remove_all removes symbolic links themselves and never descends through them.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace velmar

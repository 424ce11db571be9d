#include "batch_mode/result_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/values.h"
#include "batch_mode/job_files.h"
#include "images/format.h"
#include "images/transparency.h"
#include "records/file_names.h"

namespace velmar::batch {

namespace fs = std::filesystem;

namespace {

/// Names tried before a save gives up on a folder whose free names keep being taken.
constexpr int MAX_NAME_ATTEMPTS = 1000;

/// `path` resolved as far as it exists, or nullopt when that fails.
std::optional<fs::path> resolved(const fs::path& path) {
  std::error_code error;
  fs::path result = fs::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return result;
}

/// Whether `inner` lies strictly below `outer` (both resolved), component by component.
bool lies_below(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty last part of a path ending in "/"
    if (i == inner.end() || *o != *i) return false;
  }
  for (; i != inner.end(); ++i) {
    if (!i->empty()) return true;
  }
  return false;
}

/// Writes `bytes` into the new file `path`; false when the name exists already.
bool write_new_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw Error("无法写入图片文件：" + display_path_text(path) + "（" + std::strerror(errno) +
                "）");
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = errno;
      ::close(fd);
      throw Error("无法写入图片文件：" + display_path_text(path) + "（" + std::strerror(code) +
                  "）");
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    throw Error("无法写入图片文件：" + display_path_text(path) + "（" + std::strerror(errno) +
                "）");
  }
  return true;
}

}  // namespace

std::optional<fs::path> batch_output_root(const fs::path& job_file) {
  const fs::path folder = job_file.parent_path();
  if (folder.filename() != std::string(BATCH_JOBS_FOLDER)) return std::nullopt;
  return folder.parent_path();
}

std::optional<fs::path> confined_output_path(std::string_view output_path, const fs::path& root) {
  if (output_path.empty()) return std::nullopt;
  const fs::path path = path_from_text(output_path);
  for (const fs::path& part : path) {
    if (part == "..") return std::nullopt;
  }
  const std::optional<fs::path> resolved_root = resolved(root);
  const std::optional<fs::path> resolved_path = resolved(path);
  if (!resolved_root || !resolved_path || !lies_below(*resolved_root, *resolved_path)) {
    return std::nullopt;
  }
  return path;
}

std::string refused_path_line(std::string_view who, std::string_view output_path) {
  return std::string(who) + "的保存路径不在输出文件夹内，已拒绝：" + display_text(output_path);
}

fs::path save_result_image(std::string bytes, const fs::path& output_path, const Json& entry,
                           const Json& run_background) {
  const Json* background = find_member(entry, "background");
  const Json& choice = background != nullptr ? *background : run_background;
  if (normalize_image_background_value(choice) == "transparent") {
    bytes = ensure_transparent_png_bytes(bytes);
  }
  make_folder(output_path.parent_path());
  for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
    const fs::path target = next_available_output_path(output_path);
    if (write_new_file(target, bytes)) return target;
  }
  throw Error("无法写入图片文件：" + display_path_text(output_path) + "（没有空闲的文件名）");
}

}  // namespace velmar::batch

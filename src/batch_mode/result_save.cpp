#include "batch_mode/result_save.h"

#include <system_error>

#include "base/atomic_file.h"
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
  return std::string(who) + "的保存路径不在输出文件夹内，已拒绝：" + display_name_text(output_path);
}

fs::path save_result_image(std::string bytes, const fs::path& output_path, const Json& entry,
                           const Json& run_background) {
  const Json* background = find_member(entry, "background");
  const Json& choice = background != nullptr ? *background : run_background;
  if (normalize_image_background_value(choice) == "transparent") {
    bytes = ensure_transparent_png_bytes(bytes);
  }
  make_folder(output_path.parent_path());
  // Through a temporary file: a write cut short (a full disk) leaves nothing under the planned
  // name, so a later query saves the good image there.
  int attempts = 0;
  const NextFreeName next_name = [&](const fs::path&) {
    return ++attempts < MAX_NAME_ATTEMPTS ? next_available_output_path(output_path) : fs::path();
  };
  try {
    return atomic_create_new(next_available_output_path(output_path), bytes, next_name);
  } catch (const std::exception& error) {
    throw Error("无法写入图片文件：" + display_path_text(output_path) + "（" + error.what() + "）",
                std::current_exception());
  }
}

}  // namespace velmar::batch

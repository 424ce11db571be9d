/*
 * Plans the output folder and file names of each task, then claims them. The folder and name
 * functions reserve nothing, so they can be asked again for the planned names.
 * `reserve_task_outputs` joins both results, passes them through the lease and stores the paths
 * the lease returns in the task.
 */
#include "runs/output_paths.h"

#include <system_error>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "records/file_names.h"
#include "run_options/labels.h"
#include "runs/confinement.h"
#include "runs/task_snapshot_check.h"

namespace velmar::runs {

namespace fs = std::filesystem;

namespace {

/// The folder of the task's own source image ("无文件夹").
fs::path source_image_folder(const GenerationTask& task, const fs::path& input_dir) {
  const std::vector<std::string>& refs = task.refs;
  // Searches from the back: with refs in/a.jpg, in/b.jpg and other/c.jpg and input folder in, the
  // folder of in/b.jpg wins.
  for (auto ref = refs.rbegin(); ref != refs.rend(); ++ref) {
    const fs::path path = path_from_text(*ref);
    if (lies_within(path, input_dir)) return resolved_path(path).parent_path();
  }
  // `refs.back()` below needs a non-empty list.
  if (refs.empty()) return input_dir;
  return path_from_text(refs.back()).parent_path();
}

}  // namespace

fs::path task_output_folder(const GenerationTask& task, const OutputNaming& naming) {
  if (naming.storage_mode == label(StorageMode::one_folder)) {
    return naming.batch_output_dir ? *naming.batch_output_dir : naming.output_dir;
  }
  if (naming.storage_mode == label(StorageMode::no_folder))
    return source_image_folder(task, naming.input_dir);
  return naming.output_dir / path_from_text(safe_name(task.base_name));
}

std::pair<std::string, std::string> task_output_names(const GenerationTask& task,
                                                      const OutputNaming& naming) {
  const std::string& base = task.base_name;
  // Base names come from the planner or a checked record; anything else never names a file.
  if (!is_safe_base_name(base)) throw Error("任务名称不是安全的文件名：" + display_name_text(base));
  if (strip(naming.prompt_mode) == label(PromptMode::in_order)) {
    return {base + "_1." + naming.output_ext, base + "_1.png"};
  }
  const long long index = task.prompt_index;
  std::string index_text = std::to_string(index);
  // Pads one digit only: index 3 gives "cat_03.jpg" for base "cat", while 12 and negative values
  // stay as they are.
  if (task.multi_style_selection && index >= 0 && index < 10) {
    index_text = "0" + index_text;
  }
  return {base + "_" + index_text + "." + naming.output_ext, base + "_" + index_text + ".png"};
}

void reserve_task_outputs(std::vector<GenerationTask>& tasks, const OutputNaming& naming,
                          OutputNameLease& lease) {
  // An exception part way leaves the earlier tasks with their paths already set.
  for (GenerationTask& task : tasks) {
    const fs::path folder = task_output_folder(task, naming);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
      throw Error("无法创建输出文件夹：" + display_path_text(folder) + "（" + error.message() +
                  "）");
    }
    const auto [name, twin] = task_output_names(task, naming);
    // The lease may return another name than the planned one, so later steps must use the stored
    // path.
    const fs::path out_path = lease.reserve(folder / path_from_text(name));
    const bool is_png = to_lower(path_text(out_path.extension())) == ".png";
    // A PNG output is its own twin; reserving again would claim the same name twice.
    const fs::path png_out_path = is_png ? out_path : lease.reserve(folder / path_from_text(twin));
    task.out_path = out_path;
    task.png_out_path = png_out_path;
  }
}

}  // namespace velmar::runs

#pragma once

// The output names of an image-to-image batch: before the first submission every task still
// to run gets its output path and its PNG twin, reserved in the process-wide set of output
// names, so that no two tasks (of this run or of another run) choose one name and no name
// that exists on disk is chosen.
//
// Run thread only (before any task thread exists); the reservation itself is thread safe.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/reserved_output_names.h"
#include "records/task_plan.h"

namespace velmar::runs {

/// What the names of a batch depend on.
struct OutputNaming {
  /// "单独文件夹", "总文件夹" or "无文件夹".
  std::string storage_mode;
  std::filesystem::path output_dir;
  /// The batch output folder ("总文件夹" only; none: the output folder itself).
  std::optional<std::filesystem::path> batch_output_dir;
  std::filesystem::path input_dir;
  std::string prompt_mode;
  /// The file extension of the initial format ("jpg", "jpeg", "png", "webp").
  std::string output_ext;
};

/// The folder of a task's outputs: the batch output folder (or the output folder) for
/// "总文件夹"; for "无文件夹" the folder of the task's own source image (the last reference
/// that lies inside the input folder, else the last reference); else the output folder's
/// subfolder named `safe_name` of the task's base name.
std::filesystem::path task_output_folder(const GenerationTask& task, const OutputNaming& naming);

/// The output name and the PNG twin name of a task: "<base>_1.<ext>" for the prompt mode
/// "按顺序分配提示词", else "<base>_<index>.<ext>" (the index with at least two digits when the
/// task carries a multi-style selection). Throws Error for a base name that is not
/// `is_safe_base_name`.
std::pair<std::string, std::string> task_output_names(const GenerationTask& task,
                                                      const OutputNaming& naming);

/// Sets `out_path` and `png_out_path` of every task, in order, creating the
/// folders; the twin is the same path when the output already ends in ".png". The names are
/// held by `lease`.
void reserve_task_outputs(std::vector<GenerationTask>& tasks, const OutputNaming& naming,
                          OutputNameLease& lease);

}  // namespace velmar::runs

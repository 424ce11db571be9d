#pragma once

// The task enumeration that both half-price submissions share, as a pure plan: what the
// run's options give before any group is read (folders, limits, format, extension,
// background), the start log lines with the OpenAI-style hints, and for every product group
// and base prompt the task's full prompt and the output path it would take before
// reservation. The submissions walk the plan (submission.h): the stop flag before each group,
// the product folders, the reserved output names and the requests.
//
// Pure; any thread.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "batch_mode/batch_route.h"
#include "records/product_grouping.h"
#include "run_options/batch_run_options.h"

namespace velmar::batch {

/// "没有可提交的半价任务。": a run without any task.
inline constexpr std::string_view NO_TASKS_TEXT = "没有可提交的半价任务。";
/// The hint for a base URL that contains "/media/generate".
inline constexpr std::string_view MEDIA_GENERATE_HINT =
    "提示：当前接口使用 /v1/media/generate，可能不支持半价后台处理；如提交失败，请改用实时生成。";
/// The hint for a size that the pixel-size rule rewrites.
inline constexpr std::string_view RATIO_SIZE_HINT =
    "提示：当前填写的是比例尺寸，提交任务时会先换算成接近的像素尺寸提交给接口，返图后再按你的目标尺"
    "寸保存。";

/// Step 1 of a submission: what the options give before the groups are read.
struct BatchPreparation {
  std::filesystem::path input_dir;
  std::filesystem::path output_dir;
  std::string group_mode;
  /// "max_refs" as a whole number for the grouping (1 when absent).
  long long grouping_max_refs = 1;
  /// Reference images per task: max(1, "max_refs"), which is required.
  long long reference_limit = 1;
  /// The format asked of the service: "png" when the background is "auto" or "transparent",
  /// else "format" ("jpg" when empty).
  std::string request_format;
  /// The output files' extension (the second part of `ui_format_to_api_and_ext`).
  std::string extension;
  /// "background" as stored ("正常" when absent), recorded unchanged in the manifest.
  Json background = std::string(DEFAULT_BACKGROUND);
};

/// The preparation of `options`. Throws Error for a missing required key ("input_dir",
/// "output_dir", "group_mode", "max_refs", "format") or a "max_refs" that is no whole number,
/// the first in that order.
BatchPreparation prepare_batch(const BatchRunOptions& options);

/// One task of the plan: a base prompt for one group.
struct PlannedTask {
  /// The prompt's number in the prompt list, from 1 (again from 1 in every group).
  int index = 0;
  /// The full prompt: `build_prompt`, then `apply_generation_parameter_instructions`; on the
  /// Gemini route with a transparent background also `_transparent_background_prompt` (the
  /// OpenAI-style body builder adds that sentence itself).
  std::string prompt;
  /// "<product folder>/<product>_<index>.<extension>", before reservation.
  std::filesystem::path planned_path;
};

/// One product group of the plan.
struct PlannedGroup {
  /// `safe_name` of the group's base stem.
  std::string product;
  /// The output folder's sub-folder of that name.
  std::filesystem::path folder;
  /// The group's first `reference_limit` images, in order.
  std::vector<std::filesystem::path> images;
  std::vector<PlannedTask> tasks;
};

/// The whole enumeration, groups in their order and in each the prompts in theirs.
struct BatchPlan {
  std::vector<PlannedGroup> groups;
  /// Groups × prompts.
  std::size_t total = 0;
};

/// The plan of `groups` and `prompts` under `preparation` for `route`. Throws what the prompt
/// services throw.
BatchPlan plan_batch_tasks(const BatchPreparation& preparation,
                           const std::vector<ProductGroup>& groups,
                           const std::vector<std::string>& prompts, const BatchRunOptions& options,
                           BatchRoute route);

/// The start log lines: "准备 <OpenAI|Gemini> 半价省钱任务：<groups> 组产品，共 <total> 张。", then
/// on the OpenAI-style route the media-generate hint when "base_url" contains
/// "/media/generate" (exact) and the ratio hint when the pixel-size rule changes the size
/// beyond the plain clean-up.
std::vector<std::string> batch_start_lines(BatchRoute route, std::size_t group_count,
                                           std::size_t total, const BatchRunOptions& options);

}  // namespace velmar::batch

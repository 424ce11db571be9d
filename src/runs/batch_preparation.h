#pragma once

// The preparation of an image-to-image batch before its first submission, from the run's
// options (parsed once from the settings record by `parse_image_run_options`): the product groups,
// the prompt jobs and the fixed reference in front of the tasks' references, the start messages of
// the run log and the arguments of the run's one image client.
//
// Run thread only (before any task thread exists).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "image_client/image_client.h"
#include "records/product_grouping.h"
#include "records/task_plan.h"
#include "run_options/image_run_options.h"
#include "runs/run_events.h"

namespace velmar::runs {

/// The run parameters of a batch (parsed once by `parse_image_run_options`).
using BatchParams = ImageRunOptions;

/// The product groups of a new batch: the registry's outputs excluded; the images of the
/// input folder itself when "root_images_only", else by the group mode ("每张图片一个产品"
/// in reference mode with one reference per product, else the group mode, which is required
/// here).
std::vector<ProductGroup> batch_product_groups(const BatchParams& params);

/// The start of the window-log line that names the images left out of a new batch.
inline constexpr std::string_view SKIPPED_UNREADABLE_LOG = "已跳过无法读取的图片：";
/// How many names that line lists before it gives only the count of the rest.
inline constexpr std::size_t SKIPPED_NAMES_SHOWN = 10;

/// `groups` without the images whose header the upload decoders refuse (an empty file,
/// bytes of another kind), so that no paid request is planned for them; a group left with
/// no image goes. When any is left out, one line (SKIPPED_UNREADABLE_LOG and the file
/// names) goes to the window log and the run log. Only headers are read.
std::vector<ProductGroup> readable_product_groups(std::vector<ProductGroup> groups,
                                                  RunEvents& events);

/// Step 8: the prompt jobs' style names and references set on every task (the style
/// reference in front of its references unless the optional reference is on).
void attach_prompt_jobs(std::vector<GenerationTask>& tasks, const BatchParams& params,
                        RunEvents& events);

/// Step 9: the fixed reference in front of every task's references, or the run-log line of
/// the plain mode. Returns false (after its run-log line and warning box) when a reference
/// is needed and the reference folder holds no image.
bool attach_fixed_reference(std::vector<GenerationTask>& tasks, const BatchParams& params,
                            RunEvents& events);

/// Steps 15 and 17: the start messages of the run log, in their order (the counts of the
/// batch messages cover the whole batch, `all_tasks`).
void write_start_messages(const BatchParams& params, RunEvents& events);
void write_batch_messages(const BatchParams& params, const std::vector<GenerationTask>& all_tasks,
                          RunEvents& events);

/// Step 18: the client arguments (retries 0, no stop event, the route log into `run_log`).
/// Throws Error for a missing client key ("provider", "api_key", "base_url", "model",
/// "size", "quality", "format", "timeout").
ImageClientSettings batch_client_settings(const BatchParams& params,
                                          std::function<void(const std::string&)> run_log,
                                          Clock* clock);

}  // namespace velmar::runs

#pragma once

// The parts both half-price submissions share around the plan: the enumeration run (groups
// discovered, prompts resolved, the progress bar set, the start lines logged), the walk over
// the plan (the stop flag before each group, the product folders, the reserved output names,
// the progress after each task), the posted update of the job memory, and the posted end with
// the three buttons restored.
//
// Worker thread; everything that touches the window is posted through the link.

#include <filesystem>
#include <functional>

#include "batch_mode/batch_plan.h"
#include "batch_mode/environment.h"
#include "batch_mode/host.h"
#include "batch_mode/job_files.h"
#include "records/file_names.h"

namespace velmar::batch {

/// The preparation and plan of one submission.
struct PreparedSubmission {
  BatchPreparation preparation;
  BatchPlan plan;
};

/// Steps 1 to 1.8 of a submission on `route`: prepares, discovers the product groups,
/// resolves the prompts, plans; posts the progress bar's maximum max(total, 1) and value 0;
/// logs the start lines. Throws on the failures of those services.
PreparedSubmission prepare_submission(const BatchRunOptions& options, BatchRoute route,
                                      BatchWorkerLink& link, const WorkerLog& log);

/// What a submission builds for one task: the group, the task, its reserved output path and
/// its running number (from 1).
using BuildTask = std::function<void(const PlannedGroup& group, const PlannedTask& task,
                                     const std::filesystem::path& output_path, int number)>;

/// Walks the plan: before each group the stop flag (set: returns false at once, nothing more
/// is built), then the group's product folder (created with its parents), then for each task
/// its output path from `next_available_output_path` with the submission's reserved set,
/// `build`, and the progress value posted. Returns true when every group was walked.
bool walk_batch_plan(const BatchPlan& plan, BatchWorkerLink& link, const BuildTask& build);

/// Posts the job memory update of a successful submission: `current_batch_job_file`, the three
/// `Settings` keys of the application's own record, then that record saved.
void post_job_recorded(BatchWorkerLink& link, const BatchJobFiles& files,
                       const std::filesystem::path& output_dir);

/// Posts the end of a submission: start "normal", query "normal", stop "disabled".
void post_submission_end(BatchWorkerLink& link);

/// "现在软件不会退出；…": the last success line of both submissions.
inline constexpr std::string_view SUBMITTED_HINT =
    "现在软件不会退出；过一会儿直接点击右下角“查询结果”即可，不需要手动找 job.json。";
/// The prefix of the line that ends a failed submission.
inline constexpr std::string_view SUBMIT_FAILED_PREFIX = "半价任务提交失败：";

}  // namespace velmar::batch

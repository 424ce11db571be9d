/*
 * Runs the steps around a submission's plan: prepare_submission makes it, walk_batch_plan feeds
 * its tasks to the caller's builder, and two post functions report the recorded job and the end.
 * Window state is reached only through calls posted on the link, whose lambdas capture copies
 * because they may run after the posting function has returned.
 */
#include "batch_mode/submission.h"

#include <algorithm>

#include "prompts/sources.h"
#include "records/input_discovery.h"

namespace velmar::batch {

namespace fs = std::filesystem;

PreparedSubmission prepare_submission(const BatchRunOptions& options, BatchRoute route,
                                      BatchWorkerLink& link, const WorkerLog& log) {
  PreparedSubmission prepared;
  prepared.preparation = prepare_batch(options);
  const BatchPreparation& preparation = prepared.preparation;
  const std::vector<ProductGroup> groups = discover_product_groups(
      preparation.input_dir, preparation.group_mode, preparation.grouping_max_refs);
  const std::vector<std::string> prompts = resolve_prompts(options.prompt_sources);
  prepared.plan = plan_batch_tasks(preparation, groups, prompts, options, route);
  const double maximum = static_cast<double>(std::max<std::size_t>(prepared.plan.total, 1));
  link.post([maximum](BatchModeHost& host) {
    host.set_progress_maximum(maximum);
    host.set_progress_value(0);
  });
  for (const std::string& line :
       batch_start_lines(route, prepared.plan.groups.size(), prepared.plan.total, options)) {
    log(line);
  }
  return prepared;
}

bool walk_batch_plan(const BatchPlan& plan, BatchWorkerLink& link, const BuildTask& build) {
  // One set for the whole walk, so tasks planned with the same path get different names even
  // before either file exists.
  ReservedPaths reserved;
  int built = 0;
  for (const PlannedGroup& group : plan.groups) {
    // Asked once per group: a stop that arrives mid-group waits until that group's tasks are
    // built, and one that arrives during the last group still ends in true.
    if (link.stop_requested()) return false;
    make_folder(group.folder);
    for (const PlannedTask& task : group.tasks) {
      const fs::path output_path = next_available_output_path(task.planned_path, &reserved);
      build(group, task, output_path, built + 1);
      // Counted only after build returns, so a build that throws leaves the progress at the last
      // finished task.
      ++built;
      link.post([built](BatchModeHost& host) { host.set_progress_value(built); });
    }
  }
  return true;
}

void post_job_recorded(BatchWorkerLink& link, const BatchJobFiles& files,
                       const fs::path& output_dir) {
  link.post([files, output_dir](BatchModeHost& host) {
    Json members = Json::object();
    remember_batch_job(host.job_memory(), members, files, output_dir);
    host.save_settings_members(members);
  });
}

void post_submission_end(BatchWorkerLink& link) {
  link.post([](BatchModeHost& host) {
    host.set_button_state(BatchButton::start, ButtonState::normal);
    host.set_button_state(BatchButton::query, ButtonState::normal);
    host.set_button_state(BatchButton::stop, ButtonState::disabled);
  });
}

}  // namespace velmar::batch

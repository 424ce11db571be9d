#include "runs/image_batch_run.h"

#include <exception>
#include <mutex>
#include <utility>

#include "base/path_text.h"
#include "base/stale_folders.h"
#include "base/values.h"
#include "image_client/errors.h"
#include "image_client/upload_folder.h"
#include "records/builtin_services.h"
#include "records/task_plan.h"
#include "runs/batch_preparation.h"
#include "runs/failure_classes.h"
#include "runs/leftover_temporaries.h"
#include "runs/output_paths.h"
#include "runs/resume_records.h"
#include "runs/round_scheduler.h"
#include "runs/task_body.h"
#include "settings/run_options_parse.h"

namespace velmar::runs {

namespace fs = std::filesystem;

namespace {

/// What the failure handler needs to know of how far the body got.
struct BodyProgress {
  bool run_log_open = false;
  /// Set once the status writer exists.
  std::shared_ptr<ResumeBatch> batch;
  /// The run's hold on its records root, given back after the failure handler.
  RecordsRootGate::Hold hold;
};

/// The folder whose resume records a start uses: the input folder with "无文件夹", else the
/// output folder (as the run's parameters read it).
fs::path image_records_root(const StartCheckOptions& checks) {
  return path_from_text(checks.storage_mode == label(StorageMode::no_folder) ? checks.input_dir
                                                                             : checks.output_dir);
}

long long current_failure_threshold() { return builtin_services()->fallback_failure_threshold; }

/// The batch values the resume records leave for naming and the scheduler (the raw record
/// for the tasks' resume identity).
BatchSetting batch_setting(const BatchParams& params, const Settings& settings,
                           const ImageBatchDeps& deps) {
  BatchSetting setting;
  setting.settings = &settings;
  setting.input_dir = params.input_dir;
  setting.output_dir = params.output_dir;
  setting.storage_mode = params.storage_mode;
  setting.prompts = params.prompts;
  setting.max_refs = params.max_refs;
  setting.prompt_mode = params.prompt_mode;
  setting.root_images_only = params.root_images_only;
  setting.group_mode = params.group_mode;
  setting.reference_dir = params.recorded_reference_dir;
  for (const fs::path& root : deps.asset_roots) setting.reference_roots.push_back(root);
  return setting;
}

/// Steps 6 to 10 for a new batch; false for an early end (its line is written).
bool create_batch(ResumeBatch& batch, const BatchParams& params, const BatchSetting& setting,
                  RunEvents& events) {
  const std::vector<ProductGroup> groups =
      readable_product_groups(batch_product_groups(params), events);
  if (groups.empty()) {
    events.run_log_line("没有发现可处理的产品图片。");
    return false;
  }
  std::vector<GenerationTask> plan =
      build_task_plan(groups, params.prompts, params.max_refs, params.prompt_mode);
  if (plan.empty()) {
    events.run_log_line("没有可执行的生成任务。");
    return false;
  }
  attach_prompt_jobs(plan, params, events);
  if (!attach_fixed_reference(plan, params, events)) return false;
  batch.create_new(std::move(plan), setting);
  return true;
}

void run_body(const ImageBatchRequest& request, const ImageBatchDeps& deps,
              BodyProgress& progress) {
  const Settings& settings = request.settings;
  RunEvents& events = *deps.events;
  Clock& clock = *deps.clock;
  // What an interrupted earlier run left is older than this; this run's own files are not.
  const fs::file_time_type run_start = fs::file_time_type::clock::now();

  // 1. The stop event.
  std::shared_ptr<StopEvent> stop = request.stop_event;
  if (!stop) {
    stop = std::make_shared<StopEvent>();
    if (deps.control->stop_flag()) stop->set();
  }
  // 2.-4. Folders, the run log, prompts and run parameters.
  const BatchParams params = parse_image_run_options(settings);
  events.begin_run_log(label(WorkMode::image_to_image));
  progress.run_log_open = true;

  // 5. The resume records, once no older run uses the same records root.
  progress.hold = deps.gate->acquire(params.output_dir, clock, stop.get(), [&] {
    events.run_log_line(std::string(RECORDS_ROOT_WAIT_LOG));
    events.log_line(std::string(RECORDS_ROOT_WAIT_LOG));  // the wait shows in the window too
  });
  if (!progress.hold.held()) {
    // Stopped before it opened the records: what is left is what the older run that holds
    // them leaves, known once that run ends (it says its own end in the window log). Until
    // then this run shows as stopping; a newer start makes its end nobody's.
    events.run_log_line("任务已停止：未打开任务记录。");
    while (deps.gate->is_held(params.output_dir) && deps.control->generation_stop_event() == stop) {
      clock.sleep(RECORDS_ROOT_WAIT_STEP);
    }
    deps.control->set_stopped_before_records(stop);
    return;
  }
  auto batch = std::make_shared<ResumeBatch>(params.output_dir, *deps.control, events, clock);
  const BatchSetting setting = batch_setting(params, settings, deps);
  const bool opened = request.resume_existing ? batch->open_latest(setting)
                                              : create_batch(*batch, params, setting, events);
  if (!opened) {
    // Its line and box are written; nothing was sent, and nothing of this run continues.
    tell_run_end(*deps.control, events, stop, RunEnd::refused, 0, false);
    return;
  }

  // 11.-14. The tasks still to run and the status.
  std::vector<GenerationTask> tasks = batch->select_tasks();
  const auto total_tasks = static_cast<long long>(batch->task_total());
  // Stored tasks a continuation refused count in the total, never as done.
  const long long resumed_count =
      static_cast<long long>(batch->all_tasks().size()) - static_cast<long long>(tasks.size());
  progress.batch = batch;
  OutputNaming naming;
  naming.storage_mode = batch->storage_mode();
  naming.output_dir = params.output_dir;
  naming.batch_output_dir = batch->batch_output_dir();
  naming.input_dir = params.input_dir;
  naming.prompt_mode = params.prompt_mode;
  naming.output_ext = params.output_ext;
  if (request.resume_existing) {
    const std::size_t removed = remove_leftover_temporaries(*batch, naming, run_start);
    if (removed > 0) {
      events.run_log_line("断点续跑：已清理上次中断留下的临时文件 " + std::to_string(removed) +
                          " 个。");
    }
  }
  {
    ResumeLock lock(batch->resume_lock);
    batch->write_resume_status(lock, STATUS_RUNNING);
  }
  if (resumed_count > 0) {
    events.run_log_line("断点续跑：识别到已成功保存 " + std::to_string(resumed_count) +
                        " 张，本次跳过；剩余 " + std::to_string(tasks.size()) + " 张继续。");
    events.log_line("断点续跑：已完成 " + std::to_string(resumed_count) + " 张，待处理 " +
                    std::to_string(tasks.size()) + " 张");
  }
  if (tasks.empty() && batch->refused_count() > 0) {
    // Only stored tasks that cannot be used are left: nothing to run, and not finished.
    const auto left = static_cast<long long>(batch->refused_count());
    {
      ResumeLock lock(batch->resume_lock);
      batch->write_resume_status(lock, STATUS_ROUND_ENDED);
    }
    events.run_log_line("断点续跑检查完成：其余任务均已成功保存，无法安全使用的任务未执行。");
    events.progress(total_tasks, resumed_count);
    events.log_line(unfinished_tasks_log(left));
    tell_run_end(*deps.control, events, stop, RunEnd::finished, left);
    return;
  }
  if (tasks.empty()) {
    {
      ResumeLock lock(batch->resume_lock);
      batch->write_resume_status(lock, STATUS_ALL_DONE);
    }
    events.run_log_line("断点续跑检查完成：所有任务均已成功保存，无需重复生成。");
    events.notice(NoticeKind::information, "任务已结束", "上次任务已经全部完成，没有未完成项。");
    events.progress(total_tasks, total_tasks);
    tell_run_end(*deps.control, events, stop, RunEnd::finished, 0);
    return;
  }

  // 15.-17. Start messages and the progress bar.
  write_start_messages(params, events);
  events.progress(total_tasks, resumed_count);
  write_batch_messages(params, batch->all_tasks(), events);

  // 18. The run's one image client, after the upload folders that ended processes left
  // behind (with copies of the user's photos) are gone.
  std::shared_ptr<RunEvents> events_ptr = deps.events;
  ImageClientSettings client_settings = batch_client_settings(
      params, [events_ptr](const std::string& line) { events_ptr->run_log_line(line); }, &clock);
  client_settings.upload_parent = deps.upload_parent;
  remove_stale_folders(deps.upload_parent, IMAGE_UPLOAD_FOLDER_PREFIX, STALE_UPLOAD_FOLDER_AGE);
  std::shared_ptr<ImageGenerator> generator = deps.make_generator(client_settings);

  // 20. Output names, reserved in the process-wide set until written.
  auto lease = std::make_shared<OutputNameLease>(*deps.output_names);
  reserve_task_outputs(tasks, naming, *lease);

  // 19. and 21. The task body and the scheduler.
  TaskBodySetup body_setup;
  body_setup.prompt = params.task;
  body_setup.generator = std::move(generator);
  body_setup.events = deps.events;
  body_setup.batch = batch;
  body_setup.control = deps.control;
  body_setup.stop_event = stop;
  body_setup.lease = lease;
  body_setup.input_dir = params.input_dir;
  body_setup.reference_mode = params.reference_mode;
  body_setup.selected_format =
      params.selected_format.empty() ? std::string(DEFAULT_OUTPUT_FORMAT) : params.selected_format;
  body_setup.background_mode = params.background_mode;
  body_setup.clock = &clock;
  body_setup.seams = deps.seams;
  auto body = std::make_shared<TaskBody>(std::move(body_setup));

  SchedulerSetup schedule;
  schedule.tasks = std::move(tasks);
  schedule.concurrency = params.concurrency;
  schedule.delay = params.delay;
  schedule.total_tasks = total_tasks;
  schedule.done = resumed_count;
  schedule.execute_task = [body](const GenerationTask& task) { return body->execute_task(task); };
  schedule.stop_event = stop;
  schedule.control = deps.control;
  schedule.events = deps.events;
  schedule.batch = batch;
  schedule.clock = &clock;
  schedule.failure_threshold =
      deps.failure_threshold ? deps.failure_threshold : current_failure_threshold;
  schedule.task_threads = deps.task_threads;
  run_rounds(std::move(schedule));
}

/// The failure handler: the status, the run's end with the tasks left without an image, one
/// run-log line and one window-log line. The progress bar keeps its value.
void handle_batch_failure(const std::exception_ptr& failure, const ImageBatchRequest& request,
                          const ImageBatchDeps& deps, BodyProgress& progress) noexcept {
  try {
    RunEvents& events = *deps.events;
    const std::string text = failure_text(failure);
    long long unfinished = 0;
    long long at_service = 0;
    if (progress.batch) {
      ResumeLock lock(progress.batch->resume_lock);
      progress.batch->write_resume_status(lock, STATUS_FAILED);
      unfinished = static_cast<long long>(progress.batch->task_total()) -
                   static_cast<long long>(progress.batch->completed_count(lock));
      at_service = static_cast<long long>(progress.batch->waiting_at_service_count(lock));
    }
    // What a continuation fetches without paying again, while it opens this batch.
    const long long waiting = tell_run_end(*deps.control, events, request.stop_event,
                                           RunEnd::failed, unfinished, true, at_service);
    if (!progress.run_log_open) events.begin_run_log(label(WorkMode::image_to_image));
    events.run_log_line("批量任务异常：" + text);
    std::string line = std::string(BATCH_FAILED_LOG) + short_api_error(text, 300);
    if (waiting > 0) {
      if (!line.ends_with("。")) line += "。";
      line += waiting_at_service_log(waiting);
    }
    events.log_line(line);
  } catch (...) {
    // The handler's own failure ends here; the final steps still run.
  }
}

}  // namespace

void run_image_batch(const ImageBatchRequest& request, const ImageBatchDeps& deps) {
  {
    BodyProgress progress;
    try {
      run_body(request, deps, progress);
    } catch (...) {
      handle_batch_failure(std::current_exception(), request, deps, progress);
    }
  }
  const bool owns_slot = deps.control->end_run(request.run_id);
  deps.events->run_ended(owns_slot);
}

ImageStart start_image_batch(Settings settings, bool resume, const ImageBatchDeps& deps) {
  const StartCheckOptions checks = parse_start_check_options(settings);
  if (std::optional<StartRefusal> refusal = image_start_refusal(checks, resume)) {
    return ImageStart{std::move(refusal), 0, nullptr};
  }
  prepare_image_start_files(checks, settings);
  const RunTicket ticket = deps.control->begin_run();
  deps.control->note_records_start(ticket.stop_event, image_records_root(checks), resume);
  ImageBatchRequest request{std::move(settings), ticket.stop_event, ticket.run_id, resume};
  std::shared_ptr<WorkerLiveness> worker = start_run_thread(
      *deps.control, [request = std::move(request), deps] { run_image_batch(request, deps); });
  return ImageStart{std::nullopt, ticket.run_id, std::move(worker)};
}

}  // namespace velmar::runs

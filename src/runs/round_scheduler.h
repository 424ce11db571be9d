#pragma once

// The round scheduler of an image-to-image batch and its result handler. The tasks still to
// run go out in rounds: each submission on a thread of its own (started through the run's
// `TaskThreads`, which counts them), at most `concurrency` tasks active at once, one
// submission every `delay` seconds; a task running 180 s moves to background waiting and
// frees its slot; results come back through a queue and are
// classified: a success is finished, an ordinary failure runs again in the next ordinary
// round (5 retries), a content-policy rejection waits for the content-policy rounds (3), and
// a few failures end the task for this run. Ordinary retry rounds come before content-policy
// rounds; rounds are 3 s apart. Pause holds the submissions; a stop submits nothing more,
// moves the active tasks to background waiting and ends the run once every sent task has
// reported. At the end the batch's closing status goes into the progress text, and the run
// slot and the run's events learn how the run ended and how many tasks are left without an
// image. The bar counts the tasks with an image, so it is never full while tasks are left.
//
// Every wait goes through the injectable clock and the stop event; the idle wait of a pass
// ends as soon as a result arrives.
//
// Thread rule: `run_rounds` runs on the run thread, which alone reads and changes the
// scheduler's lists; task threads only run `execute_task` and put one result each.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/task_threads.h"
#include "records/task_plan.h"
#include "runs/resume_records.h"
#include "runs/run_control.h"
#include "runs/run_events.h"

namespace velmar::runs {

/// Ordinary retries of one task in one run.
inline constexpr int ORDINARY_RETRY_LIMIT = 5;
/// Content-policy rounds of one task in one run.
inline constexpr int CONTENT_ROUND_LIMIT = 3;
/// Seconds after which a running task moves to background waiting.
inline constexpr double BACKGROUND_WAIT_SECONDS = 180;
/// Seconds between rounds.
inline constexpr double ROUND_PAUSE_SECONDS = 3;
/// Seconds between polls while paused and while a pass takes no result.
inline constexpr double POLL_SECONDS = 0.2;

/// The window line of a run that ended without a stop while `count` tasks (at least 1) still
/// had no image: the window log has none of their failures. When `at_service` of them (at most
/// `count`) wait at the service for a continuation, the line says how many and points to
/// "继续未完成".
std::string unfinished_tasks_log(long long count, long long at_service = 0);

/// The window sentence that `count` paid tasks wait at the service for "继续未完成"; "" for
/// none. The ends of a run that can be continued carry it in the window log.
std::string waiting_at_service_log(long long count);

/// The window line of a paid task of `task_label` ("cup 第 1 张") left at the service without
/// its result, naming its `task_id`; without one ("" when the call never learnt it) the line
/// says only that the service may have taken the task.
std::string kept_task_window_line(const std::string& task_label, const std::string& task_id);

/// What the scheduler is handed by the batch preparation.
struct SchedulerSetup {
  /// The tasks still to run, in batch order, each with its reserved output paths.
  std::vector<GenerationTask> tasks;
  /// At least 1.
  long long concurrency = 5;
  /// Seconds slept after each submission.
  double delay = 0;
  /// The number of all tasks of the batch, and of those finished before this run.
  long long total_tasks = 0;
  long long done = 0;
  /// The task body's entry (called on the task threads): the saved image's file name.
  std::function<std::string(const GenerationTask& task)> execute_task;
  std::shared_ptr<StopEvent> stop_event;
  std::shared_ptr<RunControl> control;
  std::shared_ptr<RunEvents> events;
  std::shared_ptr<ResumeBatch> batch;
  Clock* clock = &real_clock();
  /// The failure threshold of the primary route, read when the stop line is written.
  std::function<long long()> failure_threshold;
  /// The owner of the task threads (one is made when none is given): it counts the tasks
  /// still running; stopping it ends the submissions as the stop button does. The run waits for
  /// its tasks only when it fails; nothing else waits for them.
  std::shared_ptr<TaskThreads> task_threads;
};

/// Runs the rounds as the file comment says. Returns when every submitted task has reported
/// and the closing status is written. A failure of its own (writing the pending download of a
/// result the service finished but that could not be downloaded, or the status) is raised to
/// the run body; a failed record of an image that could not be saved is only logged.
void run_rounds(SchedulerSetup setup);

}  // namespace velmar::runs

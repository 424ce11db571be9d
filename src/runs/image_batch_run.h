#pragma once

// An image-to-image batch from the start button to the end of its run thread: the start's
// checks and files, the slot, the run thread, and the run body `_run_generation` (batch
// preparation, the resume records, the round scheduler), its failure handler and its final
// steps guarded by the run id.
//
// Thread rule: `start_image_batch` on the event-loop thread; `run_image_batch` on the run
// thread it starts. The run reports only through `RunEvents`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/task_threads.h"
#include "records/reserved_output_names.h"
#include "runs/image_generator.h"
#include "runs/records_root_gate.h"
#include "runs/run_control.h"
#include "runs/run_events.h"
#include "runs/start_checks.h"
#include "runs/task_body.h"
#include "settings/settings_record.h"

namespace velmar::runs {

/// The window-log line of a batch that ended by an unexpected failure, before its short text.
inline constexpr std::string_view BATCH_FAILED_LOG = "批量任务异常中断：";

/// What an image-to-image run is given besides its record.
struct ImageBatchDeps {
  std::shared_ptr<RunControl> control;
  /// The run's events; one object per run (it holds the run's log file).
  std::shared_ptr<RunEvents> events;
  Clock* clock = &real_clock();
  ImageGeneratorFactory make_generator = make_client_image_generator;
  /// Folders whose images may lead a continued task's references (the catalog's entry and
  /// style image folders), besides the input folder and the record's reference folder.
  std::vector<std::filesystem::path> asset_roots;
  /// The primary route's failure threshold (default: the current built-in services').
  std::function<long long()> failure_threshold;
  RecordsRootGate* gate = &records_root_gate();
  /// Where the run's client makes its upload folders and where the run, before its client
  /// exists, removes those that ended processes left (empty: the system's temporary folder).
  std::filesystem::path upload_parent;
  ReservedOutputNames* output_names = &reserved_output_names();
  /// Where tests and benchmarks hold a task; unset in the program.
  TaskSeams seams;
  /// The owner of the run's task threads (none: the run makes its own). Tests hand one in
  /// to wait until every task thread has ended; one owner a run (a failing run stops it).
  std::shared_ptr<TaskThreads> task_threads;
};

/// The four arguments of `_run_generation`.
struct ImageBatchRequest {
  /// The collected record, service key included.
  Settings settings;
  /// None: the run makes its own, set at once when `stop_flag` is set.
  std::shared_ptr<StopEvent> stop_event;
  std::int64_t run_id = 0;
  bool resume_existing = false;
};

/// The body of the image-to-image run thread. Never throws: an unexpected failure writes the
/// status "异常中断，下次可继续" (once the records are open), "批量任务异常：<text>" to the run log
/// and "批量任务异常中断：<short text>" to the window log, and leaves the progress bar as it
/// was. Ends with `control.end_run(run_id)` and `events.run_ended`.
void run_image_batch(const ImageBatchRequest& request, const ImageBatchDeps& deps);

/// What an image-to-image start came to.
struct ImageStart {
  /// The warning box of the first failed input check; nothing changed.
  std::optional<StartRefusal> refusal;
  /// The new run's id when it started (the window then disables start and resume, enables
  /// pause with "暂停" and stop, and sets the progress bar's value to 0).
  std::int64_t run_id = 0;
  /// The new run's thread.
  std::shared_ptr<WorkerLiveness> worker;
};

/// Steps 6 to 11 of the start of an image-to-image batch (the window has done steps 1 to 5):
/// the input checks, the output folder and the settings file, a new run in the slot and its
/// run thread. A failure of the folder or the settings file is raised before the slot
/// changes.
ImageStart start_image_batch(Settings settings, bool resume, const ImageBatchDeps& deps);

}  // namespace velmar::runs

#pragma once

// The body of one task of an image-to-image batch: from a `GenerationTask` to one saved image
// with its completed entry in the batch record, its output-registry entry, the progress text
// and a preview. `execute_task` waits while the run is paused and refuses once it is stopped;
// `run_one` assembles the prompt, writes the request-audit line once per task and run, asks
// the image service, decides the saved format, resizes, saves under the reserved name (never
// over another file) and records. What the service accepts is recorded at once (the task id
// when a creation reply carries it, the final name just before the rename), and a task
// continued from an earlier run polls its stored id (however old) or takes over its
// unrecorded image before anything is created; a task the service says is gone is marked so
// in the record and created anew only at its retry.
//
// Thread rule: one `TaskBody` per run, shared by all its task threads; `execute_task` runs on
// many threads at once. The audit set and the set of ids accepted in this run are each
// guarded by a lock of their own (the run-log lock is taken inside the first), the records by
// the batch's `resume_lock`; no lock is held during the service call, the resize or the save.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/clock.h"
#include "base/errors.h"
#include "records/reserved_output_names.h"
#include "records/task_plan.h"
#include "run_options/prompt_options.h"
#include "runs/image_generator.h"
#include "runs/resume_records.h"
#include "runs/run_control.h"
#include "runs/run_events.h"

namespace velmar::runs {

/// The text of the failure of a task that saw the stop before sending its request.
inline constexpr std::string_view TASK_STOPPED_TEXT = "任务已停止";
/// The message of a connection reset (10054), before the caught failure's text.
inline constexpr std::string_view CONNECTION_RESET_PREFIX =
    "图片任务发生连接重置(10054)，已保留原任务并停止重复提交：";
/// The opening sentence of the configured common rule, by which the audit line tells that
/// the rule was loaded.
inline constexpr std::string_view COMMON_RULE_OPENING =
    "通用生成规范：严格以用户提示词和参考图为准。";

/// The failure "任务已停止" of a task that saw the stop before it sent anything.
class TaskStopped : public Error {
 public:
  TaskStopped() : Error(std::string(TASK_STOPPED_TEXT)) {}
};

/// Places where a test or a benchmark may hold a task (e.g. to end the process right there);
/// unset in the program.
struct TaskSeams {
  /// Right after a task's acceptance is on disk (on the task thread, inside the poll).
  std::function<void(const GenerationTask& task)> after_accepted{};
  /// Right after an image was renamed into place, before it is recorded.
  std::function<void(const GenerationTask& task, const std::filesystem::path& image)> after_saved{};
};

/// What the task bodies of one run share.
struct TaskBodySetup {
  /// The prompt and reference rules, parsed once for the run.
  TaskPromptOptions prompt;
  std::shared_ptr<ImageGenerator> generator;
  std::shared_ptr<RunEvents> events;
  std::shared_ptr<ResumeBatch> batch;
  std::shared_ptr<RunControl> control;
  std::shared_ptr<StopEvent> stop_event;
  /// The names the run reserved; a clash at the save takes the next name through it.
  std::shared_ptr<OutputNameLease> lease;
  std::filesystem::path input_dir;
  /// "prompt_source_mode" is "参考图出图", or "optional_reference_enabled" is on.
  bool reference_mode = false;
  /// The saved format (default "jpg") and the background label (default "正常").
  std::string selected_format{DEFAULT_OUTPUT_FORMAT};
  std::string background_mode{DEFAULT_BACKGROUND};
  Clock* clock = &real_clock();
  TaskSeams seams;
};

/// See the file comment.
class TaskBody {
 public:
  explicit TaskBody(TaskBodySetup setup);

  /// Waits in steps of 0.2 s while the run is paused and not stopped; throws TaskStopped when
  /// the run is stopped; otherwise `run_one`.
  std::string execute_task(const GenerationTask& task);

  /// The body. Returns the saved image's file name (never a path). Raises
  /// CompletedResultPending, content-safety failures, PrimaryRouteFailureLimitReached and
  /// tasks kept at the service (TaskKeptAtService) unchanged, a connection reset as
  /// ChargedConnectionReset (the reset as its cause); a kept task that knew no id names the
  /// one the service accepted the request as. A failed save is raised as
  /// GeneratedImageSaveError (with the id of the service's task the image came from, when it
  /// had one), a task the service says is gone as ContinuedTaskGone (marked gone in the
  /// record first), everything else as it came; a task the service says failed (a
  /// TaskFailedAtService in the chain) is marked gone in the record first too, so that no
  /// retry or continuation counts it as waiting there. Once the image is
  /// saved nothing more is raised: a failure of the records is logged ("记录失败：…") and
  /// the task still counts as done.
  std::string run_one(const GenerationTask& task);

  /// Steps 1 to 6: the references sent and the final prompt.
  std::vector<std::filesystem::path> references_of(const GenerationTask& task) const;
  std::string final_prompt(const GenerationTask& task,
                           const std::vector<std::filesystem::path>& refs) const;

 private:
  void write_audit_line(const GenerationTask& task, const std::vector<std::filesystem::path>& refs,
                        const std::string& prompt);
  /// The image of the task: a stored accepted task continued, else a new request.
  std::string obtain_image(const GenerationTask& task,
                           const std::vector<std::filesystem::path>& refs,
                           const std::string& prompt, const std::optional<AcceptedRecord>& stored,
                           const ImageCallHooks& hooks);
  /// Gives up the stored task `id` of `task` that could not be continued, with its run-log
  /// line (the reason) and a window line naming the task and the id, through
  /// `give_up_in_record`; the lines speak of a continuation ("断点续跑：") only for an id of an
  /// earlier run.
  void forget_stored_task(const GenerationTask& task, const std::string& id,
                          const ContinuedTaskGone& gone);
  /// Gives up the task `id` of `task` in the record while it is the id a retry or a
  /// continuation would poll: marked when the service said it is gone, else forgotten for
  /// this run only (it may still live at another route, or for another key).
  void give_up_in_record(const GenerationTask& task, const std::string& id, GoneReason reason);
  /// Whether the service accepted the task `id` during this run.
  bool accepted_this_run(const std::string& id);
  /// An image an earlier run saved but did not record, when it may be taken as the task's
  /// result.
  std::optional<std::filesystem::path> adoptable_image(const GenerationTask& task,
                                                       const AcceptedRecord& stored);
  /// Notes `name`, the final name an image of `task` is about to be renamed to, in the
  /// batch record and (beside the inputs) in the output registry; a name the registry did not
  /// hold before joins `registered`.
  void note_output_name(const GenerationTask& task, const std::filesystem::path& name,
                        double asked_time, std::vector<std::filesystem::path>& registered);
  /// Takes the names of `registered` other than `saved` (the name written; empty when none
  /// was) out of the output registry again, each with a run-log line when that fails.
  void unregister_unwritten_names(const std::vector<std::filesystem::path>& registered,
                                  const std::filesystem::path& saved);
  void record_saved_image(const GenerationTask& task, const std::filesystem::path& image);

  TaskBodySetup setup_;
  std::mutex request_audit_lock_;
  /// Guarded by `request_audit_lock_`.
  std::unordered_set<std::string> request_audit_logged_;
  std::mutex accepted_ids_lock_;
  /// The task ids the service accepted during this run. Guarded by `accepted_ids_lock_`.
  std::unordered_set<std::string> accepted_ids_;
};

}  // namespace velmar::runs

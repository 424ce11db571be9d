#pragma once

// The main window's run slot (the run part of `AppRunState`): the pause and stop flags, the
// id of the newest run, its stop event and worker, and the batch id of the latest
// image-to-image batch. Image-to-image, text-to-image and video runs share the slot: each
// start takes it the same way, and the run id keeps an older run's end from touching the
// newer run's buttons.
//
// Thread rule: the event-loop thread starts, pauses and stops; run threads read the flags and
// the run id at any time and clear `pause_flag` at their end. The flags and the run id are
// atomics, the stop event and the worker are swapped under a lock, so no read ever races a
// write.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "runs/run_events.h"
#include "runs/worker_slot.h"

namespace velmar::runs {

// ---- texts of the run control ----

/// Window log of a start that found the run paused.
inline constexpr std::string_view RESUMED_FROM_PAUSE_LOG = "检测到任务仍在运行，已从暂停恢复。";
/// Window log of the pause button.
inline constexpr std::string_view PAUSED_LOG =
    "已暂停继续提交新任务：当前正在执行或后台等待的任务会继续。";
inline constexpr std::string_view CONTINUED_LOG = "已继续提交后续任务。";
/// Run-log line of the stop button (into the current run log, when there is one).
inline constexpr std::string_view STOPPED_RUN_LOG =
    "任务已停止：不再提交新请求或重试；已发出及后台等待任务继续获取并保存结果。";
/// The pause button's texts.
inline constexpr std::string_view PAUSE_TEXT = "暂停";
inline constexpr std::string_view CONTINUE_TEXT = "继续";
/// The question of "继续未完成".
inline constexpr std::string_view RESUME_QUESTION_TITLE = "继续未完成任务？";
inline constexpr std::string_view RESUME_QUESTION_TEXT =
    "是否继续最近一次未完成任务？\n\n点‘是’：继续未完成部分。\n点‘否’：关闭该任务，之后可点‘开始图"
    "生图’"
    "重新跑原文件夹。";

/// What a start found in the slot (step 1 of every start).
enum class SlotCheck {
  /// No run, or the run is stopping: the start goes on.
  free,
  /// A paused run: the pause was cleared; the window sets the pause button's text to "暂停"
  /// and logs `RESUMED_FROM_PAUSE_LOG`; nothing is started.
  unpaused,
  /// A run is active and neither paused nor stopping: nothing happens.
  busy,
};

/// What a press of the pause button did.
enum class PauseChange {
  /// No run is active: nothing.
  none,
  /// Now paused: the button reads "继续", the window log gets `PAUSED_LOG`.
  paused,
  /// Running again: the button reads "暂停", the window log gets `CONTINUED_LOG`.
  resumed,
};

/// The newest run's id and stop event, made by `begin_run`.
struct RunTicket {
  std::int64_t run_id = 0;
  std::shared_ptr<StopEvent> stop_event;
};

/// See the file comment.
class RunControl {
 public:
  // ---- the three states, in the form every start and button tests them ----

  /// A worker is set and its thread is alive.
  bool active() const;
  /// Active, and the stop event exists and is set.
  bool stopping() const;
  /// Active and `pause_flag` is set.
  bool paused() const;

  // ---- the attributes ----

  bool pause_flag() const { return pause_flag_.load(); }
  bool stop_flag() const { return stop_flag_.load(); }
  std::int64_t active_generation_run_id() const { return active_generation_run_id_.load(); }
  std::shared_ptr<StopEvent> generation_stop_event() const;
  std::shared_ptr<WorkerLiveness> worker() const;

  // ---- starts ----

  /// Step 1 of every start: see SlotCheck (clears the pause of a paused run).
  SlotCheck check_slot();
  /// Clears both flags, the counts and the end, adds 1 to the run id and puts a new, unset
  /// stop event in the slot.
  RunTicket begin_run();
  /// Puts the new run's worker into the slot (it is never cleared, only replaced).
  void set_worker(std::shared_ptr<WorkerLiveness> worker);

  // ---- the buttons ----

  /// The pause button: inverts `pause_flag` while a run is active.
  PauseChange toggle_pause();
  /// The stop button, whether or not a run is active: sets `stop_flag`, sets the stop event
  /// (if any) and clears `pause_flag`. The window then resets the buttons and writes
  /// `STOPPED_RUN_LOG` into the current run log.
  void stop();
  /// Clears `stop_flag` alone (a half-price submission about to start).
  void clear_stop_flag() { stop_flag_ = false; }

  // ---- the end ----

  /// The final steps of a run: when `run_id` is still the newest, clears `pause_flag` and
  /// returns true (the window resets the buttons); otherwise changes nothing.
  bool end_run(std::int64_t run_id);
  /// The main window is being destroyed: the newest run's stop event is set and the pause
  /// cleared, so that a paused run winds down and the process can end.
  void shut_down();
  /// The number of tasks that the newest run left without an image (0 while it runs and
  /// when every task gave one) and how it ended: set by the run before its thread ends, so
  /// that whoever sees the thread gone reads the count of its end.
  long long unfinished_at_end() const { return unfinished_at_end_.load(); }
  RunEnd run_end() const { return run_end_.load(); }
  /// Whether "继续未完成" can take up what the newest run left (false for a text-to-image
  /// run, which keeps no record to continue from).
  bool run_end_resumable() const { return run_end_resumable_.load(); }
  /// How many of the tasks the newest run left without an image wait at the service: paid
  /// tasks whose ids the records hold, which a continuation fetches without a new creation.
  long long at_service_at_end() const { return at_service_at_end_.load(); }
  /// Sets how the run whose stop event is `run_stop` ended, the tasks it left without an
  /// image, whether a continuation can take them up and how many of them wait at the service
  /// (at most `unfinished`), when it is still the newest. The counts of a resumable end are
  /// kept whether or not its run is the newest: they are what a continuation of that batch
  /// would find left (`set_stopped_before_records`).
  void set_run_end(const std::shared_ptr<StopEvent>& run_stop, RunEnd how, long long unfinished,
                   bool resumable = true, long long at_service = 0);
  /// The run whose stop event is `run_stop` was stopped by the user while it waited for an
  /// older run to give back the records, and that run has ended: when it is still the newest,
  /// it ends as stopped by the user, and the tasks left are those of the batch it never
  /// opened, the latest resumable count (the older run's own end, set before it gave back
  /// the records).
  void set_stopped_before_records(const std::shared_ptr<StopEvent>& run_stop);
  /// `set_run_end` of a run that finished.
  void set_unfinished_at_end(const std::shared_ptr<StopEvent>& run_stop, long long count) {
    set_run_end(run_stop, RunEnd::finished, count);
  }

  // ---- the latest image-to-image batch ----

  /// `active_resume_batch_id`: the batch the latest image-to-image run opened or created;
  /// "" after a close; none before the first run.
  std::optional<std::string> active_resume_batch_id() const;
  void set_active_resume_batch_id(std::string batch_id);

  // ---- the batch "继续未完成" opens ----

  /// The image-to-image run whose stop event is `run_stop` began on the records root
  /// `records_root`: with a new batch (`continues` false), which replaces there the batch
  /// that "继续未完成" opens, or continuing the latest one. Called on the event-loop thread
  /// by the start, so that an older run ending after it already knows.
  void note_records_start(const std::shared_ptr<StopEvent>& run_stop,
                          const std::filesystem::path& records_root, bool continues);
  /// Whether "继续未完成" still opens the batch of the run whose stop event is `run_stop`:
  /// no image-to-image run that began after it makes a new batch on its records root. True
  /// for a run that noted no start.
  bool continuation_reaches(const std::shared_ptr<StopEvent>& run_stop) const;

 private:
  std::atomic<bool> pause_flag_{false};
  std::atomic<bool> stop_flag_{false};
  std::atomic<std::int64_t> active_generation_run_id_{0};
  std::atomic<long long> unfinished_at_end_{0};
  std::atomic<RunEnd> run_end_{RunEnd::none};
  std::atomic<bool> run_end_resumable_{true};
  std::atomic<long long> at_service_at_end_{0};
  /// Guarded by `slot_mutex_`: the counts of the latest resumable end any run set.
  long long latest_resumable_unfinished_ = 0;
  long long latest_resumable_at_service_ = 0;
  mutable std::mutex slot_mutex_;
  /// Guarded by `slot_mutex_`.
  std::shared_ptr<StopEvent> generation_stop_event_;
  /// Guarded by `slot_mutex_`.
  std::shared_ptr<WorkerLiveness> worker_;
  mutable std::mutex batch_mutex_;
  /// Guarded by `batch_mutex_`.
  std::optional<std::string> active_resume_batch_id_;
  /// One `note_records_start`.
  struct RecordsStart {
    std::weak_ptr<StopEvent> run;
    /// The records root's path key.
    std::string root;
    bool continues = false;
  };
  /// Guarded by `batch_mutex_`: the image-to-image starts whose runs may still end, oldest
  /// first.
  std::vector<RecordsStart> records_starts_;
};

/// Says how a run ended: to the slot (`RunControl::set_run_end`) and to the run's events
/// (`RunEvents::ended_as`), which hear it as resumable only while "继续未完成" still opens the
/// run's batch (`RunControl::continuation_reaches`). Every end of a run that opened or refused
/// its work goes through it. Returns the count of paid tasks waiting at the service that the
/// end told (`at_service`, at most `unfinished`; 0 when it was not told as resumable), which
/// the run's window lines name.
long long tell_run_end(RunControl& control, RunEvents& events,
                       const std::shared_ptr<StopEvent>& run_stop, RunEnd how, long long unfinished,
                       bool resumable = true, long long at_service = 0);

/// Starts `body` on a new detached program thread named `name` (empty: "Thread-<n>") whose
/// worker handle is put into the slot; the handle turns not alive when `body` has returned or
/// thrown (the error goes to the thread error hook) and `body` with everything it held is
/// destroyed. Returns the handle.
std::shared_ptr<WorkerLiveness> start_run_thread(RunControl& control, std::function<void()> body,
                                                 std::string name = "");

/// `_change_background_waiting`: max(0, count + delta) without `absolute`, else
/// max(0, absolute).
long long next_background_waiting_count(long long count, long long delta,
                                        std::optional<long long> absolute = std::nullopt);
/// The counter label: "后台等待：<count>".
std::string background_waiting_text(long long count);

}  // namespace velmar::runs

/*
 * Keeps the state that the window and the run threads share about the newest run, and decides
 * whose end may still change it. A start goes through check_slot, begin_run and set_worker in that
 * order, the last done by start_run_thread. From then on the run's stop event is also its
 * identity: an end lands in the slot only while its event is still the one held there. Slot state
 * and batch state have a mutex each, and no method holds both at once.
 */
#include "runs/run_control.h"

#include <algorithm>
#include <utility>

#include "records/path_keys.h"

namespace velmar::runs {

bool RunControl::active() const {
  std::lock_guard lock(slot_mutex_);
  return worker_ != nullptr && worker_->alive();
}

// Repeats the test of active() instead of calling it: slot_mutex_ is not recursive and is already
// held here.
bool RunControl::stopping() const {
  std::lock_guard lock(slot_mutex_);
  return worker_ != nullptr && worker_->alive() && generation_stop_event_ != nullptr &&
         generation_stop_event_->is_set();
}

bool RunControl::paused() const { return active() && pause_flag_.load(); }

std::shared_ptr<StopEvent> RunControl::generation_stop_event() const {
  std::lock_guard lock(slot_mutex_);
  return generation_stop_event_;
}

std::shared_ptr<WorkerLiveness> RunControl::worker() const {
  std::lock_guard lock(slot_mutex_);
  return worker_;
}

SlotCheck RunControl::check_slot() {
  if (!active() || stopping()) return SlotCheck::free;
  // The exchange reads and clears in one step, so one pause gives one unpaused answer and the next
  // check finds busy.
  if (pause_flag_.exchange(false)) return SlotCheck::unpaused;
  return SlotCheck::busy;
}

RunTicket RunControl::begin_run() {
  stop_flag_ = false;
  pause_flag_ = false;
  RunTicket ticket;
  ticket.run_id = ++active_generation_run_id_;
  // A fresh event, not a reset of the old one: a stopped run still winding down must go on seeing
  // its own event set.
  ticket.stop_event = std::make_shared<StopEvent>();
  // Event and end values change under one lock, so an older run's late end either comes before and
  // is wiped, or comes after and fails the event comparison. The latest resumable counts stay,
  // since set_stopped_before_records needs them.
  std::lock_guard lock(slot_mutex_);
  generation_stop_event_ = ticket.stop_event;
  unfinished_at_end_ = 0;
  at_service_at_end_ = 0;
  run_end_ = RunEnd::none;
  run_end_resumable_ = true;
  return ticket;
}

void RunControl::set_run_end(const std::shared_ptr<StopEvent>& run_stop, RunEnd how,
                             long long unfinished, bool resumable, long long at_service) {
  // Under the slot's lock, so that an older run's end never lands on a newer run.
  std::lock_guard lock(slot_mutex_);
  // Before the first begin_run the slot's event is null too, so a null run_stop would pass the
  // comparison below.
  if (!run_stop) return;
  const long long left = std::max(0LL, unfinished);
  // With 2 unfinished, 5 at the service becomes 2 and -1 becomes 0. std::clamp needs its bounds in
  // order, hence the raising of `left` to 0 first.
  const long long waiting = std::clamp(at_service, 0LL, left);
  if (resumable) {
    latest_resumable_unfinished_ = left;
    latest_resumable_at_service_ = waiting;
  }
  if (generation_stop_event_ != run_stop) return;
  unfinished_at_end_ = left;
  at_service_at_end_ = waiting;
  run_end_ = how;
  run_end_resumable_ = resumable;
}

void RunControl::set_stopped_before_records(const std::shared_ptr<StopEvent>& run_stop) {
  std::lock_guard lock(slot_mutex_);
  if (!run_stop || generation_stop_event_ != run_stop) return;
  unfinished_at_end_ = latest_resumable_unfinished_;
  at_service_at_end_ = latest_resumable_at_service_;
  run_end_ = RunEnd::stopped_by_user;
  run_end_resumable_ = true;
}

long long tell_run_end(RunControl& control, RunEvents& events,
                       const std::shared_ptr<StopEvent>& run_stop, RunEnd how, long long unfinished,
                       bool resumable, long long at_service) {
  control.set_run_end(run_stop, how, unfinished, resumable, at_service);
  const long long left = std::max(0LL, unfinished);
  // This can only narrow the answer. The slot keeps `resumable` as given; the events hear the
  // narrowed value.
  const bool told_resumable = resumable && control.continuation_reaches(run_stop);
  const long long waiting = std::clamp(at_service, 0LL, left);
  events.ended_as(how, left, told_resumable, waiting);
  return told_resumable ? waiting : 0;
}

void RunControl::set_worker(std::shared_ptr<WorkerLiveness> worker) {
  std::lock_guard lock(slot_mutex_);
  worker_ = std::move(worker);
}

PauseChange RunControl::toggle_pause() {
  if (!active()) return PauseChange::none;
  // Only the event-loop thread inverts the flag; a run's end may clear it meanwhile.
  const bool now_paused = !pause_flag_.load();
  pause_flag_ = now_paused;
  return now_paused ? PauseChange::paused : PauseChange::resumed;
}

void RunControl::stop() {
  stop_flag_ = true;
  if (const std::shared_ptr<StopEvent> event = generation_stop_event()) event->set();
  // Cleared after the event is set, so a thread released from the pause here finds the stop
  // already in place.
  pause_flag_ = false;
}

bool RunControl::end_run(std::int64_t run_id) {
  if (run_id != active_generation_run_id_.load()) return false;
  pause_flag_ = false;
  return true;
}

void RunControl::shut_down() {
  if (const std::shared_ptr<StopEvent> event = generation_stop_event()) event->set();
  pause_flag_ = false;
}

std::optional<std::string> RunControl::active_resume_batch_id() const {
  std::lock_guard lock(batch_mutex_);
  return active_resume_batch_id_;
}

void RunControl::set_active_resume_batch_id(std::string batch_id) {
  std::lock_guard lock(batch_mutex_);
  active_resume_batch_id_ = std::move(batch_id);
}

void RunControl::note_records_start(const std::shared_ptr<StopEvent>& run_stop,
                                    const std::filesystem::path& records_root, bool continues) {
  std::string root = _normalized_path_key(records_root);
  std::lock_guard lock(batch_mutex_);
  // A start whose run has ended and let go of its stop event can no longer be asked about.
  std::erase_if(records_starts_, [](const RecordsStart& start) { return start.run.expired(); });
  records_starts_.push_back(RecordsStart{run_stop, std::move(root), continues});
}

bool RunControl::continuation_reaches(const std::shared_ptr<StopEvent>& run_stop) const {
  std::lock_guard lock(batch_mutex_);
  // An expired weak_ptr locks to null, so without the test of run_stop a null argument would match
  // such an entry.
  const auto own = std::find_if(
      records_starts_.begin(), records_starts_.end(),
      [&](const RecordsStart& start) { return run_stop && start.run.lock() == run_stop; });
  if (own == records_starts_.end()) return true;
  // Relies on entries being appended in start order: those before `own` cannot have replaced its
  // batch.
  return std::none_of(own + 1, records_starts_.end(), [&](const RecordsStart& later) {
    return !later.continues && later.root == own->root;
  });
}

std::shared_ptr<WorkerLiveness> start_run_thread(RunControl& control, std::function<void()> body,
                                                 std::string name) {
  auto worker = std::make_shared<WorkerLiveness>();
  // Set before the thread starts, so the body already finds its own worker in the slot.
  control.set_worker(worker);
  start_worker_thread(worker, std::move(name), std::move(body));
  return worker;
}

long long next_background_waiting_count(long long count, long long delta,
                                        std::optional<long long> absolute) {
  return std::max(0LL, absolute ? *absolute : count + delta);
}

std::string background_waiting_text(long long count) {
  return "后台等待：" + std::to_string(count);
}

}  // namespace velmar::runs

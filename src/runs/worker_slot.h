#pragma once

// The liveness of a worker thread and the application's single worker slot. Every worker
// the window waits on (a run thread, a half-price submission or result query, the title
// writer's run) is known by a `WorkerLiveness` handle that the thread itself ends when its
// body ends. The slot holds the thread of the current run; it is read and filled on the
// event-loop thread only. The handle is shared with the thread and locked inside, so asking
// whether a thread is alive never races with the thread ending.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/program_thread.h"

namespace velmar::runs {

/// Whether one worker thread is still running its body. Made alive; `end` is called by the
/// thread as its body ends (also through an error; a second call changes nothing). Any thread.
class WorkerLiveness {
 public:
  /// Whether the body has not ended yet.
  bool alive() const;
  /// Marks the body as ended and wakes every `wait_ended`.
  void end();
  /// Waits up to `timeout` for the end; returns whether the body has ended. For the window's
  /// shutdown and for tests; the program's own waits go through its clock.
  bool wait_ended(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  /// Guarded by `mutex_`.
  bool alive_ = true;
};

/// Starts a detached program thread running a body under a name: `start_program_thread`,
/// which throws when the system gives no new thread.
using ThreadStarter = std::function<void(std::string name, std::function<void()> body)>;

/// Starts `body` on a detached program thread named `name` (empty: "Thread-<n>"; errors that
/// escape it reach the thread error hook) and ends `liveness` once `body` has returned or
/// thrown and `body` with everything it held is destroyed. Throws what `start` throws.
void start_worker_thread(std::shared_ptr<WorkerLiveness> liveness, std::string name,
                         std::function<void()> body,
                         const ThreadStarter& start = start_program_thread);

/// The worker slot (`worker` of the application object). Event-loop thread only.
class WorkerSlot {
 public:
  /// Whether the slot holds a thread whose body has not ended; false for an empty slot.
  bool alive() const;
  /// Starts `body` through `start_worker_thread` and puts that thread into the slot, in place
  /// of whatever it held.
  void start(std::string name, std::function<void()> body,
             const ThreadStarter& start = start_program_thread);
  /// Puts a thread started elsewhere (the image runs) into the slot by its handle.
  void hold(std::shared_ptr<WorkerLiveness> liveness);
  /// The handle of the thread in the slot; null for an empty slot.
  const std::shared_ptr<WorkerLiveness>& current() const { return current_; }

 private:
  /// Event-loop thread only.
  std::shared_ptr<WorkerLiveness> current_;
};

}  // namespace velmar::runs

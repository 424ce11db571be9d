#pragma once

// The application's single worker slot: the thread of the current run (an image run, a
// half-price submission or result query), known by a liveness handle that the thread itself
// clears when its body ends. The slot is read and filled on the event-loop thread only; the
// handle is shared with the thread and its state is atomic, so asking whether the slot's thread
// is alive never races with the thread ending.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace velmar::batch {

/// Whether one worker thread is still running its body. Made alive; `end` is called once, by
/// the thread, as its body ends (also through an error). Any thread.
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
  bool alive_ = true;
};

/// The worker slot (`worker` of the application object). Event-loop thread only.
class WorkerSlot {
 public:
  /// Whether the slot holds a thread whose body has not ended; false for an empty slot.
  bool alive() const;
  /// Starts `body` on a detached program thread named `name` (errors that escape it reach the
  /// thread error hook) and puts that thread into the slot, in place of whatever it held.
  void start(std::string name, std::function<void()> body);
  /// Puts a thread started elsewhere (the image runs) into the slot by its handle.
  void hold(std::shared_ptr<WorkerLiveness> liveness);
  /// The handle of the thread in the slot; null for an empty slot.
  const std::shared_ptr<WorkerLiveness>& current() const { return current_; }

 private:
  std::shared_ptr<WorkerLiveness> current_;
};

}  // namespace velmar::batch

#pragma once

// The owner of work that runs on detached threads, one thread a piece: it starts each piece on
// a program thread of its own, counts the pieces that have not ended, refuses new ones once
// stopped, and lets a caller wait until none runs. Nothing waits for it by itself: a piece may
// outlive the owner (its count is shared with the threads), and the process may end while
// pieces run. The image run starts its tasks (each retry on a new thread) through one, and
// each separate window its runs.
//
// Thread rule: every member may be called from any thread; `wait_all` must not be called from
// a piece of the same owner (it would wait for itself).

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace velmar {

/// See the file comment.
class TaskThreads {
 public:
  TaskThreads();

  /// Starts `work` on a new detached program thread named `name` (empty: "Thread-<n>"; an
  /// error that escapes `work` reaches the thread error hook). Returns false, starting
  /// nothing, once stopped. Throws what starting the thread throws (nothing is counted then).
  bool start(std::string name, std::function<void()> work);
  /// The pieces started and not yet ended (a piece ends once `work` and all it held are gone).
  std::size_t running() const;
  /// Starts nothing more; the pieces running go on.
  void stop();
  bool stopped() const;
  /// Returns once no piece runs.
  void wait_all() const;
  /// The callers inside `wait_all` now (so that a caller's wait can be seen from outside).
  std::size_t waiting() const;

 private:
  struct State {
    mutable std::mutex mutex;
    mutable std::condition_variable ended;
    /// Guarded by `mutex`.
    std::size_t running = 0;
    /// Guarded by `mutex`.
    bool stopped = false;
    /// Callers inside `wait_all`. Guarded by `mutex`.
    std::size_t waiting = 0;
  };
  static void end_one(State& state);

  std::shared_ptr<State> state_;
};

}  // namespace velmar

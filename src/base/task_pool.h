#pragma once

// A fixed pool of joinable worker threads for work whose end the caller must see: work runs
// in submission order, at most one piece per thread at a time; the caller waits for the first
// completion within a time limit (through the injectable Clock), tests single pieces for
// their end, cancels the pieces not yet started, and shuts the pool down, which waits for
// the pieces running and queued.
//
// Thread rule: every member may be called from any thread except from the pool's own work
// (a piece that shuts its own pool down would wait for itself).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/completion_queue.h"

namespace velmar {

/// What became of one submitted piece of work.
struct PoolCompletion {
  std::uint64_t ticket = 0;
  /// False when the piece was cancelled before it started.
  bool ran = false;
  /// The error the piece threw; null when it returned (or did not run).
  std::exception_ptr error;
};

/// See the file comment.
class TaskPool {
 public:
  /// Starts max(1, `threads`) program threads named "<name>-1", "<name>-2", ... (their
  /// errors never escape: a piece's error is kept in its completion).
  TaskPool(int threads, std::string name);
  /// `shutdown()`.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  /// Queues `work` and returns its ticket (1, 2, ... in submission order). After
  /// `shutdown()` the piece is cancelled at once.
  std::uint64_t submit(std::function<void()> work);

  /// The first completion not yet taken, waiting up to `seconds` on `clock` for one; none
  /// when none came within that time.
  std::optional<PoolCompletion> wait_first(Clock& clock, double seconds);

  /// Whether the piece `ticket` has run to its end or was cancelled.
  bool finished(std::uint64_t ticket) const;
  /// The completion of a finished piece (also when already taken by `wait_first`); none
  /// while it is queued or running, or for an unknown ticket.
  std::optional<PoolCompletion> completion(std::uint64_t ticket) const;

  /// Cancels every piece not yet started; returns their tickets in submission order. Their
  /// completions (`ran` false) are queued for `wait_first`.
  std::vector<std::uint64_t> cancel_pending();

  /// Lets the running and queued pieces run to their end, then joins the threads. Safe to
  /// call more than once.
  void shutdown();

 private:
  struct Piece {
    std::uint64_t ticket;
    std::function<void()> work;
  };

  void work_loop();
  void finish(PoolCompletion completion);

  mutable std::mutex mutex_;
  std::condition_variable queued_;
  /// Guarded by `mutex_`.
  std::deque<Piece> pending_;
  /// Guarded by `mutex_`.
  std::unordered_map<std::uint64_t, PoolCompletion> finished_;
  /// Guarded by `mutex_`.
  std::uint64_t next_ticket_ = 1;
  /// Guarded by `mutex_`.
  bool closing_ = false;
  CompletionQueue<PoolCompletion> completions_;
  std::vector<std::thread> threads_;
};

}  // namespace velmar

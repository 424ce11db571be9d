/*
 * Runs submitted pieces on a fixed set of threads and keeps the outcome of each. A piece passes
 * from submit through pending_ to a thread in work_loop, and finish then records its outcome
 * twice: in finished_, where it stays for lookups by ticket, and in completions_, from which
 * wait_first takes it once. One mutex guards the queue, the outcomes, the ticket counter and the
 * closing flag, but it is released while a piece runs.
 */
#include "base/task_pool.h"

#include <utility>

#include "base/program_thread.h"

namespace velmar {

TaskPool::TaskPool(int threads, std::string name) {
  const int count = threads < 1 ? 1 : threads;
  threads_.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    threads_.push_back(
        make_program_thread(name + "-" + std::to_string(i), [this] { work_loop(); }));
  }
}

TaskPool::~TaskPool() { shutdown(); }

std::uint64_t TaskPool::submit(std::function<void()> work) {
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    ticket = next_ticket_++;
    if (!closing_) {
      pending_.push_back(Piece{ticket, std::move(work)});
      queued_.notify_one();
      return ticket;
    }
  }
  // Outside the locked block, since finish locks the same non-recursive mutex.
  finish(PoolCompletion{ticket, false, nullptr});
  return ticket;
}

std::optional<PoolCompletion> TaskPool::wait_first(Clock& clock, double seconds) {
  if (std::optional<PoolCompletion> done = completions_.try_take()) return done;
  completions_.wait(clock, seconds);
  return completions_.try_take();
}

bool TaskPool::finished(std::uint64_t ticket) const {
  std::lock_guard lock(mutex_);
  return finished_.count(ticket) > 0;
}

std::optional<PoolCompletion> TaskPool::completion(std::uint64_t ticket) const {
  std::lock_guard lock(mutex_);
  const auto found = finished_.find(ticket);
  if (found == finished_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::uint64_t> TaskPool::cancel_pending() {
  std::deque<Piece> cancelled;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock, so that no thread can start these pieces while they are finished
    // one by one without it.
    cancelled.swap(pending_);
  }
  std::vector<std::uint64_t> tickets;
  for (const Piece& piece : cancelled) {
    tickets.push_back(piece.ticket);
    finish(PoolCompletion{piece.ticket, false, nullptr});
  }
  return tickets;
}

void TaskPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    queued_.notify_all();
  }
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void TaskPool::work_loop() {
  for (;;) {
    Piece piece;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return closing_ || !pending_.empty(); });
      if (pending_.empty()) return;  // closing, nothing left to run
      piece = std::move(pending_.front());
      pending_.pop_front();
    }
    PoolCompletion done{piece.ticket, true, nullptr};
    try {
      piece.work();
    } catch (...) {
      done.error = std::current_exception();
    }
    finish(std::move(done));
  }
}

void TaskPool::finish(PoolCompletion completion) {
  {
    std::lock_guard lock(mutex_);
    finished_[completion.ticket] = completion;
  }
  // Put after the map entry exists, so a ticket got from wait_first already counts as finished.
  completions_.put(std::move(completion));
}

}  // namespace velmar

/*
 * Runs pieces of work on detached threads and keeps their count in a block shared by the owner and
 * the running threads. A start is counted under the mutex and then handed to a program thread,
 * whose ending guard lowers the count and wakes the waiters.
 */
#include "base/task_threads.h"

#include <utility>

#include "base/program_thread.h"

namespace velmar {

TaskThreads::TaskThreads() : state_(std::make_shared<State>()) {}

bool TaskThreads::start(std::string name, std::function<void()> work) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return false;
    // Counted before the thread exists, so a `wait_all` right after `start` cannot miss the piece.
    ++state_->running;
  }
  try {
    start_program_thread(std::move(name), [state = state_, work = std::move(work)]() mutable {
      // Counts the piece ended however it leaves, and only once it and all it held are gone.
      struct Ending {
        State& state;
        ~Ending() { end_one(state); }
      } ending{*state};
      // Declared after `ending` and so destroyed before it: the captures are gone by the time the
      // count falls, also when `run` throws.
      const std::function<void()> run = std::move(work);
      run();
    });
  } catch (...) {
    end_one(*state_);
    throw;
  }
  return true;
}

void TaskThreads::end_one(State& state) {
  {
    std::lock_guard lock(state.mutex);
    --state.running;
  }
  state.ended.notify_all();
}

std::size_t TaskThreads::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

void TaskThreads::stop() {
  std::lock_guard lock(state_->mutex);
  state_->stopped = true;
}

bool TaskThreads::stopped() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

void TaskThreads::wait_all() const {
  std::unique_lock lock(state_->mutex);
  ++state_->waiting;
  state_->ended.wait(lock, [this] { return state_->running == 0; });
  --state_->waiting;
}

std::size_t TaskThreads::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiting;
}

}  // namespace velmar

#include "runs/worker_slot.h"

#include <utility>

#include "base/program_thread.h"

namespace velmar::runs {

bool WorkerLiveness::alive() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

void WorkerLiveness::end() {
  {
    std::lock_guard lock(mutex_);
    alive_ = false;
  }
  ended_.notify_all();
}

bool WorkerLiveness::wait_ended(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, timeout, [this] { return !alive_; });
}

bool WorkerSlot::alive() const { return current_ != nullptr && current_->alive(); }

void start_worker_thread(std::shared_ptr<WorkerLiveness> liveness, std::string name,
                         std::function<void()> body, const ThreadStarter& start) {
  start(std::move(name), [liveness = std::move(liveness), body = std::move(body)]() mutable {
    // Ends the handle however the body leaves, an escaping error included, and only once the
    // body and all it holds are gone.
    struct EndOnExit {
      WorkerLiveness& liveness;
      ~EndOnExit() { liveness.end(); }
    } end_on_exit{*liveness};
    const std::function<void()> run = std::move(body);
    run();
  });
}

void WorkerSlot::start(std::string name, std::function<void()> body,
                       const ThreadStarter& start) {
  auto liveness = std::make_shared<WorkerLiveness>();
  // A thread that could not start never takes the slot: it would read as alive for good.
  start_worker_thread(liveness, std::move(name), std::move(body), start);
  current_ = std::move(liveness);
}

void WorkerSlot::hold(std::shared_ptr<WorkerLiveness> liveness) { current_ = std::move(liveness); }

}  // namespace velmar::runs

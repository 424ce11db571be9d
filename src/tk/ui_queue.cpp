#include "tk/ui_queue.h"

#include "tk/interp.h"

namespace velmar::tk {

void UiQueue::push(std::function<void()> call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<std::function<void()>> UiQueue::take_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::function<void()>> out(std::make_move_iterator(calls_.begin()),
                                         std::make_move_iterator(calls_.end()));
  calls_.clear();
  return out;
}

std::size_t UiQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_.size();
}

QueuePump::QueuePump(Interp& interp, UiQueue& queue, int interval_ms,
                     std::function<void(std::exception_ptr)> on_error,
                     std::function<void()> after_drain)
    : TimerOwner(interp),
      queue_(queue),
      interval_ms_(interval_ms),
      on_error_(std::move(on_error)),
      after_drain_(std::move(after_drain)) {}

QueuePump::~QueuePump() { *alive_ = false; }

void QueuePump::start() {
  if (timer_ == 0) timer_ = after(interval_ms_, [this] { tick(); });
}

void QueuePump::stop() {
  after_cancel(timer_);
  timer_ = 0;
}

void QueuePump::tick() {
  timer_ = after(interval_ms_, [this] { tick(); });
  drain();
}

std::size_t QueuePump::drain() {
  std::shared_ptr<bool> alive = alive_;
  std::vector<std::function<void()>> calls = queue_.take_all();
  Interp& owner_interp = interp();
  std::size_t ran = 0;
  for (auto& call : calls) {
    ++ran;
    try {
      call();
    } catch (...) {
      if (*alive && on_error_) {
        on_error_(std::current_exception());
      } else {
        owner_interp.report_callback_error(std::current_exception());
      }
    }
    // A call may have destroyed this pump (its window closed): the rest is dropped.
    if (!*alive) return ran;
  }
  if (after_drain_) {
    try {
      after_drain_();
    } catch (...) {
      if (*alive) owner_interp.report_callback_error(std::current_exception());
    }
  }
  return ran;
}

}  // namespace velmar::tk

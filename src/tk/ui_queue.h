#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "tk/timer.h"

namespace velmar::tk {

/// The road from worker threads to the window: any thread pushes calls, the event-loop
/// thread takes and runs them (through a QueuePump). First in, first out; no size limit.
class UiQueue {
 public:
  void push(std::function<void()> call);
  /// Takes every queued call, oldest first.
  std::vector<std::function<void()>> take_all();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
};

/// An event-loop timer that runs the calls of a UiQueue every `interval_ms`. A call that
/// throws is handed to `on_error` (default: the interpreter's callback error handler) and
/// the next call runs; `after_drain` runs after each drain. Stops when destroyed.
class QueuePump : public TimerOwner {
 public:
  QueuePump(Interp& interp, UiQueue& queue, int interval_ms,
            std::function<void(std::exception_ptr)> on_error = {},
            std::function<void()> after_drain = {});
  ~QueuePump() override;

  void start();
  void stop();
  bool running() const { return timer_ != 0; }
  /// Runs the queued calls now; returns how many ran.
  std::size_t drain();

 private:
  void tick();

  UiQueue& queue_;
  int interval_ms_;
  std::function<void(std::exception_ptr)> on_error_;
  std::function<void()> after_drain_;
  TimerId timer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmar::tk

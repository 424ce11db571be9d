#pragma once

// The road from worker threads to the window. Any thread posts calls; the event-loop thread
// takes and runs them (through a QueuePump). A worker never holds the queue or a widget: it
// holds a `UiPoster`, a copyable handle that outlives the queue and drops its calls once the
// queue is closed (its owner closes it as it ends). A window or page that dies before the
// queue's owner opens a `UiRoad` of its own onto the queue and closes it when it dies, so the
// posts of a run that outlives it are dropped while the queue itself stays open.
//
// Thread rule: posters post from any thread; `take_all`, `close` and the posted calls run on
// the event-loop thread. A close waits for a post under way, so no post lands after it.

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tk/timer.h"

namespace velmar::tk {

namespace detail {

/// The open-or-closed state of a queue or of one road onto it, shared by its owner and its
/// posters.
struct UiGate {
  /// Held while a post passes the gate and while the gate closes. Recursive: a call run by
  /// `UiPoster::run_while_open` may post through the same road.
  std::recursive_mutex mutex;
  /// Guarded by `mutex`.
  bool closed = false;
  /// The road this one leads onto; null for the queue's own gate.
  std::shared_ptr<UiGate> outer;
  /// The queued calls of the queue's own gate; empty on a road's gate.
  std::mutex calls_mutex;
  /// Guarded by `calls_mutex`.
  std::deque<std::function<void()>> calls;
};

}  // namespace detail

/// A copyable handle for posting onto a queue (through a road, if it came from one). Safe to
/// use from any thread, also after the queue and its owner are gone.
class UiPoster {
 public:
  /// A poster that drops every call.
  UiPoster() = default;

  /// Queues `call` unless the queue or a road on the way is closed; returns whether it was
  /// queued. A queued call whose road closes before it runs is skipped.
  bool post(std::function<void()> call) const;
  /// Runs `call` on this thread while the queue and every road on the way are open, holding
  /// them open until it returns (a close waits for it); returns whether it ran. For calls
  /// that only put items onto queues that live as long as this queue (the window log).
  bool run_while_open(const std::function<void()>& call) const;
  /// Whether the queue or a road on the way is closed.
  bool closed() const;
  /// This poster, except that a call lost to a closed road (at its post or before it runs)
  /// still reaches the queue as a call that throws `Error(gone_message)`, so the pump's
  /// error line shows the loss. A call lost to the closed queue itself is dropped.
  UiPoster reporting_loss(std::string gone_message) const;

 private:
  friend class UiQueue;
  friend class UiRoad;
  explicit UiPoster(std::shared_ptr<detail::UiGate> gate) : gate_(std::move(gate)) {}

  std::shared_ptr<detail::UiGate> gate_;
  std::string gone_message_;
};

/// The queue itself: first in, first out; no size limit. Closed by `close` or its end.
class UiQueue {
 public:
  UiQueue();
  /// `close()`.
  ~UiQueue();
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  /// `poster().post(call)`.
  void push(std::function<void()> call);
  /// A poster onto this queue.
  UiPoster poster() const { return UiPoster(gate_); }
  /// Takes every queued call, oldest first.
  std::vector<std::function<void()>> take_all();
  std::size_t size() const;
  /// Drops the queued calls and every later post; waits for a post under way.
  void close();
  bool closed() const;

 private:
  std::shared_ptr<detail::UiGate> gate_;
};

/// A closable road onto a queue, owned by a window or page that may die before the queue:
/// its posters drop their calls once it is closed, and a call queued before that is skipped.
/// Event-loop thread only (its posters: any thread).
class UiRoad {
 public:
  /// A road onto the queue of `onto` (closed at once when `onto` is closed).
  explicit UiRoad(const UiPoster& onto);
  /// `close()`.
  ~UiRoad();
  UiRoad(const UiRoad&) = delete;
  UiRoad& operator=(const UiRoad&) = delete;

  UiPoster poster() const { return UiPoster(gate_); }
  /// Drops every later post through the road; waits for a post under way.
  void close();
  bool closed() const;

 private:
  std::shared_ptr<detail::UiGate> gate_;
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

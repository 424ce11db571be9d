#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace velmar::tk {

class Interp;

/// Identifies one pending timer of a TimerOwner.
using TimerId = std::uint64_t;

/// Owner of event-loop timers: every timer it arms is cancelled when the owner is
/// destroyed (and, for a widget, when the Tk widget is destroyed), so no timer callback
/// ever reaches a destroyed object. Timers run on the interpreter's thread.
class TimerOwner {
 public:
  explicit TimerOwner(Interp& interp);
  virtual ~TimerOwner();
  TimerOwner(const TimerOwner&) = delete;
  TimerOwner& operator=(const TimerOwner&) = delete;

  /// Runs `fn` once after `ms` milliseconds (0: at the next turn of the event loop).
  TimerId after(int ms, std::function<void()> fn);
  /// Runs `fn` once when the event loop is next idle.
  TimerId after_idle(std::function<void()> fn);
  /// Cancels a pending timer; a fired, cancelled or unknown id is ignored.
  void after_cancel(TimerId id);
  /// Cancels every pending timer of this owner.
  void cancel_timers();
  std::size_t pending_timers() const { return timers_.size(); }

  Interp& interp() const { return *interp_; }
  /// Whether the interpreter still lives (safe to ask after it ended).
  bool interp_alive() const { return *interp_alive_; }

 private:
  struct Timer;
  static void fire(void* data);
  TimerId arm(std::unique_ptr<Timer> timer, int ms, bool idle);

  Interp* interp_;
  std::shared_ptr<const bool> interp_alive_;
  std::map<TimerId, std::unique_ptr<Timer>> timers_;
};

}  // namespace velmar::tk

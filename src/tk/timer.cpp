/*
 * Wraps Tcl's one-shot timers and idle calls so that each is tied to the C++ object that armed it.
 * Both public entry points go through `arm`, which gives Tcl a raw pointer to an entry held in
 * `timers_`. That pointer forces an order: cancelling withdraws the callback from Tcl before
 * erasing the entry, and firing takes the entry out of the map before running it.
 */
#include "tk/timer.h"

#include <tcl.h>

#include "tk/interp.h"

namespace velmar::tk {

struct TimerOwner::Timer {
  TimerOwner* owner = nullptr;
  TimerId id = 0;
  bool idle = false;
  Tcl_TimerToken token = nullptr;
  std::function<void()> fn;
};

TimerOwner::TimerOwner(Interp& interp) : interp_(&interp), interp_alive_(interp.alive_token()) {
  interp.check_thread();
  interp.add_timer_owner(this);
}

TimerOwner::~TimerOwner() {
  // With the interpreter ended, neither Tcl nor `interp_` is touched; the shared flag stays
  // readable because this object co-owns it.
  if (!*interp_alive_) return;
  cancel_timers();
  interp_->remove_timer_owner(this);
}

TimerId TimerOwner::after(int ms, std::function<void()> fn) {
  auto timer = std::make_unique<Timer>();
  timer->fn = std::move(fn);
  return arm(std::move(timer), ms < 0 ? 0 : ms, false);
}

TimerId TimerOwner::after_idle(std::function<void()> fn) {
  auto timer = std::make_unique<Timer>();
  timer->fn = std::move(fn);
  return arm(std::move(timer), 0, true);
}

TimerId TimerOwner::arm(std::unique_ptr<Timer> timer, int ms, bool idle) {
  interp_->check_thread();
  if (!*interp_alive_) throw TclError("Tcl 解释器已关闭");
  timer->owner = this;
  timer->id = interp_->next_serial();
  timer->idle = idle;
  Timer* raw = timer.get();
  if (idle) {
    Tcl_DoWhenIdle(fire, raw);
  } else {
    raw->token = Tcl_CreateTimerHandler(ms, fire, raw);
  }
  TimerId id = raw->id;
  timers_.emplace(id, std::move(timer));
  return id;
}

void TimerOwner::fire(void* data) {
  auto* timer = static_cast<Timer*>(data);
  TimerOwner* owner = timer->owner;
  auto found = owner->timers_.find(timer->id);
  if (found == owner->timers_.end()) return;
  // Held on the stack, the closure survives its owner's destruction while running. Being already
  // off the map, it no longer counts as pending and cancelling its own id does nothing.
  std::unique_ptr<Timer> keep = std::move(found->second);
  owner->timers_.erase(found);
  Interp* interp = owner->interp_;
  // The callback may destroy the owner; nothing of the owner is touched afterwards.
  try {
    keep->fn();
  } catch (...) {
    // A timer runs from Tcl's C event loop: every error goes to the error handler.
    interp->report_callback_error(std::current_exception());
  }
}

void TimerOwner::after_cancel(TimerId id) {
  auto found = timers_.find(id);
  if (found == timers_.end()) return;
  Timer* timer = found->second.get();
  if (timer->idle) {
    // Idle calls have no token: Tcl finds them by the same function and data pointer.
    Tcl_CancelIdleCall(fire, timer);
  } else {
    Tcl_DeleteTimerHandler(timer->token);
  }
  timers_.erase(found);
}

void TimerOwner::cancel_timers() {
  while (!timers_.empty()) after_cancel(timers_.begin()->first);
}

}  // namespace velmar::tk

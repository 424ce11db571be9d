/*
 * Exercises timers against a real Tcl event loop on the shared interpreter. Tests that expect a
 * callback turn the loop until a flag set by that callback shows up. Tests that expect silence arm
 * a later marker timer and wait for that instead, since a callback that never comes cannot be
 * waited for. The rest compare pending counts and destroy the owner from inside its own callback.
 */
#include "tk/timer.h"

#include <gtest/gtest.h>

#include <memory>

#include "tk/test_interp.h"
#include "tk/widget.h"

namespace velmar::tk {
namespace {

using testing::shared_interp;

/// Runs the event loop until `done` or the loop has nothing left to wait for.
template <typename Done>
void run_until(Done done) {
  // Flag 0 lets Tcl block until an event arrives, so this does not spin while a timer is pending;
  // the limit of 1000 turns ends a test whose condition never holds.
  for (int i = 0; i < 1000 && !done(); ++i) Tcl_DoOneEvent(0);
}

TEST(TimerTest, TimersRunOnceInOrder) {
  Interp& interp = shared_interp();
  TimerOwner owner(interp);
  std::vector<int> order;
  bool idle_ran = false;
  // Armed first but due last, so the expected {1, 2} proves order by due time, not by arming.
  owner.after(5, [&] { order.push_back(2); });
  owner.after(0, [&] { order.push_back(1); });
  owner.after_idle([&] { idle_ran = true; });
  run_until([&] { return order.size() == 2 && idle_ran; });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(idle_ran);
  EXPECT_EQ(owner.pending_timers(), 0u);
}

TEST(TimerTest, CancelledTimerNeverRuns) {
  Interp& interp = shared_interp();
  TimerOwner owner(interp);
  bool cancelled_ran = false;
  bool other_ran = false;
  TimerId id = owner.after(0, [&] { cancelled_ran = true; });
  TimerId idle = owner.after_idle([&] { cancelled_ran = true; });
  owner.after_cancel(id);
  owner.after_cancel(idle);
  owner.after_cancel(id);  // twice is harmless
  owner.after(1, [&] { other_ran = true; });
  run_until([&] { return other_ran; });
  EXPECT_FALSE(cancelled_ran);
}

TEST(TimerTest, DestroyedOwnerCancelsItsTimers) {
  Interp& interp = shared_interp();
  bool ran = false;
  bool marker = false;
  TimerOwner marker_owner(interp);
  {
    auto owner = std::make_unique<TimerOwner>(interp);
    owner->after(0, [&] { ran = true; });
    owner->after_idle([&] { ran = true; });
  }
  // Due after the cancelled 0 ms timer would have been, so once the marker has run, a surviving
  // timer would have shown itself.
  marker_owner.after(2, [&] { marker = true; });
  run_until([&] { return marker; });
  EXPECT_FALSE(ran);
}

TEST(TimerTest, DestroyedWidgetCancelsItsTimersEitherWay) {
  Interp& interp = shared_interp();
  bool ran = false;
  auto kept = std::make_unique<Frame>(interp.root());
  kept->after(0, [&] { ran = true; });
  interp.call({"destroy", kept->path()});  // the Tk side goes first
  // The C++ object still exists here; destroying the Tk widget alone emptied its timers.
  EXPECT_EQ(kept->pending_timers(), 0u);
  {
    Frame gone(interp.root());
    gone.after(0, [&] { ran = true; });  // the C++ side goes first
  }
  TimerOwner marker_owner(interp);
  bool marker = false;
  marker_owner.after(2, [&] { marker = true; });
  run_until([&] { return marker; });
  EXPECT_FALSE(ran);
}

TEST(TimerTest, TheInterpreterCountsEveryOwnersPendingTimers) {
  Interp& interp = shared_interp();
  const std::size_t before = interp.pending_timers();
  TimerOwner first(interp);
  auto frame = std::make_unique<Frame>(interp.root());
  // A minute's delay keeps these timers from coming due while they are counted.
  first.after(60'000, [] {});
  first.after_idle([] {});
  frame->after(60'000, [] {});
  EXPECT_EQ(interp.pending_timers(), before + 3);
  interp.call({"destroy", frame->path()});
  EXPECT_EQ(interp.pending_timers(), before + 2) << "a destroyed widget's timers are gone";
  first.cancel_timers();
  EXPECT_EQ(interp.pending_timers(), before);
}

TEST(TimerTest, CallbackMayDestroyItsOwnOwner) {
  Interp& interp = shared_interp();
  auto owner = std::make_unique<TimerOwner>(interp);
  bool ran = false;
  owner->after(0, [&] {
    // The assignment after this reset still reads the closure's captures, which works because
    // `fire` holds the closure outside the owner.
    owner.reset();
    ran = true;
  });
  run_until([&] { return ran; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(owner, nullptr);
}

}  // namespace
}  // namespace velmar::tk

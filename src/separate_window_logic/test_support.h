#pragma once

// Test support shared by the separate windows' tests: a clock whose short waits pass in
// real milliseconds, a count of the tasks running at once, the main window's queue pump run
// until a condition holds, and the member names of a settings record.
// Thread rule: `ShortWaitClock` and `InFlightPeak` from any thread; `pump_window_calls` on the
// event-loop thread.

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "tk/interp.h"
#include "tk/ui_queue.h"

namespace velmar::testing {

/// A clock standing still whose waits pass in two real milliseconds (at once without a stop
/// event), ending early when the stop event is set.
class ShortWaitClock : public Clock {
 public:
  double now() override { return 0; }
  double monotonic() override { return 0; }
  bool sleep(double seconds, StopEvent* stop) override {
    if (seconds > 0 && stop != nullptr) return stop->wait_for(0.002);
    return stop != nullptr && stop->is_set();
  }
};

/// Counts the tasks running at once and the most seen together. Any thread.
class InFlightPeak {
 public:
  /// A task begins.
  void enter() {
    const int now = ++running_;
    int seen = peak_.load();
    while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
    }
  }
  /// A task ends.
  void leave() { --running_; }
  /// The most tasks that ran at once.
  int peak() const { return peak_.load(); }

 private:
  std::atomic<int> running_{0};
  std::atomic<int> peak_{0};
};

/// Runs the calls queued on `queue` as the main window's pump does (a call that throws leaves
/// "界面更新失败，已忽略：<error>" in `log`), then the toolkit's events, until `done` holds;
/// false when it does not within about 10 s.
inline bool pump_window_calls(tk::Interp& interp, tk::UiQueue& queue, std::vector<std::string>& log,
                              const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    for (std::function<void()>& call : queue.take_all()) {
      try {
        call();
      } catch (const std::exception& error) {
        log.push_back("界面更新失败，已忽略：" + std::string(error.what()));
      }
    }
    interp.update();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

/// The member names of `record`, in its order.
inline std::vector<std::string> member_names(const Json& record) {
  std::vector<std::string> names;
  for (const auto& item : record.items()) names.push_back(item.key());
  return names;
}

}  // namespace velmar::testing

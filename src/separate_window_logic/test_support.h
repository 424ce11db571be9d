#pragma once

// Test support shared by the tests of the separate windows' logic: a clock whose short waits
// pass in real milliseconds, a count of the tasks running at once, and the member names of a
// settings record (the window tests' queue pump is separate_window/test_support.h).
// Thread rule: `ShortWaitClock` and `InFlightPeak` from any thread.

#include <atomic>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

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

/// The member names of `record`, in its order.
inline std::vector<std::string> member_names(const Json& record) {
  std::vector<std::string> names;
  for (const auto& item : record.items()) names.push_back(item.key());
  return names;
}

}  // namespace velmar::testing

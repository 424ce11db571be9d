#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace velmar {

/// A stop signal that wakes every sleeper at once when set (the run's stop event).
class StopEvent {
 public:
  void set();
  void clear();
  bool is_set() const;
  /// Blocks up to `seconds` of real time or until set; returns is_set().
  bool wait_for(double seconds);

 private:
  friend class FakeClock;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  /// Guarded by `mutex_`.
  bool set_ = false;
};

/// Time and waiting behind one seam, so that polling, retries and long time limits
/// can be tested in milliseconds with FakeClock.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Seconds since the Unix epoch (wall time, for stamps and expiry).
  virtual double now() = 0;
  /// Seconds on a monotonic clock (for durations and time-outs).
  virtual double monotonic() = 0;
  /// Waits `seconds`, returning early (true) when `stop` is set. `stop` may be null.
  virtual bool sleep(double seconds, StopEvent* stop = nullptr) = 0;
};

/// The real clock of the machine.
class RealClock : public Clock {
 public:
  double now() override;
  double monotonic() override;
  bool sleep(double seconds, StopEvent* stop = nullptr) override;
};

/// The process-wide real clock.
Clock& real_clock();

/// A clock for tests: time only moves when advanced; sleep advances it at once
/// (each sleep is recorded), unless a stop event is already set.
class FakeClock : public Clock {
 public:
  explicit FakeClock(double start_wall = 1'700'000'000.0, double start_mono = 1000.0);
  double now() override;
  double monotonic() override;
  bool sleep(double seconds, StopEvent* stop = nullptr) override;
  void advance(double seconds);
  /// The durations passed to sleep, in order.
  std::vector<double> sleeps() const;

 private:
  mutable std::mutex mutex_;
  /// Guarded by `mutex_`.
  double wall_;
  /// Guarded by `mutex_`.
  double mono_;
  /// Guarded by `mutex_`.
  std::vector<double> sleeps_;
};

}  // namespace velmar

#pragma once
// A gate that holds the calls of other threads (a fake service's handler, a task's body)
// until the test lets them through, so that "still in flight" is an event the test controls
// rather than a sleep. It counts the calls that arrived, and a test waits, bounded, until
// a number of them have.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmar {

/// Held calls (see the file comment). Any thread; the gate must outlive every call in it.
class HeldGate {
 public:
  /// Counts the arrival and waits until `release`. A gate never released lets its calls go
  /// after `limit` seconds, so a failing test ends instead of hanging on its threads.
  void pass(double limit = 30) {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::duration<double>(limit), [&] { return released_; });
  }

  /// Lets every waiting and later call through.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

  /// Waits at most `limit` seconds until `count` calls have arrived; whether they have.
  bool wait_arrivals(int count, double limit = 10) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(limit),
                             [&] { return arrived_ >= count; });
  }

  /// The calls that have arrived so far.
  int arrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool released_ = false;
};

}  // namespace velmar

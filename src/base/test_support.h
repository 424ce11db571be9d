#pragma once

// Test support of the base folder: a gate that work on other threads waits at until the test
// opens it.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmar::test {

/// A gate that pieces of work wait at until the test opens it. A gate never opened lets its
/// work go after a minute, so that a failing test ends with its message instead of hanging on
/// its threads until the test runner's time-out.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  /// Guarded by `mutex_`.
  bool open_ = false;
};

}  // namespace velmar::test

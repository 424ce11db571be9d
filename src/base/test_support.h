#pragma once

// Test support of the base folder: a gate that work on other threads waits at until the test
// opens it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmar::test {

/// A gate that pieces of work wait at until the test opens it. A gate never opened lets its
/// work go after a minute and fails the test, so that a failing test ends with a message that
/// says why instead of hanging on its threads until the test runner's time-out.
class Gate {
 public:
  /// `limit`: how long `pass` waits for the gate to open.
  explicit Gate(std::chrono::milliseconds limit = std::chrono::seconds(60)) : limit_(limit) {}

  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit_, [this] { return open_; })) {
      ADD_FAILURE() << "a gate was never opened: its work goes on without it";
    }
  }

 private:
  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  /// Guarded by `mutex_`.
  bool open_ = false;
};

}  // namespace velmar::test

#pragma once

// Test support of the base folder: a gate that work on other threads waits at until the test
// opens it.

#include <condition_variable>
#include <mutex>

namespace velmar::test {

/// A gate that pieces of work wait at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  /// Guarded by `mutex_`.
  bool open_ = false;
};

}  // namespace velmar::test

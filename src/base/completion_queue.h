#pragma once

// A queue of finished work that one waiter takes from: workers put their results from any
// thread, the waiter takes them without blocking or waits for the first one through the
// injectable Clock (so a test clock decides how long "a while" is). The wait ends as soon as
// an item is queued.
//
// Thread rule: `put` from any thread; `take_all`, `try_take` and `wait` from any thread too
// (the program has one taker per queue).

#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace velmar {

/// First in, first out, no size limit, internally locked.
template <typename T>
class CompletionQueue {
 public:
  /// Queues `item` and wakes a waiter.
  void put(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    ready_.set();
  }

  /// The oldest item, or none when the queue is empty.
  std::optional<T> try_take() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    if (items_.empty()) ready_.clear();
    return item;
  }

  /// Every queued item, oldest first (empty when none).
  std::vector<T> take_all() {
    std::lock_guard lock(mutex_);
    std::vector<T> taken;
    taken.reserve(items_.size());
    for (T& item : items_) taken.push_back(std::move(item));
    items_.clear();
    ready_.clear();
    return taken;
  }

  /// Waits up to `seconds` on `clock` until an item is queued; returns whether one is.
  /// Returns at once when one already is.
  bool wait(Clock& clock, double seconds) {
    if (!ready_.is_set()) clock.sleep(seconds, &ready_);
    return ready_.is_set();
  }

  /// The number of queued items.
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::mutex mutex_;
  /// Guarded by `mutex_`.
  std::deque<T> items_;
  /// Set exactly while `items_` is not empty (changed under `mutex_`).
  StopEvent ready_;
};

}  // namespace velmar

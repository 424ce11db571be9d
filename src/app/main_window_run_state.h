#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmar {

/// One item of the log queue: a finished log line, or a change of the
/// background-waiting counter ("bgdelta" adds `number`, "bgset" sets it).
struct LogQueueItem {
  std::string line;
  std::string counter_command;
  std::int64_t number = 0;

  static LogQueueItem text(std::string line) { return {std::move(line), {}, 0}; }
  static LogQueueItem counter(std::string command, std::int64_t number) {
    return {{}, std::move(command), number};
  }
  bool is_counter() const { return !counter_command.empty(); }
};

/// The log queue: any thread puts, the window's event loop takes. First in, first
/// out, no size limit.
class LogQueue {
 public:
  void put(LogQueueItem item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
  }
  /// Takes every queued item, oldest first.
  std::vector<LogQueueItem> take_all() {
    std::lock_guard lock(mutex_);
    std::vector<LogQueueItem> taken(items_.begin(), items_.end());
    items_.clear();
    return taken;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<LogQueueItem> items_;
};

/// The thread of a run as the window sees it: the run marks it ended when its body
/// returns. Shared between the run's thread and the window.
struct RunWorker {
  std::atomic<bool> alive{true};
  bool is_alive() const { return alive.load(); }
};

}  // namespace velmar

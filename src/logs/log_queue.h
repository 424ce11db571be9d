#pragma once

// The window log's queues: any thread puts finished log lines and background-waiting
// counter commands into the log queue and window calls into the UI queue; only the
// event-loop thread takes them, in the queue pump (queue_pump.h). Producers never block
// for long: a put is one locked push onto an unbounded queue.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

namespace velmar {
class CredentialStore;
}

namespace velmar::logs {

/// A finished line of the window log, its line feed included.
struct LogLine {
  std::string text;
};

/// The kind of a counter command that adds its number to the background-waiting count.
inline constexpr std::string_view BACKGROUND_WAITING_DELTA = "bgdelta";
/// The kind of a counter command that makes its number the background-waiting count.
inline constexpr std::string_view BACKGROUND_WAITING_SET = "bgset";

/// A change of the background-waiting count: kind "bgdelta" adds `number`, "bgset" makes
/// it the count; any other kind is carried and skipped. `number` is taken as an integer
/// (a fraction cut off); a value that is no number makes the command malformed.
struct CounterCommand {
  std::string kind;
  Json number;
};

/// One item of the log queue.
using LogQueueItem = std::variant<LogLine, CounterCommand>;

/// One window call, run on the event-loop thread; an empty one is malformed.
using UiQueueItem = std::function<void()>;

/// The log queue: first in, first out, no size limit, internally locked.
class LogQueue {
 public:
  void put(LogQueueItem item);
  /// Takes every queued item, oldest first.
  std::vector<LogQueueItem> take_all();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  /// Guarded by `mutex_`.
  std::deque<LogQueueItem> items_;
};

/// The `log` of the application object: the window-log line of a message, with the time
/// of the call and the current credential values redacted, put onto `queue`. Callable
/// from any thread; never waits for the window.
class WindowLog {
 public:
  /// `credentials` null redacts the values of the process-wide credential store.
  explicit WindowLog(LogQueue& queue, Clock& clock = real_clock(),
                     const CredentialStore* credentials = nullptr);

  /// Puts the line of `message`.
  void log(std::string_view message) const;
  /// Puts the counter command that adds `delta` to the background-waiting count.
  void change_background_waiting(std::int64_t delta) const;
  /// Puts the counter command that makes `count` the background-waiting count.
  void set_background_waiting(std::int64_t count) const;

 private:
  LogQueue& queue_;
  Clock& clock_;
  const CredentialStore* credentials_;
};

}  // namespace velmar::logs

#pragma once

// One pass of the queue pump, without the toolkit: every queued window call first (calls
// queued meanwhile, also by the calls themselves, run in the same pass; a failing call is
// logged as "界面更新失败，已忽略：…" and the next one runs), then every log item (lines
// appended to the log view, counter commands applied). A malformed item is dropped with a
// log line instead of ending the pump. The window arms the pass on a 150 ms timer and arms
// it again after every pass, except once the main window is gone.
//
// Event-loop thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logs/log_queue.h"

namespace velmar::logs {

/// The log line of a failing window call, before the error's text.
inline constexpr std::string_view UI_CALL_FAILED = "界面更新失败，已忽略：";
/// The log lines of malformed items.
inline constexpr std::string_view UI_CALL_MALFORMED = "界面调用无效，已忽略。";
inline constexpr std::string_view COUNTER_MALFORMED = "后台等待计数指令无效，已忽略：";

/// What a pass touches on the window.
class PumpWindow {
 public:
  virtual ~PumpWindow() = default;
  /// Whether the main window still exists.
  virtual bool alive() const = 0;
  /// Appends `line` at the end of the log view and scrolls its end into view.
  virtual void append_log(const std::string& line) = 0;
  /// `_change_background_waiting` with `delta` or `absolute`.
  virtual void change_background_waiting(std::optional<std::int64_t> delta,
                                         std::optional<std::int64_t> absolute) = 0;
  /// Called once at the end of every pass that did not find the window gone, so that a
  /// view may collect the pass's lines and insert them at once (one insert and one scroll
  /// instead of one a line).
  virtual void pass_done() {}
};

/// Takes the window calls queued so far (the window's UI queue), oldest first.
using TakeUiCalls = std::function<std::vector<UiQueueItem>()>;

/// What one pass did.
struct PumpPass {
  std::size_t calls_run = 0;
  std::size_t calls_failed = 0;
  std::size_t lines_shown = 0;
  std::size_t counters_applied = 0;
  /// Malformed items, and items the log view or the counter could not take.
  std::size_t items_dropped = 0;
  /// The main window was gone: the pass stopped and the pump is not armed again.
  bool window_gone = false;
};

/// `_drain_log_queue`: one pass over both queues, as the file comment says. Never throws
/// for a failing call or a malformed item; lines about them go through `log` and are shown
/// in the same pass.
PumpPass drain_window_queues(const TakeUiCalls& take_calls, LogQueue& log_queue, PumpWindow& window,
                             const WindowLog& log);

/// Whether the pump is armed again after `pass`.
bool should_rearm(const PumpPass& pass);

}  // namespace velmar::logs

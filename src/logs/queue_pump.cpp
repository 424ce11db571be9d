#include "logs/queue_pump.h"

#include <exception>
#include <type_traits>

#include "base/values.h"

namespace velmar::logs {

namespace {

// Step 1: every window call, until the UI queue stays empty.
void run_window_calls(const TakeUiCalls& take_calls, PumpWindow& window, const WindowLog& log,
                      PumpPass& pass) {
  for (std::vector<UiQueueItem> calls = take_calls(); !calls.empty(); calls = take_calls()) {
    for (UiQueueItem& call : calls) {
      if (!call) {
        ++pass.items_dropped;
        log.log(UI_CALL_MALFORMED);
        continue;
      }
      try {
        call();
        ++pass.calls_run;
      } catch (const std::exception& error) {
        ++pass.calls_failed;
        log.log(std::string(UI_CALL_FAILED) + error.what());
      } catch (...) {
        ++pass.calls_failed;
        log.log(UI_CALL_FAILED);
      }
      // A call may have closed the main window: the rest waits for nobody.
      if (!window.alive()) {
        pass.window_gone = true;
        return;
      }
    }
  }
}

void apply_counter(const CounterCommand& command, PumpWindow& window, const WindowLog& log,
                   PumpPass& pass) {
  if (command.kind != BACKGROUND_WAITING_DELTA && command.kind != BACKGROUND_WAITING_SET) return;
  const std::optional<std::int64_t> number =
      command.number.is_number() ? try_to_int(command.number) : std::nullopt;
  if (!number) {
    ++pass.items_dropped;
    log.log(std::string(COUNTER_MALFORMED) + command.kind + " " + command.number.dump());
    return;
  }
  if (command.kind == BACKGROUND_WAITING_DELTA) {
    window.change_background_waiting(*number, std::nullopt);
  } else {
    window.change_background_waiting(std::nullopt, *number);
  }
  ++pass.counters_applied;
}

// Step 2: every log item, until the log queue stays empty (lines about malformed items
// are shown in the same pass).
void show_log_items(LogQueue& log_queue, PumpWindow& window, const WindowLog& log, PumpPass& pass) {
  for (std::vector<LogQueueItem> items = log_queue.take_all(); !items.empty();
       items = log_queue.take_all()) {
    for (const LogQueueItem& item : items) {
      try {
        if (const LogLine* line = std::get_if<LogLine>(&item)) {
          window.append_log(line->text);
          ++pass.lines_shown;
        } else {
          apply_counter(std::get<CounterCommand>(item), window, log, pass);
        }
      } catch (const std::exception&) {
        // The view or the counter could not take the item: it is dropped, and only a
        // window that is gone ends the pass (a line about it would fail the same way).
        ++pass.items_dropped;
        if (!window.alive()) {
          pass.window_gone = true;
          return;
        }
      }
    }
  }
}

}  // namespace

PumpPass drain_window_queues(const TakeUiCalls& take_calls, LogQueue& log_queue, PumpWindow& window,
                             const WindowLog& log) {
  PumpPass pass;
  if (!window.alive()) {
    pass.window_gone = true;
    return pass;
  }
  run_window_calls(take_calls, window, log, pass);
  if (!pass.window_gone) show_log_items(log_queue, window, log, pass);
  if (!pass.window_gone) {
    try {
      window.pass_done();
    } catch (const std::exception&) {
      ++pass.items_dropped;
      pass.window_gone = !window.alive();
    }
  }
  return pass;
}

bool should_rearm(const PumpPass& pass) { return !pass.window_gone; }

}  // namespace velmar::logs

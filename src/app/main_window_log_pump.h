#pragma once

// The main window's queue pump: every 150 ms one pass over the application object's UI
// and log queues (window calls first, then log lines and background-waiting commands),
// armed again 150 ms after the end of each pass for as long as the main window exists.
// The log view takes a whole pass's lines in one insert and one scroll, and keeps its
// last lines only (`ProductImageApp::LOG_VIEW_LINE_CAP`): one insert a line held the event
// loop for seconds when eight threads logged at once, and the view grew without end.
// Event-loop thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "logs/queue_pump.h"
#include "main_window/prompt_source_panel.h"
#include "tk/timer.h"

namespace velmar {

class ProductImageApp;

/// The pump's interval, counted from the end of a pass.
inline constexpr int LOG_PUMP_INTERVAL_MS = 150;

/// The pump and the window side of its passes.
class MainWindowLogPump : public logs::PumpWindow {
 public:
  explicit MainWindowLogPump(ProductImageApp& app);

  /// Arms the first pass.
  void start();
  /// One pass now; the next one is armed when the main window still exists.
  logs::PumpPass run_pass();
  /// Whether a pass is armed.
  bool armed() const { return timer_.pending_timers() > 0; }

  bool alive() const override;
  /// Collects the line for the end of the pass.
  void append_log(const std::string& line) override;
  void change_background_waiting(std::optional<std::int64_t> delta,
                                 std::optional<std::int64_t> absolute) override;
  /// Inserts the pass's lines at the end of the log view, removes what lies beyond the
  /// cap and scrolls the end into view.
  void pass_done() override;

 private:
  ProductImageApp& app_;
  /// Owns the pending pass, cancelled with the pump.
  tk::TimerOwner timer_;
  std::string pending_;
};

}  // namespace velmar

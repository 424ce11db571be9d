/*
 * Empties the main window's queues into the window and arms the next pass. A pass hands this
 * object to drain_window_queues as the window side, gathers text in append_log and delivers it in
 * pass_done.
 */
#include "app/main_window_log_pump.h"

#include <utility>

#include "app/product_image_app.h"

namespace velmar {

MainWindowLogPump::MainWindowLogPump(ProductImageApp& app) : app_(app), timer_(app.interp()) {}

void MainWindowLogPump::start() {
  if (!armed()) timer_.after(LOG_PUMP_INTERVAL_MS, [this] { run_pass(); });
}

logs::PumpPass MainWindowLogPump::run_pass() {
  // Drops a pass still armed when this one is called directly; start() would otherwise keep its
  // old deadline.
  timer_.cancel_timers();
  pending_.clear();
  const logs::PumpPass pass =
      drain_window_queues([this] { return app_.window_ui_queue().take_all(); },
                          app_.window_log_queue(), *this, app_.window_log());
  if (logs::should_rearm(pass)) start();
  return pass;
}

bool MainWindowLogPump::alive() const { return app_.alive() && app_.has_main_window(); }

void MainWindowLogPump::append_log(const std::string& line) { pending_ += line; }

void MainWindowLogPump::change_background_waiting(std::optional<std::int64_t> delta,
                                                  std::optional<std::int64_t> absolute) {
  app_._change_background_waiting(delta.value_or(0), absolute);
}

void MainWindowLogPump::pass_done() {
  if (pending_.empty()) return;
  // Emptied before the insert, so an error there cannot show the lines twice.
  app_.main_window().panels().prompt_source().append_log_lines(std::exchange(pending_, {}),
                                                               ProductImageApp::LOG_VIEW_LINE_CAP);
}

}  // namespace velmar

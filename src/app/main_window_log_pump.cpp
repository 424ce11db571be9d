#include "app/main_window_log_pump.h"

#include <utility>

#include "app/product_image_app.h"

namespace velmar {

MainWindowLogPump::MainWindowLogPump(ProductImageApp& app) : app_(app), timer_(app.interp()) {}

void MainWindowLogPump::start() {
  if (!armed()) timer_.after(LOG_PUMP_INTERVAL_MS, [this] { run_pass(); });
}

logs::PumpPass MainWindowLogPump::run_pass() {
  timer_.cancel_timers();
  pending_.clear();
  const logs::PumpPass pass = drain_window_queues([this] { return app_.ui_queue.take_all(); },
                                                  app_.log_queue, *this, app_.window_log());
  if (logs::should_rearm(pass)) start();
  return pass;
}

bool MainWindowLogPump::alive() const { return app_.alive() && app_.has_panels(); }

void MainWindowLogPump::append_log(const std::string& line) { pending_ += line; }

void MainWindowLogPump::change_background_waiting(std::optional<std::int64_t> delta,
                                                  std::optional<std::int64_t> absolute) {
  app_._change_background_waiting(delta.value_or(0), absolute);
}

void MainWindowLogPump::pass_done() {
  if (pending_.empty()) return;
  const std::string lines = std::exchange(pending_, {});
  tk::Text& view = app_.panels().prompt_source().log_text();
  view.insert("end", lines);
  // "end-1c" stands on the empty line after the last line feed.
  const std::string last = view.call({"index", "end-1c"}).str();
  const std::int64_t view_lines = std::stoll(last.substr(0, last.find('.'))) - 1;
  const std::string cut = log_view_cut_index(view_lines, ProductImageApp::LOG_VIEW_LINE_CAP);
  if (!cut.empty()) view.erase("1.0", cut);
  view.see("end");
}

std::string log_view_cut_index(std::int64_t view_lines, std::int64_t cap) {
  if (view_lines <= cap) return {};
  return std::to_string(view_lines - cap + 1) + ".0";
}

}  // namespace velmar

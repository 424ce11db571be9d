#include "app/main_window_log_pump.h"
#include "app/product_image_app.h"

// The window log and its queues, the run logs and the guard of the window callbacks.

#include <algorithm>

#include "tk/dialogs.h"

namespace velmar {

void ProductImageApp::log(std::string_view msg) const { window_log_.log(msg); }

void ProductImageApp::_queue_ui(std::function<void()> call) { ui_queue.push(std::move(call)); }

logs::PumpPass ProductImageApp::_drain_log_queue() { return log_pump_->run_pass(); }

bool ProductImageApp::log_pump_armed() const { return log_pump_ && log_pump_->armed(); }

void ProductImageApp::_change_background_waiting(std::int64_t delta,
                                                 std::optional<std::int64_t> absolute) {
  background_waiting_count =
      std::max<std::int64_t>(0, absolute ? *absolute : background_waiting_count + delta);
  if (vars_)
    vars_->background_waiting_var.set("后台等待：" + std::to_string(background_waiting_count));
}

std::filesystem::path ProductImageApp::_new_run_log_file(std::string_view mode) {
  return run_logs_->_new_run_log_file(mode);
}

void ProductImageApp::_write_run_log(const std::filesystem::path& log_path,
                                     std::string_view msg) noexcept {
  run_logs_->_write_run_log(log_path, msg);
}

std::optional<std::filesystem::path> ProductImageApp::current_run_log_file() const {
  return run_logs_->current_run_log_file();
}

const std::filesystem::path& ProductImageApp::run_log_folder() const {
  return run_logs_->log_folder();
}

void ProductImageApp::open_run_log_file() {
  const logs::RunLogOpening opening = logs::open_run_log_file(*run_logs_, shell_open_);
  if (opening.opened) return;
  tk::dialogs().message_box(this, tk::MessageKind::error,
                            std::string(logs::OPEN_RUN_LOG_FAILED_TITLE),
                            std::string(logs::OPEN_RUN_LOG_FAILED_TEXT) + opening.error);
}

void ProductImageApp::report_callback_exception(const std::exception_ptr& error) noexcept {
  callback_guard_->report_callback_exception(error);
}

bool ProductImageApp::_callback_exception_active() const { return callback_guard_->active(); }

}  // namespace velmar

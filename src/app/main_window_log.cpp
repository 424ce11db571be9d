#include "app/main_window_log_pump.h"
#include "app/product_image_app.h"

// The window log and its queues, the run logs and the guard of the window callbacks.

#include <algorithm>

#include "platform/log_folder.h"
#include "records/settings_file.h"
#include "tk/dialogs.h"

namespace velmar {

namespace {

// The folder of the run logs: the program's log folder, else "日志" in the program
// folder, else "日志" in the working folder (beginning a run log then fails as the
// folder does).
std::filesystem::path run_log_folder_of_program() {
  try {
    return platform::log_dir();
  } catch (const std::exception&) {
    // No log folder (velmar::Error, or the file system's own error): the next place serves.
  }
  try {
    return _runtime_app_dir() / platform::LOG_FOLDER_NAME;
  } catch (const std::exception&) {
    // No program folder, however the lookup fails: the working folder serves.
    return platform::LOG_FOLDER_NAME;
  }
}

}  // namespace

logs::RunLogWriter& ProductImageApp::run_logs() const {
  std::call_once(run_logs_once_, [this] {
    run_logs_ = std::make_shared<logs::RunLogWriter>(run_log_folder_of_program());
    run_logs_ready_.store(true, std::memory_order_release);
  });
  return *run_logs_;
}

void ProductImageApp::log(std::string_view msg) const { window_log_.log(msg); }

logs::PumpPass ProductImageApp::_drain_log_queue() { return log_pump_->run_pass(); }

bool ProductImageApp::log_pump_armed() const { return log_pump_ && log_pump_->armed(); }

void ProductImageApp::_change_background_waiting(std::int64_t delta,
                                                 std::optional<std::int64_t> absolute) {
  background_waiting_count =
      std::max<std::int64_t>(0, absolute ? *absolute : background_waiting_count + delta);
  if (main_window_)
    main_window_->vars().background_waiting_var.set("后台等待：" +
                                                    std::to_string(background_waiting_count));
}

std::filesystem::path ProductImageApp::_new_run_log_file(std::string_view mode) {
  return run_logs()._new_run_log_file(mode);
}

void ProductImageApp::_write_run_log(const std::filesystem::path& log_path,
                                     std::string_view msg) noexcept {
  run_logs()._write_run_log(log_path, msg);
}

std::optional<std::filesystem::path> ProductImageApp::current_run_log_file() const {
  // No run log can have been begun before the writer exists.
  if (!run_logs_ready_.load(std::memory_order_acquire)) return std::nullopt;
  return run_logs().current_run_log_file();
}

const std::filesystem::path& ProductImageApp::run_log_folder() const {
  return run_logs().log_folder();
}

void ProductImageApp::open_run_log_file() {
  const logs::RunLogOpening opening = logs::open_run_log_file(run_logs(), shell_open_);
  if (opening.opened) return;
  tk::dialogs().message_box(this, tk::MessageKind::error,
                            std::string(logs::OPEN_RUN_LOG_FAILED_TITLE),
                            std::string(logs::OPEN_RUN_LOG_FAILED_TEXT) + opening.error);
}

void ProductImageApp::report_callback_exception(const std::exception_ptr& error) noexcept {
  try {
    if (!callback_guard_) {
      callback_guard_ = std::make_unique<logs::CallbackErrorGuard>(
          run_logs(), [this](const std::string& line) { log(line); });
    }
  } catch (...) {
    // No memory for the guard: the error cannot be reported.
    return;
  }
  callback_guard_->report_callback_exception(error);
}

bool ProductImageApp::_callback_exception_active() const {
  return callback_guard_ && callback_guard_->active();
}

}  // namespace velmar

#include "logs/callback_guard.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/errors.h"

namespace velmar::logs {

namespace {

// The readable name of a type.
std::string type_name(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// The error's own text; "" for an error that is no std::exception.
std::string error_text(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return {};
}

}  // namespace

std::string callback_error_report(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
    return "界面回调异常：未知错误";
  } catch (const std::exception& e) {
    std::string report = "界面回调异常：" + type_name(typeid(e)) + ": " + e.what();
    const std::vector<std::string> chain = error_chain_messages(e);
    for (std::size_t i = 1; i < chain.size(); ++i) report += "\n原因：" + chain[i];
    return report;
  } catch (...) {
    return "界面回调异常：非标准异常";
  }
}

CallbackErrorGuard::CallbackErrorGuard(RunLogWriter& run_logs,
                                       std::function<void(const std::string&)> log)
    : run_logs_(run_logs), log_(std::move(log)) {}

void CallbackErrorGuard::report_callback_exception(const std::exception_ptr& error) noexcept {
  if (_callback_exception_active) return;
  _callback_exception_active = true;
  try {
    const std::string report = callback_error_report(error);
    try {
      const std::filesystem::path path = run_logs_._new_run_log_file("界面异常");
      run_logs_._write_run_log(path, report);
    } catch (...) {
      // The run log is lost; the log line below still goes out.
    }
    try {
      if (log_) log_(std::string(CALLBACK_ERROR_LOG) + error_text(error));
    } catch (...) {
      // Nothing is left to report to.
    }
  } catch (...) {
    // Building the report failed (no memory): the error is dropped.
  }
  _callback_exception_active = false;
}

}  // namespace velmar::logs

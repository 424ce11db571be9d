#include "launch/launch.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "base/errors.h"
#include "base/program_thread.h"
#include "base/startup_trace.h"
#include "base/text.h"
#include "base/values.h"
#include "launch/application.h"
#include "launch/bundled_runtime.h"
#include "launch/crash_log.h"
#include "platform/heap_tuning.h"
#include "platform/message_box.h"
#include "platform/program_dir.h"
#include "runtime/credential_store.h"
#include "runtime/runtime_credentials.h"
#include "runtime/runtime_paths.h"
#include "tk/interp.h"
#include "tk/pre_window_message_box.h"

namespace velmar {
namespace {

using platform::PreWindowMessageKind;

void show(PreWindowMessageKind kind, const std::string& title, const std::string& text) {
  platform::pre_window_messages().show(kind, title, text);
}

// The credential step's failure text, empty when the start goes on.
std::string credential_failure(const LaunchSteps& steps) {
  try {
    if (steps.install_runtime_credentials(/*force_refresh=*/true)) return {};
    return NO_IMAGE_CREDENTIAL_TEXT;
  } catch (...) {
    // Whatever the fetch raised is its failure, also an error of no standard type.
    return exception_message(std::current_exception());
  }
}

void show_credential_failure(const std::string& failure) {
  show(PreWindowMessageKind::error, "VelmarAI",
       std::string(CREDENTIAL_FAILURE_HEAD) + "\n" + failure + "\n\n" + CREDENTIAL_FAILURE_TAIL);
}

/// The credential step on a thread of its own, so that its round trip to the client service
/// (and the loading of the HTTP library) overlaps the toolkit's set-up. Nothing reads the keys
/// before `wait`; the thread is joined in every case.
class CredentialFetch {
 public:
  explicit CredentialFetch(const LaunchSteps& steps) {
    if (!steps.server_enabled()) return;
    thread_ = make_program_thread("CredentialFetch", [this, &steps] {
      failure_ = credential_failure(steps);
      mark_startup_phase("credentials_fetched");
    });
  }
  CredentialFetch(const CredentialFetch&) = delete;
  CredentialFetch& operator=(const CredentialFetch&) = delete;
  ~CredentialFetch() { wait(); }

  /// Waits for the fetch; its failure text, empty when the start goes on (also when the
  /// client service is not used).
  const std::string& wait() {
    if (thread_.joinable()) thread_.join();
    return failure_;
  }

 private:
  std::string failure_;
  std::thread thread_;
};

std::string status_text(const Json& status, const char* key) {
  const auto found = status.find(key);
  if (found == status.end() || !is_truthy(*found)) return {};
  return found->is_string() ? found->get<std::string>() : found->dump();
}

bool status_flag(const Json& status, const char* key) {
  const auto found = status.find(key);
  return found != status.end() && is_truthy(*found);
}

}  // namespace

LaunchSteps real_launch_steps() {
  LaunchSteps steps;
  steps.configure_bundled_runtime = [] {
    _configure_bundled_runtime();
    // Tcl starts once the toolkit folders are set and before the credential fetch's thread
    // exists: its start sets the process's locale.
    tk::ensure_tcl_started();
  };
  steps.acquire_single_instance = [] { return acquire_single_instance(); };
  steps.server_enabled = [] { return server_enabled(); };
  steps.install_runtime_credentials = [](bool force) { return install_runtime_credentials(force); };
  steps.install_thread_hook = [] { set_thread_error_hook(&_thread_exception); };
  steps.set_up_main_module = [] { set_up_main_module(); };
  steps.run_application = [](const std::function<bool()>& ready) { run_application(ready); };
  steps.check_startup_updates = [](bool include_entry) {
    return check_startup_updates(include_entry);
  };
  steps.write_crash_log = [](const std::string& title, const std::string& detail) {
    return _write_crash_log(title, detail);
  };
  return steps;
}

int launch_main(const LaunchSteps& steps) {
  steps.configure_bundled_runtime();
  switch (steps.acquire_single_instance()) {
    case SingleInstance::acquired:
      break;
    case SingleInstance::refused:
      return 0;
    case SingleInstance::failed:
      return LOCK_FAILURE_EXIT_CODE;
  }
  mark_startup_phase("instance");
  CredentialFetch fetch(steps);
  bool asked = false;
  const auto ready = [&] {
    asked = true;
    if (!fetch.wait().empty()) return false;
    mark_startup_phase("credentials");
    steps.install_thread_hook();
    steps.set_up_main_module();
    mark_startup_phase("module");
    return true;
  };
  try {
    steps.run_application(ready);
  } catch (...) {
    // A toolkit that could not start: a failed fetch still ends the start with its own
    // message, as it would have before the toolkit was tried; otherwise the crash path runs
    // with the thread hook in place, as after the later steps.
    if (asked) throw;
    if (fetch.wait().empty()) {
      steps.install_thread_hook();
      throw;
    }
  }
  if (const std::string& failure = fetch.wait(); !failure.empty()) show_credential_failure(failure);
  return 0;
}

namespace {

// The last line of the report cut to 500 characters: the error's kind and message.
std::string crash_summary(const std::string& report) {
  const std::vector<std::string> lines = splitlines(report);
  return lines.empty() ? std::string() : utf8_substr(lines.back(), 0, 500);
}

// The crash messages also go to standard error, for a start from a terminal or a service
// manager, and for a start whose message box cannot be shown.
void print_crash_message(const std::string& text) noexcept {
  try {
    std::cerr << text << '\n' << std::flush;
  } catch (...) {
    // Standard error is gone: the message box and the log remain.
  }
}

}  // namespace

std::string crash_message_text(const std::filesystem::path& log_path, const std::string& report,
                               const std::string& repair_text) {
  const std::string hint = repair_text.empty() ? "\n\n服务器暂无更高版本可用于自动修复。"
                                               : "\n\n自动修复检查：" + repair_text;
  return "软件发生异常，已保存日志：\n" + log_path.string() + "\n\n错误摘要：" +
         crash_summary(report) + hint + "\n\n请把日志发给作者。";
}

std::string unsaved_crash_text(const std::string& report, const std::string& reason) {
  return "软件发生异常，日志无法保存（" + reason + "）。\n\n错误摘要：" + crash_summary(report);
}

int crash_path(const LaunchSteps& steps, std::exception_ptr error) {
  std::string report;
  std::filesystem::path log_path;
  try {
    report = crash_report(error);
    log_path = steps.write_crash_log(MAIN_CRASH_TITLE, report);
  } catch (...) {
    // No log: no repair check and no message box, but the error stream still hears of it.
    print_crash_message(
        unsaved_crash_text(report, scrub_credentials(exception_message(std::current_exception()))));
    return CRASH_EXIT_CODE;
  }
  try {
    bool repair_started = false;
    std::string repair_text;
    try {
      const UpdateCheckStatus status = steps.check_startup_updates(/*include_entry=*/false);
      repair_started = status_flag(status, "full_update_started");
      repair_text = strip(status_text(status, "error"));
    } catch (...) {
      repair_started = false;
      repair_text = exception_message(std::current_exception());
    }
    if (repair_started) {
      const std::string text = REPAIR_STARTED_TEXT;
      print_crash_message(text);
      show(PreWindowMessageKind::info, "VelmarAI自动修复", text);
      return 0;
    }
    // The repair check's text comes from a service as well: scrub the whole message.
    const std::string text = scrub_credentials(crash_message_text(log_path, report, repair_text));
    print_crash_message(text);
    show(PreWindowMessageKind::error, "VelmarAI", text);
  } catch (...) {
    // The message itself failed: end without a further message.
  }
  return CRASH_EXIT_CODE;
}

int run_entry_point(const LaunchSteps& steps) {
  try {
    return launch_main(steps);
  } catch (...) {
    return crash_path(steps, std::current_exception());
  }
}

void run_program(const LaunchSteps& steps) {
  open_startup_trace_from_environment();
  mark_startup_phase("main");
  // The program folder is resolved once, now: a later update may replace the file on disk.
  try {
    platform::program_dir();
  } catch (const std::exception&) {
    // The steps that need the folder report the failure.
  }
  // Photos and decoded pictures come and go for hours: their blocks go back to the system.
  platform::give_large_blocks_their_own_pages();
  // The credential store takes its copy of the environment before any thread exists.
  process_credential_store();
  // Start-up messages without a window are drawn by the toolkit (console without a display).
  static tk::ToolkitPreWindowMessages toolkit_messages;
  platform::set_default_pre_window_messages(&toolkit_messages);
  const int code = run_entry_point(steps);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  mark_startup_phase("exit");
  std::_Exit(code);
}

}  // namespace velmar

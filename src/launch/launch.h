#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "launch/single_instance.h"
#include "runtime/auto_update.h"

namespace velmar {

/// The steps of the start-up sequence and of the crash path, each behind a seam so that
/// the sequence can run without a window. `real_launch_steps()` gives the real ones.
/// Messages go through `platform::pre_window_messages()`.
struct LaunchSteps {
  /// Environment step: toolkit folders and certificate bundle (the real step also starts
  /// Tcl, before any thread exists).
  std::function<void()> configure_bundled_runtime;
  /// The single-instance guard (shows its own messages).
  std::function<SingleInstance()> acquire_single_instance;
  /// Whether the client service is enabled in the runtime file beside the program.
  std::function<bool()> server_enabled;
  /// Fetches and installs the runtime credentials; true when the image key is there.
  std::function<bool(bool force_refresh)> install_runtime_credentials;
  /// Installs the handler of errors that escape program threads.
  std::function<void()> install_thread_hook;
  /// Sets up the main module's tables from the runtime configuration and the keys.
  std::function<void()> set_up_main_module;
  /// Sets up the toolkit, then asks `ready` whether to go on. When it gives false, the
  /// toolkit is taken down again before any window was shown and the step returns; otherwise
  /// it constructs the application object and runs its event loop until the window closes.
  std::function<void(const std::function<bool()>& ready)> run_application;
  /// The repair check of the crash path.
  std::function<UpdateCheckStatus(bool include_entry)> check_startup_updates;
  /// Writes a crash log and returns its path.
  std::function<std::filesystem::path(const std::string& title, const std::string& detail)>
      write_crash_log;
};

/// The real steps of the program.
LaunchSteps real_launch_steps();

/// Texts of the start-up messages.
inline constexpr const char* CREDENTIAL_FAILURE_HEAD = "安全凭证获取失败：";
inline constexpr const char* CREDENTIAL_FAILURE_TAIL = "请检查网络或联系管理员。";
inline constexpr const char* NO_IMAGE_CREDENTIAL_TEXT = "服务器没有返回图片API凭证。";

/// Exit code after a failure to create the single-instance lock.
inline constexpr int LOCK_FAILURE_EXIT_CODE = 1;
/// Exit code after an error that escapes start-up or the event loop (no repair).
inline constexpr int CRASH_EXIT_CODE = 1;

/// The start-up sequence in its fixed order: environment step, single-instance guard,
/// credential fetch (only when the client service is enabled), thread error hook,
/// module set-up and construction of the application object, event loop. The fetch runs on
/// a thread of its own while the toolkit is set up, and is waited for before the thread
/// hook; a failed fetch takes the toolkit down again before any window shows, and also wins
/// over a toolkit that could not start, as if it had run first. Returns the
/// exit code: 0 after the window closed, after a refused second instance and after a
/// failed credential fetch (with its message); LOCK_FAILURE_EXIT_CODE when the lock could
/// not be created. Errors of the other steps propagate.
int launch_main(const LaunchSteps& steps);

/// Text of the message after a failed start for which a program update was started.
inline constexpr const char* REPAIR_STARTED_TEXT =
    "主程序启动失败，但检测到可修复的新版本。\n\n自动更新窗口已经打开，旧版本将退出并完成修复。";

/// The crash path for `error`, which escaped `launch_main`: crash log "主程序异常" (its
/// report scrubbed of the credential values), repair check without entry bundles, message,
/// exit code (0 when a program update was started, otherwise CRASH_EXIT_CODE). Every message
/// is also written to standard error. When the log cannot be written, only standard error
/// hears of the failure (`unsaved_crash_text`): no repair check, no message box.
int crash_path(const LaunchSteps& steps, std::exception_ptr error);

/// The text of the crash message for the log at `log_path`, the error report and the
/// repair check's text.
std::string crash_message_text(const std::filesystem::path& log_path, const std::string& report,
                               const std::string& repair_text);

/// The text written to standard error when the crash log could not be written for `reason`.
std::string unsaved_crash_text(const std::string& report, const std::string& reason);

/// The entry point: `launch_main`, and the crash path for whatever escapes it.
int run_entry_point(const LaunchSteps& steps);

/// The whole program from its entry: turns the start-up trace on when the environment names
/// its file (base/startup_trace.h; off otherwise), fixes the program folder and the credential
/// store's copy of the environment before any thread exists, installs the toolkit's start-up
/// messages, runs `run_entry_point(steps)` and ends the process with its code. Background threads
/// are never joined, so the process ends without running static destructors under them.
[[noreturn]] void run_program(const LaunchSteps& steps);

}  // namespace velmar

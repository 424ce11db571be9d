#pragma once

// The logic of the visible update check: the body of the background thread that runs the
// in-app check and hands its reports and its outcome to the window, and the plan of what the
// window does with the outcome. The window owns the update notice bar and its timers; it
// carries out a plan step by step on its event-loop thread. Nothing here touches a widget.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/auto_update.h"

namespace velmar {

/// Name of the thread that runs the visible update check.
inline constexpr const char* VISIBLE_UPDATE_THREAD_NAME = "visible-update-check";

/// Delay from the main window's construction to the start of the check, in milliseconds.
inline constexpr int VISIBLE_UPDATE_START_DELAY_MS = 500;

/// The bar's text while the check starts (with the value 0).
inline constexpr std::string_view UPDATE_CHECK_STARTING_TEXT = "正在检查软件更新……";
/// The bar's text when the updater was started, before the window goes.
inline constexpr std::string_view UPDATER_OPENED_TEXT = "更新窗口已打开，正在关闭当前版本……";
/// The bar's text after a runtime configuration update.
inline constexpr std::string_view RUNTIME_UPDATE_DONE_TEXT =
    "运行配置小更新完成，新的模型、线路和API Key已生效。";
/// The bar's text after an entry update together with a runtime update.
inline constexpr std::string_view ENTRY_AND_RUNTIME_DONE_TEXT = "入口与运行配置更新完成";
/// The bar's text after an entry update alone.
inline constexpr std::string_view ENTRY_UPDATE_DONE_TEXT =
    "入口更新完成，重新进入相应板块即可加载新内容";
/// The window log's line after a failed check.
inline constexpr std::string_view UPDATE_CHECK_UNAVAILABLE_LINE =
    "后台更新检查暂时不可用，下次启动软件时会自动重试。";

/// How the check reaches the window: each call posts, with zero delay, a call on the window's
/// event loop (dropped when the window is gone). Called on the check's thread, in the order
/// of the reports, the outcome last.
struct VisibleUpdatePosts {
  /// Posts `_show_update_progress(value, message)`.
  std::function<void(int value, const std::string& message)> progress;
  /// Posts `_finish_visible_update_check(status)`.
  std::function<void(const UpdateCheckStatus& status)> finish;
};

/// The in-app check the thread runs (check_updates_in_app, or a fake in tests).
using InAppUpdateCheck = std::function<UpdateCheckStatus(const UpdateProgress& progress)>;

/// The body of the thread "visible-update-check": runs `check` with a progress callback that
/// posts each report, then posts the outcome. An error escaping `check` (of any type) goes to
/// the thread error hook (which writes the crash log "后台线程异常：visible-update-check"),
/// and the posted outcome is `initial_in_app_update_status()` with that error's text in
/// "error" (so the bar hides after 300 ms). Never raises.
void run_visible_update_check(const InAppUpdateCheck& check, const VisibleUpdatePosts& posts);

/// Starts `run_visible_update_check` on the detached program thread "visible-update-check" and
/// returns at once. The window starts it once per process, 500 ms after it was built.
void start_visible_update_check_thread(InAppUpdateCheck check, VisibleUpdatePosts posts);

/// The progress value the bar shows for a report's `value`: its whole part (cut toward zero),
/// raised to 0 and lowered to 100.
int shown_update_progress(double value);

/// One step of what the window does with the outcome.
struct UpdateFinishStep {
  enum class Kind {
    /// The bar's progress to `number`.
    set_progress,
    /// The bar's text to `text`.
    set_status,
    /// `_apply_runtime_configuration()` (it never raises; on failure it sets its own text).
    apply_runtime_configuration,
    /// `_reload_entry_catalog_if_changed(force=true)`, any error ignored.
    reload_entry_catalog,
    /// The window log gets `text`, any error ignored.
    log_line,
    /// A one-shot timer of `number` ms hides the bar.
    hide_bar_after,
    /// A one-shot timer of `number` ms stops the runs and destroys the main window (the bar
    /// stays shown until then).
    destroy_window_after,
  };
  Kind kind;
  int number = 0;
  std::string text{};

  bool operator==(const UpdateFinishStep&) const = default;
};

/// What the window does with `status`, in order. A missing flag counts as false, a missing or
/// empty "error" as none:
/// - "full_update_started": UPDATER_OPENED_TEXT, destroy after 250 ms; nothing else.
/// - "runtime_updated": progress 100, RUNTIME_UPDATE_DONE_TEXT, apply the configuration.
/// - then "entry_updated": progress 100, ENTRY_AND_RUNTIME_DONE_TEXT (with a runtime update)
///   or ENTRY_UPDATE_DONE_TEXT, reload the catalog, hide after 6000 ms (an error, say of a
///   later bundle, goes unmentioned: the update that took place is what the bar reports);
/// - else "runtime_updated": hide after 6000 ms (an error goes unmentioned);
/// - else "error": UPDATE_CHECK_UNAVAILABLE_LINE, hide after 300 ms (the error's text is shown
///   nowhere);
/// - else hide after 1200 ms.
std::vector<UpdateFinishStep> plan_visible_update_finish(const UpdateCheckStatus& status);

}  // namespace velmar

#pragma once

// Saving the settings: the steps of the task page's button "保存设置" below the window
// (collect, write "settings.json", replace the window's record) and the texts of its
// message boxes and log lines, and the save of the model dialogs.
//
// Event-loop thread only (collection reads the window).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace velmar {

inline constexpr std::string_view SAVED_TITLE = "已保存";
inline constexpr std::string_view SAVED_TEXT = "设置已保存到本地：";
inline constexpr std::string_view SAVED_LOG = "设置已保存：";
inline constexpr std::string_view SAVE_FAILED_TITLE = "保存失败";
inline constexpr std::string_view SAVE_FAILED_TEXT = "设置保存失败：";

/// What a press of "保存设置" came to: the box to show and the line to log.
struct SaveReport {
  bool saved = false;
  /// "已保存" or "保存失败".
  std::string title;
  /// "设置已保存到本地：<path>" or "设置保存失败：<error>".
  std::string text;
  /// "设置已保存：<path>" or "设置保存失败：<error>".
  std::string log_line;
};

/// Steps 1 to 3 of the save: `collect` a new record, write it with `save_settings` (the
/// service keys blanked in the file), then make it `window_settings`. A failure of any
/// step leaves `window_settings` as it was and is reported, never thrown.
SaveReport save_current_settings(const std::function<Json()>& collect, Json& window_settings);

/// The report of a failure after the file was written (the box could not be shown).
SaveReport save_failure_report(const std::string& error_text);

/// The save of the model dialogs: a newly collected record written to the settings file;
/// the window's record is not replaced. Errors reach the caller.
void save_models_only(const std::function<Json()>& collect);

}  // namespace velmar

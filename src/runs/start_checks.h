#pragma once

// The checks of a start of the main window, before any run state changes: where a start goes
// by work mode, and the eleven input checks of an image-to-image batch, each as the message
// box of the first one that fails. Pure functions over the start check options of the collected
// `Settings` record, parsed once by the caller (`parse_start_check_options`); they look at the
// file system: folders and reference images.
//
// Any thread; the window calls them on the event-loop thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "run_options/image_run_options.h"
#include "runs/run_events.h"
#include "settings/settings_record.h"

namespace velmar::runs {

/// Where a start goes.
enum class StartRoute {
  /// "继续未完成" with another work mode than "图生图": `resume_mode_refusal()` and nothing else.
  resume_refused,
  /// "图生视频" or "文生视频": the video run.
  video,
  /// "文生图" (by the window's variable or the record): the text-to-image run, with the record
  /// of `text_to_image_settings`.
  text_to_image,
  /// Every other work mode: an image-to-image batch.
  image_to_image,
};

/// A refused start: the box to show (title, then text). Nothing else changes.
struct StartRefusal {
  NoticeKind kind = NoticeKind::warning;
  std::string title;
  std::string text;
  bool operator==(const StartRefusal&) const = default;
};

/// Steps 3 to 5 of the start: the route of a collected record's options; `work_mode_var` is the
/// window's work-mode variable.
StartRoute start_route(const StartCheckOptions& options, std::string_view work_mode_var,
                       bool resume);

/// The information box of step 3: "继续未完成", "‘继续未完成’只用于图生图批量任务。".
StartRefusal resume_mode_refusal();

/// The record handed to the text-to-image start: "work_mode" "文生图" and "base_url" the
/// built-in text-to-image endpoint `generation_url`.
Settings text_to_image_settings(Settings settings, std::string_view generation_url);

/// The storage mode of a record: "storage_mode", "总文件夹" when the key is missing.
std::string storage_mode_of(const StartCheckOptions& options);

/// The output folder of an image-to-image batch: the input folder in the storage mode
/// "无文件夹", else "output_dir".
std::filesystem::path image_output_folder(const StartCheckOptions& options);

/// The eleven input checks of an image-to-image start, in order; the first that fails, or
/// none when all pass. `resume` skips the reference checks. May raise what the prompt
/// resolution or a folder listing raises (the window's callback guard reports it).
std::optional<StartRefusal> image_start_refusal(const StartCheckOptions& options, bool resume);

/// Steps 7 and 8 of an image-to-image start: creates the output folder of `options` with its
/// parents and saves `settings` (the record the options were parsed from) as the settings file
/// (the service keys blanked in the file). Errors reach the caller before any run state has
/// changed.
void prepare_image_start_files(const StartCheckOptions& options, const Settings& settings);

}  // namespace velmar::runs

#pragma once

// The one table of the runs' defaults: what each use of the settings record takes when a key
// is absent (or, where said, false). Some keys have different defaults in different uses;
// each use is named, and they stay different on purpose (older settings files and the
// separate windows rely on them).
//
// Constants only; safe from any thread.

#include <cstdint>
#include <string_view>

#include "run_options/labels.h"

namespace velmar {

// ---- concurrency ----
/// Tasks at once of an image-to-image batch and a main-window text-to-image run without a
/// stored value; also what collection makes of a spin box at 0 and the restore's fallback.
inline constexpr std::int64_t DEFAULT_CONCURRENCY = 5;

// ---- the image service's time budget, per use ----
// The image-to-image batch requires "timeout" (no default).
/// The main window's text-to-image run without a stored "timeout".
inline constexpr std::int64_t TEXT_RUN_TIMEOUT_SECONDS = 1800;
/// The separate text-to-image window, always (its record has no time-out).
inline constexpr std::int64_t TEXT_WINDOW_TIMEOUT_SECONDS = 180;

// ---- the background, per use ----
/// The main window's runs and the parameter paragraphs without a stored "background" (the
/// paragraphs also for a false one).
inline constexpr std::string_view DEFAULT_BACKGROUND = label(Background::normal);
/// The separate text-to-image window without a stored "background": the empty label.
inline constexpr std::string_view TEXT_WINDOW_DEFAULT_BACKGROUND = "";

// ---- the other texts the runs fall back on ----
inline constexpr std::string_view DEFAULT_WORK_MODE = label(WorkMode::image_to_image);
inline constexpr std::string_view DEFAULT_STORAGE_MODE = label(StorageMode::one_folder);
inline constexpr std::string_view SINGLE_REFERENCE_MODE = label(ReferenceMode::single);
inline constexpr std::string_view DEFAULT_PROMPT_MODE = label(PromptMode::all_per_group);
/// The request size of an image-to-image task without a stored "size".
inline constexpr std::string_view DEFAULT_REQUEST_SIZE = "1024x1024";
/// The request quality of a half-price task without a stored (or with an empty) "quality".
inline constexpr std::string_view BATCH_DEFAULT_QUALITY = "high";
/// The saved format of a run without a stored "format" (the batch requires one).
inline constexpr std::string_view DEFAULT_OUTPUT_FORMAT = "jpg";
inline constexpr std::string_view DEFAULT_OUTPUT_LANGUAGE = "English";
/// The layout framework of the one-click prompts without a stored "builtin_framework".
inline constexpr std::string_view DEFAULT_PROMPT_FRAMEWORK = "品牌封面横幅";
/// A style, pattern or similarity choice that asks for nothing.
inline constexpr std::string_view NO_CHOICE = "无";

// ---- the main window's video runs ----
/// The work mode of a video run without a stored "work_mode".
inline constexpr std::string_view DEFAULT_VIDEO_WORK_MODE = label(WorkMode::text_to_video);
/// Seconds of a video without a stored "duration" (fitted to the model later).
inline constexpr std::int64_t DEFAULT_VIDEO_DURATION_SECONDS = 8;
/// The resolution and aspect ratio of a video run (and of the prompt writer's parameter line)
/// without a stored value; the run also for an empty one.
inline constexpr std::string_view DEFAULT_VIDEO_RESOLUTION = "480p";
inline constexpr std::string_view DEFAULT_VIDEO_ASPECT_RATIO = "16:9";
/// The model the prompt writer names without a stored (or with an empty) "model".
inline constexpr std::string_view VIDEO_WRITER_DEFAULT_MODEL = "seedance-2.0-fast";
/// The dialogue language label without a stored "language".
inline constexpr std::string_view DEFAULT_VIDEO_LANGUAGE = "English";

}  // namespace velmar

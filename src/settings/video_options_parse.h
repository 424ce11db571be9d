#pragma once

// The parser of a video run's options: the only code that reads the keys a main-window video
// run uses ("work_mode", "output_dir", "input_dir" and the video choices under
// "video_generation") and applies their fallbacks, each the way the run has always read it.
// The fitting of duration, resolution and aspect ratio to the model stays with the run start.
//
// Pure functions of the record; any thread. They never throw.

#include "run_options/video_run_options.h"
#include "settings/settings_record.h"

namespace velmar {

/// What the prompt writer and the moderation rewrite read of a video record (any value: one
/// that is no record reads as an empty one).
VideoPromptOptions parse_video_prompt_options(const VideoSettings& video);

/// The options of a video run of the main window from its collected record (any value: one
/// that is no record reads as an empty one).
VideoRunOptions parse_video_run_options(const Settings& settings);

}  // namespace velmar

#pragma once

// The checks and values of a video run's start, as a function of the run's parsed options
// and the prompt box: the six checks in their order (the first refusal is what the window
// shows in a warning box), then duration, resolution and aspect ratio fitted to the model
// and the other run values. The
// window does the rest (folder, settings file, run state, controls, video log, run log,
// the thread "MainVideoGenerationWorker").
// Thread rule: pure apart from reading the file system in check 6; any thread may call it.

#include <string>
#include <variant>
#include <vector>

#include "run_options/video_run_options.h"
#include "video/run_worker.h"

namespace velmar {

/// What the start reads at the moment of the press.
struct VideoStartInput {
  /// The options of the Settings record just collected (`parse_video_run_options`).
  VideoRunOptions options{};
  /// The prompt box's whole text, trimmed.
  std::string extra_text{};
  /// Its paragraphs (the window's paragraph parser).
  std::vector<std::string> prompts{};
};

/// A refused start: the warning box's title and text.
struct VideoStartRefusal {
  std::string title{};
  std::string text{};
};

/// The first failing check, or the run values (`run_id` left 0 for the window to set).
std::variant<VideoStartRefusal, VideoRunValues> plan_video_run(const VideoStartInput& input);

}  // namespace velmar

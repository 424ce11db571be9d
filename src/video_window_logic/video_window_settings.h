#pragma once

// The separate video window's shape of the settings member "video_generation": eleven keys
// in a fixed order (beside the main window's own eight-key shape under the same key; each
// save writes its own shape whole), and what the window restores from it.
// Thread rule: plain values; any thread.

#include <string>

#include "base/json.h"
#include "run_options/labels.h"

namespace velmar {

/// The window's values as its variables hold them (numbers as the spin boxes' texts).
struct VideoWindowValues {
  std::string mode{label(WorkMode::text_to_video)};
  std::string model = "seedance-2.0-fast";
  std::string aspect_ratio = "16:9";
  std::string duration = "8";
  std::string resolution = "720p";
  bool audio = true;
  std::string concurrency = "1";
  std::string image_dir{};
  std::string output_dir{};
  std::string prompt_count = "10";
  std::string prompts{};
};

/// The eleven keys in their written order.
inline constexpr const char* VIDEO_WINDOW_SETTINGS_KEYS[] = {
    "mode",        "model",     "aspect_ratio", "duration",     "resolution", "audio",
    "concurrency", "image_dir", "output_dir",   "prompt_count", "prompts"};

/// What a new window shows: `saved` is the stored member (no record counts as empty);
/// `main_output_dir` stands in for an absent "output_dir". A number that cannot be read
/// as a whole number gives its default (8, 1, 10), as do 0, empty and null; concurrency is
/// kept to 1..5, the task count raised to at least 1.
VideoWindowValues restore_video_window_values(const Json& saved,
                                              const std::string& main_output_dir);

/// The eleven-key record of `values` (model and folders trimmed). Throws Error when a
/// number is no number, before anything is written.
Json video_window_settings_record(const VideoWindowValues& values);

}  // namespace velmar

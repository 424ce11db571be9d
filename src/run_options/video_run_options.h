#pragma once

// The options of a video run of the main window (`VideoRunOptions`): the work mode, the
// folders and the video choices under "video_generation", parsed once from the settings
// record by the settings parser when the run starts. The run start fits the model's values
// to them; the prompt writer and the moderation rewrite read `VideoPromptOptions` on the
// run's thread without touching the record.
//
// Plain data; safe to read from any thread once made.

#include <string>

#include "base/json.h"
#include "run_options/defaults.h"
#include "run_options/labels.h"

namespace velmar {

/// What the prompt writer and the moderation rewrite read of the video choices: texts as
/// stored (a value of another kind its plain text form, so a present null is "None").
struct VideoPromptOptions {
  /// The chosen template's name; empty when none is chosen (absent or false), which is the
  /// first template.
  std::string template_name;
  /// The dialogue language's label ("English" when absent; the writer maps it).
  std::string language{DEFAULT_VIDEO_LANGUAGE};
  /// The model named in the instruction, trimmed ("seedance-2.0-fast" when absent or false).
  std::string model{VIDEO_WRITER_DEFAULT_MODEL};
  /// The parameter line's values as stored, even when empty ("16:9", "8", "480p" when absent).
  std::string aspect_ratio{DEFAULT_VIDEO_ASPECT_RATIO};
  std::string duration{std::to_string(DEFAULT_VIDEO_DURATION_SECONDS)};
  std::string resolution{DEFAULT_VIDEO_RESOLUTION};
};

/// The options of a video run; never fails to be made. Texts are as stored (a value of
/// another kind its plain text form); a "video_generation" that is no record counts as an
/// empty one.
struct VideoRunOptions {
  /// The stored work mode ("文生视频" when absent); image to video only for "图生视频".
  Labeled<WorkMode> work_mode{std::string(DEFAULT_VIDEO_WORK_MODE)};
  /// "gpt_enabled" is absent or true: the template writes the prompts in image to video.
  bool template_enabled = true;
  /// Trimmed; empty when absent (the start refuses).
  std::string output_dir;
  /// Trimmed; empty when absent (image to video refuses).
  std::string input_dir;
  /// Trimmed; empty when absent or false (the start refuses).
  std::string model;
  /// The duration as stored (8 when absent); the model fitting reads a value of any kind.
  Json duration = DEFAULT_VIDEO_DURATION_SECONDS;
  /// As stored, or the default when absent or false (the model fitting follows).
  std::string resolution{DEFAULT_VIDEO_RESOLUTION};
  std::string aspect_ratio{DEFAULT_VIDEO_ASPECT_RATIO};
  VideoPromptOptions prompt;
};

}  // namespace velmar

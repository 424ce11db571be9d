#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"

namespace velmar {

// The values that the application object takes from the settings record at start,
// each key with its own default, and the notes about values it could not use.

/// Lines naming the settings values that were replaced by their defaults.
using StartupNotes = std::vector<std::string>;

/// The manual prompts: "user_prompts" stripped and padded to ten, each entry read as a
/// run reads it (a text as it is, a null or other falsy value as "", any other value as
/// its text form), with a note for each entry that was not a text. A value that is not
/// a list gives ten empty prompts and a note.
std::vector<std::string> start_prompt_values(const Json& settings, StartupNotes& notes);

/// The prompt text of each work mode from "mode_prompts", with the legacy
/// "main_text_prompts" for the saved work mode when that mode has no entry.
std::map<std::string, std::string> start_mode_prompt_buffers(const Json& settings);

/// The start values of the video controls from the record's "video_generation".
struct VideoStartValues {
  std::string model = "seedance-2.0-fast";
  std::string aspect_ratio = "16:9";
  std::int64_t duration = 8;
  std::string resolution = "480p";
  bool gpt_enabled = true;
  std::string prompt_template;
  std::string language = "English";
};

/// A "duration" that holds no whole number falls back to 8 with a note.
VideoStartValues start_video_values(const Json& settings, StartupNotes& notes);

/// A note when the settings file holds valid JSON that is not a record.
void note_unusable_settings_file(StartupNotes& notes);

}  // namespace velmar

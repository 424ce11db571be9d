#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "video/video_prompt_templates.h"

namespace velmar {

/// The names of the video prompt templates (those of `video_prompt_template_rows`), in the
/// order the window offers them; the first is the default template.
extern const std::array<std::string_view, 23> VIDEO_PROMPT_TEMPLATE_NAMES;

/// The aspect ratios and the resolutions of the video settings, in the order the window
/// offers them.
inline constexpr std::array<std::string_view, 6> VIDEO_ASPECT_RATIOS = {"16:9", "9:16", "1:1",
                                                                        "21:9", "3:4",  "4:3"};
inline constexpr std::array<std::string_view, 2> VIDEO_RESOLUTIONS = {"480p", "720p"};

/// Whether `name` is a template name / a language display name.
bool is_video_template_name(std::string_view name);
bool is_video_language_name(std::string_view name);

}  // namespace velmar

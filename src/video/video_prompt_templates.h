#pragma once

// The two constant tables that steer the writing of video prompts: the 23 named
// short-video templates (name to a three-line text: suitable categories, style keywords,
// the full template for the writing model) and the 10 dialogue languages (display name to
// English name). Both are compiled in and never change.
// Thread rule: read-only; any thread may read them.

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace velmar {

/// One template: its name (the key the settings store) and its text.
struct VideoPromptTemplate {
  std::string_view name;
  std::string_view text;
};

/// VIDEO_PROMPT_TEMPLATES in table order; the first is the default.
const std::array<VideoPromptTemplate, 23>& video_prompt_template_rows();

/// The text of the template named `name`, or the first template's text when there is none.
std::string_view video_prompt_template_text(std::string_view name);

/// VIDEO_LANGUAGES: display name to English name, in table order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> VIDEO_LANGUAGES = {{
    {"English", "English"},
    {"简体中文", "Simplified Chinese"},
    {"Español", "Spanish"},
    {"हिन्दी", "Hindi"},
    {"العربية", "Arabic"},
    {"Português", "Portuguese"},
    {"Français", "French"},
    {"বাংলা", "Bengali"},
    {"Русский", "Russian"},
    {"Bahasa Indonesia", "Indonesian"},
}};

/// The English name of a display label, "English" for a label the table lacks.
std::string_view video_language_english_name(std::string_view label);

}  // namespace velmar

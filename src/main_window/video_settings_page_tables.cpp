/*
 * Derives the template name list from the template rows, so the names have one source, and answers
 * whether a name is a known template or language by exact, linear comparison.
 */
#include "main_window/video_settings_page_tables.h"

#include <algorithm>

namespace velmar {

// The row table must hold exactly 23 entries: `transform` does not check the array's bounds, and a
// shorter table would leave empty names that the lookup accepts. The views borrow the rows' text.
const std::array<std::string_view, 23> VIDEO_PROMPT_TEMPLATE_NAMES = [] {
  std::array<std::string_view, 23> names{};
  std::transform(video_prompt_template_rows().begin(), video_prompt_template_rows().end(),
                 names.begin(), [](const VideoPromptTemplate& row) { return row.name; });
  return names;
}();

bool is_video_template_name(std::string_view name) {
  return std::find(VIDEO_PROMPT_TEMPLATE_NAMES.begin(), VIDEO_PROMPT_TEMPLATE_NAMES.end(), name) !=
         VIDEO_PROMPT_TEMPLATE_NAMES.end();
}

bool is_video_language_name(std::string_view name) {
  return std::any_of(VIDEO_LANGUAGES.begin(), VIDEO_LANGUAGES.end(),
                     [&](const auto& row) { return row.first == name; });
}

}  // namespace velmar

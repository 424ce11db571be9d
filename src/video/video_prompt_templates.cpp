/*
 * Finds prompt templates and language names by exact match, scanning constant tables front to
 * back; an unknown key gets a default instead of an error.
 */
#include "video/video_prompt_templates.h"

namespace velmar {

std::string_view video_prompt_template_text(std::string_view name) {
  for (const VideoPromptTemplate& row : video_prompt_template_rows()) {
    if (row.name == name) return row.text;
  }
  return video_prompt_template_rows().front().text;
}

std::string_view video_language_english_name(std::string_view label) {
  for (const auto& [display, english] : VIDEO_LANGUAGES) {
    if (display == label) return english;
  }
  return "English";
}

}  // namespace velmar

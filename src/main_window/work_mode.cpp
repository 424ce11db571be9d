/*
 * Classifies a mode by comparing its text with the work mode labels exactly, so an unknown or
 * empty string is simply not a match.
 */
#include "main_window/work_mode.h"

#include <algorithm>

#include "run_options/labels.h"

namespace velmar {

bool is_work_mode(std::string_view mode) {
  return std::find(WORK_MODES.begin(), WORK_MODES.end(), mode) != WORK_MODES.end();
}

bool is_video_mode(std::string_view mode) {
  return mode == label(WorkMode::image_to_video) || mode == label(WorkMode::text_to_video);
}

bool is_image_to_image_mode(std::string_view mode) {
  return mode == label(WorkMode::image_to_image);
}

}  // namespace velmar

#include "main_window/work_mode.h"

#include <algorithm>

namespace velmar {

bool is_work_mode(std::string_view mode) {
  return std::find(WORK_MODES.begin(), WORK_MODES.end(), mode) != WORK_MODES.end();
}

bool is_video_mode(std::string_view mode) { return mode == "图生视频" || mode == "文生视频"; }

}  // namespace velmar

#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velmar {

/// The four work modes of the main window, in the order of the mode switch.
inline const std::array<std::string, 4> WORK_MODES{"图生图", "文生图", "图生视频", "文生视频"};

/// Whether `mode` is one of the four work modes.
bool is_work_mode(std::string_view mode);
/// Whether `mode` is "图生视频" or "文生视频".
bool is_video_mode(std::string_view mode);

}  // namespace velmar

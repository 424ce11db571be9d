#pragma once

#include <array>
#include <string>
#include <string_view>

#include "run_options/labels.h"

namespace velmar {

/// The four work modes of the main window, in the order of the mode switch.
inline const std::array<std::string, 4> WORK_MODES{
    std::string(label(WorkMode::image_to_image)), std::string(label(WorkMode::text_to_image)),
    std::string(label(WorkMode::image_to_video)), std::string(label(WorkMode::text_to_video))};

/// Whether `mode` is one of the four work modes.
bool is_work_mode(std::string_view mode);
/// Whether `mode` is "图生视频" or "文生视频".
bool is_video_mode(std::string_view mode);
/// Whether `mode` is "图生图", the only mode whose batches "继续未完成" continues or closes.
bool is_image_to_image_mode(std::string_view mode);

}  // namespace velmar

#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

/// The six segments of the header's mode switch, left to right.
inline const std::array<std::string, 6> MODE_SWITCH_LABELS{"首页",     "图生图",   "文生图",
                                                           "图生视频", "文生视频", "其他"};
/// Width of one mode-switch segment; a click at x falls on segment x / 92.
inline constexpr int MODE_SEGMENT_WIDTH = 92;
/// The theme switch's halves meet here: a click left of it picks dark.
inline constexpr int THEME_SWITCH_SPLIT = 56;

/// The highlighted segment: "其他" while `other_active`, else "首页" while
/// `home_active`, else the position of `work_mode` among the labels, else 1.
int mode_switch_active_index(bool home_active, bool other_active, std::string_view work_mode);

/// The segment under a click at `x`: x / 92 rounded down, clamped to 0..5.
int mode_switch_segment_at(int x);

}  // namespace velmar

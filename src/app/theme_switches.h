#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "run_options/labels.h"

namespace velmar {

/// The header's segment left of the work modes: it shows the home page.
inline constexpr std::string_view HOME_SEGMENT_LABEL = "首页";
/// The header's segment right of the work modes: it shows the home page with a highlight of
/// its own.
inline constexpr std::string_view OTHER_SEGMENT_LABEL = "其他";

/// The six segments of the header's mode switch, left to right: the home segment, the work
/// modes in the order of their label table, the other segment.
inline constexpr std::array<std::string_view, 6> MODE_SWITCH_LABELS = [] {
  std::array<std::string_view, 6> segments{};
  segments.front() = HOME_SEGMENT_LABEL;
  static_assert(WORK_MODE_LABELS.size() + 2 == std::tuple_size_v<decltype(segments)>);
  const auto modes = labels<WorkMode>();
  for (std::size_t i = 0; i < modes.size(); ++i) segments[i + 1] = modes[i];
  segments.back() = OTHER_SEGMENT_LABEL;
  return segments;
}();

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

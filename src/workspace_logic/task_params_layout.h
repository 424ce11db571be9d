#pragma once

// The flow layout of the task page's parameter panel: which groups of label/control
// pairs an entry shows, where each widget goes (absolute positions in the panel's frame),
// the panel height that follows, and when a width change schedules a new layout. Pure
// arithmetic on requested sizes; the panel applies the result with `place`.

#include <optional>
#include <string_view>
#include <vector>

namespace velmar {

/// The six groups of parameter pairs, in the order a layout visits them.
enum class ParamGroup { general, one_click, reference, custom_full, pet_outfit, hot_element_text };

/// The groups an entry shows, in order: the general pairs, then those its category key
/// asks for, then the text pair of a hot-element redraw.
std::vector<ParamGroup> visible_param_groups(std::string_view category_key, bool hot_element);

/// A widget's requested size.
struct WidgetSize {
  int width = 0;
  int height = 0;
};

/// One pair's requested sizes.
struct PairSize {
  WidgetSize label;
  WidgetSize control;
};

/// A position in the frame.
struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

/// Where a layout puts the pairs and the save button, and the panel height.
struct ParamsPlacement {
  /// Per visible pair, in order: label and control positions.
  std::vector<std::pair<Point, Point>> pairs;
  Point save_button;
  int panel_height = 0;
};

/// The narrowest frame that is laid out and the narrowest panel that schedules a layout.
inline constexpr int kParamsMinWidth = 200;
/// The lowest panel height.
inline constexpr int kParamsMinPanelHeight = 164;

/// The flow layout of `pairs` in a frame `available` pixels wide under a title
/// `title_height` high; empty when the frame is narrower than 200 px (nothing moves).
/// Pairs flow left to right (5 px label to control, 14 px between pairs), a pair that does
/// not fit starts a new row 7 px lower (the first of a row never wraps); the save button
/// goes right-aligned 12 px below the last row; the panel is the button's bottom plus both
/// insets, at least 164.
std::optional<ParamsPlacement> layout_params(int available, int title_height,
                                             const std::vector<PairSize>& pairs,
                                             WidgetSize save_button, int inset_y);

/// Whether a panel width change from `last_width` to `width` schedules a layout (at
/// least 200 px and at least 4 px of change).
bool params_width_schedules(int width, int last_width);

}  // namespace velmar

/*
 * Chooses the parameter groups for an entry and places their pairs row by row, keeping a running
 * x, y and row height. Nothing is stored between calls: the caller supplies the sizes and the last
 * width, and must pass the pairs in the order they should appear.
 */
#include "workspace_logic/task_params_layout.h"

#include <algorithm>
#include <cstdlib>

namespace velmar {

std::vector<ParamGroup> visible_param_groups(std::string_view category_key, bool hot_element) {
  const auto is = [&](std::initializer_list<std::string_view> keys) {
    return std::find(keys.begin(), keys.end(), category_key) != keys.end();
  };
  std::vector<ParamGroup> groups{ParamGroup::general};
  if (is({"detail_page", "smart_mockup", "custom_img2img"}))
    groups.push_back(ParamGroup::one_click);
  if (is({"detail_page", "smart_mockup", "reference_render", "custom_img2img"}))
    groups.push_back(ParamGroup::reference);
  if (category_key == "custom_img2img") groups.push_back(ParamGroup::custom_full);
  if (category_key == "pet_outfit") groups.push_back(ParamGroup::pet_outfit);
  if (hot_element) groups.push_back(ParamGroup::hot_element_text);
  return groups;
}

std::optional<ParamsPlacement> layout_params(int available, int title_height,
                                             const std::vector<PairSize>& pairs,
                                             WidgetSize save_button, int inset_y) {
  if (available < kParamsMinWidth) return std::nullopt;
  ParamsPlacement placement;
  int x = 0;
  int y = title_height + 10;
  int row_height = 0;
  for (const PairSize& pair : pairs) {
    const int pair_width = pair.label.width + 5 + pair.control.width;
    const int pair_height = std::max(pair.label.height, pair.control.height);
    // `x` already includes the 14 px gap. In a 200 px frame with pairs 120 wide, the second would
    // span 134 to 254, so it wraps.
    if (x > 0 && x + pair_width > available) {
      y += row_height + 7;
      x = 0;
      row_height = 0;
    }
    placement.pairs.push_back(
        {{x, y + std::max(0, (pair_height - pair.label.height) / 2)},
         {x + pair.label.width + 5, y + std::max(0, (pair_height - pair.control.height) / 2)}});
    x += pair_width + 14;
    row_height = std::max(row_height, pair_height);
  }
  // Two rows 30 high under a 30 px title start at 40 and 77, putting the button at 119. With a 24
  // px button and insets of 8 that makes 159, raised to 164.
  y += row_height + 12;
  placement.save_button = {std::max(0, available - save_button.width), y};
  placement.panel_height = std::max(kParamsMinPanelHeight, y + save_button.height + 2 * inset_y);
  return placement;
}

bool params_width_schedules(int width, int last_width) {
  return width >= kParamsMinWidth && std::abs(width - last_width) >= 4;
}

}  // namespace velmar

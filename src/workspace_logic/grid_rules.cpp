/*
 * Turns pixel widths into column counts by truncating division, with a floor of 1 that lets a
 * count serve as the divisor in rows_for.
 */
#include "workspace_logic/grid_rules.h"

#include <algorithm>

namespace velmar {

int home_card_columns(int home_width) {
  return std::clamp((std::max(420, home_width) - 8) / 390, 1, 6);
}

int card_page_columns(int width) { return std::clamp((width - 8) / 310, 1, 7); }

int playbook_columns(int width) { return std::clamp((width - 8) / 302, 1, 7); }

int strip_columns(int width) {
  return std::clamp((std::max(width, 500) - 2 * kStripPadding) / kStripPitch, 1, 12);
}

int works_columns(int width) { return std::max(1, (std::max(300, width) - 28) / 196); }

bool scrollbar_needed(int content, int view) { return content > view + 3; }

int scroll_region_height(int content, int view) {
  return scrollbar_needed(content, view) ? content : view;
}

// Adding columns - 1 rounds up: 16 tiles in 5 columns give 20 / 5 = 4 rows. columns must not be 0.
int rows_for(int count, int columns) { return (count + columns - 1) / columns; }

}  // namespace velmar

/*
 * Works out the page's layout, wheel and colour rules from plain numbers and flags, with no state
 * between calls. Positions and heights are clamped so that the lower bound is applied last and
 * wins when both bounds cannot hold.
 */
#include "titles/page_rules.h"

#include <algorithm>

namespace velmar {

std::string prompt_popup_geometry(int panel_x, int panel_y, int panel_width, int screen_width,
                                  int screen_height) {
  int x = panel_x + panel_width + PROMPT_POPUP_GAP;
  // Right of a panel at 600, 200 wide, x is 812 and 1312 passes 948, so it moves left to 600 - 500
  // - 12 = 88. Ending exactly at 948 stays right.
  if (x + PROMPT_POPUP_WIDTH > screen_width - PROMPT_POPUP_GAP) {
    x = std::max(PROMPT_POPUP_GAP, panel_x - PROMPT_POPUP_WIDTH - PROMPT_POPUP_GAP);
  }
  // On a screen 200 high the upper bound is 200 - 166 - 48 = -14, and the outer max gives 12.
  const int y = std::max(PROMPT_POPUP_GAP, std::min(panel_y, screen_height - PROMPT_POPUP_HEIGHT -
                                                                 PROMPT_POPUP_BOTTOM));
  return std::to_string(PROMPT_POPUP_WIDTH) + "x" + std::to_string(PROMPT_POPUP_HEIGHT) + "+" +
         std::to_string(x) + "+" + std::to_string(y);
}

int prompt_panel_height(int view_height, int other_rows, int text_least) {
  const int least = std::max(PROMPT_PANEL_LEAST_HEIGHT, text_least);
  return std::max(least, std::min(view_height - other_rows, PROMPT_PANEL_HEIGHT));
}

int wheel_units(int button, int delta) {
  if (button == 4) return -3;
  if (button == 5) return 3;
  // Only the sign of `delta` counts, not its size.
  return delta > 0 ? -3 : 3;
}

bool text_keeps_wheel(double first, double last, int button, int delta) {
  const bool down = button == 5 || delta < 0;
  // The 0.001 tolerance absorbs rounding in the view fractions.
  if (last - first >= 0.999) return false;
  return down ? last < 0.999 : first > 0.001;
}

TitlePagePalette title_page_palette(bool light) {
  // Filled by position, so these strings must follow the field order of TitlePagePalette.
  if (light) {
    return {"#ececec", "#20252b", "#68717a", "#f7f7f7", "#ffffff", "#c8cfd6",
            "#ffffff", "#20252b", "#e3e5e8", "#767d85", "#20252b", "#e3e5e8",
            "#767d85", "#ffffff", "#e1e6eb", "#cfd6dd", "#20252b", "#d4d9de"};
  }
  return {"#1b1b1b", "#eeeeee", "#929292", "#292929", "#232323", "#414141",
          "#232323", "#eeeeee", "#3a3a3a", "#888888", "#ffffff", "#3a3a3a",
          "#8d939a", "#171b20", "#353a40", "#484f57", "#ffffff", "#303030"};
}

PromptPopupColours prompt_popup_colours(bool light) {
  if (light) return {"#1473e6", "#f7f7f7", "#ffffff", "#20252b", "#20252b"};
  return {"#1473e6", "#292929", "#232323", "#f2f2f2", "#ffffff"};
}

}  // namespace velmar

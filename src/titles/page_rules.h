#pragma once

// The rules of the title writer page that need no window: where the floating prompt
// editor goes, how a wheel event scrolls, when a text view keeps the wheel, and the
// page's two palettes. Pure functions, tested without Tk.

#include <string>

namespace velmar {

/// The floating prompt editor's size and its margins to the panel and the screen.
inline constexpr int PROMPT_POPUP_WIDTH = 500;
inline constexpr int PROMPT_POPUP_HEIGHT = 166;
inline constexpr int PROMPT_POPUP_GAP = 12;
inline constexpr int PROMPT_POPUP_BOTTOM = 48;

/// The editor's geometry "500x166+X+Y" beside a panel at (`panel_x`, `panel_y`) of width
/// `panel_width` on a screen of `screen_width` × `screen_height`: 12 px right of the panel;
/// when that passes the screen's right margin, 12 px left of it but at least 12; level
/// with the panel's top, kept 48 px above the screen's bottom and at least 12 from its top.
std::string prompt_popup_geometry(int panel_x, int panel_y, int panel_width, int screen_width,
                                  int screen_height);

/// The wheel step of the left column in scroll units: -3 for button 4, +3 for button 5,
/// otherwise -3 for a positive delta and +3 for any other.
int wheel_units(int button, int delta);

/// Whether a text view with the view fractions `first`, `last` keeps a wheel event
/// (button, delta): its content is longer than its view and it can still move in the
/// wheel's direction (down for button 5 or a negative delta, else up).
bool text_keeps_wheel(double first, double last, int button, int delta);

/// The prompt panel's height as built, and the least it shrinks to.
inline constexpr int PROMPT_PANEL_HEIGHT = 380;
inline constexpr int PROMPT_PANEL_LEAST_HEIGHT = 220;

/// The prompt panel's height when the left column's visible part is `view_height` pixels
/// high and its other rows take `other_rows` pixels: as tall as built while everything
/// fits, else shorter by what does not fit (so that the start row stays in view), never
/// below PROMPT_PANEL_LEAST_HEIGHT nor below `text_least`, the height at which the panel
/// still shows three lines of its text below its header rows; beyond that the column
/// scrolls. A `text_least` above the built height gives `text_least`.
int prompt_panel_height(int view_height, int other_rows, int text_least = 0);

/// The page's colours in one theme (see the page theme for where each goes).
struct TitlePagePalette {
  std::string bg;
  std::string page_text;
  std::string muted;
  std::string panel;
  std::string field;
  std::string border;
  std::string combo_field;
  std::string combo_text;
  std::string disabled_combo;
  std::string disabled_text;
  std::string cursor;
  std::string readonly_prompt_bg;
  std::string readonly_prompt_text;
  std::string check_indicator;
  std::string stop_fill;
  std::string stop_hover;
  std::string stop_text;
  /// The fill of the start and stop buttons while they are disabled.
  std::string disabled_button;
};

/// The light palette when `light`, else the dark one.
TitlePagePalette title_page_palette(bool light);

/// The floating editor's colours in one theme.
struct PromptPopupColours {
  std::string border;
  std::string surface;
  std::string editor;
  std::string text;
  std::string cursor;
};
PromptPopupColours prompt_popup_colours(bool light);

}  // namespace velmar

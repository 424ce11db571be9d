#pragma once

// The size and place of the hover popup that shows a prompt row's whole text: its width
// steps with the text's length, its height follows the text's visual lines, both capped
// by the main window and the screen; it opens beside the row, inside the main window.
// Pure arithmetic; the popup window measures and applies.

#include <functional>
#include <string>
#include <string_view>

namespace velmar {

/// A screen rectangle: left, top, right, bottom.
struct ScreenBounds {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

/// The popup's size.
struct PopupSize {
  int width = 0;
  int height = 0;
  /// The visual lines of the text (the editor is max(3, lines) lines high).
  int lines = 1;
};

/// The popup size for `text` in a window `window_width` × `window_height` on a screen
/// `screen_width` × `screen_height`; `char_width` measures one code point in the editor's
/// font, `line_height` is the font's line space.
PopupSize popup_size(std::string_view text, int window_width, int window_height, int screen_width,
                     int screen_height, const std::function<int(char32_t)>& char_width,
                     int line_height);

/// The popup's top left corner: beside the row text at (`text_x`, `text_y`) of width
/// `text_width`, left of it when it fits, else right of it, else by the pointer; inside
/// `window` with 10 px margins, the top margin winning.
struct PopupPlace {
  int x = 0;
  int y = 0;
};
PopupPlace popup_place(PopupSize size, ScreenBounds window, int pointer_x, int pointer_y,
                       int text_x, int text_y, int text_width);

/// The popup's geometry text: "<w>x<h>+<x>+<y>" (a negative position keeps its sign).
std::string popup_geometry(PopupSize size, PopupPlace place);

}  // namespace velmar

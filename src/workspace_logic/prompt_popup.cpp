/*
 * Turns a text and a few measurements into a popup's size, corner and geometry string. The size is
 * worked out first, since placing needs its width and height, and both then go into the string.
 * The caller's measuring function is asked for one code point at a time, so lines break between
 * characters and not at words.
 */
#include "workspace_logic/prompt_popup.h"

#include <algorithm>
#include <string>

#include "base/text.h"

namespace velmar {

PopupSize popup_size(std::string_view text, int window_width, int window_height, int screen_width,
                     int screen_height, const std::function<int(char32_t)>& char_width,
                     int line_height) {
  const std::u32string content = utf8_decode(text);
  const std::size_t n = content.size();
  int width = n <= 80 ? 500 : n <= 180 ? 620 : n <= 360 ? 740 : 860;
  // The 420 floor belongs to the window's limit, so a narrow screen can still push the width below
  // it. For 361 characters in a window 450 wide, max(420, 410) gives 420.
  width = std::min({width, std::max(420, window_width - 40), screen_width - 60});
  const int available = std::max(220, width - 52);
  int lines = 1;
  int run = 0;
  for (const char32_t c : content) {
    if (c == U'\n') {
      ++lines;
      run = 0;
      continue;
    }
    const int w = std::max(1, char_width(c));
    // A character wider than the whole line stays on the line it starts, so no empty line is
    // counted before it.
    if (run > 0 && run + w > available) {
      ++lines;
      run = w;
    } else {
      run += w;
    }
  }
  int height = std::max(135, lines * line_height + 78);
  height = std::min({height, std::max(220, window_height - 80), screen_height - 40});
  return {width, height, lines};
}

PopupPlace popup_place(PopupSize size, ScreenBounds window, int pointer_x, int pointer_y,
                       int text_x, int text_y, int text_width) {
  // Each axis falls back to the pointer on its own when the text position lies outside the window.
  const int anchor_x = window.left <= text_x && text_x <= window.right ? text_x : pointer_x;
  const int anchor_y = window.top <= text_y && text_y <= window.bottom ? text_y : pointer_y;
  const int left_candidate = anchor_x - size.width - 12;
  const int right_candidate = anchor_x + std::max(1, text_width) + 12;
  int x = 0;
  if (left_candidate >= window.left + 10)
    x = left_candidate;
  else if (right_candidate + size.width <= window.right - 10)
    x = right_candidate;
  else
    x = std::max(window.left + 10,
                 std::min(pointer_x - size.width - 18, window.right - size.width - 10));
  const int y = std::max(window.top + 10, std::min(anchor_y, window.bottom - size.height - 10));
  return {x, y};
}

std::string popup_geometry(PopupSize size, PopupPlace place) {
  return std::to_string(size.width) + "x" + std::to_string(size.height) + "+" +
         std::to_string(place.x) + "+" + std::to_string(place.y);
}

}  // namespace velmar

#include "workspace_logic/prompt_popup.h"

#include <gtest/gtest.h>

#include <string>

namespace velmar {
namespace {

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

const auto kTen = [](char32_t) { return 10; };

TEST(PopupSize, WidthStepsAndCaps) {
  struct Case {
    int chars;
    int window_width;
    int screen_width;
    int width;
  };
  const Case cases[] = {{80, 2000, 3000, 500},  {81, 2000, 3000, 620},  {180, 2000, 3000, 620},
                        {181, 2000, 3000, 740}, {360, 2000, 3000, 740}, {361, 2000, 3000, 860},
                        {361, 600, 3000, 560},  {361, 450, 3000, 420},  {361, 2000, 800, 740}};
  for (const Case& c : cases)
    EXPECT_EQ(
        popup_size(repeat("字", c.chars), c.window_width, 2000, c.screen_width, 2000, kTen, 20)
            .width,
        c.width)
        << c.chars << " in " << c.window_width;
}

TEST(PopupSize, LinesAndHeightCaps) {
  EXPECT_EQ(popup_size("", 2000, 2000, 3000, 3000, kTen, 20).lines, 1);
  EXPECT_EQ(popup_size("", 2000, 2000, 3000, 3000, kTen, 20).height, 135);
  EXPECT_EQ(popup_size("a\n\nb", 2000, 2000, 3000, 3000, kTen, 20).lines, 3);
  EXPECT_EQ(popup_size("a\n", 2000, 2000, 3000, 3000, kTen, 20).lines, 2);
  // width 500, available 448: 44 characters of 10 px fit a line, the 45th wraps.
  EXPECT_EQ(popup_size(repeat("a", 44), 2000, 2000, 3000, 3000, kTen, 20).lines, 1);
  EXPECT_EQ(popup_size(repeat("a", 45), 2000, 2000, 3000, 3000, kTen, 20).lines, 2);
  const std::string tall = repeat("a\n", 100);
  EXPECT_EQ(popup_size(tall, 2000, 600, 3000, 3000, kTen, 20).height, 520);
  EXPECT_EQ(popup_size(tall, 2000, 250, 3000, 3000, kTen, 20).height, 220);
  EXPECT_EQ(popup_size(tall, 2000, 2000, 3000, 768, kTen, 20).height, 728);
}

TEST(PopupPlace, BesideTheRowInsideTheWindow) {
  const ScreenBounds window{100, 50, 1100, 850};
  const PopupSize size{500, 300, 1};
  // Room on the left of the row text.
  EXPECT_EQ(popup_place(size, window, 0, 0, 700, 200, 300).x, 188);
  // Near the left edge: right of the row text.
  EXPECT_EQ(popup_place(size, window, 0, 0, 150, 200, 300).x, 462);
  // Neither fits: by the pointer, held inside.
  const PopupPlace p = popup_place(size, window, 560, 200, 150, 200, 700);
  EXPECT_EQ(p.x, 110);
  // A row low in the window is lifted; a popup taller than the window sits at top + 10.
  EXPECT_EQ(popup_place(size, window, 0, 0, 700, 800, 300).y, 540);
  EXPECT_EQ(popup_place({500, 900, 1}, window, 0, 0, 700, 800, 300).y, 60);
  EXPECT_EQ(popup_geometry({500, 300, 1}, {-20, 7}), "500x300+-20+7");
}

}  // namespace
}  // namespace velmar

/*
 * Checks the index rules as plain functions first, then draws the switches in a real application
 * and reads the canvas items back. The drawing tests depend on creation order: item 0 is the
 * track, item 1 the highlight, and the labels follow from left to right. A change in the order of
 * the create calls therefore breaks them even if the picture looks the same.
 */
#include "app/theme_switches.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"

namespace velmar {
namespace {

TEST(ModeSwitch, HighlightRules) {
  struct Case {
    bool home;
    bool other;
    const char* mode;
    int index;
  };
  // The second case sets both flags and expects 5, so the other segment outranks home. The last
  // row's cases have no flag set and reach 5, 0 and 1 through the text alone.
  const Case cases[] = {
      {true, false, "图生图", 0},  {true, true, "图生图", 5},     {false, true, "文生图", 5},
      {false, false, "文生图", 2}, {false, false, "文生视频", 4}, {false, false, "", 1},
      {false, false, "其他", 5},   {false, false, "首页", 0},     {false, false, "别的", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mode_switch_active_index(c.home, c.other, c.mode), c.index)
        << c.mode << c.home << c.other;
  }
}

TEST(ModeSwitch, TheSegmentsAreHomeTheFourWorkModesAndOther) {
  const std::array<std::string_view, 6> shown{"首页",     "图生图",   "文生图",
                                              "图生视频", "文生视频", "其他"};
  EXPECT_EQ(MODE_SWITCH_LABELS, shown);
}

TEST(ModeSwitch, ClickSegments) {
  EXPECT_EQ(mode_switch_segment_at(0), 0);
  // 91 and 92 are the two sides of the first segment border; 560 and -5 lie outside the segments
  // and test the clamp.
  EXPECT_EQ(mode_switch_segment_at(91), 0);
  EXPECT_EQ(mode_switch_segment_at(92), 1);
  EXPECT_EQ(mode_switch_segment_at(560), 5);
  EXPECT_EQ(mode_switch_segment_at(-5), 0);
}

class SwitchDrawing : public testing::AppFixture {
 protected:
  void SetUp() override { make_app().cancel_timers(); }
};

TEST_F(SwitchDrawing, ModeSwitchHighlightAndItemCount) {
  ProductImageApp& a = app();
  a.main_window().header_highlight() = {.home = true, .other = false};
  a._draw_mode_switch();
  // The second draw must replace the first: without the clearing step the count below would be 16
  // instead of 8.
  a._draw_mode_switch();
  tk::Canvas& c = a.main_window().panels().header().mode_switch();
  const std::vector<int> items = c.find_withtag("all");
  ASSERT_EQ(items.size(), 8u);
  // Track, highlight, then the six labels; the home label is white.
  EXPECT_EQ(c.coords(items[1])[0], 4 + 0.0 + 7);  // first point: x1 + r
  EXPECT_EQ(c.itemcget(items[2], "-fill").str(), "white");
  EXPECT_EQ(c.itemcget(items[3], "-fill").str(), "#a6a6a6");
  EXPECT_EQ(c.itemcget(items[1], "-fill").str(), "#1684d8");

  a.main_window().header_highlight() = {.home = false, .other = true};
  a._draw_mode_switch();
  const std::vector<int> other = c.find_withtag("all");
  const std::vector<double> points = c.coords(other[1]);
  // 464 is 4 + 92 * 5, the left edge of segment 5; the outline's first point lies one radius of 7
  // further right.
  EXPECT_EQ(points[0], 464 + 7.0);
  EXPECT_EQ(points[4], 558.0);  // the third point sits on the right edge
  EXPECT_EQ(c.itemcget(other[7], "-text").str(), "其他");
  EXPECT_EQ(c.itemcget(other[7], "-fill").str(), "white");
}

TEST_F(SwitchDrawing, ThemeSwitchFollowsTheTheme) {
  ProductImageApp& a = app();
  a._apply_color_theme("light", false);
  tk::Canvas& c = a.main_window().panels().header().theme_switch();
  // No draw call is made here, so applying the theme has to redraw the switch itself. The four
  // items are the track, the selected half and two labels.
  std::vector<int> items = c.find_withtag("all");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(c.itemcget(items[1], "-fill").str(), "#d9d9d9");
  EXPECT_EQ(c.coords(items[1])[0], 56 + 6.0);
  EXPECT_EQ(c.itemcget(items[2], "-fill").str(), "#666666");  // 深色 inactive
  EXPECT_EQ(c.itemcget(items[3], "-fill").str(), "#222222");  // 浅色 active
  EXPECT_EQ(c.itemcget(items[0], "-fill").str(), "#ffffff");

  a._apply_color_theme("dark", false);
  items = c.find_withtag("all");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(c.itemcget(items[1], "-fill").str(), "#3f3f3f");
  EXPECT_EQ(c.itemcget(items[2], "-fill").str(), "#ffffff");
  EXPECT_EQ(c.itemcget(items[3], "-fill").str(), "#a6a6a6");
  EXPECT_EQ(c.cget("-background").str(), "#2b2b2b");

  a.set_theme_name("sepia");  // any other look draws the light half selected
  a._draw_theme_switch();
  items = c.find_withtag("all");
  EXPECT_EQ(c.itemcget(items[1], "-fill").str(), "#d9d9d9");
}

TEST_F(SwitchDrawing, RoundRectTakesOptionsButNotItsOwn) {
  tk::Canvas& c = app().main_window().panels().header().theme_switch();
  const int id = ProductImageApp::_canvas_round_rect(
      c, 2, 3, 50, 20, 5, {{"-fill", "#123456"}, {"-outline", "#654321"}});
  EXPECT_EQ(c.itemcget(id, "-fill").str(), "#123456");
  EXPECT_EQ(c.itemcget(id, "-outline").str(), "#654321");
  EXPECT_EQ(c.itemcget(id, "-smooth").str(), "true");
  EXPECT_EQ(c.itemcget(id, "-splinesteps").str(), "24");
  const std::size_t before = c.find_withtag("all").size();
  // The rounded shape sets -smooth itself, so a caller's value is refused. The equal count
  // afterwards shows that the refusal leaves no item behind.
  EXPECT_THROW(ProductImageApp::_canvas_round_rect(c, 0, 0, 9, 9, 2, {{"-smooth", false}}), Error);
  EXPECT_EQ(c.find_withtag("all").size(), before);
}

}  // namespace
}  // namespace velmar

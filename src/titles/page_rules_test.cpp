/*
 * Checks the page rules with tables of inputs and expected results, most of them at or next to a
 * limit where the outcome changes. No window is needed, as the functions take and return plain
 * values. The palette test samples a few fields of each theme instead of comparing them all.
 */
#include "titles/page_rules.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(PromptPopupPlacement, BesideThePanelWithinTheScreen) {
  struct Case {
    const char* name;
    int panel_x, panel_y, panel_width, screen_width, screen_height;
    const char* geometry;
  };
  // The margin case ends at 448 + 500 = 948 = 960 - 12, the last place allowed on the right. The
  // low panel is lifted to 640 - 166 - 48 = 426. At -900 the popup fits on the right, so the
  // minimum of 12 is not applied and -588 is printed after the plus sign.
  const Case cases[] = {
      {"right of the panel", 100, 80, 300, 960, 640, "500x166+412+80"},
      {"too far right goes left", 600, 80, 200, 960, 640, "500x166+88+80"},
      {"exactly at the margin stays right", 236, 80, 200, 960, 640, "500x166+448+80"},
      {"neither side fits", 400, 80, 300, 960, 640, "500x166+12+80"},
      {"kept above the bottom", 100, 500, 300, 960, 640, "500x166+412+426"},
      {"short screen", 100, 80, 300, 960, 200, "500x166+412+12"},
      {"left of the origin has no lower bound", -900, 80, 300, 960, 640, "500x166+-588+80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        prompt_popup_geometry(c.panel_x, c.panel_y, c.panel_width, c.screen_width, c.screen_height),
        c.geometry)
        << c.name;
  }
}

TEST(PromptPanelHeight, ShrinksByWhatDoesNotFitDownToItsLeast) {
  struct Case {
    int view_height, other_rows, text_least, expected;
  };
  // `text_least` raises the floor: 720 - 500 leaves 220, but 260 is returned; with 1000 the height
  // is capped at 380 and then raised to 420.
  const Case cases[] = {
      {1000, 500, 0, 380},  // room to spare: as built
      {880, 500, 0, 380},   // exactly fits
      {850, 500, 0, 350},   // 30 px short: 30 px shorter, the start row stays in view
      {720, 500, 0, 220},   // at its least
      {500, 500, 0, 220},   // below its least the column scrolls
      {720, 500, 260, 260},  // header rows that leave less than three lines at 220
      {850, 500, 260, 350},  // three lines fit at the height that keeps the start row in view
      {1000, 500, 420, 420},  // taller than built: the three lines still show
  };
  for (const Case& c : cases)
    EXPECT_EQ(prompt_panel_height(c.view_height, c.other_rows, c.text_least), c.expected)
        << c.view_height << " " << c.other_rows << " " << c.text_least;
}

TEST(PageWheelRules, UnitsAndTheTextRule) {
  struct Units {
    int button, delta, units;
  };
  // 10 and 240 give the same step as 120, and a delta of 0 without a button counts as +3.
  const Units units[] = {{4, 0, -3},  {5, 0, 3},    {0, 120, -3}, {0, 240, -3},
                         {0, 10, -3}, {0, -120, 3}, {0, 0, 3}};
  for (const Units& u : units) {
    EXPECT_EQ(wheel_units(u.button, u.delta), u.units) << u.button << "/" << u.delta;
  }
  struct Rule {
    const char* name;
    double first, last;
    int button, delta;
    bool keeps;
  };
  // 0.9995 and 0.0005 lie within the tolerance and count as the end and the top. Here a delta of 0
  // means up, so it is kept at 0.3 but not at 0.0.
  const Rule rules[] = {
      {"whole text fits", 0.0, 1.0, 5, 0, false},
      {"down with room", 0.0, 0.5, 5, 0, true},
      {"down at the end", 0.5, 0.9995, 0, -120, false},
      {"up at the top", 0.0005, 0.5, 4, 0, false},
      {"up with room", 0.3, 0.8, 0, 120, true},
      {"delta 0 counts as up", 0.3, 0.8, 0, 0, true},
      {"delta 0 at the top", 0.0, 0.8, 0, 0, false},
  };
  for (const Rule& r : rules) {
    EXPECT_EQ(text_keeps_wheel(r.first, r.last, r.button, r.delta), r.keeps) << r.name;
  }
}

TEST(PagePalettes, LightAndDarkDifferWhereTheThemeSaysAndAgreeElsewhere) {
  const TitlePagePalette light = title_page_palette(true);
  const TitlePagePalette dark = title_page_palette(false);
  EXPECT_EQ(light.bg, "#ececec");
  EXPECT_EQ(dark.bg, "#1b1b1b");
  // Fields late in the struct are sampled because a string missing from or added to the positional
  // lists would shift them.
  EXPECT_EQ(light.readonly_prompt_text, "#767d85");
  EXPECT_EQ(dark.readonly_prompt_text, "#8d939a");
  EXPECT_EQ(dark.disabled_text, "#888888");
  EXPECT_EQ(light.stop_text, "#20252b");
  EXPECT_EQ(dark.check_indicator, "#171b20");
  // The popup's border is the one colour its two themes share.
  EXPECT_EQ(prompt_popup_colours(true).border, prompt_popup_colours(false).border);
  EXPECT_EQ(prompt_popup_colours(false).surface, "#292929");
}

}  // namespace
}  // namespace velmar

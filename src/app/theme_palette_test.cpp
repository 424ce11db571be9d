/*
 * Pins the palettes value by value and the treatment of mode texts, without opening a window. The
 * expected colours are written out again, so an edit to a palette has to be repeated here on
 * purpose.
 */
#include "app/theme_palette.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/errors.h"

namespace velmar {
namespace {

TEST(ThemePalette, BothPalettesHoldTheFifteenColoursInKeyOrder) {
  const std::vector<std::string> keys{
      "root",          "panel", "field", "text",         "muted", "disabled",   "border", "button",
      "button_active", "track", "thumb", "thumb_active", "title", "title_text", "select"};
  const std::vector<std::string> light{"#ececec", "#f5f5f5", "#ffffff", "#252525", "#666666",
                                       "#9a9a9a", "#d2d2d2", "#e3e3e3", "#d7d7d7", "#eeeeee",
                                       "#a8a8a8", "#8e8e8e", "#e2e2e2", "#202020", "#3478b8"};
  const std::vector<std::string> dark{"#1e1e1e", "#2b2b2b", "#1f1f1f", "#d6d6d6", "#a6a6a6",
                                      "#707070", "#343434", "#383838", "#464646", "#232323",
                                      "#686868", "#7d7d7d", "#252525", "#e6e6e6", "#145d91"};
  const auto l = light_palette().entries();
  const auto d = dark_palette().entries();
  // The sizes are asserted because the loop below indexes both lists by the fifteen keys.
  ASSERT_EQ(l.size(), 15u);
  ASSERT_EQ(d.size(), 15u);
  const std::regex colour("#[0-9a-f]{6}");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(l[i].first, keys[i]);
    EXPECT_EQ(d[i].first, keys[i]);
    EXPECT_EQ(l[i].second, light[i]) << keys[i];
    EXPECT_EQ(d[i].second, dark[i]) << keys[i];
    EXPECT_TRUE(std::regex_match(l[i].second, colour));
    EXPECT_EQ(light_palette().at(keys[i]), light[i]);
  }
  // "accent" is a colour of the look but no palette key, so it must be reported and not answered
  // with some default.
  EXPECT_THROW(light_palette().at("accent"), Error);
}

TEST(ThemePalette, OnlyExactlyLightGivesTheLightPalette) {
  EXPECT_EQ(palette_for("light"), light_palette());
  // "light " and the capitalised forms show that there is neither trimming nor lower-casing at
  // this point.
  for (const char* other : {"Light", "LIGHT", "", "dark", "blue", "light "}) {
    EXPECT_EQ(palette_for(other), dark_palette()) << other;
  }
}

TEST(ThemePalette, EachRequestIsAFreshCopy) {
  // The change to the copy must not reach later callers, which it would if the palettes were
  // shared objects.
  Palette first = light_palette();
  first.panel = "#000000";
  EXPECT_EQ(light_palette().panel, "#f5f5f5");
}

TEST(ThemePalette, ModeNormalisation) {
  struct Case {
    const char* given;
    const char* applied;  // by a theme application
    const char* started;  // from the settings at start
  };
  const Case cases[] = {
      {"LIGHT", "light", "light"}, {"Light", "light", "light"}, {"Light ", "dark", "dark"},
      {"", "dark", "dark"},        {"blue", "dark", "dark"},    {"Dark", "dark", "dark"},
      {" light", "dark", "dark"},
  };
  for (const Case& c : cases) {
    // Both functions agree on these inputs. Surrounding blanks count as part of the text, so "
    // light" ends up dark.
    EXPECT_EQ(normalize_theme_mode(c.given), c.applied) << c.given;
    EXPECT_EQ(theme_from_setting(c.given), c.started) << c.given;
  }
}

TEST(ThemePalette, CursorAndArrowColoursFollowTheMode) {
  EXPECT_EQ(insert_color_for("light"), "#20252b");
  EXPECT_EQ(insert_color_for("dark"), "#ffffff");
  EXPECT_EQ(arrow_color_for("light"), "#59636d");
  // The capital letter makes this the dark arrow colour, as the comparison is exact.
  EXPECT_EQ(arrow_color_for("Light"), "#c8d0d8");
}

}  // namespace
}  // namespace velmar

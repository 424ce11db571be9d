#include "workspace_logic/grid_rules.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(GridRulesTest, ColumnsFollowTheWidth) {
  struct Case {
    const char* grid;
    int (*rule)(int);
    int width;
    int columns;
  };
  // The strip: only the columns its frame holds inside its 12-px padding, at 188 px a
  // column; a full row of 12 needs 12 x 188 + 24 px (a 1920-px window's strip holds 8).
  const Case cases[] = {
      {"home", home_card_columns, 1, 1},        {"home", home_card_columns, 787, 1},
      {"home", home_card_columns, 788, 2},      {"home", home_card_columns, 1177, 2},
      {"home", home_card_columns, 1178, 3},     {"home", home_card_columns, 2347, 5},
      {"home", home_card_columns, 2348, 6},     {"home", home_card_columns, 9000, 6},
      {"cards", card_page_columns, 200, 1},     {"cards", card_page_columns, 627, 1},
      {"cards", card_page_columns, 628, 2},     {"cards", card_page_columns, 2177, 6},
      {"cards", card_page_columns, 2178, 7},    {"cards", card_page_columns, 9000, 7},
      {"playbooks", playbook_columns, 611, 1},  {"playbooks", playbook_columns, 612, 2},
      {"playbooks", playbook_columns, 914, 3},  {"playbooks", playbook_columns, 2121, 6},
      {"playbooks", playbook_columns, 2122, 7}, {"playbooks", playbook_columns, 9000, 7},
      {"strip", strip_columns, 1, 2},           {"strip", strip_columns, 499, 2},
      {"strip", strip_columns, 587, 2},         {"strip", strip_columns, 588, 3},
      {"strip", strip_columns, 1500, 7},        {"strip", strip_columns, 1527, 7},
      {"strip", strip_columns, 1528, 8},        {"strip", strip_columns, 1699, 8},
      {"strip", strip_columns, 2279, 11},       {"strip", strip_columns, 2280, 12},
      {"strip", strip_columns, 9000, 12},       {"works", works_columns, 1, 1},
      {"works", works_columns, 300, 1},         {"works", works_columns, 419, 1},
      {"works", works_columns, 420, 2},         {"works", works_columns, 1300, 6},
      {"works", works_columns, 1400, 7},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rule(c.width), c.columns) << c.grid << " " << c.width;
}

TEST(GridRulesTest, TheScrollBarShowsOnlyForMoreThanThreePixelsOver) {
  struct Case {
    int content, view;
    bool shown;
  };
  const Case cases[] = {{396, 393, false}, {396, 392, true}, {676, 673, false}, {676, 672, true},
                        {132, 129, false}, {132, 128, true}, {0, 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(scrollbar_needed(c.content, c.view), c.shown) << c.content << " " << c.view;
    // Content that fits without the bar, if only within its slack, gets a region of the view's
    // height, so the wheel cannot move it; content that needs the bar scrolls to its own end.
    EXPECT_EQ(scroll_region_height(c.content, c.view), c.shown ? c.content : c.view)
        << c.content << " " << c.view;
  }
  EXPECT_EQ(rows_for(16, 5) * 132, 528);
  EXPECT_EQ(rows_for(6, 3) * 338, 676);
  EXPECT_EQ(rows_for(0, 3), 0);
}

}  // namespace
}  // namespace velmar

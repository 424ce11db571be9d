/*
 * Checks which parameter groups a category key makes visible, and where label and control pairs
 * land when they flow into rows above a save button. The layout cases use small fixed sizes, so
 * the expected coordinates can be worked out by hand. A last group of cases pins which width
 * changes are enough to schedule work.
 */
#include "workspace_logic/task_params_layout.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using G = ParamGroup;

TEST(VisibleParamGroups, ByCategoryKey) {
  struct Case {
    const char* key;
    bool hot;
    std::vector<ParamGroup> expected;
  };
  const Case cases[] = {
      {"detail_page", false, {G::general, G::one_click, G::reference}},
      {"smart_mockup", false, {G::general, G::one_click, G::reference}},
      {"custom_img2img", false, {G::general, G::one_click, G::reference, G::custom_full}},
      {"reference_render", false, {G::general, G::reference}},
      {"pet_outfit", false, {G::general, G::pet_outfit}},
      {"style_transfer", false, {G::general}},
      {"pet_outfit", true, {G::general, G::pet_outfit, G::hot_element_text}},
      {"style_transfer", true, {G::general, G::hot_element_text}},
  };
  // The vectors are compared whole, so the order of the groups counts as well as their presence;
  // the hot flag adds its group at the end.
  for (const Case& c : cases) EXPECT_EQ(visible_param_groups(c.key, c.hot), c.expected) << c.key;
}

TEST(LayoutParams, FlowsWrapsAndSizesThePanel) {
  const PairSize pair{{40, 20}, {100, 30}};  // 145 wide, 30 high
  const WidgetSize button{104, 36};
  struct Case {
    const char* name;
    int available;
    std::vector<Point> controls;
    Point save;
    int height;
  };
  const Case cases[] = {
      // 145 + 14 + 145 = 304: exactly fits one row.
      {"exact fit shares a row", 304, {{45, 30}, {204, 30}}, {200, 72}, 164},
      {"one pixel less wraps", 303, {{45, 30}, {45, 67}}, {199, 109}, 169},
      {"wider than the frame sits alone at 0", 200, {{45, 30}, {45, 67}}, {96, 109}, 169},
  };
  for (const Case& c : cases) {
    const auto placed = layout_params(c.available, 20, {pair, pair}, button, 12);
    ASSERT_TRUE(placed) << c.name;
    ASSERT_EQ(placed->pairs.size(), 2u) << c.name;
    for (std::size_t i = 0; i < 2; ++i)
      EXPECT_EQ(placed->pairs[i].second, c.controls[i]) << c.name << i;
    // The label is 20 high beside a control 30 high, so it starts (30 - 20) / 2 = 5 below the
    // control's top at 30.
    EXPECT_EQ(placed->pairs[0].first, (Point{0, 35})) << c.name;  // label centred on 30
    EXPECT_EQ(placed->save_button, c.save) << c.name;
    EXPECT_EQ(placed->panel_height, c.height) << c.name;
  }
  EXPECT_FALSE(layout_params(199, 20, {pair}, button, 12));
  const auto huge = layout_params(200, 20, {{{40, 20}, {400, 30}}, pair}, {300, 36}, 12);
  ASSERT_TRUE(huge);
  // The first pair is wider than 200, so the second wraps to a control top of 67 and its label
  // sits at 67 + 5 = 72.
  EXPECT_EQ(huge->pairs[1].first, (Point{0, 72}));
  // A 300 wide button in a width of 200 would start at -100 if right-aligned; x stops at 0.
  EXPECT_EQ(huge->save_button.x, 0);
}

TEST(LayoutParams, WidthChangesThatSchedule) {
  EXPECT_FALSE(params_width_schedules(199, 0));
  EXPECT_TRUE(params_width_schedules(200, 0));
  // A change of 3 is ignored and a change of 4 counts, whether the width grows or shrinks.
  EXPECT_FALSE(params_width_schedules(503, 500));
  EXPECT_TRUE(params_width_schedules(504, 500));
  EXPECT_TRUE(params_width_schedules(496, 500));
}

}  // namespace
}  // namespace velmar

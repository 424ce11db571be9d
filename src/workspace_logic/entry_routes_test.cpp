/*
 * Tests the card rules mostly as tables of inputs and expected answers. Small tables made by hand
 * cover the odd cases, such as duplicate, empty and unmatched keys, while the built-in tables show
 * that the shipped cards lead somewhere sensible. Picture paths are checked source by source, and
 * the white space rule over the whole Unicode range.
 */
#include "workspace_logic/entry_routes.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using catalog::EntryRow;
using catalog::EntryTables;

TEST(EntryRoutesTest, HomeCardsLeadByTheirKey) {
  EntryTables tables;
  tables.METHODS = {{"采集", "", "collect"}, {"裂变", "", "remix"}, {"无类", "", "plain"},
                    {"缺类", "", "lost"},    {"重复", "", "twice"}, {"空类", "", "blank"}};
  // "collect" gets a real category here to show that the collector still wins, and "plain" is left
  // out on purpose.
  tables.METHOD_CATEGORY_IDS = {{"collect", "pattern_remix"},
                                {"remix", "pattern_remix"},
                                {"lost", "no_such_row"},
                                {"twice", "dup"},
                                {"blank", ""}};
  // Two rows share the key "dup"; card 4 must lead to the first, row 1.
  tables.IMG2IMG_METHODS = {
      {"图案裂变", "", "pattern_remix"}, {"甲", "", "dup"}, {"乙", "", "dup"}};
  struct Case {
    int index;
    std::optional<EntryRoute> route;
  };
  // Cards 2, 3 and 5 reach the editor in three ways: no category, a category without a row and an
  // empty category. Index 6 is one past the last card.
  const Case cases[] = {
      {0, EntryRoute{EntryRouteKind::collector, -1}},
      {1, EntryRoute{EntryRouteKind::category, 0}},
      {2, EntryRoute{EntryRouteKind::editor, -1}},
      {3, EntryRoute{EntryRouteKind::editor, -1}},
      {4, EntryRoute{EntryRouteKind::category, 1}},
      {5, EntryRoute{EntryRouteKind::editor, -1}},
      {6, std::nullopt},
      {-1, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(route_entry(tables, c.index), c.route) << c.index;
  // A row with an empty key takes the cards without a category, the first such row.
  tables.IMG2IMG_METHODS.push_back({"空甲", "", ""});
  tables.IMG2IMG_METHODS.push_back({"空乙", "", ""});
  // The new rows are 3 and 4, and the first one wins. Card 3 stays with the editor because its
  // category is "no_such_row", not empty.
  EXPECT_EQ(route_entry(tables, 2), (EntryRoute{EntryRouteKind::category, 3}));
  EXPECT_EQ(route_entry(tables, 5), (EntryRoute{EntryRouteKind::category, 3}));
  EXPECT_EQ(route_entry(tables, 3), (EntryRoute{EntryRouteKind::editor, -1}));
}

TEST(EntryRoutesTest, TheDefaultHomeCardsAllReachACategoryButTheCollector) {
  const EntryTables& tables = catalog::builtin_entry_tables();
  ASSERT_EQ(tables.METHODS.size(), 6u);
  EXPECT_EQ(route_entry(tables, 0)->kind, EntryRouteKind::collector);
  const char* keys[] = {"pattern_remix", "batch_cutout", "detail_page", "smart_mockup",
                        "reference_render"};
  // Card 0 is the collector, so card `i` is compared with `keys[i - 1]`.
  for (int i = 1; i < 6; ++i) {
    const auto route = route_entry(tables, i);
    // Must stop the test on failure, since another kind of route carries row -1, which the next
    // line would use as an index.
    ASSERT_EQ(route->kind, EntryRouteKind::category) << i;
    EXPECT_EQ(tables.IMG2IMG_METHODS[static_cast<std::size_t>(route->category_index)].key,
              keys[i - 1]);
  }
}

TEST(EntryRoutesTest, TheEditorsPromptSourceFollowsTheCardPosition) {
  const PromptSourceChoice manual{"手动10条提示词", std::nullopt};
  const PromptSourceChoice reference{"参考图出图", std::nullopt};
  // Indexed by position from 0 to 6, which includes both sides of the range 1 to 4 that has its
  // own answers.
  const PromptSourceChoice cases[] = {
      reference, manual,   manual, {"一键出图", "标准商品模式"}, {"一键出图", "印花图模式"},
      reference, reference};
  for (int position = 0; position < 7; ++position)
    EXPECT_EQ(fallback_prompt_source(position), cases[position]) << position;
}

TEST(EntryRoutesTest, CategoryCardNamesStartWithTheCustomCard) {
  const EntryTables& builtin = catalog::builtin_entry_tables();
  EXPECT_EQ(playbook_card_names(builtin, 0),
            (std::vector<std::string>{"自定义裂变", "铁艺画裂变", "装饰画印花裂变", "挂钟印花裂变",
                                      "手机壳印花裂变", "铁皮画印花裂变", "服装印花裂变"}));
  EntryTables tables;
  tables.IMG2IMG_METHODS = {{"抠图", "", "cut"}};
  // With neither a custom title nor playbooks, the title alone still yields the custom card.
  EXPECT_EQ(playbook_card_names(tables, 0), std::vector<std::string>{"自定义抠图"});
  EXPECT_TRUE(playbook_card_names(tables, 1).empty());
  EXPECT_TRUE(playbook_card_names(tables, -1).empty());
}

TEST(EntryRoutesTest, PicturePathsTakeTheCatalogsFirstWithoutFallingBackFurther) {
  catalog::CatalogMaps maps;
  maps.CATALOG_HOME_IMAGES.set("remix", "cards/remix.png");
  // Present but empty, unlike "cut" below, which has no entry at all; both must lead to the
  // default path.
  maps.CATALOG_HOME_IMAGES.set("blank", "");
  maps.CATALOG_CATEGORY_IMAGES.set("smart_mockup", "cards/mockup.png");
  maps.CATALOG_PLAYBOOK_IMAGES.set({"pattern_remix", "铁艺画裂变"}, "cards/iron.png");
  EXPECT_EQ(home_card_picture(&maps, "remix"), "cards/remix.png");
  EXPECT_EQ(home_card_picture(&maps, "blank"), "entry_cards/blank.png");
  EXPECT_EQ(home_card_picture(nullptr, "remix"), "entry_cards/remix.png");
  EXPECT_EQ(category_card_picture(&maps, "smart_mockup"), "cards/mockup.png");
  EXPECT_EQ(category_card_picture(&maps, "cut"), "img2img_thumbs/cut.png");
  EXPECT_EQ(free_mockup_card_picture("smart_mockup"), "img2img_thumbs/smart_mockup.png");
  struct Case {
    const char* category;
    const char* name;
    const char* path;
  };
  // The same playbook takes the catalog's picture in one category and the built-in override in the
  // other, as the catalog is asked for category and name together. The last name has neither,
  // which leaves the category's thumbnail.
  const Case cases[] = {
      {"pattern_remix", "铁艺画裂变", "cards/iron.png"},
      {"other", "铁艺画裂变", "tertiary/iron_art/mandala_fill/reference.png"},
      {"pattern_remix", "服装印花裂变", "img2img_thumbs/smart_mockup.png"},
      {"pattern_remix", "别的玩法", "img2img_thumbs/pattern_remix.png"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(playbook_card_picture(&maps, c.category, c.name), c.path) << c.name;
}

TEST(EntryRoutesTest, TheHotElementCheckMatchesAcrossTheJoinAndIgnoresSpaces) {
  struct Case {
    std::vector<std::string> texts;
    bool hot;
  };
  // The joined text has to hold the whole name once white space is gone: a split between two texts
  // does no harm, but the "x" before the last character breaks the match.
  const Case cases[] = {
      {{"爆款元素重绘", "", ""}, true},
      {{"图案", "爆款元素重绘玩法"}, true},
      {{"爆 款 元素 重绘"}, true},
      {{"爆款元素", "重绘"}, true},
      {{"爆款元素重", "x绘"}, false},
      {{"爆款　元素重绘"}, true},  // U+3000
      {{"爆款\u00a0元素\t重绘\n"}, true},
      {{"爆款元素\u2028重\u205f绘"}, true},
      {{"爆款元素\x1f重绘"}, false},  // a control without the White_Space property
      {{"爆款元素\u200b重绘"}, false},  // zero width space: not White_Space
      {{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(names_hot_element(c.texts), c.hot) << c.texts.size();
}

TEST(EntryRoutesTest, WhiteSpaceIsTheUnicodePropertysList) {
  std::vector<char32_t> white;
  // Tries each code point instead of samples, so an extra one accepted anywhere fails the test as
  // surely as one that is missing.
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp)
    if (is_white_space(cp)) white.push_back(cp);
  std::vector<char32_t> expected = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680};
  for (char32_t cp = 0x2000; cp <= 0x200A; ++cp) expected.push_back(cp);
  expected.insert(expected.end(), {0x2028, 0x2029, 0x202F, 0x205F, 0x3000});
  // Both lists are in ascending order, so they can be compared directly: 9 single values, 11 from
  // U+2000 to U+200A and 5 more make 25.
  EXPECT_EQ(white, expected);
}

}  // namespace
}  // namespace velmar

#include "workspace_logic/card_entries.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using catalog::EntryTables;

EntryTables pattern_tables() {
  EntryTables tables;
  tables.IMG2IMG_METHODS = {{"图案", "副", "pat"}, {"其他", "", "other"}};
  tables.CUSTOM_IMG2IMG_TITLES = {{"图案", "自定义图案"}};
  tables.IMG2IMG_PLAYBOOKS = {{"图案", {"有图", "普通"}}};
  return tables;
}

TEST(CardEntriesTest, APlaybookCardFindsItsPlaybookInAReloadedCategoryByNameAndTheCustomOneAlways) {
  const std::vector<CardEntry> made = playbook_card_entries(pattern_tables(), "pat");
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[1], (CardEntry{"有图", {"图案", "有图"}}));
  struct Case {
    const char* what;
    void (*reload)(EntryTables&);
    std::optional<int> custom, has_picture, plain;  // where cards 0, 1 and 2 lead now
    bool same_face;
  };
  const Case cases[] = {
      {"nothing changed", [](EntryTables&) {}, 0, 1, 2, true},
      {"the category moved to another row",
       [](EntryTables& t) { t.IMG2IMG_METHODS = {{"其他", "", "other"}, {"图案", "副", "pat"}}; },
       0, 1, 2, true},
      {"a playbook gone, the next moved up",
       [](EntryTables& t) { t.IMG2IMG_PLAYBOOKS = {{"图案", {"普通"}}}; }, 0, std::nullopt, 1,
       false},
      {"the custom card renamed",
       [](EntryTables& t) { t.CUSTOM_IMG2IMG_TITLES = {{"图案", "自定义新图案"}}; }, 0, 1, 2,
       false},
      {"the category renamed, its playbooks with it",
       [](EntryTables& t) {
         t.IMG2IMG_METHODS[0].title = "新图案";
         t.CUSTOM_IMG2IMG_TITLES = {{"新图案", "自定义图案"}};
         t.IMG2IMG_PLAYBOOKS = {{"新图案", {"有图", "普通"}}};
       },
       0, 1, 2, false},
      {"the category gone",
       [](EntryTables& t) { t.IMG2IMG_METHODS = {{"其他", "", "other"}}; }, std::nullopt,
       std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EntryTables tables = pattern_tables();
    c.reload(tables);
    const std::vector<CardEntry> now = playbook_card_entries(tables, "pat");
    EXPECT_EQ(entry_position(now, made[0].key), c.custom);
    EXPECT_EQ(entry_position(now, made[1].key), c.has_picture);
    EXPECT_EQ(entry_position(now, made[2].key), c.plain);
    EXPECT_EQ(now == made, c.same_face);
  }
}

TEST(CardEntriesTest, TitleCardsShowTheirTextsAndHomeCardsOnlyTheirKey) {
  EntryTables tables = pattern_tables();
  tables.METHODS = {{"首页甲", "说明", "home_a"}};
  const std::vector<CardEntry> rows = row_card_entries(tables.IMG2IMG_METHODS);
  const std::vector<CardEntry> home = home_card_entries(tables);
  tables.IMG2IMG_METHODS[0].subtitle = "新副";
  tables.METHODS[0].title = "新首页甲";
  EXPECT_NE(row_card_entries(tables.IMG2IMG_METHODS), rows) << "a new subtitle shows";
  EXPECT_EQ(home_card_entries(tables), home) << "a home card shows no title";
  EXPECT_EQ(entry_position(rows, "other"), 1);
  EXPECT_EQ(entry_position(home, "home_a"), 0);
}

}  // namespace
}  // namespace velmar

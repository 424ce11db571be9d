/*
 * Checks that cards can be matched with a catalog that changed after they were made. Entries are
 * copied from one set of tables, the tables are changed, and the copies are then looked up by key
 * and compared with a new visit. The two answers are independent: a card may still lead to its
 * entry while its text is out of date.
 */
#include "workspace_logic/card_entries.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using catalog::EntryTables;

/// The visit of the category page's entries for "pat" in `tables`.
std::function<void(const CardEntryVisit&)> pattern_cards(const EntryTables& tables) {
  // Holds the tables by reference, so they must outlive the returned function.
  return [&tables](const CardEntryVisit& visit) {
    visit_playbook_card_entries(tables, "pat", visit);
  };
}

// Rows are found by key, but custom titles and playbooks are stored under the category's title, so
// both maps repeat "图案".
EntryTables pattern_tables() {
  EntryTables tables;
  tables.IMG2IMG_METHODS = {{"图案", "副", "pat"}, {"其他", "", "other"}};
  tables.CUSTOM_IMG2IMG_TITLES = {{"图案", "自定义图案"}};
  tables.IMG2IMG_PLAYBOOKS = {{"图案", {"有图", "普通"}}};
  return tables;
}

TEST(CardEntriesTest, APlaybookCardFindsItsPlaybookInAReloadedCategoryByNameAndTheCustomOneAlways) {
  const EntryTables before = pattern_tables();
  const std::vector<CardEntry> made = collect_card_entries(pattern_cards(before));
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0], (CardEntry{"", "图案", "自定义图案"}));
  EXPECT_EQ(made[1], (CardEntry{"有图", "图案", "有图"}));
  struct Case {
    const char* what;
    // Changes a fresh copy of the starting tables in place.
    void (*reload)(EntryTables&);
    std::optional<int> custom, has_picture, plain;  // where cards 0, 1 and 2 lead now
    bool same_face;
  };
  // A position tells where a card made before leads now. With "有图" gone, "普通" moves from 2 to 1
  // and the card for "有图" finds nothing. Dropping the custom title changes nothing, because "自定义"
  // and "图案" joined give the same name.
  const Case cases[] = {
      {"nothing changed", [](EntryTables&) {}, 0, 1, 2, true},
      {"the category moved to another row",
       [](EntryTables& t) { t.IMG2IMG_METHODS = {{"其他", "", "other"}, {"图案", "副", "pat"}}; },
       0, 1, 2, true},
      {"a playbook gone, the next moved up",
       [](EntryTables& t) { t.IMG2IMG_PLAYBOOKS = {{"图案", {"普通"}}}; }, 0, std::nullopt, 1,
       false},
      {"the last playbook gone",
       [](EntryTables& t) { t.IMG2IMG_PLAYBOOKS = {{"图案", {"有图"}}}; }, 0, 1, std::nullopt,
       false},
      {"a playbook added at the end",
       [](EntryTables& t) { t.IMG2IMG_PLAYBOOKS = {{"图案", {"有图", "普通", "新"}}}; }, 0, 1, 2,
       false},
      {"no custom title, its stand-in the same name",
       [](EntryTables& t) { t.CUSTOM_IMG2IMG_TITLES = {}; }, 0, 1, 2, true},
      {"the custom card renamed",
       [](EntryTables& t) { t.CUSTOM_IMG2IMG_TITLES = {{"图案", "自定义新图案"}}; }, 0, 1, 2,
       false},
      {"the category renamed, its playbooks with it",
       [](EntryTables& t) {
         // The title and both maps change together, or the playbooks would no longer be found. The
         // key "pat" stays, so the positions hold, yet each card's heading is different.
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
    const std::vector<CardEntry> now = collect_card_entries(pattern_cards(tables));
    EXPECT_EQ(entry_position(now, made[0].key), c.custom);
    EXPECT_EQ(entry_position(now, made[1].key), c.has_picture);
    EXPECT_EQ(entry_position(now, made[2].key), c.plain);
    // The comparison in place and the one over copies must agree in each case.
    EXPECT_EQ(card_entries_equal(pattern_cards(tables), made), c.same_face);
    EXPECT_EQ(now == made, c.same_face);
  }
}

TEST(CardEntriesTest, TitleCardsShowTheirTextsAndHomeCardsOnlyTheirKey) {
  EntryTables tables = pattern_tables();
  tables.METHODS = {{"首页甲", "说明", "home_a"}};
  // Both visits read `tables` by reference, so the edits below show up the next time they run.
  const auto rows = [&tables](const CardEntryVisit& visit) {
    visit_row_card_entries(tables.IMG2IMG_METHODS, visit);
  };
  const auto home = [&tables](const CardEntryVisit& visit) {
    visit_home_card_entries(tables, visit);
  };
  const std::vector<CardEntry> rows_made = collect_card_entries(rows);
  const std::vector<CardEntry> home_made = collect_card_entries(home);
  EXPECT_EQ(rows_made[0], (CardEntry{"pat", "图案", "副"}));
  EXPECT_EQ(home_made, (std::vector<CardEntry>{{"home_a", "", ""}}));
  tables.IMG2IMG_METHODS[0].subtitle = "新副";
  // Home entries leave heading and text empty, so this edit must not count as a change.
  tables.METHODS[0].title = "新首页甲";
  EXPECT_FALSE(card_entries_equal(rows, rows_made)) << "a new subtitle shows";
  EXPECT_TRUE(card_entries_equal(home, home_made)) << "a home card shows no title";
  tables.IMG2IMG_METHODS.pop_back();
  EXPECT_FALSE(card_entries_equal(rows, rows_made)) << "one row fewer";
  // `rows_made` holds copies and still finds "other", although its row has been removed from the
  // tables.
  EXPECT_EQ(entry_position(rows_made, "other"), 1);
  EXPECT_EQ(entry_position(rows_made, "gone"), std::nullopt);
}

}  // namespace
}  // namespace velmar

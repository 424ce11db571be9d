/*
 * Runs small JSON documents through the catalog application and compares the resulting tables and
 * maps with literal values or with the built-in tables. Each case starts from the built-in tables
 * and its own maps, so a table equal to the built-in one shows that the document left it alone.
 * The tests go from home entries and categories to styles, the default common rule, duplicate keys
 * and finally errors, where the state left behind is checked as well as the exception.
 */
#include "catalog/application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar::catalog {
namespace {

/// Applies `text` onto a copy of the built-in tables and fresh maps.
struct Applied {
  // With `expect_error` the exception is caught inside the constructor, so the object still exists
  // and the test can inspect what was written before the failure.
  explicit Applied(std::string_view text, bool expect_error = false)
      : tables(builtin_entry_tables()) {
    // Parsed outside the expectation, so text that fails to parse is not mistaken for the shape
    // error under test.
    const EntryCatalog document = parse_catalog_text(text);
    if (expect_error) {
      EXPECT_THROW(apply_catalog_document(document, tables, maps), CatalogShapeError) << text;
    } else {
      apply_catalog_document(document, tables, maps);
    }
  }
  EntryTables tables;
  CatalogMaps maps;
};

std::vector<std::string> prompts_of(const Applied& applied, const StyleKey& key) {
  return applied.maps.CATALOG_STYLE_PROMPTS.get(key).value_or(std::vector<std::string>{"<none>"});
}

// The entry named "采集" is second in the document but first among the kept ones, hence "home_0".
// The entry with an empty name is dropped although it has an id.
TEST(ApplyCatalog, HomeEntriesWithoutNameAreSkippedAndWithoutIdGetTheirPosition) {
  const Applied applied(
      R"({"home": [{"name": "", "id": "x"}, {"name": "采集", "image": "a.png"},
                   {"name": "裂变", "id": "remix", "subtitle": "副"}]})");
  ASSERT_EQ(applied.tables.METHODS.size(), 2u);
  EXPECT_EQ(applied.tables.METHODS[0], (EntryRow{"采集", "", "home_0"}));
  EXPECT_EQ(applied.tables.METHODS[1], (EntryRow{"裂变", "副", "remix"}));
  EXPECT_EQ(applied.maps.CATALOG_HOME_IMAGES.get("home_0"), "a.png");
  EXPECT_EQ(applied.maps.CATALOG_HOME_IMAGES.get("remix"), "");
  EXPECT_TRUE(applied.tables.METHOD_CATEGORY_IDS.empty())
      << "\"remix\" without category_id opens no category, unlike the built-in map";
  EXPECT_EQ(applied.tables.IMG2IMG_METHODS, builtin_entry_tables().IMG2IMG_METHODS)
      << "no kept category: the category tables stay";
}

// The only home entry lacks a name, so nothing is kept and the home tables must equal the built-in
// ones. The category with an empty id is dropped too, leaving "甲" and "乙".
TEST(ApplyCatalog, CategoriesWithoutHomeEntriesLeaveTheHomeTables) {
  const Applied applied(
      R"({"home": [{"subtitle": "无名"}],
          "categories": [{"id": "a", "name": "甲", "custom_title": "",
                          "playbooks": [{"name": "P"}, {"name": ""}, {"name": "Q", "image": "q.png"}]},
                         {"id": "", "name": "无键"}, {"id": "b", "name": "乙"}]})");
  EXPECT_EQ(applied.tables.METHODS, builtin_entry_tables().METHODS);
  EXPECT_EQ(applied.tables.METHOD_CATEGORY_IDS, builtin_entry_tables().METHOD_CATEGORY_IDS);
  EXPECT_EQ(applied.tables.IMG2IMG_METHODS,
            (std::vector<EntryRow>{{"甲", "", "a"}, {"乙", "", "b"}}));
  EXPECT_EQ(applied.tables.CUSTOM_IMG2IMG_TITLES.get("甲"), "") << "an empty custom title stays";
  EXPECT_EQ(applied.tables.CUSTOM_IMG2IMG_TITLES.get("乙"), "自定义乙");
  EXPECT_EQ(applied.tables.IMG2IMG_PLAYBOOKS.get("甲"), (std::vector<std::string>{"P", "Q"}));
  EXPECT_EQ(applied.tables.IMG2IMG_PLAYBOOKS.get("乙"), std::vector<std::string>{});
  EXPECT_EQ(applied.maps.CATALOG_PLAYBOOK_IMAGES.get({"a", "Q"}), "q.png");
  // "P" has no image but still gets an entry, so with "Q" there are two; the nameless playbook
  // adds none.
  EXPECT_EQ(applied.maps.CATALOG_PLAYBOOK_IMAGES.size(), 2u);
  EXPECT_FALSE(applied.maps.CATALOG_STYLE_DEFINITIONS.contains({"a", "P"}))
      << "a playbook without a named style gives no definitions";
  EXPECT_EQ(applied.tables.CUSTOM_IMG2IMG_TITLES.size(), 2u) << "the built-in titles are gone";
}

// Style A sets every member, B holds a null image, a text for "prompts" and a 0 switch, C leaves
// most members out, and the last style has no name.
TEST(ApplyCatalog, StylesGiveDefinitionsPromptsAndReferenceSwitches) {
  const Applied applied(
      R"({"categories": [{"id": "k", "name": "类", "playbooks": [{"name": "自定义类"}, {"name": "P",
          "styles": [{"name": "A", "image": "a.png", "prompt": "甲",
                      "prompts": ["一", "   ", 3, " 二 "], "reference_enabled": "是"},
                     {"name": "B", "image": null, "prompts": "不是列表", "reference_enabled": 0},
                     {"name": "C", "reference_enabled": ""},
                     {"prompt": "无名"}]}]}]})");
  EXPECT_EQ(applied.tables.IMG2IMG_PLAYBOOKS.get("类"), std::vector<std::string>{"P"})
      << "the custom playbook is left out of the list";
  const std::vector<StyleDefinition> expected = {
      {"A", "a.png", "甲"}, {"B", std::nullopt, ""}, {"C", std::nullopt, ""}};
  EXPECT_EQ(applied.maps.CATALOG_STYLE_DEFINITIONS.get({"k", "P"}), expected);
  EXPECT_EQ(prompts_of(applied, {"k", "P", "A"}), (std::vector<std::string>{"一", "3", " 二 "}));
  EXPECT_EQ(prompts_of(applied, {"k", "P", "B"}), std::vector<std::string>{"<none>"})
      << "prompts that are no list set nothing";
  // Unlike B, whose "prompts" is no list, C has no such member and so gets a stored empty list.
  EXPECT_EQ(prompts_of(applied, {"k", "P", "C"}), std::vector<std::string>{});
  EXPECT_EQ(applied.maps.CATALOG_STYLE_REFERENCE_ENABLED.get({"k", "P", "A"}), true);
  EXPECT_EQ(applied.maps.CATALOG_STYLE_REFERENCE_ENABLED.get({"k", "P", "B"}), false);
  EXPECT_EQ(applied.maps.CATALOG_STYLE_REFERENCE_ENABLED.get({"k", "P", "C"}), false);
  // Three entries mean that switched-off styles are stored as false and the nameless style is not
  // stored.
  EXPECT_EQ(applied.maps.CATALOG_STYLE_REFERENCE_ENABLED.size(), 3u);
}

TEST(ApplyCatalog, DefaultCommonRuleGoesOnlyToTheFirstStyleOfTheFirstPlaybook) {
  struct Case {
    const char* name;
    std::string id;
    // Pasted unquoted in front of "categories", so a non-empty value must be a complete JSON
    // member with its trailing comma.
    std::string flags;
    // A whole JSON object, placed as the first style of the first playbook.
    std::string first_style;
    std::string expected;
  };
  const std::string rule(DEFAULT_CUSTOM_COMMON_RULE);
  const Case cases[] = {
      {"an ordinary category gets it", "pattern_remix", "", R"({"name": "一"})", rule},
      {"an own prompt stays", "pattern_remix", "", R"({"name": "一", "prompt": "自己"})", "自己"},
      {"never in detail_page", "detail_page", "", R"({"name": "一", "prompt": ""})", ""},
      {"never in smart_mockup", "smart_mockup", "", R"({"name": "一"})", ""},
      {"the admin flag keeps every prompt", "pattern_remix", R"("custom_rules_admin_v1": true, )",
       R"({"name": "一"})", ""},
      {"an admin flag of 0 is unset", "pattern_remix", R"("custom_rules_admin_v1": 0, )",
       R"({"name": "一"})", rule},
  };
  for (const Case& c : cases) {
    // Each document has two playbooks. "三" is the first style of the second playbook, which shows
    // that being first among the styles is not enough; "二" shows the same for being in the first
    // playbook.
    const Applied applied(
        R"({)" + c.flags + R"("categories": [{"id": ")" + c.id +
        R"(", "name": "类", "playbooks": [{"name": "一", "styles": [)" + c.first_style +
        R"(, {"name": "二", "prompt": ""}]}, {"name": "第二", "styles": [{"name": "三"}]}]}]})");
    const auto first = applied.maps.CATALOG_STYLE_DEFINITIONS.get({c.id, "一"});
    // Must be fatal, because the lines below dereference the optional.
    ASSERT_TRUE(first.has_value()) << c.name;
    EXPECT_EQ((*first)[0].prompt, c.expected) << c.name;
    EXPECT_EQ((*first)[1].prompt, "") << c.name << ": the second style never gets it";
    EXPECT_EQ(applied.maps.CATALOG_STYLE_DEFINITIONS.get({c.id, "第二"}),
              (std::vector<StyleDefinition>{{"三", std::nullopt, ""}}))
        << c.name << ": the second playbook never gets it";
  }
  // A nameless first style takes the rule's place: no style of that playbook gets it.
  const Applied nameless(
      R"({"categories": [{"id": "k", "name": "类", "playbooks": [{"name": "一",
          "styles": [{"prompt": ""}, {"name": "二"}]}]}]})");
  // Only the named style is listed, and its prompt is empty although it is the first definition.
  EXPECT_EQ(nameless.maps.CATALOG_STYLE_DEFINITIONS.get({"k", "一"}),
            (std::vector<StyleDefinition>{{"二", std::nullopt, ""}}));
}

// The two home entries share an id and the two categories share a name, so the row lists have two
// items where the keyed tables have one.
TEST(ApplyCatalog, LaterEntriesWinUnderTheSameKeyWhileListsKeepEveryRow) {
  const Applied applied(
      R"({"home": [{"id": "h", "name": "一", "image": "1.png"}, {"id": "h", "name": "二", "image": "2.png"}],
          "categories": [{"id": "a", "name": "同名", "custom_title": "甲", "playbooks": [{"name": "P"}]},
                         {"id": "b", "name": "同名", "custom_title": "乙", "playbooks": [{"name": "Q"}]}]})");
  EXPECT_EQ(applied.tables.METHODS.size(), 2u);
  EXPECT_EQ(applied.maps.CATALOG_HOME_IMAGES.get("h"), "2.png");
  EXPECT_EQ(applied.tables.IMG2IMG_METHODS.size(), 2u);
  EXPECT_EQ(applied.tables.CUSTOM_IMG2IMG_TITLES.get("同名"), "乙");
  // The second category replaces the list instead of extending it: the result is "Q", not "P" and
  // "Q".
  EXPECT_EQ(applied.tables.IMG2IMG_PLAYBOOKS.get("同名"), std::vector<std::string>{"Q"});
}

// The first four documents fail while the lists are being filtered, so neither table group
// changes, even where the home list itself is good. The last two fail while playbooks or styles
// are read, after the category rows were replaced.
TEST(ApplyCatalog, AValueOfTheWrongKindStopsWhereItIsWithoutRollback) {
  struct Case {
    const char* name;
    const char* document;
    // Both flags mean that the rows differ from the built-in ones after the error.
    bool home_replaced;
    bool categories_replaced;
  };
  const Case cases[] = {
      {"home a number", R"({"home": 5, "categories": [{"id": "a", "name": "甲"}]})", false, false},
      {"a home entry a text", R"({"home": [{"name": "一"}, "二"]})", false, false},
      {"top level a list", R"([{"home": []}])", false, false},
      {"categories a record", R"({"home": [{"name": "一"}], "categories": {"a": 1}})", false,
       false},
      {"playbooks a number in the second category",
       R"({"home": [{"name": "一"}], "categories": [{"id": "a", "name": "甲", "playbooks": [{"name": "P",
          "styles": [{"name": "S"}]}]}, {"id": "b", "name": "乙", "playbooks": 3}]})",
       true, true},
      {"a style name that is a list",
       R"({"categories": [{"id": "a", "name": "甲", "playbooks": [{"name": "P", "styles": [{"name": [1]}]}]}]})",
       false, true},
  };
  for (const Case& c : cases) {
    const Applied applied(c.document, /*expect_error=*/true);
    EXPECT_EQ(applied.tables.METHODS != builtin_entry_tables().METHODS, c.home_replaced) << c.name;
    EXPECT_EQ(applied.tables.IMG2IMG_METHODS != builtin_entry_tables().IMG2IMG_METHODS,
              c.categories_replaced)
        << c.name;
  }
  // Picks the case with the bad second category by its index, so inserting or reordering cases
  // above must update the number.
  const Applied partial(cases[4].document, /*expect_error=*/true);
  EXPECT_EQ(
      partial.maps.CATALOG_STYLE_DEFINITIONS.get({"a", "P"}),
      (std::vector<StyleDefinition>{{"S", std::nullopt, std::string(DEFAULT_CUSTOM_COMMON_RULE)}}))
      << "the first category was applied before the second failed";
  // Two entries, because a category's image is stored before its "playbooks" is read; the failing
  // category therefore has an image entry but no playbook list.
  EXPECT_EQ(partial.maps.CATALOG_CATEGORY_IMAGES.size(), 2u);
  EXPECT_FALSE(partial.tables.IMG2IMG_PLAYBOOKS.contains("乙"));
}

}  // namespace
}  // namespace velmar::catalog

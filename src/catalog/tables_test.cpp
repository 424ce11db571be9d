/*
 * Checks that the built-in and fixed tables fit together, since they refer to each other by plain
 * strings. Category titles are the keys of the title, playbook and style tables, while home cards
 * reach a category through its key. The second test pins the sizes and the shape of the tables
 * that no catalog changes.
 */
#include "catalog/tables.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace velmar::catalog {
namespace {

TEST(EntryTables, EveryCategoryHasItsCustomTitlePlaybooksAndGenericStyles) {
  const EntryTables& tables = builtin_entry_tables();
  const FixedTables& fixed = fixed_tables();
  ASSERT_EQ(tables.METHODS.size(), 6u);
  ASSERT_EQ(tables.IMG2IMG_METHODS.size(), 16u);
  EXPECT_EQ(tables.CUSTOM_IMG2IMG_TITLES.size(), 16u);
  EXPECT_EQ(tables.IMG2IMG_PLAYBOOKS.size(), 16u);
  EXPECT_EQ(fixed.GENERIC_TERTIARY_STYLES.size(), 16u);
  for (const EntryRow& category : tables.IMG2IMG_METHODS) {
    SCOPED_TRACE(category.title);
    // These must be fatal assertions: find returns null for a missing title, and the size checks
    // below dereference its result.
    ASSERT_TRUE(tables.CUSTOM_IMG2IMG_TITLES.contains(category.title));
    ASSERT_TRUE(tables.IMG2IMG_PLAYBOOKS.contains(category.title));
    ASSERT_TRUE(fixed.GENERIC_TERTIARY_STYLES.contains(category.title));
    EXPECT_EQ(tables.IMG2IMG_PLAYBOOKS.find(category.title)->size(),
              category.key == "pattern_remix" ? 6u : 5u);
    EXPECT_EQ(fixed.GENERIC_TERTIARY_STYLES.find(category.title)->size(), 5u);
  }
  // Every home key but "collect" opens a category that exists.
  for (const EntryRow& home : tables.METHODS) {
    // The value found is a category key, so it is compared with row.key and not with a title.
    const std::string* category = tables.METHOD_CATEGORY_IDS.find(home.key);
    EXPECT_EQ(category == nullptr, home.key == "collect") << home.key;
    if (category == nullptr) continue;
    bool found = false;
    for (const EntryRow& row : tables.IMG2IMG_METHODS) found = found || row.key == *category;
    EXPECT_TRUE(found) << *category;
  }
}

TEST(EntryTables, FixedTablesAndTheCommonRule) {
  const FixedTables& fixed = fixed_tables();
  ASSERT_EQ(fixed.IRON_ART_STYLES.size(), 6u);
  EXPECT_FALSE(fixed.IRON_ART_STYLES[0].image.has_value());
  EXPECT_EQ(fixed.IRON_ART_STYLES[0].prompt, "");
  // Starts at 1 because the first style is the exception checked above, with neither image nor
  // prompt.
  for (std::size_t i = 1; i < fixed.IRON_ART_STYLES.size(); ++i) {
    const StyleDefinition& style = fixed.IRON_ART_STYLES[i];
    ASSERT_TRUE(style.image.has_value()) << style.name;
    EXPECT_TRUE(ends_with(*style.image, "/reference.png")) << style.name;
    EXPECT_FALSE(style.prompt.empty()) << style.name;
  }
  EXPECT_EQ(fixed.PLAYBOOK_ART_OVERRIDES.size(), 6u);
  EXPECT_EQ(fixed.FREE_MOCKUP_METHODS.size(), 1u);
  EXPECT_EQ(fixed.OPTIONAL_REFERENCE_CATEGORY_KEYS.size(), 4u);
  // Counts decoded characters, as the size of the view itself would be in UTF-8 bytes.
  EXPECT_EQ(utf8_decode(DEFAULT_CUSTOM_COMMON_RULE).size(), 271u);
}

}  // namespace
}  // namespace velmar::catalog

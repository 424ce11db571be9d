/*
 * These tests build the default catalog and inspect the resulting document. Two of them use the
 * built-in tables, checking first the totals and then selected images, names and prompts. The
 * third uses small tables of its own to reach the fallbacks for titles, styles and art. The
 * helpers look up a record by one member and spell out the prompt expected of a generated style.
 */
#include "catalog/default_catalog.h"

#include <gtest/gtest.h>

#include <string>

namespace velmar::catalog {
namespace {

// Returns a reference into `list`, so the document it belongs to must outlive the result. When
// nothing matches, the failure is recorded but the test goes on with a null value.
const Json& find_named(const Json& list, std::string_view key, std::string_view value) {
  for (const Json& item : list) {
    if (item.value(std::string(key), std::string()) == value) return item;
  }
  // Static, so that the reference returned after a failed search stays valid.
  static const Json none = nullptr;
  ADD_FAILURE() << "no item with " << key << " = " << value;
  return none;
}

// Repeats the wording instead of sharing it with the builder, so a changed prompt text makes the
// tests fail.
std::string generated(const std::string& playbook, const std::string& style) {
  return "针对“" + playbook + "”执行“" + style +
         "”：保持输入图主体与核心内容，生成新的原创结果，画面完整、细节清晰、符合该功能用途。";
}

TEST(DefaultEntryCatalog, CountsOfTheBuiltInTables) {
  const EntryCatalog document = build_default_entry_catalog(builtin_entry_tables(), fixed_tables());
  ASSERT_EQ(document.size(), 3u) << "version, home and categories only";
  EXPECT_EQ(document.begin().key(), "version");
  EXPECT_EQ(document["version"], 1);
  EXPECT_EQ(document["home"].size(), 6u);
  EXPECT_EQ(document["categories"].size(), 16u);
  // Every category begins with a custom playbook of one style. Of the 97 playbooks 16 are
  // therefore custom, and the other 81 share the remaining 486 styles, six each on average.
  std::size_t playbooks = 0, styles = 0;
  for (const Json& category : document["categories"]) {
    playbooks += category["playbooks"].size();
    for (const Json& playbook : category["playbooks"]) styles += playbook["styles"].size();
  }
  EXPECT_EQ(playbooks, 97u);
  EXPECT_EQ(styles, 502u);
}

TEST(DefaultEntryCatalog, EntriesCarryTheirImagesCategoriesAndPrompts) {
  const EntryCatalog document = build_default_entry_catalog(builtin_entry_tables(), fixed_tables());
  struct HomeCase {
    const char* id;
    const char* category;
  };
  const HomeCase homes[] = {
      {"collect", ""},           {"remix", "pattern_remix"}, {"cutout", "batch_cutout"},
      {"detail", "detail_page"}, {"print", "smart_mockup"},  {"reference", "reference_render"}};
  for (const HomeCase& c : homes) {
    const Json& home = find_named(document["home"], "id", c.id);
    EXPECT_EQ(home["category_id"], c.category) << c.id;
    EXPECT_EQ(home["image"], std::string("entry_cards/") + c.id + ".png") << c.id;
  }

  // The title "自定义裂变" comes from the custom title table; the derived one would be "自定义图案裂变". It is
  // also the name of the first of the seven playbooks.
  const Json& remix = find_named(document["categories"], "id", "pattern_remix");
  EXPECT_EQ(remix["playbooks"].size(), 7u);
  EXPECT_EQ(remix["custom_title"], "自定义裂变");
  EXPECT_EQ(remix["playbooks"][0]["name"], "自定义裂变");

  const Json& iron = find_named(remix["playbooks"], "name", "铁艺画裂变");
  EXPECT_EQ(iron["image"], "tertiary/iron_art/mandala_fill/reference.png");
  ASSERT_EQ(iron["styles"].size(), 6u);
  // This row has no image of its own, so it shows the category image although the playbook card
  // above has different art.
  EXPECT_EQ(iron["styles"][0], Json({{"name", "自定义铁艺画裂变"},
                                     {"image", "img2img_thumbs/pattern_remix.png"},
                                     {"prompt", ""}}));
  EXPECT_EQ(iron["styles"][1]["name"], "曼陀罗填充");
  EXPECT_EQ(iron["styles"][1]["image"], "tertiary/iron_art/mandala_fill/reference.png");
  EXPECT_EQ(iron["styles"][1]["prompt"], fixed_tables().IRON_ART_STYLES[1].prompt);

  // An art override changes the playbook card only; its styles keep the category image.
  const Json& clock = find_named(remix["playbooks"], "name", "挂钟印花裂变");
  EXPECT_EQ(clock["image"], "img2img_thumbs/seamless_pattern.png");
  EXPECT_EQ(clock["styles"][3]["image"], "img2img_thumbs/pattern_remix.png");

  const Json& extract = find_named(document["categories"], "id", "print_extract");
  const Json& clothing = find_named(extract["playbooks"], "name", "服装印花提取");
  EXPECT_EQ(clothing["image"], "img2img_thumbs/print_extract.png");
  // The first name is derived from the playbook name and the other five come from the generic
  // style table. Only those five have a generated prompt.
  const char* names[] = {"自定义服装印花提取", "原样高清提取", "纯色背景提取",
                         "透明背景提取",       "线稿化提取",   "印刷优化提取"};
  ASSERT_EQ(clothing["styles"].size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(clothing["styles"][i]["name"], names[i]);
    EXPECT_EQ(clothing["styles"][i]["image"], "img2img_thumbs/print_extract.png");
    EXPECT_EQ(clothing["styles"][i]["prompt"], i == 0 ? "" : generated("服装印花提取", names[i]));
  }

  // The custom playbook has to lead in each category, with one style that repeats its name, shows
  // the category image and has no prompt.
  for (const Json& category : document["categories"]) {
    const Json& custom = category["playbooks"][0];
    EXPECT_EQ(custom["name"], category["custom_title"]);
    ASSERT_EQ(custom["styles"].size(), 1u);
    EXPECT_EQ(custom["styles"][0]["name"], category["custom_title"]);
    EXPECT_EQ(custom["styles"][0]["image"], category["image"]);
    EXPECT_EQ(custom["styles"][0]["prompt"], "");
  }
}

TEST(DefaultEntryCatalog, OtherTablesFallBackToDefaultTitlesStylesAndArt) {
  // Only two tables are filled, so custom titles have no entry and the derived form is used. The
  // fixed tables stay the real ones but list no styles for "新类", which brings in the five default
  // names: one custom style plus five makes six.
  EntryTables tables;
  tables.IMG2IMG_METHODS = {{"新类", "副标题", "fresh"}, {"另类", "", "other"}};
  tables.IMG2IMG_PLAYBOOKS.set("新类", {"自定义海报", "服装印花裂变"});
  const EntryCatalog document = build_default_entry_catalog(tables, fixed_tables());

  const Json& fresh = document["categories"][0];
  EXPECT_EQ(fresh["custom_title"], "自定义新类");
  ASSERT_EQ(fresh["playbooks"].size(), 3u);
  const Json& poster = fresh["playbooks"][1];
  EXPECT_EQ(poster["styles"][0]["name"], "自定义海报") << "no doubled prefix";
  ASSERT_EQ(poster["styles"].size(), 6u);
  EXPECT_EQ(poster["styles"][1]["name"], "经典风格");
  EXPECT_EQ(poster["styles"][5]["prompt"], generated("自定义海报", "高级风格"));
  EXPECT_EQ(fresh["playbooks"][2]["image"], "img2img_thumbs/smart_mockup.png")
      << "the art table is keyed by playbook name in any category";

  EXPECT_EQ(document["categories"][1]["playbooks"].size(), 1u) << "only the custom playbook";

  // A second build from the same tables must give an equal document, so no state may carry over
  // between calls.
  EXPECT_EQ(build_default_entry_catalog(tables, fixed_tables()), document);
}

}  // namespace
}  // namespace velmar::catalog

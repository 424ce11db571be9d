/*
 * Exercises the task page's style rules against the small catalog of TaskTestCatalog. The tests
 * follow the data from the choice of a style list, through the prompts and reference picture of
 * one style, to the summary line and the count box. Most are tables of named cases, and the name
 * is printed when a row fails. The expected numbers rest on the fixture: 场景 has six catalog
 * prompts, 毕加索 four, 白底 and 莫奈 none. The entries point into the catalog object that made them, so
 * it has to stay alive while they are used.
 */
#include "workspace_logic/task_styles.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "workspace_logic/test_support.h"

namespace velmar {
namespace {

using testing::TaskTestCatalog;

// Reduces a list to its names in order, so a comparison checks both the choice of list and the
// position of each style.
std::vector<std::string> names(const std::vector<StyleDefinition>& styles) {
  std::vector<std::string> out;
  for (const StyleDefinition& style : styles) out.push_back(style.name);
  return out;
}

/// The entries and prompt kinds the prompt and count tables use.
struct StyleCaseEntries {
  // Must stay the first member: members are initialised in declaration order, and the entries
  // below are made from `c` and point into it.
  const TaskTestCatalog c;
  const std::string single{kSinglePromptKind};
  const std::string multi{kMultiPromptKind};
  const TaskEntry oil = c.entry("style_transfer", 1, "油画");
  const TaskEntry detail = c.entry("detail_page", 1, "主图");
  // Playbook index 0 opens the custom card of a playbook that does have catalog styles, unlike
  // `custom` and `blank_style`, whose playbook has none.
  const TaskEntry custom_card = c.entry("detail_page", 0, "主图");
  const TaskEntry custom = c.entry("custom_img2img", 0, "x");
  const TaskEntry blank_style = c.entry("style_transfer", 0, "x");
};

// Each row reaches one branch of the choice. The two 铁艺画裂变 rows differ in category only, which
// shows that the playbook name alone does not select the iron-art list.
TEST(TaskStyleDefinitions, ChoosesTheListByPlaybook) {
  const TaskTestCatalog c;
  struct Case {
    const char* name;
    TaskEntry entry;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"catalog list whole",
       c.entry("detail_page", 1, "主图"),
       {"自定义主图", "白底", "场景", "无提示"}},
      {"custom card takes the catalog's first", c.entry("detail_page", 0, "主图"), {"自定义主图"}},
      {"custom card without catalog: prefix once",
       c.entry("style_transfer", 0, "水彩"),
       {"自定义水彩"}},
      {"a name already custom keeps it",
       c.entry("style_transfer", 0, "自定义水彩"),
       {"自定义水彩"}},
      {"iron art under its own category", c.entry("pattern_remix", 2, "铁艺画裂变"),
       names(c.fixed.IRON_ART_STYLES)},
      {"same playbook name elsewhere is generic",
       c.entry("style_transfer", 2, "铁艺画裂变"),
       {"自定义铁艺画裂变", "经典风格", "简约风格", "写实风格", "创意风格", "高级风格"}},
      {"generic category from the table",
       c.entry("pattern_remix", 3, "花纹"),
       {"自定义花纹", "甲", "乙"}},
      {"category missing from the table",
       c.entry("plain_kind", 1, "随便"),
       {"自定义随便", "经典风格", "简约风格", "写实风格", "创意风格", "高级风格"}},
  };
  for (const Case& k : cases)
    EXPECT_EQ(names(task_style_definitions(k.entry)), k.expected) << k.name;
  // Index 2 is 简约风格: the custom style takes 0 and 经典风格 takes 1.
  const auto generic = task_style_definitions(c.entry("plain_kind", 1, "随便"));
  EXPECT_EQ(generic[2].prompt,
            "针对“随便”执行“简约风格”：保持输入图主体与核心内容，生成新的原创结果，画面完整、细节清"
            "晰、符合该功能用途。");
  // Generic styles carry no picture, so they can never yield a reference.
  EXPECT_FALSE(generic[2].image.has_value());
}

TEST(TaskStyleDefinitions, AnIndexOutsideTheCategoriesIsAnError) {
  const TaskTestCatalog c;
  TaskEntry entry = c.entry("detail_page", 1, "主图");
  // The fixture has nine categories, so 99 lies outside the table.
  entry.category_index = 99;
  EXPECT_THROW(task_style_definitions(entry), Error);
}

TEST(TaskStylePrompts, CustomCountErrorsNameBothCounts) {
  const TaskTestCatalog c;
  // Index 0 of this entry is the custom style, the only kind that checks the count against the
  // filled rows.
  const TaskEntry entry = c.entry("style_transfer", 1, "油画");
  struct Case {
    std::string count;
    std::vector<std::string> rows;
    std::string message;
  };
  const Case cases[] = {
      {"3", {"a", "b"}, "当前选择生成 3 条，但只填写了 2 条有效提示词。"},
      {"", {}, "当前选择生成 1 条，但只填写了 0 条有效提示词。"},
      {"abc", {}, "当前选择生成 1 条，但只填写了 0 条有效提示词。"},
  };
  for (const Case& k : cases) {
    try {
      // Only PromptCountError is caught, so a plain Error would fail the test too.
      prompts_for_task_style(entry, 0, {k.count, k.rows, "", {}});
      // Reached only when the call returns normally; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << "no error for count " << k.count;
    } catch (const PromptCountError& error) {
      EXPECT_EQ(std::string(error.what()), k.message);
    }
  }
}

TEST(TaskStylePrompts, SelectsByKindAndCount) {
  const StyleCaseEntries e;
  // The names bind by position, so they must follow the member order of StyleCaseEntries, and a
  // new member there needs a name here. Binding by reference leaves the entries pointing into the
  // catalog held by `e`.
  const auto& [c, single, multi, oil, detail, custom_card, custom, blank_style] = e;
  // Five rows are enough for each custom case, the largest of which asks for 4, so none of them
  // ends in a count error.
  const std::vector<std::string> rows = {"r1", "r2", "r3", "r4", "r5"};
  // The prefix shows in the result that the prompt came from this function and which style name it
  // was given.
  const auto builtin = [](std::string_view name) { return "内置:" + std::string(name); };
  struct Case {
    const char* name;
    TaskEntry entry;
    int index;
    std::string count;
    std::string kind;
    bool custom;
    std::vector<std::string> expected;
  };
  // Rows with an index above 0 must ignore `rows` entirely. 白底 has a prompt of its own and so
  // never reaches the built-in function, while 场景 has a blank one and does.
  const Case cases[] = {
      {"custom rows cut to the count", oil, 0, "2", "", true, {"r1", "r2"}},
      {"custom card: every style is custom", custom_card, 0, "1", "", true, {"r1"}},
      {"full custom with A+: first row only", custom, 0, "4", single, true, {"r1"}},
      {"catalog prompts cut to the count", oil, 3, "3", "", false, {"pc1", "pc2", "pc3"}},
      {"own prompt kept untrimmed", oil, 2, "5", "", false, {"  莫奈风格  "}},
      {"one-click A+: the style's trimmed prompt", detail, 1, "5", single, false, {"白底 prompt"}},
      {"one-click A+: built-in single prompt", detail, 2, "5", single, false, {"内置:场景"}},
      {"one-click carousel uses the count", detail, 2, "2", multi, false, {"p1", "p2"}},
      {"blank own prompt and no catalog: nothing", detail, 3, "1", multi, false, {}},
  };
  for (const Case& k : cases) {
    const StylePrompts got =
        prompts_for_task_style(k.entry, k.index, {k.count, rows, k.kind, builtin});
    EXPECT_EQ(got.prompts, k.expected) << k.name;
    // Checked apart from the prompts, because card 0 and index 0 must report custom whatever text
    // they return.
    EXPECT_EQ(got.custom, k.custom) << k.name;
  }
  // A+ with nothing to offer: no prompt at all.
  const StylePrompts none = prompts_for_task_style(detail, 3, {"5", rows, single, {}});
  // The built-in function is left empty here; with `builtin` the result would have been 内置:无提示.
  EXPECT_TRUE(none.prompts.empty());
}

TEST(TaskStyleReference, ResolvesOnlyConfinedEnabledFiles) {
  // Not const, because the iron-art list and one reference flag are changed below. The entries are
  // made after that, though they would see the change anyway through their pointers.
  TaskTestCatalog c;
  TempDir assets;
  assets.write("style/vg.png", "png");
  // This file exists although its style is not enabled, so the "not enabled" case can only be
  // refused by the flag.
  assets.write("style/pc.png", "png");
  std::filesystem::create_directories(assets / "style/monet.png");  // a folder, not a file
  assets.write("tertiary/iron_art/x/reference.png", "png");
  assets.write("tertiary/iron_art/flat.png", "png");
  std::vector<std::string> looked_up;
  // Stands in for the page's resolver: a name with ".." or a leading slash gives a path that names
  // no file, and other names land in the temporary folder.
  const AssetResolver resolve = [&](std::string_view name) -> std::filesystem::path {
    looked_up.emplace_back(name);
    if (name.find("..") != std::string_view::npos || (!name.empty() && name.front() == '/'))
      return "/dev/null/refused";
    return assets / std::string(name);
  };
  // The indexes in the cases follow this order: 1 has back slashes and the legacy ending, 2 is a
  // bare name, 3 has the legacy folder but another file name.
  c.fixed.IRON_ART_STYLES = {{"自定义铁艺画裂变", std::nullopt, ""},
                             {"旧", "tertiary\\iron_art\\x\\reference.png", ""},
                             {"扁", "flat.png", ""},
                             {"无", "tertiary/iron_art/x/other.png", ""}};
  // The bare name fails the legacy test, which needs the folder prefix, so it requires the flag to
  // be enabled at all.
  c.maps->CATALOG_STYLE_REFERENCE_ENABLED.set({"pattern_remix", "铁艺画裂变", "扁"}, true);
  const TaskEntry oil = c.entry("style_transfer", 1, "油画");
  const TaskEntry iron = c.entry("pattern_remix", 1, "铁艺画裂变");
  struct Case {
    const char* name;
    TaskEntry entry;
    int index;
    // Passed straight through as custom_entry: the first two cases share entry and index, and this
    // flag alone turns the path into "".
    bool custom;
    std::string expected;
  };
  const Case cases[] = {
      {"enabled file", oil, 1, false, (assets / "style/vg.png").string()},
      {"custom flag: none", oil, 1, true, ""},
      {"a folder gives none", oil, 2, false, ""},
      {"not enabled", oil, 3, false, ""},
      {"outside the assets never resolves", oil, 4, false, ""},
      {"legacy iron art with back slashes", iron, 1, false,
       (assets / "tertiary/iron_art/x/reference.png").string()},
      {"bare name below iron_art", iron, 2, false,
       (assets / "tertiary/iron_art/flat.png").string()},
      {"iron art not ending in reference.png", iron, 3, false, ""},
      {"optional-reference category: none", c.entry("reference_render", 1, "油画"), 0, false, ""},
  };
  for (const Case& k : cases)
    EXPECT_EQ(task_style_reference(k.entry, k.index, k.custom, resolve), k.expected) << k.name;
}

// The custom cases may force a new count, while the catalog cases must leave it empty even where
// the line shows another number than the box.
TEST(TaskPromptSummary, TextAndForcedCount) {
  const StyleCaseEntries e;
  const auto& [c, single, multi, oil, detail, custom_card, custom, blank_style] = e;
  struct Case {
    const char* name;
    TaskEntry entry;
    int style;
    std::string count;
    int filled;
    std::string kind;
    std::string text;
    std::optional<long long> new_count;
  };
  // With index 40 the style is the last of five, 外部, which has no catalog prompts, so the line
  // shows 1 in spite of a count of 9.
  const Case cases[] = {
      {"no filled rows", oil, 0, "1", 0, multi, "已填写 0 条 · 本次使用前 1 条", std::nullopt},
      {"seven rows force the count from 3", oil, 0, "3", 7, multi, "已填写 7 条 · 本次使用前 7 条",
       7},
      {"full custom A+", custom, 0, "4", 4, single, "已填写 4 条 · 本次使用前 1 条", 1},
      {"empty count box is set", blank_style, 0, "", 2, multi, "已填写 2 条 · 本次使用前 2 条", 2},
      {"one-click A+ uses one", detail, 2, "6", 0, single, "内置提示词已隐藏 · 本次使用 1 条",
       std::nullopt},
      {"one-click capped by the catalog", detail, 2, "8", 0, multi,
       "内置提示词已隐藏 · 本次使用 6 条", std::nullopt},
      {"no catalog prompts: one", oil, 2, "5", 0, multi, "内置提示词已隐藏 · 本次使用 1 条",
       std::nullopt},
      {"ordinary style not cut by A+", oil, 3, "3", 0, single, "内置提示词已隐藏 · 本次使用 3 条",
       std::nullopt},
      {"style beyond the list is the last", oil, 40, "9", 0, multi,
       "内置提示词已隐藏 · 本次使用 1 条", std::nullopt},
  };
  for (const Case& k : cases) {
    const PromptSummary got = task_prompt_summary(k.entry, k.style, k.count, k.filled, k.kind);
    EXPECT_EQ(got.text, k.text) << k.name;
    // Compares the optionals themselves, so "no count to write" and a written count of 1 are told
    // apart.
    EXPECT_EQ(got.new_count, k.new_count) << k.name;
  }
}

// A is the full-custom category, B a custom style, C an ordinary catalog style and D a style of a
// one-click category.
TEST(TaskCountMode, CasesAToD) {
  const StyleCaseEntries e;
  const auto& [c, single, multi, oil, detail, custom_card, custom, blank_style] = e;
  struct Case {
    const char* name;
    TaskEntry entry;
    int style;
    std::string count;
    int filled;
    std::string kind;
    long long last;
    // Listed as limit, enabled, count to write and remembered count; an empty third value means
    // the box keeps its text.
    CountMode expected;
  };
  // In the D rows style 2 has six prompts, so remembering 10 or typing 15 both end at 6. Style 1
  // has none, so its limit is 10. Under A+ the count becomes 1, and a readable 4 replaces the
  // remembered 6 while "x" leaves it.
  const Case cases[] = {
      {"A: A+ disables at 1", custom, 0, "5", 3, single, 10, {3, false, 1, 10}},
      {"A: carousel clamps 5 to 3", custom, 0, "5", 3, multi, 10, {3, true, 3, 10}},
      {"A: letters become the rows", custom, 0, "ab", 3, multi, 10, {3, true, 3, 10}},
      {"A: no rows", custom, 0, "4", 0, multi, 10, {1, true, 1, 10}},
      {"B: custom style keeps the count", detail, 0, "7", 0, single, 10, {999, true, {}, 10}},
      {"C: catalog prompts", oil, 3, "1", 0, multi, 10, {4, true, 4, 10}},
      {"C: no catalog prompts", oil, 2, "3", 0, multi, 10, {1, true, 1, 10}},
      {"D: carousel from 1: the remembered, capped", detail, 2, "1", 0, multi, 10, {6, true, 6, 6}},
      {"D: carousel 15 capped", detail, 2, "15", 0, multi, 10, {6, true, 6, 6}},
      {"D: no catalog prompts: up to 10", detail, 1, "1", 0, multi, 10, {10, true, 10, 10}},
      {"D: A+ remembers and sets 1", detail, 2, "4", 0, single, 6, {6, false, 1, 4}},
      {"D: A+ with unreadable count", detail, 2, "x", 0, single, 6, {6, false, 1, 6}},
  };
  for (const Case& k : cases) {
    const CountMode got = task_count_mode(k.entry, k.style, k.count, k.filled, k.kind, k.last);
    EXPECT_EQ(got.upper, k.expected.upper) << k.name;
    EXPECT_EQ(got.enabled, k.expected.enabled) << k.name;
    EXPECT_EQ(got.count, k.expected.count) << k.name;
    // The remembered count is an output too: the cap of 6 must be stored, not just shown.
    EXPECT_EQ(got.last_multi_count, k.expected.last_multi_count) << k.name;
  }
}

// Passes last_multi_count from one result into the next call, as a caller has to, since the
// function keeps no state.
TEST(TaskCountMode, RememberedCountRoundTrip) {
  const TaskTestCatalog c;
  const TaskEntry entry = c.entry("detail_page", 1, "主图");
  // The box reads 1, so the remembered 10 is restored and capped at the six prompts of 场景.
  CountMode mode = task_count_mode(entry, 2, "1", 0, kMultiPromptKind, 10);
  EXPECT_EQ(mode.count, 6);
  // The user lowers the count to 4, switches to A+, then back.
  mode = task_count_mode(entry, 2, "4", 0, kSinglePromptKind, mode.last_multi_count);
  // The box shows 1 under A+, while the 4 it held before is now in last_multi_count.
  EXPECT_EQ(mode.count, 1);
  mode = task_count_mode(entry, 2, "1", 0, kMultiPromptKind, mode.last_multi_count);
  // Gives 4 and not 6: the box's 1 is taken as left over from A+, and the user's last choice
  // returns.
  EXPECT_EQ(mode.count, 4);
}

}  // namespace
}  // namespace velmar

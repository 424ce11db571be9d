// The parsers of the prompt sources, the start checks and the task estimate, pinned as tables:
// what each makes of an absent key, a null, a number where a text belongs and an unknown label.
// The prompts these options give are pinned by the prompt sources' own tests.

#include "settings/run_options_parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace velmar {
namespace {

// The one key "builtin_prompt_count" is read once per use, each with its own default and range.
// The number 25 stays 25 for the manual prompts but is clamped to 10 for the other two, and 1e20
// ends at the upper bounds, 999 and 10. The number 0 counts as absent and gives the defaults 10, 6
// and 6, while the text "0" gives 1, 1 and 6: only the library count still falls back to its
// default.
TEST(PromptSourceOptionsParse, CountsPerUse) {
  struct Case {
    const char* name;
    Json count;  // null: the key is absent
    // An empty expectation means the text could not be read as a whole number, so the option must
    // hold a failure text instead of a value.
    std::optional<std::int64_t> manual, minimal, library;
  };
  const Case cases[] = {
      {"absent", nullptr, 10, 6, 6},
      {"zero is false", 0, 10, 6, 6},
      {"a text of zero", "0", 1, 1, 6},
      {"a text with white space", " 3 ", 3, 3, 3},
      {"below the range", -5, 1, 1, 1},
      {"between the ranges", 25, 25, 10, 10},
      {"beyond 64 bits", 1e20, 999, 10, 10},
      {"no whole number", "2.5", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Json settings = Json::object();
    if (!c.count.is_null()) settings["builtin_prompt_count"] = c.count;
    const PromptSourceOptions options = parse_prompt_source_options(settings);
    EXPECT_EQ(options.manual_count.value, c.manual) << c.name;
    EXPECT_EQ(options.minimal_count.value, c.minimal) << c.name;
    EXPECT_EQ(options.library_count.value, c.library) << c.name;
    if (!c.manual) {
      EXPECT_EQ(options.manual_count.failure, "数量不是有效的整数：2.5") << c.name;
      EXPECT_EQ(options.library_count.failure, options.manual_count.failure) << c.name;
    }
  }
}

// Pins the defaults of an empty record first, then what a record of unexpected kinds gives. Absent
// and false are not the same here: an absent output language gives "English", a stored false gives
// the empty text.
TEST(PromptSourceOptionsParse, SourceAndTextsOfOtherKinds) {
  const PromptSourceOptions absent = parse_prompt_source_options(Json::object());
  EXPECT_TRUE(absent.source.is(PromptSource::one_click));
  EXPECT_EQ(absent.framework, "品牌封面横幅");
  EXPECT_EQ(absent.generation_mode, "标准商品模式");
  EXPECT_EQ(absent.minimal_style, "亚马逊风格");
  EXPECT_EQ(absent.library_style, "亚马逊风格");
  EXPECT_EQ(absent.prompt_kind, "轮播图提示词");
  EXPECT_EQ(absent.output_language, "English");
  EXPECT_TRUE(absent.strict_language);
  EXPECT_FALSE(absent.multiple_reference_mode);
  EXPECT_TRUE(absent.manual_prompts.empty());

  const PromptSourceOptions odd =
      parse_prompt_source_options(Json{{"prompt_source_mode", 5},
                                       {"main_text_prompts", " 画 "},
                                       {"tertiary_style_reference", " "},
                                       {"user_prompts", Json::array({7, nullptr, " 乙 "})},
                                       {"builtin_framework", " 常用极简风格 "},
                                       {"builtin_generation_mode", 3},
                                       {"builtin_style", 5},
                                       {"builtin_prompt_kind", "单条提示词"},
                                       {"ref_mode", "多参考图"},
                                       {"builtin_product_name", nullptr},
                                       {"output_language", false},
                                       {"strict_language", ""}});
  EXPECT_FALSE(odd.source.value.has_value());
  EXPECT_EQ(odd.reference_prompt, "画");
  // A single space is enough to switch this on, since the text is not trimmed before it is tested.
  EXPECT_TRUE(odd.style_reference);
  // Entries keep their positions and white space; a null becomes an empty text, not a dropped
  // entry, so the third prompt stays third.
  EXPECT_EQ(odd.manual_prompts, (std::vector<std::string>{"7", "", " 乙 "}));
  EXPECT_EQ(odd.framework, "常用极简风格");
  EXPECT_EQ(odd.generation_mode, "3");
  EXPECT_EQ(odd.minimal_style, "5");
  // The minimal style shows the stored 5 as text, whereas the library reading of the same key
  // falls back to its default.
  EXPECT_EQ(odd.library_style, "亚马逊风格");
  // The stored label "单条提示词" gives this kind, not the one an absent key gives.
  EXPECT_EQ(odd.prompt_kind, "Amazon A+ 提示词");
  EXPECT_TRUE(odd.multiple_reference_mode);
  EXPECT_EQ(odd.product_name, "");
  EXPECT_EQ(odd.output_language, "");
  EXPECT_FALSE(odd.strict_language);
}

// A number gives the empty text here, whereas the prompt sources turn a number in their own mode
// key into its digits (3 becomes "3").
TEST(StartCheckOptionsParse, GenerationModeAndPromptSources) {
  struct Case {
    const char* name;
    Json record;
    std::string generation_mode;
  };
  const Case cases[] = {
      {"absent", Json::object(), ""},
      {"trimmed text", Json{{"generation_mode", " 半价省钱模式 "}}, "半价省钱模式"},
      {"a number", Json{{"generation_mode", 5}}, ""},
      {"null", Json{{"generation_mode", nullptr}}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_start_check_options(c.record).generation_mode, c.generation_mode) << c.name;
  }
  const StartCheckOptions options = parse_start_check_options(
      Json{{"prompt_source_mode", "手动10条提示词"}, {"user_prompts", Json::array({"甲"})}});
  EXPECT_TRUE(options.prompts.source.is(PromptSource::manual));
  EXPECT_EQ(options.prompts.manual_prompts, std::vector<std::string>{"甲"});
}

// "max_refs" is read twice: as the text to show, kept as stored, and as a number for the grouping,
// which falls back to 1 when there is no usable number. So " 4 " is shown as it stands and groups
// by 4, while "三" is shown and groups by 1. An absent folder gives the empty text, but a null one
// gives "None".
TEST(TaskEstimateOptionsParse, ShownTextsAndGrouping) {
  struct Case {
    const char* name;
    Json record;
    bool text_to_image;
    std::string level, size, input_dir, group_mode;
    long long grouping_max_refs;
    std::string max_refs, retries;
  };
  const Case cases[] = {
      {"absent", Json::object(), false, "None", "None", "", "", 1, "None", "None"},
      {"as collected",
       Json{{"work_mode", "文生图"},
            {"image_size_level", "2K"},
            {"size", "2048x2048"},
            {"input_dir", "/in"},
            {"group_mode", "每张图片一个产品"},
            {"max_refs", 2},
            {"retries", 0}},
       true, "2K", "2048x2048", "/in", "每张图片一个产品", 2, "2", "0"},
      {"nulls",
       Json{{"work_mode", nullptr},
            {"image_size_level", nullptr},
            {"input_dir", nullptr},
            {"group_mode", nullptr},
            {"max_refs", nullptr}},
       false, "None", "None", "None", "None", 1, "None", "None"},
      {"other kinds",
       Json{{"work_mode", "文生图 "},
            {"size", 1024},
            {"input_dir", 5},
            {"max_refs", "三"},
            {"retries", 1.5}},
       false, "None", "1024", "5", "", 1, "三", "1.5"},
      {"a text of a number", Json{{"max_refs", " 4 "}}, false, "None", "None", "", "", 4, " 4 ",
       "None"},
  };
  for (const Case& c : cases) {
    const TaskEstimateOptions options = parse_task_estimate_options(c.record);
    // The label must match exactly: "文生图 " with its trailing space is not text-to-image.
    EXPECT_EQ(options.work_mode.is(WorkMode::text_to_image), c.text_to_image) << c.name;
    EXPECT_EQ(options.image_size_level, c.level) << c.name;
    EXPECT_EQ(options.size, c.size) << c.name;
    EXPECT_EQ(options.input_dir, c.input_dir) << c.name;
    EXPECT_EQ(options.group_mode, c.group_mode) << c.name;
    EXPECT_EQ(options.grouping_max_refs, c.grouping_max_refs) << c.name;
    EXPECT_EQ(options.max_refs, c.max_refs) << c.name;
    EXPECT_EQ(options.retries, c.retries) << c.name;
  }
}

}  // namespace
}  // namespace velmar

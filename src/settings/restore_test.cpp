/*
 * Checks the settings restore by building records inline, running them through `restore_plan` and
 * comparing fields of the plan; the last test also applies a plan to a recording window.
 * `plan_for` supplies the fixed test services, so a test states just the record and whatever else
 * it varies. Inputs that differ in one respect sit in a table of named cases, and the name is
 * printed when a case fails. Expected labels are written as literals, so renaming a default or a
 * preset makes these tests fail.
 */
#include "settings/restore.h"

#include <gtest/gtest.h>

#include "images/size_presets.h"
#include "settings/test_support.h"

namespace velmar {
namespace {

// The defaults are no prompt buffers and an enabled template switch. A test that needs other
// services has to call `restore_plan` itself.
RestorePlan plan_for(const Json& settings, const std::map<std::string, std::string>& buffers = {},
                     bool template_enabled = true) {
  return restore_plan(settings, relay_test_services(), buffers, template_enabled);
}

TEST(RestorePlan, AnEmptyRecordGivesEveryDefault) {
  const RestorePlan p = plan_for(Json::object());
  EXPECT_EQ(p.provider, "中转站");
  EXPECT_EQ(p.api_key, "sk-built-in");
  EXPECT_EQ(p.base_url, "https://relay.test/v1/images/edits");
  EXPECT_EQ(p.model, "gpt-image-2");
  EXPECT_EQ(p.input_dir, "");
  EXPECT_EQ(p.group_mode, "自动识别");
  EXPECT_EQ(p.prompt_mode, "每组跑全部提示词");
  // Nothing is stored for ratio, level or size, so both values are inferred from the relay's
  // default size: 1024x1024 is the square preset at 1K.
  EXPECT_EQ(p.image_ratio, "1:1 · 方");
  EXPECT_EQ(p.image_size_level, "1K");
  EXPECT_EQ(p.quality, "high");
  EXPECT_EQ(p.format, "jpg");
  EXPECT_EQ(p.background, "正常");
  EXPECT_EQ(p.storage_mode, "总文件夹");
  // Pointers let one loop read the fields in place without copying their texts.
  for (const std::string* style :
       {&p.art_style, &p.artist_style, &p.pattern_layout, &p.ornament_pattern, &p.similarity}) {
    EXPECT_EQ(*style, "无");
  }
  EXPECT_EQ(p.ref_mode, "单参考图");
  EXPECT_EQ(p.max_refs, 3);
  EXPECT_EQ(p.concurrency, 5);
  EXPECT_EQ(p.output_language, "English");
  EXPECT_EQ(p.prompt_source_mode, "一键出图");
  EXPECT_EQ(p.builtin_generation_mode, "标准商品模式");
  EXPECT_EQ(p.builtin_style, "亚马逊风格");
  EXPECT_EQ(p.builtin_framework, "常用极简风格");
  EXPECT_EQ(p.builtin_prompt_kind, "轮播图提示词");
  EXPECT_EQ(p.builtin_prompt_count, 6);
  EXPECT_EQ(p.work_mode, "图生图");
  // The switch is unset and not false, because image to image leaves it alone.
  EXPECT_EQ(p.video_gpt_enabled, std::nullopt);
  EXPECT_EQ(p.text_prompt_count, 1);
  // A missing integer is no failed one: the defaults above came without a note.
  EXPECT_TRUE(p.notes.empty());
  // A record that is no map restores like an empty one.
  EXPECT_EQ(plan_for(Json::array()).storage_mode, "总文件夹");
}

// A stored choice survives when its flag is true and the choice is still offered. The rows take
// away one condition at a time, and the last one shows that the flag alone is not enough.
TEST(RestorePlan, MigrationFlags) {
  struct Case {
    const char* name;
    Json settings;
    std::string storage_mode;
    std::string art_style;
    std::string artist_style;
  };
  // The third row keeps "无文件夹", "现代水彩" and "梵高风格", which proves that they are offered. Their loss
  // in the rows before it is therefore due to the flag and not to the check against the options.
  const Case cases[] = {
      {"without flags the storage mode and styles are forced",
       Json{{"storage_mode", "无文件夹"}, {"art_style", "现代水彩"}, {"artist_style", "梵高风格"}},
       "总文件夹", "无", "无"},
      {"a false flag counts as missing",
       Json{{"storage_mode", "无文件夹"},
            {"storage_default_v64316_applied", false},
            {"art_style", "现代水彩"},
            {"style_defaults_v637_applied", 0}},
       "总文件夹", "无", "无"},
      {"with the flags the saved choices stay",
       Json{{"storage_mode", "无文件夹"},
            {"storage_default_v64316_applied", true},
            {"art_style", "现代水彩"},
            {"artist_style", "梵高风格"},
            {"style_defaults_v637_applied", true}},
       "无文件夹", "现代水彩", "梵高风格"},
      {"the older flag plays no part",
       Json{{"art_style", "现代水彩"}, {"style_defaults_v634_applied", true}}, "总文件夹", "无",
       "无"},
      {"with the flags an unknown choice still falls back",
       Json{{"storage_mode", "别处"},
            {"storage_default_v64316_applied", true},
            {"art_style", "不存在"},
            {"style_defaults_v637_applied", true}},
       "总文件夹", "无", "无"},
  };
  for (const Case& c : cases) {
    const RestorePlan p = plan_for(c.settings);
    EXPECT_EQ(p.storage_mode, c.storage_mode) << c.name;
    EXPECT_EQ(p.art_style, c.art_style) << c.name;
    EXPECT_EQ(p.artist_style, c.artist_style) << c.name;
  }
}

TEST(RestorePlan, RatioAndLevelFallBackTogetherToTheSize) {
  struct Case {
    const char* name;
    Json settings;
    std::string ratio;
    std::string level;
  };
  // In each row that falls back, a known half of the stored pair differs from the expected one, so
  // keeping it by mistake would show: the second row stores 16:9 and expects 3:2. The size "
  // 2048X1152 " also shows that outer spaces and a capital X are accepted; it is 16:9 at 2K.
  const Case cases[] = {
      {"known ratio and level stay", Json{{"image_ratio", "16:9 · 横"}, {"image_size_level", "2K"}},
       "16:9 · 横", "2K"},
      {"an unknown level takes both from the size",
       Json{{"image_ratio", "16:9 · 横"},
            {"image_size_level", "8K"},
            {"size", selected_image_pixel_size("3:2 · 横", "1K")}},
       "3:2 · 横", "1K"},
      {"an unknown ratio takes both from the size",
       Json{{"image_ratio", 5}, {"image_size_level", "4K"}, {"size", " 2048X1152 "}}, "16:9 · 横",
       "2K"},
      {"a size matching no preset gives the defaults",
       Json{{"image_ratio", "x"}, {"image_size_level", "2K"}, {"size", "1x1"}}, "1:1 · 方", "1K"},
      {"no size counts as the relay's 1024x1024", Json{{"image_size_level", "2K"}}, "1:1 · 方",
       "1K"},
  };
  for (const Case& c : cases) {
    const RestorePlan p = plan_for(c.settings);
    EXPECT_EQ(p.image_ratio, c.ratio) << c.name;
    EXPECT_EQ(p.image_size_level, c.level) << c.name;
  }
}

TEST(RestorePlan, OlderLabelsAndNormalisedChoices) {
  // These keys do not influence one another in `restore_plan`, so one record can carry them all.
  // "cost_mode", "api_key", "base_url" and "model" are there to show that stored values for them
  // change nothing.
  const RestorePlan p = plan_for(Json{{"prompt_source_mode", "内置一键出图"},
                                      {"builtin_generation_mode", "标品产品模式"},
                                      {"builtin_prompt_kind", "单条提示词"},
                                      {"builtin_framework", "不在表里"},
                                      {"format", ""},
                                      {"background", nullptr},
                                      {"similarity", "极高"},
                                      {"pattern_layout", "不在表里"},
                                      {"cost_mode", "省钱测试模式"},
                                      {"api_key", "sk-file"},
                                      {"base_url", "https://file.test"},
                                      {"model", "file-model"}});
  EXPECT_EQ(p.prompt_source_mode, "一键出图");
  EXPECT_EQ(p.builtin_generation_mode, "标准商品模式");
  // Older kinds do not all become the default: this one maps to the A+ kind, while "单参考图多条提示词"
  // below maps to "轮播图提示词".
  EXPECT_EQ(p.builtin_prompt_kind, "Amazon A+ 提示词");
  // An unlisted framework ends differently from a missing one, which gives "常用极简风格" in the first
  // test.
  EXPECT_EQ(p.builtin_framework, "品牌封面横幅");
  // The empty format and the null background are both false values, so each takes its default
  // instead of an empty text.
  EXPECT_EQ(p.format, "jpg");
  EXPECT_EQ(p.background, "正常");
  EXPECT_EQ(p.similarity, "无");
  EXPECT_EQ(p.pattern_layout, "无");
  EXPECT_EQ(p.api_key, "sk-built-in") << "the built-in values win over the file";
  EXPECT_EQ(p.base_url, "https://relay.test/v1/images/edits");
  EXPECT_EQ(p.model, "gpt-image-2");

  EXPECT_EQ(plan_for(Json{{"builtin_prompt_kind", "单参考图多条提示词"}}).builtin_prompt_kind,
            "轮播图提示词");
  // A current label passes through unchanged, the counterpart of the older label mapped above.
  EXPECT_EQ(plan_for(Json{{"prompt_source_mode", "参考图出图"}}).prompt_source_mode, "参考图出图");
  // Values taken as stored keep their text; a null shows as empty.
  const RestorePlan stored = plan_for(Json{{"input_dir", nullptr}, {"quality", 3}});
  EXPECT_EQ(stored.input_dir, "");
  EXPECT_EQ(stored.quality, "3");
}

// "max_refs" stands in for the integer keys in the table, since they share one reader; the second
// half then checks each key's own default.
TEST(RestorePlan, IntegersConvertOrFallBackWithOneNoteEach) {
  struct Case {
    const char* name;
    Json value;
    std::int64_t max_refs;
    bool noted;
  };
  // -2.9 giving -2 tells cutting from rounding down, which would give -3, and shows that this key
  // has no minimum. A fraction is cut when it is a number but refused when it is a text, as "2.5"
  // shows.
  const Case cases[] = {
      {"an integer", 7, 7, false},
      {"a fraction is cut toward zero", -2.9, -2, false},
      {"the decimal text of an integer", " 4 ", 4, false},
      {"a non-numeric text", "abc", 3, true},
      {"a fractional text", "2.5", 3, true},
      {"null", nullptr, 3, true},
      {"a list", Json::array({1}), 3, true},
  };
  for (const Case& c : cases) {
    const RestorePlan p = plan_for(Json{{"max_refs", c.value}});
    EXPECT_EQ(p.max_refs, c.max_refs) << c.name;
    EXPECT_EQ(p.notes.size(), c.noted ? 1u : 0u) << c.name;
  }
  const RestorePlan all = plan_for(Json{{"max_refs", "x"},
                                        {"concurrency", "y"},
                                        {"builtin_prompt_count", "z"},
                                        {"main_text_prompt_count", "w"}});
  EXPECT_EQ(all.max_refs, 3);
  EXPECT_EQ(all.concurrency, 5);
  EXPECT_EQ(all.builtin_prompt_count, 6);
  EXPECT_EQ(all.text_prompt_count, 1);
  // The count is asserted because the next check indexes the list; with fewer notes it would read
  // past the end.
  ASSERT_EQ(all.notes.size(), 4u);
  // Index 1 is "concurrency" because "max_refs" is read before it, so this fixes the order of the
  // notes as well as their wording.
  EXPECT_EQ(all.notes[1], "设置中的“concurrency”（y）不是整数，已改用默认值 5。");
}

TEST(RestorePlan, TextPromptCountIsAtLeastOne) {
  // 0, null and "" are false values and become 1 before any conversion; -4 converts and is then
  // raised to 1. None leaves a note, although a null "max_refs" does.
  for (const Json& value : {Json(0), Json(nullptr), Json(-4), Json("")}) {
    const RestorePlan p = plan_for(Json{{"main_text_prompt_count", value}});
    EXPECT_EQ(p.text_prompt_count, 1) << value.dump();
    EXPECT_TRUE(p.notes.empty()) << value.dump();
  }
  EXPECT_EQ(plan_for(Json{{"main_text_prompt_count", 12}}).text_prompt_count, 12);
}

TEST(RestorePlan, WorkModeVideoSwitchAndPromptText) {
  // Image to video has no buffer here, so its row also shows that a mode without one gets an empty
  // prompt text.
  const std::map<std::string, std::string> buffers = {{"图生图", "图文"}, {"文生视频", "视频文"}};
  struct Case {
    const char* name;
    Json work_mode;
    std::string mode;
    std::optional<bool> gpt;
    std::string prompt;
  };
  // The loop passes false as the template flag. In the last two rows the unset switch and the text
  // "图文" show that the fallback mode, and not the stored value, drives the later steps.
  const Case cases[] = {
      {"text to video turns the template switch off", "文生视频", "文生视频", false, "视频文"},
      {"image to video takes the video settings' flag", "图生视频", "图生视频", false, ""},
      {"another mode gives image to image", "其他", "图生图", std::nullopt, "图文"},
      {"a mode of another type gives image to image", 3, "图生图", std::nullopt, "图文"},
  };
  for (const Case& c : cases) {
    const RestorePlan p = plan_for(Json{{"work_mode", c.work_mode}}, buffers, false);
    EXPECT_EQ(p.work_mode, c.mode) << c.name;
    EXPECT_EQ(p.video_gpt_enabled, c.gpt) << c.name;
    EXPECT_EQ(p.prompt_text, c.prompt) << c.name;
  }
}

// The window starts with cost and generation modes other than the expected ones and the state with
// another key provider, so those checks prove a change made by the step.
TEST(RestorePlan, TheServiceStepLocksTheRelayInTheWindow) {
  RecordingProviderWindow window;
  window.cost_mode_value = "省钱测试模式";
  window.generation_mode_value = "半价省钱模式";
  ProviderState providers;
  providers.current_api_key_provider = "Gemini";
  BuiltinServices services = relay_test_services();
  // With the built-in model emptied, the name expected in the window cannot come from the plan; it
  // has to come from the model refresh. The changed services are also why `plan_for` is not used
  // here.
  services.builtin_model = "";
  const RestorePlan p = restore_plan(Json::object(), services, {}, true);
  apply_restore_service_step(p, providers, window);
  EXPECT_EQ(window.provider_value, "中转站");
  EXPECT_EQ(providers.current_api_key_provider, "中转站");
  EXPECT_EQ(window.api_key_value, "sk-built-in");
  EXPECT_EQ(window.model_value, "gpt-image-2") << "an empty model takes the relay default";
  // Neither mode is a field of the plan; both are set while the service step runs.
  EXPECT_EQ(window.cost_mode_value, "标准批量模式");
  EXPECT_EQ(window.generation_mode_value, "实时生成");
}

}  // namespace
}  // namespace velmar

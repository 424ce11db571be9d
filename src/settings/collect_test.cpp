/*
 * Checks collection end to end: each test fills a WindowValues, runs collect_settings against test
 * services and a recording window, and compares the record. Because collection also writes to the
 * provider state, the prompt buffers and the window, Collected keeps these beside the record for
 * inspection. Tests that need earlier state in them build a Collected by hand and call
 * collect_settings directly; the others go through collect. Readers that throw show which values
 * are read, and what has already been written when one fails.
 */
#include "settings/collect.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "settings/test_support.h"

namespace velmar {
namespace {

// A reader that fails as the toolkit does for a spin box holding text.
WholeNumberReader unreadable(const char* text) {
  // The throw happens when the reader is called, not when it is made, so a test can plant one that
  // must stay unread. Only the pointer is captured, so the text must outlive the reader, as a
  // string literal does.
  return [text]() -> std::int64_t {
    throw std::runtime_error(std::string("expected integer but got \"") + text + "\"");
  };
}

// Collection of `values` in a fresh window; the record.
struct Collected {
  Settings record;
  // Starts from an empty settings object, so no saved provider choice leaks into a test.
  ProviderState providers = provider_state_from_settings(Json::object());
  std::map<std::string, std::string> buffers;
  RecordingProviderWindow window;
  std::vector<std::string> log;
};

Collected collect(const WindowValues& values,
                  const BuiltinServices& services = relay_test_services()) {
  Collected c;
  // The callback holds a reference to the local `c`, which is fine because it is used only during
  // this call.
  c.record = collect_settings(values, c.providers, c.buffers, c.window, services,
                              [&](const std::string& line) { c.log.push_back(line); });
  return c;
}

TEST(CollectSettings, TheRecordHasTheKeysOfTheTablesInOrder) {
  const Collected c = collect(WindowValues{});
  std::vector<std::string> keys, expected;
  // Comparing whole lists catches a missing, extra or misplaced key alike; the same is done for
  // the nested video record below.
  for (const auto& item : c.record.items()) keys.push_back(item.key());
  for (const SettingsKey& key : SETTINGS_KEYS) expected.emplace_back(key.name);
  EXPECT_EQ(keys, expected);
  std::vector<std::string> video_keys, expected_video;
  for (const auto& item : c.record["video_generation"].items()) video_keys.push_back(item.key());
  for (const SettingsKey& key : VIDEO_SETTINGS_KEYS) expected_video.emplace_back(key.name);
  EXPECT_EQ(video_keys, expected_video);
}

TEST(CollectSettings, ForcesTheBuiltInRelayIntoTheWindowAndTheRecord) {
  WindowValues values;
  Collected c;
  // Each planted value differs from the relay's, so the checks below pass only if collection
  // overwrites it.
  c.window.provider_value = "OpenAI";
  c.window.api_key_value = "sk-typed";
  c.window.base_url_value = "https://elsewhere.test";
  c.window.model_value = "other";
  c.providers.current_api_key_provider = "OpenAI";
  // No log callback is given here, which also exercises the empty default.
  c.record = collect_settings(values, c.providers, c.buffers, c.window, relay_test_services());
  EXPECT_EQ(c.window.provider_value, "中转站");
  EXPECT_EQ(c.window.api_key_value, "sk-built-in");
  EXPECT_EQ(c.window.base_url_value, "https://relay.test/v1/images/edits");
  EXPECT_EQ(c.window.model_value, "gpt-image-2");
  EXPECT_EQ(c.providers.api_keys_by_provider["中转站"], "sk-built-in");
  EXPECT_EQ(c.providers.base_urls_by_provider["中转站"], "https://relay.test/v1/images/edits");
  EXPECT_EQ(c.providers.current_api_key_provider, "中转站");
  EXPECT_EQ(c.record["provider"], "中转站");
  EXPECT_EQ(c.record["api_key"], "sk-built-in") << "the record in memory keeps the key";
  EXPECT_EQ(c.record["api_keys_by_provider"]["中转站"], "sk-built-in");
  EXPECT_EQ(c.record["base_url"], "https://relay.test/v1/images/edits");
  EXPECT_EQ(c.record["model"], "gpt-image-2");
}

TEST(CollectSettings, AnEmptyBuiltInModelTakesTheRelayDefaultWithOneLogLine) {
  BuiltinServices services = relay_test_services();
  services.builtin_model = "";
  const Collected c = collect(WindowValues{}, services);
  EXPECT_EQ(c.record["model"], "gpt-image-2");
  EXPECT_EQ(c.window.model_value, "gpt-image-2");
  // Comparing the whole list proves that exactly one line was logged, with the model name appended
  // to the fixed text.
  EXPECT_EQ(c.log, std::vector<std::string>{"模型名为空，已自动使用默认模型：gpt-image-2"});

  // A log call that fails does not stop the collection.
  Collected failing;
  // The callback's runtime_error derives from std::exception, which is what choose_model catches.
  EXPECT_NO_THROW(collect_settings(WindowValues{}, failing.providers, failing.buffers,
                                   failing.window, services,
                                   [](const std::string&) { throw std::runtime_error("log"); }));
}

// Each row sets one reader and names the record key to check, so the cases cover the order of
// replacement and bounds: concurrency 0 becomes 5, while -3 becomes 1.
TEST(CollectSettings, WholeNumberRules) {
  struct Case {
    const char* name;
    const char* key;
    std::int64_t input;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"concurrency 0 gives 5", "concurrency", 0, 5},
      {"concurrency -3 gives 1", "concurrency", -3, 1},
      {"concurrency 20 stays", "concurrency", 20, 20},
      {"built-in count 0 gives 6", "builtin_prompt_count", 0, 6},
      {"built-in count 5000 gives 999", "builtin_prompt_count", 5000, 999},
      {"built-in count -2 gives 1", "builtin_prompt_count", -2, 1},
      {"prompt count 0 gives 1", "main_text_prompt_count", 0, 1},
      {"prompt count 7 stays", "main_text_prompt_count", 7, 7},
      {"max refs 12 gives 9 with several references", "max_refs", 12, 9},
      {"max refs 4 stays", "max_refs", 4, 4},
      {"max refs below 1 passes unchanged", "max_refs", -1, -1},
  };
  for (const Case& c : cases) {
    WindowValues values;
    // A mode other than single reference is needed here; otherwise max_refs would be 1 whatever
    // the reader gives.
    values.ref_mode = "多参考图";
    const std::string key = c.key;
    if (key == "concurrency") values.concurrency = whole_number(c.input);
    if (key == "builtin_prompt_count") values.builtin_prompt_count = whole_number(c.input);
    // The one key whose name differs from the field that feeds it.
    if (key == "main_text_prompt_count") values.text_prompt_count = whole_number(c.input);
    if (key == "max_refs") values.max_refs = whole_number(c.input);
    EXPECT_EQ(collect(values).record[key], c.expected) << c.name;
  }
}

// An empty and a blank mode count as single reference as well. The planted reader would throw if
// it were called, so a finished collection proves that it was not.
TEST(CollectSettings, SingleReferenceModeGivesOneWithoutReadingTheSpinBox) {
  for (const char* mode : {"单参考图", "", "  "}) {
    WindowValues values;
    values.ref_mode = mode;
    values.max_refs = unreadable("abc");
    const Collected c = collect(values);
    EXPECT_EQ(c.record["max_refs"], 1) << "mode '" << mode << "'";
    EXPECT_EQ(c.record["ref_mode"], "单参考图");
  }
}

TEST(CollectSettings, AnUnreadableSpinBoxFailsAfterTheWindowEffects) {
  WindowValues values;
  values.work_mode = "文生图";
  values.prompt_box_text = "一段提示词";
  // Concurrency is read while the record is being built, after the relay was forced and the prompt
  // text stored, so both effects must survive the throw.
  values.concurrency = unreadable("");
  Collected c;
  c.window.provider_value = "OpenAI";
  EXPECT_THROW(collect_settings(values, c.providers, c.buffers, c.window, relay_test_services()),
               std::runtime_error);
  EXPECT_EQ(c.window.provider_value, "中转站") << "step 1 took effect";
  EXPECT_EQ(c.buffers["文生图"], "一段提示词") << "step 5 took effect";
}

TEST(CollectSettings, TextRules) {
  WindowValues values;
  // Blank and empty texts are mixed on purpose: both must take the fallback, since emptiness is
  // judged after stripping.
  values.image_ratio = " ";
  values.image_size_level = "";
  values.storage_mode = " ";
  values.art_style = "";
  values.similarity = "";
  values.builtin_framework = "  ";
  // Not blank, so the default does not apply; the normaliser maps this kind to the one expected
  // below.
  values.builtin_prompt_kind = "单条提示词";
  values.output_language = "";
  values.input_dir = "  /photos ";
  values.group_mode = " 自动识别 ";
  Collected c = collect(values);
  EXPECT_EQ(c.record["image_ratio"], "1:1 · 方");
  EXPECT_EQ(c.record["image_size_level"], "1K");
  EXPECT_EQ(c.record["size"], "1024x1024") << "the size of unknown choices falls back";
  EXPECT_EQ(c.record["storage_mode"], "总文件夹");
  EXPECT_EQ(c.record["art_style"], "无");
  EXPECT_EQ(c.record["similarity"], "无");
  EXPECT_EQ(c.record["builtin_framework"], "常用极简风格");
  EXPECT_EQ(c.record["builtin_prompt_kind"], "Amazon A+ 提示词");
  EXPECT_EQ(c.record["output_language"], "English");
  EXPECT_EQ(c.record["input_dir"], "/photos");
  EXPECT_EQ(c.record["group_mode"], " 自动识别 ") << "taken unchanged";

  values = WindowValues{};
  values.image_ratio = "16:9 · 横";
  values.image_size_level = "2K";
  // An unknown name ends at a different framework than the blank one above, which shows that the
  // two fallbacks are separate.
  values.builtin_framework = "不存在的版式";
  // 2K makes the long side 2048, and 16:9 then gives 2048 × 9 / 16 = 1152.
  EXPECT_EQ(collect(values).record["size"], "2048x1152");
  EXPECT_EQ(collect(values).record["builtin_framework"], "品牌封面横幅");
}

TEST(CollectSettings, PromptsAndModeBuffers) {
  WindowValues values;
  values.work_mode = "文生视频";
  values.prompt_box_text = "视频提示词\n第二行";
  values.prompt_values = {" a ", "b", ""};
  Collected c;
  // The old text under the current work mode must give way to the prompt box text; the other three
  // buffers must stay, even the empty one.
  c.buffers = {{"图生图", "图"}, {"文生图", "文"}, {"图生视频", ""}, {"文生视频", "旧"}};
  c.record = collect_settings(values, c.providers, c.buffers, c.window, relay_test_services());
  EXPECT_EQ(c.record["main_text_prompts"], "视频提示词\n第二行");
  // Comparing the dumped text makes the key order count. The map itself would list 图生视频 before
  // 文生图, so this passes only if the work-mode order is applied.
  EXPECT_EQ(c.record["mode_prompts"].dump(), Json({{"图生图", "图"},
                                                   {"文生图", "文"},
                                                   {"图生视频", ""},
                                                   {"文生视频", "视频提示词\n第二行"}})
                                                 .dump());
  const Json prompts = c.record["user_prompts"];
  // Three prompts come out as ten: the list is stripped and padded with empty texts.
  ASSERT_EQ(prompts.size(), 10u);
  EXPECT_EQ(prompts[0], "a");
  EXPECT_EQ(prompts[9], "");
  // Twelve entries stay twelve, so ten is a minimum length and not a limit.
  values.prompt_values.assign(12, "p");
  EXPECT_EQ(collect(values).record["user_prompts"].size(), 12u);
}

TEST(CollectSettings, ProductDimensions) {
  WindowValues values;
  values.output_language = "中文";
  values.builtin_product_length = " 30 ";
  values.builtin_product_width = "";
  // Text without a number: like the empty width, it adds nothing to the size text, which then
  // names the length alone.
  values.builtin_product_height = "高";
  Collected c = collect(values);
  EXPECT_EQ(c.record["builtin_product_size"], "长 30厘米");
  EXPECT_EQ(c.record["builtin_product_length"], "30");
  values.builtin_product_length = "";
  values.builtin_product_height = "";
  // With no usable dimension left the size is empty text, without a stray label or unit.
  EXPECT_EQ(collect(values).record["builtin_product_size"], "");
}

TEST(CollectSettings, FixedValuesAndBridgeAttributes) {
  WindowValues values;
  values.tertiary_prompt_jobs = Json::array({{{"prompt", "p"}, {"style_name", "s"}}});
  values.tertiary_style_reference_path = "/styles/a.png";
  values.multi_style_selection_active = true;
  // Padded with spaces to show that the rule entry is stripped, as is the video model below.
  values.active_prompt_rule_entry = " 入口 ";
  values.root_images_only = true;
  values.video_model = " seedance-2.0 ";
  values.video_duration = whole_number(12);
  values.image_video_template_enabled = false;
  const Collected c = collect(values);
  EXPECT_EQ(c.record["timeout"], 1800);
  EXPECT_EQ(c.record["retries"], 0);
  EXPECT_EQ(c.record["delay"], 1.0);
  // Checked apart from the value, because an integer 1 would also compare equal to 1.0.
  EXPECT_TRUE(c.record["delay"].is_number_float());
  EXPECT_EQ(c.record["strict_language"], true);
  for (const char* flag : {"storage_default_v64316_applied", "style_defaults_v634_applied",
                           "style_defaults_v637_applied"}) {
    EXPECT_EQ(c.record[flag], true) << flag;
  }
  EXPECT_EQ(c.record["tertiary_prompt_jobs"], values.tertiary_prompt_jobs);
  EXPECT_EQ(c.record["tertiary_style_reference"], "/styles/a.png");
  EXPECT_EQ(c.record["multi_style_selection"], true);
  EXPECT_EQ(c.record["prompt_rule_entry"], "入口");
  EXPECT_EQ(c.record["root_images_only"], true);
  const Json& video = c.record["video_generation"];
  EXPECT_EQ(video["model"], "seedance-2.0");
  EXPECT_EQ(video["duration"], 12);
  EXPECT_EQ(video["audio"], true);
  EXPECT_EQ(video["gpt_enabled"], false);
}

TEST(CollectSettings, TheVideoRulesApplyToTheChosenModel) {
  Collected c;
  WindowValues values;
  values.video_model = "m";
  values.video_duration = whole_number(99);
  VideoRules rules;
  // The cap applies to model "m" alone, so getting 15 from 99 proves that the chosen model reaches
  // the rule.
  rules.normalize_video_duration = [](const std::string& model, std::int64_t duration) {
    return model == "m" ? std::min<std::int64_t>(duration, 15) : duration;
  };
  // Ignores its input, so the result can only have come from the rule.
  rules.normalize_video_resolution = [](const std::string&, const std::string&) {
    return std::string("模型固定");
  };
  // The empty log argument is there only to reach the video rules after it.
  c.record =
      collect_settings(values, c.providers, c.buffers, c.window, relay_test_services(), {}, rules);
  EXPECT_EQ(c.record["video_generation"]["duration"], 15);
  EXPECT_EQ(c.record["video_generation"]["resolution"], "模型固定");
}

}  // namespace
}  // namespace velmar

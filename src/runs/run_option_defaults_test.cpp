// The defaults and fallbacks the runs apply to a settings record, per use, pinned as tables:
// what each reader makes of an absent key, a value of another type and an unknown label.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/values.h"
#include "prompts/parameters.h"
#include "runs/batch_preparation.h"
#include "runs/task_body.h"
#include "runs/test_support.h"
#include "runs/text_run.h"
#include "settings/run_options_parse.h"
#include "testing/temp_dir.h"

namespace velmar::runs {
namespace {

namespace fs = std::filesystem;

/// A change to the batch record: `key` set to `value`, or removed when `value` is empty.
struct Change {
  std::string key;
  // An empty `{}` in a table row gives no value, so the key is erased, while `nullptr` gives a
  // JSON null that is stored. The reference table depends on this: `ref_mode` erased sends 1
  // image, `ref_mode` null sends 2.
  std::optional<Json> value;
};

// Takes the record by value, so a shared base such as `base` in the tests below stays unchanged
// from row to row.
Json changed(Json settings, const std::vector<Change>& changes) {
  for (const Change& change : changes) {
    // Tests whether a value was given, not what it is: `false`, 0 and JSON null are written into
    // the record like other values.
    if (change.value) {
      settings[change.key] = *change.value;
    } else {
      settings.erase(change.key);
    }
  }
  return settings;
}

// The record most batch tables start from. The first row of `BatchParametersPerKey` changes
// nothing and so shows what it yields: concurrency 3, one reference, jpg, normal background.
Json base_batch_settings() {
  return test::batch_settings("/nowhere/in", "/nowhere/out", "http://127.0.0.1:9", {"提示词"});
}

// Turns an exception into its message so that tables can compare failures as text, with "" for
// success. An exception that does not derive from `std::exception` passes through and fails the
// test.
std::string failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

TEST(RunOptionDefaults, BatchParametersPerKey) {
  struct Case {
    // Each row states the whole expected result, not only the changed field, so a change that
    // spills over into another field is caught too.
    std::vector<Change> changes;
    std::string storage_mode;
    std::string output_dir;
    long long concurrency;
    long long max_refs;
    std::string prompt_mode;
    double delay;
    std::string background;
    std::string initial_format;
    bool reference_mode;
  };
  // An absent concurrency becomes 5, not the 3 of the base record. Numbers are read from text ("7"
  // gives 7, "1.5" gives 1.5), fractions are cut (4.9 gives 4), and 0 or -4 is raised to 1. Labels
  // are kept even when unknown, and other types turn into text: 3 gives "3", `false` gives
  // "False". Either transparent label forces png, even over webp. Without `output_dir`, the mode
  // "无文件夹" falls back to the input folder.
  const std::vector<Case> cases = {
      {{}, "总文件夹", "/nowhere/out", 3, 1, "每组跑全部提示词", 0, "正常", "jpg", false},
      {{{"storage_mode", {}},
        {"concurrency", {}},
        {"prompt_mode", {}},
        {"delay", {}},
        {"background", {}}},
       "总文件夹",
       "/nowhere/out",
       5,
       1,
       "每组跑全部提示词",
       0,
       "正常",
       "jpg",
       false},
      {{{"storage_mode", "无文件夹"}, {"output_dir", {}}},
       "无文件夹",
       "/nowhere/in",
       3,
       1,
       "每组跑全部提示词",
       0,
       "正常",
       "jpg",
       false},
      {{{"concurrency", 0}, {"max_refs", -4}, {"delay", "1.5"}},
       "总文件夹",
       "/nowhere/out",
       1,
       1,
       "每组跑全部提示词",
       1.5,
       "正常",
       "jpg",
       false},
      {{{"concurrency", "7"}, {"max_refs", 4.9}, {"prompt_mode", 3}},
       "总文件夹",
       "/nowhere/out",
       7,
       4,
       "3",
       0,
       "正常",
       "jpg",
       false},
      {{{"background", "透明背景"}, {"format", "webp"}},
       "总文件夹",
       "/nowhere/out",
       3,
       1,
       "每组跑全部提示词",
       0,
       "透明背景",
       "png",
       false},
      {{{"background", "transparent"}, {"storage_mode", "别的"}},
       "别的",
       "/nowhere/out",
       3,
       1,
       "每组跑全部提示词",
       0,
       "transparent",
       "png",
       false},
      {{{"background", false}},
       "总文件夹",
       "/nowhere/out",
       3,
       1,
       "每组跑全部提示词",
       0,
       "False",
       "jpg",
       false},
      {{{"prompt_source_mode", "参考图出图"}, {"main_text_prompts", "合并"}},
       "总文件夹",
       "/nowhere/out",
       3,
       1,
       "每组跑全部提示词",
       0,
       "正常",
       "jpg",
       true},
      {{{"optional_reference_enabled", "yes"}},
       "总文件夹",
       "/nowhere/out",
       3,
       1,
       "每组跑全部提示词",
       0,
       "正常",
       "jpg",
       true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The rows have no names, so a failure is found by its zero-based index in the table.
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    const BatchParams params = parse_image_run_options(changed(base_batch_settings(), c.changes));
    EXPECT_EQ(params.storage_mode, c.storage_mode);
    EXPECT_EQ(path_text(params.output_dir), c.output_dir);
    EXPECT_EQ(params.concurrency, c.concurrency);
    EXPECT_EQ(params.max_refs, c.max_refs);
    EXPECT_EQ(params.prompt_mode, c.prompt_mode);
    EXPECT_DOUBLE_EQ(params.delay, c.delay);
    EXPECT_EQ(params.background_mode, c.background);
    EXPECT_EQ(params.initial_format, c.initial_format);
    EXPECT_EQ(params.reference_mode, c.reference_mode);
  }
}

TEST(RunOptionDefaults, BatchParametersRequiredKeysAndNumbers) {
  struct Case {
    std::vector<Change> changes;
    std::string failure;
  };
  // Absent and unreadable are different cases: a missing concurrency has a default, but text that
  // is no number fails. `output_dir` is required here because the base record's storage mode is
  // "总文件夹"; with "无文件夹" its absence is accepted. An empty failure means that parsing must succeed.
  const std::vector<Case> cases = {
      {{{"input_dir", {}}}, "设置缺少必填项：input_dir"},
      {{{"output_dir", {}}}, "设置缺少必填项：output_dir"},
      {{{"max_refs", {}}}, "设置缺少必填项：max_refs"},
      {{{"format", {}}}, "设置缺少必填项：format"},
      // The first missing key in reading order is the one named.
      {{{"format", {}}, {"input_dir", {}}}, "设置缺少必填项：input_dir"},
      {{{"max_refs", "三"}}, "设置项不是整数：max_refs = 三"},
      {{{"concurrency", "多"}}, "设置项不是整数：concurrency = 多"},
      {{{"delay", "慢"}}, "设置项不是数字：delay = 慢"},
      // The group mode is read only where the groups are made.
      {{{"group_mode", {}}}, ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Json settings = changed(base_batch_settings(), cases[i].changes);
    // The whole message is compared, including the offending value after the equals sign, so a
    // change of wording must be made here as well.
    EXPECT_EQ(failure_of([&] { parse_image_run_options(settings); }), cases[i].failure);
  }
}

TEST(RunOptionDefaults, BatchClientSettingsRequireTheirKeysAndPassTheTimeOutAsStored) {
  // Parsing and building the client settings run as one action, so this loop does not tell which
  // of the two reports a key. The table above shows that a missing `format` already fails in
  // parsing.
  for (const char* key :
       {"provider", "api_key", "base_url", "model", "size", "quality", "format", "timeout"}) {
    SCOPED_TRACE(key);
    const Json settings = changed(base_batch_settings(), {{key, {}}});
    EXPECT_EQ(
        failure_of([&] { batch_client_settings(parse_image_run_options(settings), {}, nullptr); }),
        std::string("设置缺少必填项：") + key);
  }
  const ImageClientSettings stored = batch_client_settings(
      parse_image_run_options(
          changed(base_batch_settings(), {{"timeout", "45"}, {"size", 1024}, {"background", {}}})),
      {}, nullptr);
  // Comparing with a JSON string pins the type as well: a time-out converted to the number 45
  // would fail here. The size is treated differently, as the number 1024 comes out as the text
  // "1024".
  EXPECT_EQ(stored.timeout, Json("45"));
  EXPECT_EQ(stored.retries, Json(0));
  EXPECT_EQ(stored.size, "1024");
  EXPECT_EQ(stored.background, "正常");
  EXPECT_EQ(stored.output_format, "jpg");
  const ImageClientSettings transparent = batch_client_settings(
      parse_image_run_options(changed(base_batch_settings(), {{"background", "透明背景"}})), {},
      nullptr);
  EXPECT_EQ(transparent.background, "透明背景");
  // The record still says jpg; the transparent background alone makes it png.
  EXPECT_EQ(transparent.output_format, "png");
}

/// A text-to-image run of `settings` whose generator factory is `make_generator`; the
/// failure that ends it ("" for none).
std::string text_run_failure(const Json& settings, ImageGeneratorFactory make_generator) {
  // Declared before `deps` and `request`, so it is destroyed after them: `deps` holds its address
  // and the lease is built on it.
  ReservedOutputNames names;
  TextRunDeps deps;
  deps.control = std::make_shared<RunControl>();
  deps.events = std::make_shared<test::RecordingEvents>();
  deps.output_names = &names;
  deps.failure_threshold = [] { return 10LL; };
  deps.make_generator = std::move(make_generator);
  TextRunRequest request;
  // Parsed outside `failure_of`, so a parse error would escape as an exception instead of being
  // returned. Only failures of the run itself come back as text.
  request.options = parse_text_run_options(settings);
  // The plan is filled by hand instead of by `reserve_text_outputs`, with the same fallbacks that
  // `TextRunPlanFallbacks` expects from that function.
  request.plan.selected_format = get_text_or(settings, "format", "jpg");
  request.plan.background_mode = get_text_or(settings, "background", "正常");
  request.stop_event = std::make_shared<StopEvent>();
  request.lease = std::make_shared<OutputNameLease>(names);
  return failure_of([&] { run_text_generation(request, deps); });
}

/// The client settings a text-to-image run builds for `settings` (the run ends right there).
ImageClientSettings text_run_client(const Json& settings) {
  // Filled by the factory during the run; it stays empty if the run fails before it asks for a
  // generator.
  std::optional<ImageClientSettings> seen;
  EXPECT_EQ(text_run_failure(
                settings,
                [&seen](const ImageClientSettings& client) -> std::unique_ptr<ImageGenerator> {
                  seen = client;
                  // Ends the run as soon as the settings are captured. Expecting exactly this text
                  // shows that the run got as far as the factory and did not fail for another
                  // reason.
                  throw Error("停在这里");
                }),
            "停在这里");
  EXPECT_TRUE(seen.has_value());
  // The check above does not leave the function, so an empty `seen` must still give a value: the
  // default settings keep the caller from reading an empty optional.
  return seen.value_or(ImageClientSettings{});
}

TEST(RunOptionDefaults, TextRunConcurrencyThatIsNoNumberFailsOnTheRunAfterItsClient) {
  // Proves the order of steps: the factory must have been called although the run then fails on
  // its concurrency. The expected message ends at the key, without the value that the batch reader
  // adds.
  bool made = false;
  EXPECT_EQ(text_run_failure(Json{{"concurrency", "多"}},
                             [&made](const ImageClientSettings&) {
                               made = true;
                               return std::unique_ptr<ImageGenerator>();
                             }),
            "设置项不是整数：concurrency");
  EXPECT_TRUE(made);
}

TEST(RunOptionDefaults, TextRunClientTakesTheStoredTimeOutOr1800) {
  // Has no `timeout`, so the first check below sees the fallback of 1800. A stored value passes
  // through with its type: 30 stays a number, "90" stays text.
  const Json base = {
      {"size", "64x64"}, {"quality", "high"}, {"format", "jpg"}, {"background", "正常"}};
  EXPECT_EQ(text_run_client(base).timeout, Json(1800));
  EXPECT_EQ(text_run_client(changed(base, {{"timeout", 30}})).timeout, Json(30));
  EXPECT_EQ(text_run_client(changed(base, {{"timeout", "90"}})).timeout, Json("90"));
  // An empty record is accepted here and gives an empty size and quality, whereas the batch client
  // refuses a record without these keys.
  const ImageClientSettings absent = text_run_client(Json::object());
  EXPECT_EQ(absent.size, "");
  EXPECT_EQ(absent.quality, "");
  EXPECT_EQ(absent.retries, Json(0));
}

TEST(RunOptionDefaults, TextRunPlanFallbacks) {
  // Must outlive the lease built on it, hence the order of these two declarations.
  ReservedOutputNames names;
  OutputNameLease lease(names);
  TempDir dir;
  const TextRunPlan absent = reserve_text_outputs(
      parse_text_run_options(Json{{"output_dir", path_text(dir.path())}}), {"a"}, lease);
  EXPECT_EQ(absent.selected_format, "jpg");
  EXPECT_EQ(absent.background_mode, "正常");
  const TextRunPlan transparent = reserve_text_outputs(
      parse_text_run_options(Json{
          {"output_dir", path_text(dir.path())}, {"format", "jpg"}, {"background", "透明背景"}}),
      {"a"}, lease);
  // The record asks for jpg, but the transparent background decides the extension of the reserved
  // path.
  EXPECT_EQ(transparent.output_paths.at(0).extension(), ".png");
}

TEST(RunOptionDefaults, ParameterParagraphsPerBackgroundAndLabel) {
  constexpr std::string_view kTransparent = "透明底强制规则";
  struct Case {
    std::vector<Change> changes;
    bool parameters;
    bool transparent_rule;
  };
  const Json base = {{"work_mode", "图生图"}, {"ref_mode", "多参考图"}, {"image_ratio", "1:1"}};
  // Parameters are added to an image-to-image prompt only when something marks a reference:
  // `ref_mode`, the optional reference switch or a style reference that is not blank (" " counts
  // as none). A text-to-image record gets none. With both `work_mode` and `ref_mode` absent they
  // are added. The transparent rule comes with the parameters, so a row without parameters expects
  // no rule even for a transparent background.
  const std::vector<Case> cases = {
      {{}, true, false},
      {{{"background", "透明背景"}}, true, true},
      {{{"background", "transparent"}}, true, true},
      {{{"background", false}}, true, false},
      {{{"background", "奇怪"}}, true, false},
      {{{"work_mode", "文生图"}, {"background", "透明背景"}}, false, false},
      // An unknown work mode is no image-to-image run: its parameters are added.
      {{{"work_mode", "别的"}, {"ref_mode", "单参考图"}, {"background", "透明背景"}}, true, true},
      {{{"ref_mode", {}}, {"background", "透明背景"}}, false, false},
      {{{"ref_mode", {}}, {"optional_reference_enabled", true}, {"background", "透明背景"}},
       true,
       true},
      {{{"ref_mode", {}}, {"tertiary_style_reference", " "}, {"background", "透明背景"}},
       false,
       false},
      {{{"ref_mode", {}}, {"tertiary_style_reference", "s.png"}, {"background", "透明背景"}},
       true,
       true},
      {{{"ref_mode", {}}, {"work_mode", {}}, {"background", "透明背景"}}, true, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string prompt = apply_generation_parameter_instructions(
        "  提示词  ", parse_prompt_parameters(changed(base, cases[i].changes)));
    // The input has spaces around it and the comparison text has none, so a row without parameters
    // also pins that the prompt is trimmed.
    EXPECT_EQ(prompt != "提示词", cases[i].parameters) << prompt;
    EXPECT_EQ(prompt.find(kTransparent) != std::string::npos, cases[i].transparent_rule) << prompt;
  }
}

TEST(RunOptionDefaults, TaskReferencesPerSourceAndReferenceMode) {
  struct Case {
    std::vector<Change> changes;
    std::size_t sent;
  };
  // The task offers two images. One is sent when the base record's prompt source is kept and
  // `ref_mode` is left as it is or absent. Several-reference mode, a null mode, or another or
  // absent prompt source sends both.
  const std::vector<Case> cases = {
      {{}, 1},
      {{{"ref_mode", {}}}, 1},
      {{{"ref_mode", "多参考图"}}, 2},
      {{{"ref_mode", nullptr}}, 2},
      {{{"prompt_source_mode", {}}}, 2},
      {{{"prompt_source_mode", "一键出图"}}, 2},
  };
  const GenerationTask task{.refs = {"/a.png", "/b.png"}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    TaskBodySetup setup;
    setup.prompt = parse_task_prompt_options(changed(base_batch_settings(), cases[i].changes));
    const TaskBody body(std::move(setup));
    EXPECT_EQ(body.references_of(task).size(), cases[i].sent);
  }
  TaskBodySetup styled;
  styled.prompt = parse_task_prompt_options(base_batch_settings());
  GenerationTask with_style = task;
  with_style.style_reference = "/s.png";
  // The same record sent 1 image in the first row of the table; adding only the style reference
  // raises the count to 2.
  EXPECT_EQ(TaskBody(std::move(styled)).references_of(with_style).size(), 2U);
}

TEST(RunOptionDefaults, TaskPromptOfTheCustomEntryPerKey) {
  const GenerationTask task{.refs = {"/a.png", "/b.png"},
                            .prompt_index = 1,
                            .prompt_total = 1,
                            .base_prompt = "画{产品名称}，尺寸{产品尺寸}"};
  struct Case {
    std::vector<Change> changes;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The product name and size reach the prompt only through the custom entry: with the entry off,
  // "杯子" must not appear. Numbers are written as plain text, and the quotes around 7 and the full
  // stop after 12 would expose a form such as "7.0" or "12.0". A null size leaves out the size
  // sentence.
  const std::vector<Case> cases = {
      {{{"custom_img2img_entry", true},
        {"builtin_product_name", "杯子"},
        {"builtin_product_size", "10cm"}},
       {"杯子", "产品实物尺寸：10cm"},
       {}},
      {{{"custom_img2img_entry", false}, {"builtin_product_name", "杯子"}}, {}, {"杯子"}},
      {{{"custom_img2img_entry", true}, {"builtin_product_name", 7}, {"builtin_product_size", 12}},
       {"“7”", "产品实物尺寸：12。"},
       {}},
      {{{"custom_img2img_entry", true}, {"builtin_product_size", nullptr}}, {}, {"产品实物尺寸："}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    TaskBodySetup setup;
    Json settings = changed(base_batch_settings(), cases[i].changes);
    // Set after the row's changes, so it overrides them; in this mode both images of the task are
    // sent, as the reference table shows.
    settings["ref_mode"] = "多参考图";
    setup.prompt = parse_task_prompt_options(settings);
    const TaskBody body(std::move(setup));
    // The prompt is built from the references this same body selects, so both steps work from one
    // set of options.
    const std::string prompt = body.final_prompt(task, body.references_of(task));
    for (const std::string& text : cases[i].present)
      EXPECT_NE(prompt.find(text), std::string::npos) << prompt;
    for (const std::string& text : cases[i].absent)
      EXPECT_EQ(prompt.find(text), std::string::npos) << prompt;
  }
}

}  // namespace
}  // namespace velmar::runs

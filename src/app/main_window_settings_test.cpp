/*
 * Runs the application's main window in a temporary program folder and checks how settings travel
 * between its variables, the record in memory and settings.json. Some tests write variables as a
 * control would, save or collect, and then read the file, the recorded dialogs and the log; others
 * start the window on a prepared file and look at what it shows. A restart builds a new
 * application on the same folder, so saved choices have to come back through the file. The last
 * test applies a new runtime configuration to a running window and checks which variables it
 * replaces.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/main_window_test_support.h"
#include "base/atomic_file.h"
#include "base/text.h"
#include "prompts/options.h"
#include "records/settings_file.h"
#include "settings/provider_state.h"
#include "settings/runtime_apply.h"
#include "settings/test_support.h"

namespace velmar {
namespace {

using testing::MainWindowFixture;

// The first test searches the raw bytes of the file for this text, so it has to be one that no
// other setting contains by chance.
constexpr const char* BUILTIN_KEY = "sk-builtin-secret-0001";
// A horizontal position on the mode switch that falls on 文生图, the mode the first test expects back
// after its restart.
constexpr int TEXT_X = 200;

// Starts from the default services and changes nothing but the key. The restore test also calls it
// to learn the endpoint a window should show, so that the address is not repeated there.
BuiltinServices services_with_key() {
  BuiltinServices services;
  services.builtin_api_key = BUILTIN_KEY;
  return services;
}

/// The built-in services of these tests carry a key, so that a key reaching the file
/// shows.
class MainWindowSettings : public ::testing::Test {
 protected:
  // As a member of the test class it is built before the test body and destroyed after it. The
  // services are therefore in place when MainWindowFixture constructs the application, and outlive
  // that application.
  ScopedBuiltinServices scoped_{services_with_key()};
};

// Writes `value` into a window variable through Tcl, as a control does.
void tcl_set(MainWindowFixture& f, const tk::Variable& var, const std::string& value) {
  // Going through Tcl passes the value as plain text, so a test can put "" or "3.7" into a
  // whole-number variable, as typing in a box can.
  f.interp->call({"set", var.name(), value});
}

// Reads the disk anew at each call, so it shows what the last save wrote and not what the
// application holds in memory.
Json settings_file_record() { return parse_json(read_file_bytes(_settings_file())); }

// Sets many choices, saves once, checks the file and then restarts. The values differ from the
// fallbacks the other tests show (concurrency 7 instead of 5, 4 references instead of 3), so a
// setting that was not restored would be noticed.
TEST_F(MainWindowSettings, SavedChoicesComeBackAtTheNextStartAndTheFileNeverHoldsAKey) {
  MainWindowFixture f;
  {
    // These references point into the application that restart() destroys. The inner block ends
    // their life before that, and the code after the restart takes new ones.
    ProductImageApp& app = *f.app;
    MainWindowVariables& v = app.main_window().vars();
    // The mode is switched before the text is typed, so the prompt is entered while 文生图 is active,
    // which is the state the restart must bring back.
    f.click_mode(TEXT_X);
    tk::Text& box = app.main_window().panels().materials().text_prompt_text();
    box.erase("1.0", "end");
    box.insert("1.0", "第一段\n\n第二段");
    // The blanks around the path are deliberate: the file and the restarted window must both hold
    // "/photos/in" without them.
    tcl_set(f, v.input_dir_var, " /photos/in ");
    tcl_set(f, v.output_dir_var, "/photos/out");
    tcl_set(f, v.image_ratio_var, "16:9 · 横");
    tcl_set(f, v.image_size_level_var, "2K");
    tcl_set(f, v.storage_mode_var, "无文件夹");
    tcl_set(f, v.art_style_var, ART_STYLE_OPTIONS[1]);
    tcl_set(f, v.artist_style_var, ARTIST_STYLE_OPTIONS[1]);
    tcl_set(f, v.pattern_layout_var, PATTERN_LAYOUT_OPTIONS[1]);
    tcl_set(f, v.similarity_var, "高");
    tcl_set(f, v.ref_mode_var, "多参考图");
    tcl_set(f, v.max_refs_var, "4");
    tcl_set(f, v.concurrency_var, "7");
    tcl_set(f, v.builtin_prompt_count_var, "8");
    tcl_set(f, v.builtin_product_name_var, "保温杯");
    // What the task page's "保存设置" calls (its click is on the main road).
    app.save_current_settings();

    // An ASSERT, because back() on an empty list of calls would be undefined.
    ASSERT_EQ(f.dialogs.calls.size(), 1U);
    const tk::RecordingDialogs::Call& box_call = f.dialogs.calls.back();
    EXPECT_EQ(box_call.kind, tk::MessageKind::info);
    EXPECT_EQ(box_call.title, "已保存");
    EXPECT_EQ(box_call.text, "设置已保存到本地：" + _settings_file().string());
    EXPECT_TRUE(contains(f.logged(), "设置已保存：" + _settings_file().string()));
    // The window's record keeps the key it runs with; the file does not.
    EXPECT_EQ(app.settings_in_memory()["api_key"], BUILTIN_KEY);
  }
  // The raw text is searched instead of single fields, so a key written under an unexpected name
  // is found too. The same bytes serve at the end to show that a further start changes nothing.
  const std::string bytes = read_file_bytes(_settings_file());
  EXPECT_FALSE(contains(bytes, BUILTIN_KEY)) << bytes;
  const Json saved = settings_file_record();
  // The key fields remain in the file but are emptied, the per-provider one down to an empty
  // record.
  EXPECT_EQ(saved["api_key"], "");
  EXPECT_EQ(saved["api_keys_by_provider"], Json::object());
  EXPECT_EQ(saved["input_dir"], "/photos/in");
  // The save has to write these flags along with the choices. TheRestoreMapsMigratesAndFallsBack
  // shows why: without its flag a saved storage mode 无文件夹 is shown as 总文件夹 at the next start, and
  // a saved art style as 无.
  for (const char* flag : {"storage_default_v64316_applied", "style_defaults_v634_applied",
                           "style_defaults_v637_applied"}) {
    EXPECT_EQ(saved[flag], true) << flag;
  }

  f.restart();
  ProductImageApp& app = *f.app;
  MainWindowVariables& v = app.main_window().vars();
  EXPECT_EQ(v.work_mode_var.get(), "文生图");
  EXPECT_EQ(app.main_window().panels().materials().text_prompt_text().get(), "第一段\n\n第二段");
  EXPECT_EQ(v.input_dir_var.get(), "/photos/in");
  EXPECT_EQ(v.output_dir_var.get(), "/photos/out");
  EXPECT_EQ(v.image_ratio_var.get(), "16:9 · 横");
  EXPECT_EQ(v.image_size_level_var.get(), "2K");
  // The test never sets the size itself, so the restored value is compared with what the save
  // wrote and not with a fixed text.
  EXPECT_EQ(v.size_var.get(), saved["size"].get<std::string>());
  EXPECT_EQ(v.storage_mode_var.get(), "无文件夹");
  EXPECT_EQ(v.art_style_var.get(), ART_STYLE_OPTIONS[1]);
  EXPECT_EQ(v.artist_style_var.get(), ARTIST_STYLE_OPTIONS[1]);
  EXPECT_EQ(v.pattern_layout_var.get(), PATTERN_LAYOUT_OPTIONS[1]);
  EXPECT_EQ(v.similarity_var.get(), "高");
  EXPECT_EQ(v.ref_mode_var.get(), "多参考图");
  EXPECT_EQ(v.max_refs_var.get(), 4);
  EXPECT_EQ(v.concurrency_var.get(), 7);
  EXPECT_EQ(v.builtin_prompt_count_var.get(), 8);
  EXPECT_EQ(v.builtin_product_name_var.get(), "保温杯");
  EXPECT_EQ(v.provider_var.get(), "中转站");
  // The file holds an empty key, so this one can only have come from the built-in services.
  EXPECT_EQ(v.api_key_var, BUILTIN_KEY);

  // A start followed by closing the window leaves the file as it was.
  f.restart();
  // Compares bytes and not parsed records, so even a rewrite that only changed the order or the
  // spacing would fail.
  EXPECT_EQ(read_file_bytes(_settings_file()), bytes);
}

// Checks the numbers collect_settings writes into the record, without saving. Zero and negative
// values take different ways for concurrency and the built-in count: 0 counts as not given and
// yields the default (5 or 6), while -3 or -2 is a given number and is raised to 1.
TEST_F(MainWindowSettings, WholeNumberRulesOfTheCollection) {
  MainWindowFixture f;
  MainWindowVariables& v = f.app->main_window().vars();
  struct Case {
    const char* name;
    // Points into the variables of the one window the cases share, which lives until the end of
    // the test.
    const tk::Variable* var;
    std::string value;
    std::string ref_mode;
    // The record's key can differ from the variable's name: text_prompt_count_var is stored as
    // "main_text_prompt_count".
    const char* key;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"concurrency 0 gives 5", &v.concurrency_var, "0", "单参考图", "concurrency", 5},
      {"concurrency at least 1", &v.concurrency_var, "-3", "单参考图", "concurrency", 1},
      {"a fraction is cut", &v.concurrency_var, "3.7", "单参考图", "concurrency", 3},
      {"built-in count 0 gives 6", &v.builtin_prompt_count_var, "0", "单参考图",
       "builtin_prompt_count", 6},
      {"built-in count at most 999", &v.builtin_prompt_count_var, "1500", "单参考图",
       "builtin_prompt_count", 999},
      {"built-in count at least 1", &v.builtin_prompt_count_var, "-2", "单参考图",
       "builtin_prompt_count", 1},
      {"text prompt count at least 1", &v.text_prompt_count_var, "0", "单参考图",
       "main_text_prompt_count", 1},
      {"references at most 9", &v.max_refs_var, "12", "多参考图", "max_refs", 9},
      {"one reference in single mode", &v.max_refs_var, "12", "单参考图", "max_refs", 1},
  };
  for (const Case& c : cases) {
    // The cases share a window, so the four numbers are put back to valid values first. Otherwise
    // the "-3" of one case would still be there in the next.
    tcl_set(f, v.concurrency_var, "5");
    tcl_set(f, v.builtin_prompt_count_var, "6");
    tcl_set(f, v.text_prompt_count_var, "1");
    tcl_set(f, v.max_refs_var, "3");
    // The reference mode decides the upper limit: the same "12" becomes 9 with 多参考图 and 1 with
    // 单参考图.
    tcl_set(f, v.ref_mode_var, c.ref_mode);
    // Comes last, since the case's variable is one of those just reset and would otherwise lose
    // its value.
    tcl_set(f, *c.var, c.value);
    const Settings record = f.app->collect_settings();
    EXPECT_EQ(record[c.key], c.expected) << c.name;
  }
}

// One unreadable box must stop the whole save: the user gets an error dialog and a log line, no
// file appears and the record in memory stays as it was.
TEST_F(MainWindowSettings, ABoxWithoutAWholeNumberFailsTheSaveAndChangesNothing) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  // A copy taken before the failed save, so that a partial change to the record would show in the
  // later comparison.
  const Json before = app.settings_in_memory();
  // An empty text is different from "0": it spells no number, so it does not lead to the default
  // of 5 but to the failure.
  tcl_set(f, app.main_window().vars().concurrency_var, "");
  app.save_current_settings();
  ASSERT_EQ(f.dialogs.calls.size(), 1U);
  EXPECT_EQ(f.dialogs.calls[0].kind, tk::MessageKind::error);
  EXPECT_EQ(f.dialogs.calls[0].title, "保存失败");
  EXPECT_TRUE(starts_with(f.dialogs.calls[0].text, "设置保存失败：")) << f.dialogs.calls[0].text;
  EXPECT_TRUE(contains(f.logged(), "设置保存失败："));
  // The fixture was given no settings text, so a file found here could only come from the start or
  // from the failed save.
  EXPECT_FALSE(std::filesystem::exists(_settings_file()));
  EXPECT_EQ(app.settings_in_memory(), before);

  // Once the cause is gone the next press saves.
  tcl_set(f, app.main_window().vars().concurrency_var, "6");
  app.save_current_settings();
  // The earlier error dialog is still in the recorded list, so the newest entry is the one to look
  // at.
  EXPECT_EQ(f.dialogs.calls.back().title, "已保存");
  EXPECT_EQ(settings_file_record()["concurrency"], 6);
}

// Each case starts a window on its own small settings file and reads one variable. The expected
// values show four kinds of treatment: migration when a flag is missing, older labels mapped to
// current ones, unusable values replaced, and locked values forced whatever the file says.
TEST_F(MainWindowSettings, TheRestoreMapsMigratesAndFallsBack) {
  struct Case {
    const char* name;
    std::string file;
    // A function instead of a pointer, because each case builds its own application and the
    // variable does not exist until then.
    std::function<std::string(ProductImageApp&)> shown;
    std::string expected;
  };
  // Turns a pointer to a StringVar member into such a reader. The key is no StringVar but a plain
  // string, so its case brings its own lambda.
  const auto var = [](tk::StringVar MainWindowVariables::*member) {
    return [member](ProductImageApp& app) { return (app.main_window().vars().*member).get(); };
  };
  // Two rows need arithmetic or care. 2048x1152 is 16:9, so the size survives although the saved
  // ratio "9:99" is unusable, whereas 7x3 fits nothing and the ratio becomes 1:1. A flag saved as
  // 1 instead of true counts as set.
  const Case cases[] = {
      {"storage mode without its flag", R"({"storage_mode": "无文件夹"})",
       var(&MainWindowVariables::storage_mode_var), "总文件夹"},
      {"storage mode with its flag",
       R"({"storage_mode": "无文件夹", "storage_default_v64316_applied": true})",
       var(&MainWindowVariables::storage_mode_var), "无文件夹"},
      {"art style without its flag", R"({"art_style": "现代水彩"})",
       var(&MainWindowVariables::art_style_var), "无"},
      {"art style with its flag", R"({"art_style": "现代水彩", "style_defaults_v637_applied": 1})",
       var(&MainWindowVariables::art_style_var), "现代水彩"},
      {"older prompt source label", R"({"prompt_source_mode": "内置一键出图"})",
       var(&MainWindowVariables::prompt_source_mode_var), "一键出图"},
      {"library key of the one-click mode", R"({"builtin_generation_mode": "标品产品模式"})",
       var(&MainWindowVariables::builtin_generation_mode_var), "标准商品模式"},
      {"ratio and level from the size", R"({"image_ratio": "9:99", "size": "2048x1152"})",
       var(&MainWindowVariables::size_var), "2048x1152"},
      {"a size that matches nothing", R"({"image_size_level": "8K", "size": "7x3"})",
       var(&MainWindowVariables::image_ratio_var), "1:1 · 方"},
      {"locked cost mode", R"({"cost_mode": "省钱测试模式"})",
       var(&MainWindowVariables::cost_mode_var), "标准批量模式"},
      {"locked generation mode", R"({"generation_mode": "半价省钱模式"})",
       var(&MainWindowVariables::generation_mode_var), "实时生成"},
      {"the built-in endpoint", R"({"base_url": "https://typed.example/v1/images/edits"})",
       var(&MainWindowVariables::base_url_var), services_with_key().builtin_edit_url},
      {"the built-in key", R"({"api_key": "sk-typed"})",
       [](ProductImageApp& app) { return app.main_window().vars().api_key_var; }, BUILTIN_KEY},
      {"transparent background forces png", R"({"background": "透明背景", "format": "jpg"})",
       var(&MainWindowVariables::format_var), "png"},
  };
  for (const Case& c : cases) {
    // Built and destroyed within one pass of the loop. The fixture replaces the dialogs and the
    // program folder for the whole process, so two of them must not overlap.
    MainWindowFixture f(c.file);
    EXPECT_EQ(c.shown(*f.app), c.expected) << c.name;
  }
}

TEST_F(MainWindowSettings, UnconvertibleWholeNumbersFallBackWithALineEach) {
  // The mode 多参考图 matters here: with a single reference the count would be 1, and the fallback to
  // 3 could not be seen.
  MainWindowFixture f(std::string(R"({"ref_mode": "多参考图", "max_refs": "many",
      "concurrency": "lots", "builtin_prompt_count": [1], "main_text_prompt_count": "x"})"));
  MainWindowVariables& v = f.app->main_window().vars();
  EXPECT_EQ(v.max_refs_var.get(), 3);
  EXPECT_EQ(v.concurrency_var.get(), 5);
  EXPECT_EQ(v.builtin_prompt_count_var.get(), 6);
  EXPECT_EQ(v.text_prompt_count_var.get(), 1);
  // logged() first moves the queued messages into the log view; without that pass the notes from
  // the start might not be there yet.
  const std::string log = f.logged();
  // The key is looked for together with its quotation marks, so the line must name exactly this
  // setting and not merely contain the word.
  for (const char* key :
       {"max_refs", "concurrency", "builtin_prompt_count", "main_text_prompt_count"})
    EXPECT_TRUE(contains(log, std::string("“") + key + "”")) << key << ": " << log;
}

// A clear key in the file triggers a rewrite during the start itself, with no save by the user. It
// must remove the key and leave the other entries alone, and it must not happen again once the
// file is clean of keys.
TEST_F(MainWindowSettings, AFileWithClearKeysIsRewrittenOnceFromTheLoadedRecord) {
  const std::string file = R"({"storage_mode": "无文件夹", "concurrency": 9,
      "api_keys_by_provider": {"OpenAI": "sk-openai-in-clear"}})";
  MainWindowFixture f(file);
  const std::string rewritten = read_file_bytes(_settings_file());
  EXPECT_FALSE(contains(rewritten, "sk-openai-in-clear")) << rewritten;
  const Json record = parse_json(rewritten);
  EXPECT_EQ(record["api_keys_by_provider"], Json::object());
  // The loaded record, not a collected one: no migration flag, no forced value.
  EXPECT_EQ(record["storage_mode"], "无文件夹");
  EXPECT_EQ(record["concurrency"], 9);
  EXPECT_FALSE(record.contains("storage_default_v64316_applied"));
  EXPECT_FALSE(record.contains("provider"));
  EXPECT_TRUE(contains(f.logged(), std::string(CLEAR_KEYS_REMOVED_LOG)));
  // The key still serves this run from memory.
  EXPECT_EQ(f.app->providers().api_keys_by_provider["OpenAI"], "sk-openai-in-clear");

  f.restart();
  EXPECT_EQ(read_file_bytes(_settings_file()), rewritten);
  // The log view belongs to the new window, so the line of the first start cannot appear in it;
  // finding one would mean a second rewrite.
  EXPECT_FALSE(contains(f.logged(), std::string(CLEAR_KEYS_REMOVED_LOG)));
}

// Applies a configuration twice, first a good one and then one that fails midway. The endpoint and
// the locked generation mode may change in the window, the user's own settings may not.
TEST_F(MainWindowSettings, ARefreshedRuntimeConfigurationReachesTheWindow) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  app.main_window().vars().generation_mode_var.set("半价省钱模式");
  app.main_window().vars().update_status_var.set("小更新完成");
  // Settings the user changed after the window showed; the apply comes later, with the
  // update check's outcome.
  MainWindowVariables& v = app.main_window().vars();
  // Picked to differ from the fallbacks seen in the other tests, 5 for concurrency and 总文件夹 for
  // the storage mode, so that a second restore would overwrite them visibly.
  v.concurrency_var.set(1);
  v.storage_mode_var.set("无文件夹");
  v.output_language_var.set("中文");
  v.input_dir_var.set("/photos/today");
  int installs = 0;
  RuntimeApplyTarget seams;
  // Counting the calls stands in for installing real credentials and shows that the step ran once.
  seams.install_credentials = [&] { ++installs; };
  seams.configuration = [] {
    // The blanks around the address check that it is stripped before it reaches the window and the
    // provider record.
    return Json{{"image", {{"edit_url", " https://relay.example/v1/images/edits "}}},
                {"video", Json::object()}};
  };
  // A failed_step of 0 means that no step failed; the failing run below reports the step's number
  // instead.
  EXPECT_EQ(app._apply_runtime_configuration(seams).failed_step, 0);
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(app.main_window().vars().base_url_var.get(), "https://relay.example/v1/images/edits");
  // The new endpoint has to reach the per-provider addresses as well as the visible box, or the
  // two would disagree about 中转站.
  EXPECT_EQ(app.providers().base_urls_by_provider["中转站"],
            "https://relay.example/v1/images/edits");
  EXPECT_EQ(app.main_window().vars().generation_mode_var.get(), "实时生成");
  EXPECT_EQ(app.main_window().vars().update_status_var.get(), "小更新完成");
  EXPECT_EQ(v.concurrency_var.get(), 1) << "the user's settings are never restored again";
  EXPECT_EQ(v.storage_mode_var.get(), "无文件夹");
  EXPECT_EQ(v.output_language_var.get(), "中文");
  EXPECT_EQ(v.input_dir_var.get(), "/photos/today");

  // A threshold that spells no whole number stops at step 9: the endpoint is replaced,
  // the window is not.
  seams.configuration = [] {
    return Json{
        {"image",
         {{"edit_url", "https://second.example/v1/images/edits"}, {"failure_threshold", "many"}}}};
  };
  const RuntimeApplyReport report = app._apply_runtime_configuration(seams);
  EXPECT_EQ(report.failed_step, 9);
  EXPECT_EQ(builtin_services()->builtin_edit_url, "https://second.example/v1/images/edits");
  EXPECT_EQ(app.main_window().vars().base_url_var.get(), "https://relay.example/v1/images/edits");
  // The failure text replaces 小更新完成. Only its beginning is compared, so details may follow it.
  EXPECT_TRUE(starts_with(app.main_window().vars().update_status_var.get(),
                          std::string(RUNTIME_APPLY_FAILED)))
      << app.main_window().vars().update_status_var.get();
}

}  // namespace
}  // namespace velmar

/*
 * Exercises the settings save against real files in a temporary program folder. Window values are
 * collected into a record and written, then read back as raw bytes, as a loaded record or as a
 * restore plan, depending on what a test has to prove. The tests cover a full round trip, failures
 * before and during the write, the save without a window record, and a process killed while
 * saving. The fixture holds the other inputs of collection, so a test changes those or the window
 * values to shape the record.
 */
#include "settings/save.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "records/settings_file.h"
#include "settings/collect.h"
#include "settings/restore.h"
#include "settings/test_support.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

// A window whose choices differ from every default.
WindowValues changed_window() {
  WindowValues v;
  v.work_mode = "文生图";
  v.prompt_box_text = "第一段\n\n第二段";
  v.input_dir = "/data/in";
  v.output_dir = "/data/out";
  v.reference_dir = "/data/ref";
  v.group_mode = "每张图片一个产品";
  v.prompt_mode = "按顺序分配提示词";
  v.image_ratio = "16:9 · 横";
  v.image_size_level = "2K";
  v.quality = "medium";
  v.format = "webp";
  v.background = "自动";
  v.storage_mode = "无文件夹";
  v.art_style = "现代水彩";
  v.artist_style = "梵高风格";
  v.similarity = "高";
  v.ref_mode = "多参考图";
  v.max_refs = whole_number(4);
  // Concurrency is a callable read during collection, which lets a later test put a throwing one
  // in its place.
  v.concurrency = whole_number(12);
  v.output_language = "中文";
  v.prompt_source_mode = "手动10条提示词";
  v.builtin_generation_mode = "印花图模式";
  v.builtin_style = "淘宝风格";
  v.builtin_framework = "上下递进叙事";
  v.builtin_prompt_kind = "Amazon A+ 提示词";
  v.builtin_prompt_count = whole_number(8);
  v.builtin_product_name = "水杯";
  v.builtin_product_length = "30";
  v.pet_outfit_requirement = "红色";
  v.hot_element_text = "圣诞";
  v.text_prompt_count = whole_number(3);
  return v;
}

// The base class has set up the program folder and APPDATA before these members are built, and
// takes them down after the members are gone.
class SettingsSave : public ProgramFolderTest {
 protected:
  fs::path file() const { return settings_file(); }
  Json collect(const WindowValues& values) {
    return collect_settings(values, providers, buffers, window, services);
  }

  BuiltinServices services = relay_test_services();
  ProviderState providers = provider_state_from_settings(Json::object());
  std::map<std::string, std::string> buffers;
  RecordingProviderWindow window;
};

// Follows one record from window to file and back, with the service key kept in memory but left
// out of the file.
TEST_F(SettingsSave, CollectSaveAndRestoreRoundTripWithoutTheKey) {
  const WindowValues values = changed_window();
  Json window_settings = Json::object();
  const SaveReport report = save_current_settings([&] { return collect(values); }, window_settings);
  ASSERT_TRUE(report.saved) << report.text;
  EXPECT_EQ(report.title, "已保存");
  EXPECT_EQ(report.text, "设置已保存到本地：" + file().string());
  EXPECT_EQ(report.log_line, "设置已保存：" + file().string());

  // The raw text is searched rather than one member, so a key copied anywhere else in the record
  // would be found too.
  const std::string written = read_file_bytes(file());
  EXPECT_EQ(written.find("sk-built-in"), std::string::npos);
  EXPECT_EQ(window_settings["api_key"], "sk-built-in") << "memory keeps the key";
  const Json loaded = load_settings();
  EXPECT_EQ(loaded["api_key"], "");
  EXPECT_EQ(loaded["api_keys_by_provider"], Json::object());

  std::map<std::string, std::string> next_buffers;
  // Rebuilt from the loaded record instead of reusing the fixture's buffers, so the restore works
  // from what was written.
  for (const auto& [mode, text] : loaded["mode_prompts"].items()) next_buffers[mode] = text;
  const RestorePlan p = restore_plan(loaded, services, next_buffers, true);
  // Every text choice comes back as the window had it (the saved flags keep the storage
  // mode and the styles).
  using TextField = std::pair<std::string RestorePlan::*, std::string WindowValues::*>;
  // Pairs each plan member with the window member it must equal, because some names differ, such
  // as prompt_text and prompt_box_text. A new text choice needs a row here to be checked.
  const std::vector<std::pair<const char*, TextField>> texts = {
      {"work_mode", {&RestorePlan::work_mode, &WindowValues::work_mode}},
      {"prompt_text", {&RestorePlan::prompt_text, &WindowValues::prompt_box_text}},
      {"input_dir", {&RestorePlan::input_dir, &WindowValues::input_dir}},
      {"output_dir", {&RestorePlan::output_dir, &WindowValues::output_dir}},
      {"reference_dir", {&RestorePlan::reference_dir, &WindowValues::reference_dir}},
      {"group_mode", {&RestorePlan::group_mode, &WindowValues::group_mode}},
      {"prompt_mode", {&RestorePlan::prompt_mode, &WindowValues::prompt_mode}},
      {"image_ratio", {&RestorePlan::image_ratio, &WindowValues::image_ratio}},
      {"image_size_level", {&RestorePlan::image_size_level, &WindowValues::image_size_level}},
      {"quality", {&RestorePlan::quality, &WindowValues::quality}},
      {"format", {&RestorePlan::format, &WindowValues::format}},
      {"background", {&RestorePlan::background, &WindowValues::background}},
      {"storage_mode", {&RestorePlan::storage_mode, &WindowValues::storage_mode}},
      {"art_style", {&RestorePlan::art_style, &WindowValues::art_style}},
      {"artist_style", {&RestorePlan::artist_style, &WindowValues::artist_style}},
      {"similarity", {&RestorePlan::similarity, &WindowValues::similarity}},
      {"ref_mode", {&RestorePlan::ref_mode, &WindowValues::ref_mode}},
      {"output_language", {&RestorePlan::output_language, &WindowValues::output_language}},
      {"prompt_source_mode", {&RestorePlan::prompt_source_mode, &WindowValues::prompt_source_mode}},
      {"builtin_generation_mode",
       {&RestorePlan::builtin_generation_mode, &WindowValues::builtin_generation_mode}},
      {"builtin_style", {&RestorePlan::builtin_style, &WindowValues::builtin_style}},
      {"builtin_framework", {&RestorePlan::builtin_framework, &WindowValues::builtin_framework}},
      {"builtin_prompt_kind",
       {&RestorePlan::builtin_prompt_kind, &WindowValues::builtin_prompt_kind}},
      {"builtin_product_name",
       {&RestorePlan::builtin_product_name, &WindowValues::builtin_product_name}},
      {"pet_outfit_requirement",
       {&RestorePlan::pet_outfit_requirement, &WindowValues::pet_outfit_requirement}},
      {"hot_element_text", {&RestorePlan::hot_element_text, &WindowValues::hot_element_text}},
  };
  // EXPECT_EQ does not stop the loop, so one run reports every choice that fails to match, each by
  // name.
  for (const auto& [name, field] : texts) EXPECT_EQ(p.*field.first, values.*field.second) << name;
  EXPECT_EQ(p.max_refs, 4);
  EXPECT_EQ(p.concurrency, 12);
  EXPECT_EQ(p.builtin_prompt_count, 8);
  // Only the length was set in changed_window, so "30" becomes "长 30厘米" with no width or height
  // part.
  EXPECT_EQ(p.builtin_product_size, "长 30厘米");
  EXPECT_EQ(p.text_prompt_count, 3);
  // The loaded record has an empty key, so this value comes from the services given to
  // restore_plan.
  EXPECT_EQ(p.api_key, "sk-built-in");

  // A second press without changes writes the same bytes.
  ASSERT_TRUE(save_current_settings([&] { return collect(values); }, window_settings).saved);
  EXPECT_EQ(read_file_bytes(file()), written);
}

// Makes the save fail first in collection and then in the write, and compares what is left with
// the state after a good save.
TEST_F(SettingsSave, AFailedSaveKeepsTheFileAndTheWindowRecord) {
  Json window_settings = Json{{"ui_theme", "light"}};
  const auto save_default_window = [&] {
    return save_current_settings([&] { return collect(WindowValues{}); }, window_settings).saved;
  };
  ASSERT_TRUE(save_default_window());
  const std::string before = read_file_bytes(file());
  // A copy, since window_settings itself is handed to each later save by reference.
  const Json record_before = window_settings;

  // The exception leaves collect before save_settings is reached, and its message must arrive
  // unchanged at the end of the report text.
  WindowValues empty_spin_box;
  empty_spin_box.concurrency = []() -> std::int64_t {
    throw std::runtime_error("expected integer but got \"\"");
  };
  const SaveReport failed =
      save_current_settings([&] { return collect(empty_spin_box); }, window_settings);
  EXPECT_FALSE(failed.saved);
  EXPECT_EQ(failed.title, "保存失败");
  EXPECT_EQ(failed.text, "设置保存失败：expected integer but got \"\"");
  EXPECT_EQ(failed.log_line, failed.text);
  EXPECT_EQ(read_file_bytes(file()), before);
  EXPECT_EQ(window_settings, record_before);

  // A file that cannot be written (the program folder is gone) fails the same way.
  fs::remove_all(temp / "program");
  // The old file went with the folder, so only the record in memory can be compared this time.
  EXPECT_FALSE(save_default_window());
  EXPECT_EQ(window_settings, record_before);

  // Once the cause is gone the save works again.
  fs::create_directories(temp / "program");
  // The new folder is empty, so this save also has to work without an earlier file to replace.
  EXPECT_TRUE(save_default_window());
}

TEST_F(SettingsSave, TheModelSaveWritesTheFileButKeepsTheWindowRecord) {
  // Collection reads this provider state, so the added model reaches the file without any change
  // to the window values.
  providers.custom_model_options["中转站"] = Json::array({"my-model"});
  save_models_only([&] { return collect(WindowValues{}); });
  EXPECT_EQ(load_settings()["custom_model_options"]["中转站"], Json::array({"my-model"}));
}

TEST_F(SettingsSave, AKillDuringASaveLeavesTheOldOrTheNewFile) {
  // Two records whose texts differ throughout, large enough that a write takes a while.
  Json first = collect(WindowValues{});
  // Copied before the long texts go in, so the two records differ in that one member only.
  Json second = first;
  first["hot_element_text"] = std::string(200'000, 'a');
  second["hot_element_text"] = std::string(300'000, 'b');
  // Each record is saved once undisturbed to learn the exact bytes of a complete file; the rounds
  // then start with the second record on disk.
  save_settings(first);
  const std::string first_text = read_file_bytes(file());
  save_settings(second);
  const std::string second_text = read_file_bytes(file());

  // The fixed seed gives the same sequence of delays on every run, though process timing still
  // varies.
  std::mt19937 random(20260310);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child has inherited both records and the folder, so it rewrites the same file,
      // alternating the records until the signal ends it.
      for (int i = 0;; ++i) save_settings(i % 2 == 0 ? first : second);
    }
    // Waits between 2,000 and 21,999 microseconds, so the kills land at different points of a
    // save; a remainder of 5,000 gives 7 ms.
    std::this_thread::sleep_for(std::chrono::microseconds(2'000 + random() % 20'000));
    kill(child, SIGKILL);
    int status = 0;
    // Once the child is reaped it can no longer write, so the read below sees a file at rest.
    waitpid(child, &status, 0);
    // A child that had ended by itself would fail here, as its file would say nothing about an
    // interrupted save.
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string text = read_file_bytes(file());
    // A cut or mixed file matches neither text, as one holds 200,000 times "a" and the other
    // 300,000 times "b".
    EXPECT_TRUE(text == first_text || text == second_text)
        << "round " << round << ": a torn file of " << text.size() << " bytes";
  }
}

}  // namespace
}  // namespace velmar

/*
 * Follows the window's settings from saved record to file: restoring values with the main window's
 * choices as fallback, turning spin box texts into integers, building the record, and putting one
 * member into the settings file. The first four tests call the functions on plain values. The last
 * three share a fixture that redirects the program folders into a temporary directory, because
 * saving works on a real file as well as on the application's record in memory.
 */
#include "text_to_image_logic/text_to_image_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "records/settings_file.h"
#include "separate_window_logic/test_support.h"
#include "settings/settings_member.h"
#include "settings/test_support.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

// No saved concurrency in the cases below converts to 7, so a 7 in a result shows that this
// fallback was used.
TextToImageMainChoices main_choices() {
  TextToImageMainChoices main;
  main.output_dir = "/main/out";
  main.ratio = "16:9 · 横";
  main.level = "2K";
  main.quality = "medium";
  main.format = "webp";
  main.background = "自动";
  main.concurrency = 7;
  return main;
}

TEST(TextToImageSettings, RestoreFallsBackToTheMainWindowAndConvertsTheCounts) {
  struct Case {
    const char* name;
    Json saved;
    std::string count;
    std::string concurrency;
  };
  // The two counts treat emptiness differently: a prompt count of 0 gives the default 10, while an
  // empty concurrency text becomes 1 and not the main window's 7. Negative numbers are raised to
  // 1, fractions are cut (2.9 gives 2), and only absent or unconvertible values reach the
  // fallback.
  const Case cases[] = {
      {"absent members", Json::object(), "10", "7"},
      {"no record at all", Json::array({1}), "10", "7"},
      {"zero and empty", {{"prompt_count", 0}, {"concurrency", ""}}, "10", "1"},
      {"numbers and texts", {{"prompt_count", "25000"}, {"concurrency", 2.9}}, "25000", "2"},
      {"below one is raised", {{"prompt_count", -4}, {"concurrency", -1}}, "1", "1"},
      {"unconvertible gives the default",
       {{"prompt_count", "很多"}, {"concurrency", "x"}},
       "10",
       "7"},
  };
  for (const Case& c : cases) {
    const TextToImageValues values = restore_text_to_image_values(c.saved, main_choices());
    EXPECT_EQ(values.prompt_count, c.count) << c.name;
    EXPECT_EQ(values.concurrency, c.concurrency) << c.name;
  }
  const TextToImageValues absent = restore_text_to_image_values(Json::object(), main_choices());
  EXPECT_EQ(absent.output_dir, "/main/out");
  EXPECT_EQ(absent.ratio, "16:9 · 横");
  EXPECT_EQ(absent.background, "自动");
  // A stored number is taken as text, so 42 comes back as "42". Of the three addresses one
  // survives: an unlisted provider is dropped although it has an address, a blank one although its
  // provider is known.
  const TextToImageValues stored = restore_text_to_image_values(
      {{"prompts", 42},
       {"ratio", "7:7 · 怪"},
       {"base_urls_by_provider",
        {{"OpenAI", "https://o"}, {"Unknown", "https://u"}, {"Gemini", "  "}}}},
      main_choices());
  EXPECT_EQ(stored.prompts, "42");
  EXPECT_EQ(stored.ratio, "7:7 · 怪") << "no stored value is compared with the lists";
  EXPECT_EQ(stored.base_urls.value("OpenAI", ""), "https://o");
  EXPECT_FALSE(stored.base_urls.contains("Unknown"));
  EXPECT_FALSE(stored.base_urls.contains("Gemini")) << "blank texts are not taken";
}

TEST(TextToImageSettings, ASpinBoxNumberNoIntegerCanHoldIsRefusedNotClamped) {
  struct Case {
    std::string text;
    // No value means that the conversion has to throw.
    std::optional<std::int64_t> whole;
  };
  // The two limits must come through exactly. A detour over double would round 9223372036854775807
  // up to 2^63, which the type cannot hold, so whole numbers and floating texts such as "1e3" need
  // different care. Fractions are cut toward zero: -2.7 gives -2, not -3.
  const Case cases[] = {
      {"1e30", std::nullopt},
      {"-1e30", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"-inf", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"9.3e18", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"2.7", 2},
      {"-2.7", -2},
      {"1e3", 1000},
  };
  for (const Case& c : cases) {
    if (c.whole) {
      EXPECT_EQ(spin_box_integer(c.text, "提示词数量"), *c.whole) << c.text;
    } else {
      EXPECT_THROW(spin_box_integer(c.text, "提示词数量"), Error) << c.text;
    }
  }
  // A stored count beyond the type gives the default.
  for (const Json& stored : {Json(1e30), Json(-1e30), Json(9.3e18), Json("9223372036854775808")}) {
    // Stored values are refused quietly, by an empty result, where the same text in a spin box
    // throws. The negative case tells refusal from clamping: -1e30 clamped to the lowest integer
    // would then be raised to 1, but the answer is 10.
    EXPECT_FALSE(stored_integer(stored).has_value()) << stored;
    const TextToImageValues values =
        restore_text_to_image_values({{"prompt_count", stored}}, main_choices());
    EXPECT_EQ(values.prompt_count, "10") << stored;
  }
}

TEST(TextToImageSettings, TheRecordHasFourteenMembersInOrderAndNoKey) {
  TextToImageValues values = restore_text_to_image_values(Json::object(), main_choices());
  values.prompts = "a\n\n b ";
  values.prompt_count = "2.7";
  const Json record = text_to_image_settings_record(values);
  // Comparing the names as a sequence catches a member in the wrong place as well as a missing or
  // additional one.
  EXPECT_EQ(testing::member_names(record),
            std::vector<std::string>(std::begin(TEXT_TO_IMAGE_SETTINGS_KEYS),
                                     std::end(TEXT_TO_IMAGE_SETTINGS_KEYS)));
  EXPECT_EQ(record["prompts"], "a\n\n b ");
  EXPECT_EQ(record["provider"], "中转站");
  // The text "2.7" is written as the integer 2, while the prompts above keep their blank line and
  // outer blanks.
  EXPECT_EQ(record["prompt_count"], 2);
  EXPECT_EQ(record["concurrency"], 7);
  EXPECT_EQ(record["api_keys_by_provider"], Json::object());
  // Building a record is stricter than restoring one: a concurrency that is no number throws here,
  // whereas restoring "x" falls back.
  values.concurrency = "abc";
  EXPECT_THROW(text_to_image_settings_record(values), Error);
}

TEST(StoredSettingsMember, TheMemberOrAnEmptyRecord) {
  struct Case {
    const char* name;
    Json settings;
    Json expected;
  };
  // The member comes back whatever its type, so a caller can receive the number 3 and has to check
  // before reading fields. In the array case the name is an element, not a member, and the result
  // is an empty record.
  const Case cases[] = {
      {"the member itself",
       {{"video_generation", {{"mode", "图生视频"}}}, {"x", 1}},
       {{"mode", "图生视频"}}},
      {"a member that is no record is given as stored", {{"video_generation", 3}}, 3},
      {"no such member", {{"text_to_image", {{"a", 1}}}}, Json::object()},
      {"settings that are no record", Json::array({"video_generation"}), Json::object()},
      {"no settings", Json(), Json::object()},
  };
  for (const Case& k : cases)
    EXPECT_EQ(stored_settings_member(k.settings, "video_generation"), k.expected) << k.name;
}

class SettingsMemberSave : public ::testing::Test {
 protected:
  // The order of these three fields matters, since they are initialised as declared: the directory
  // first, then the folders redirected into it, then the settings path looked up while the
  // redirection holds. They are destroyed in reverse.
  TempDir dir_;
  ScopedProgramFolders folders_{dir_ / "program", dir_ / "appdata"};
  std::filesystem::path file_ = _settings_file();
};

TEST_F(SettingsMemberSave, TheMemberIsReplacedInPlaceAndOthersKept) {
  write_file_bytes(file_, R"({"a": 1, "text_to_image": {"old": true}, "z": 2})");
  // This record shares nothing with the file. Its "in_memory" member is gone after the save, which
  // shows that a readable file, not memory, is the base for the new record.
  Json app = {{"in_memory", true}};
  save_settings_member("text_to_image", {{"new", 1}}, app);
  const Json written = parse_json(read_file_bytes(file_));
  std::vector<std::string> keys;
  for (const auto& item : written.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "text_to_image", "z"}));
  EXPECT_EQ(written["text_to_image"], (Json{{"new", 1}}));
  EXPECT_EQ(app, written) << "the record written becomes the application's";
  // A new member comes last; another window's member is kept beside it.
  save_settings_member("video_generation", {{"model", "m"}}, app);
  const Json both = parse_json(read_file_bytes(file_));
  EXPECT_EQ(both["text_to_image"], (Json{{"new", 1}}));
  EXPECT_EQ(std::prev(both.end()).key(), "video_generation");
}

TEST_F(SettingsMemberSave, ADamagedFileIsNeverReplacedByTheMemberAlone) {
  write_file_bytes(file_, "{\"a\": 1, broken");
  // With the file unreadable, the record in memory becomes the base, so "output_dir" survives
  // although the damaged text does not mention it.
  Json app = {{"output_dir", "/kept"}, {"text_to_image", {{"old", 1}}}};
  save_settings_member("text_to_image", {{"new", 1}}, app);
  const Json written = parse_json(read_file_bytes(file_));
  EXPECT_EQ(written.value("output_dir", ""), "/kept");
  EXPECT_EQ(written["text_to_image"], (Json{{"new", 1}}));
  // Without a file the member is written alone.
  std::filesystem::remove(file_);
  // A missing file is not treated like a damaged one: "/memory" is left out of what is written.
  Json fresh = {{"output_dir", "/memory"}};
  save_settings_member("text_to_image", {{"n", 2}}, fresh);
  EXPECT_EQ(parse_json(read_file_bytes(file_)), (Json{{"text_to_image", {{"n", 2}}}}));
}

TEST_F(SettingsMemberSave, AFailedWriteLeavesTheApplicationRecord) {
  // A plain file takes the folder's name, so the settings file cannot be created beneath it.
  std::filesystem::remove_all(dir_ / "program");
  write_file_bytes(dir_ / "program", "a file where the folder should be");
  Json app = {{"x", 1}};
  EXPECT_THROW(save_settings_member("text_to_image", {{"n", 1}}, app), std::exception);
  // The application's record may change only after the write has succeeded; otherwise memory would
  // hold settings that are not on disk.
  EXPECT_EQ(app, (Json{{"x", 1}}));
}

}  // namespace
}  // namespace velmar

/*
 * Checks how the provider maps are cleaned, how a provider switch moves values, and how keys left
 * in clear are removed from the settings file. The map and switch tests need no real window: they
 * set the fields of a RecordingProviderWindow, call the function and read the fields back. The
 * clear-key file tests work on a settings file in a temporary program folder and compare its
 * bytes, so a needless rewrite shows up as well as a wrong one.
 */
#include "settings/provider_state.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "platform/program_dir.h"
#include "records/builtin_services.h"
#include "records/provider_tables.h"
#include "records/settings_file.h"
#include "settings/test_support.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

// The members stand in provider-table order, which the dump comparison in the key test depends on.
Json keys(std::string openai, std::string relay, std::string gemini, std::string ark) {
  return Json{{"OpenAI", openai}, {"中转站", relay}, {"Gemini", gemini}, {"火山引擎", ark}};
}

// The rows cover where the legacy key goes, when it loses, and which malformed inputs still give
// four empty keys. The number 12 checks that a value which is not text is turned into text.
TEST(ProviderKeys, NormalisingKeepsExactlyTheFourProvidersAndPlacesTheLegacyKey) {
  struct Case {
    const char* name;
    Json settings;
    Json expected;
  };
  const Case cases[] = {
      {"legacy key goes to the saved provider", Json{{"api_key", " g1 "}, {"provider", "Gemini"}},
       keys("", "", "g1", "")},
      {"a provider's own key wins over the legacy key",
       Json{{"api_key", "legacy"},
            {"provider", "Gemini"},
            {"api_keys_by_provider", {{"Gemini", "own"}}}},
       keys("", "", "own", "")},
      {"legacy key of a provider outside the table is dropped",
       Json{{"api_key", "legacy"}, {"provider", "Other"}}, keys("", "", "", "")},
      {"an empty saved provider counts as the relay", Json{{"api_key", "k"}, {"provider", ""}},
       keys("", "k", "", "")},
      {"entries of other providers are dropped, values trimmed and made text",
       Json{{"api_keys_by_provider", {{"Other", "x"}, {"OpenAI", " o "}, {"火山引擎", 12}}}},
       keys("o", "", "", "12")},
      {"a key map that is no record gives empty keys", Json{{"api_keys_by_provider", "text"}},
       keys("", "", "", "")},
      {"a record that is no map gives empty keys", Json::array({1, 2}), keys("", "", "", "")},
  };
  for (const Case& c : cases) {
    const Json result = _normalize_provider_api_keys(c.settings);
    EXPECT_EQ(result, c.expected) << c.name;
    // The dumped text shows the member order, so a map with the right keys in another order fails
    // here.
    EXPECT_EQ(result.dump(), c.expected.dump()) << c.name << " (table order)";
  }
}

// For Gemini, " g-x " trims to a repeat and is dropped, "" is blank, and 5 becomes "5", which
// leaves two names. The text under "OpenAI" is no list and gives an empty one, and "Other"
// disappears.
TEST(ProviderKeys, PersonalModelListsAreCleaned) {
  const Json data =
      Json::parse(R"({"Gemini": ["g-x", " g-x ", "", 5], "OpenAI": "not a list", "Other": ["o"]})");
  const Json expected =
      Json::parse(R"({"OpenAI": [], "中转站": [], "Gemini": ["g-x", "5"], "火山引擎": []})");
  EXPECT_EQ(_normalize_custom_models(data).dump(), expected.dump());
  // A JSON text in place of the whole record still gives all four providers, with empty lists.
  EXPECT_EQ(_normalize_custom_models(Json("x")).dump(),
            Json::parse(R"({"OpenAI": [], "中转站": [], "Gemini": [], "火山引擎": []})").dump());
}

TEST(ProviderKeys, BaseUrlsStartFromTheDefaultsAndTheSavedValues) {
  // One record exercises four rules at once: a blank entry, a provider missing from the saved map,
  // a saved entry that competes with the legacy URL, and an entry with spaces around it.
  const Json settings = Json::parse(R"({
      "provider": "Gemini", "base_url": " https://legacy.test/v1beta ",
      "base_urls_by_provider": {"OpenAI": "   ", "Gemini": "https://saved.test", "Other": "x",
                                "火山引擎": " https://ark.test "}})");
  const Json urls = start_base_urls_by_provider(settings);
  EXPECT_EQ(urls["OpenAI"], std::string(OPENAI_IMAGE_EDIT_URL)) << "a blank entry is ignored";
  EXPECT_EQ(urls["中转站"], builtin_services()->relay_base_url);
  EXPECT_EQ(urls["Gemini"], "https://legacy.test/v1beta") << "the legacy base URL wins";
  EXPECT_EQ(urls["火山引擎"], "https://ark.test");
  // Four members show that "Other" was not added.
  EXPECT_EQ(urls.size(), 4u);
}

TEST(ProviderModels, OptionsAreTheBuiltInNamesThenThePersonalOnes) {
  ProviderState state;
  // "gpt-image-2" is also a built-in name and " mine " trims to a repeat of "mine", so three
  // personal entries add a single option.
  state.custom_model_options = Json{{"中转站", {"gpt-image-2", " mine ", "mine"}}};
  std::vector<std::string> expected;
  for (std::string_view name : builtin_model_options_for("中转站")) expected.emplace_back(name);
  // Fixes the number of built-in relay models; a change of that table has to change this number
  // too.
  ASSERT_EQ(expected.size(), 9u);
  expected.push_back("mine");
  EXPECT_EQ(get_provider_model_options(state, "中转站"), expected);
  // A provider with neither built-in nor personal names gets an empty list, not the relay's
  // models.
  EXPECT_TRUE(get_provider_model_options(state, "Other").empty());
}

// The second row separates the two results: the window keeps " custom-x " with its spaces, while
// the first choice is the trimmed name.
TEST(ProviderModels, RefreshKeepsOrReplacesTheModel) {
  struct Case {
    const char* name;
    std::string model;
    bool keep_current;
    std::string expected_model;
    std::string first_choice;
  };
  const Case cases[] = {
      {"empty model takes the default", "  ", true, "gpt-image-2", "gpt-image-2"},
      {"an unknown model is kept and shown first", " custom-x ", true, " custom-x ", "custom-x"},
      {"without keep the default replaces it", "custom-x", false, "gpt-image-2", "gpt-image-2"},
  };
  for (const Case& c : cases) {
    // State and window are made anew for each row, so a model set by one case cannot carry over
    // into the next.
    ProviderState state;
    RecordingProviderWindow window;
    window.model_value = c.model;
    const std::vector<std::string> choices =
        refresh_model_options(state, window, "中转站", c.keep_current);
    EXPECT_EQ(window.model_value, c.expected_model) << c.name;
    ASSERT_FALSE(choices.empty()) << c.name;
    EXPECT_EQ(choices.front(), c.first_choice) << c.name;
  }
}

TEST(ProviderModels, TheRelayLocksTheCostAndGenerationModes) {
  RecordingProviderWindow window;
  window.provider_value = "中转站";
  window.cost_mode_value = "省钱测试模式";
  window.generation_mode_value = "半价省钱模式";
  update_provider_locked_options(window);
  EXPECT_EQ(window.cost_mode_value, "标准批量模式");
  EXPECT_EQ(window.generation_mode_value, "实时生成");
  window.provider_value = "OpenAI";
  // The relay has just overwritten this mode, so it is set again to show that an unlocked provider
  // leaves it alone.
  window.cost_mode_value = "省钱测试模式";
  update_provider_locked_options(window);
  EXPECT_EQ(window.cost_mode_value, "省钱测试模式");
  // One entry per call, in call order: the relay disables the boxes, then OpenAI makes them
  // read-only.
  EXPECT_EQ(window.box_states, (std::vector<std::string>{"disabled", "readonly"}));
}

TEST(ProviderSwitch, KeepsTheOldProvidersValuesAndLoadsTheNewOnes) {
  ProviderState state = provider_state_from_settings(
      Json{{"api_keys_by_provider", {{"火山引擎", "ark-key"}}}, {"provider", "中转站"}});
  RecordingProviderWindow window;
  // The window already names the new provider while its key and URL are still the relay's, which
  // is the situation in which the change is handled.
  window.provider_value = "火山引擎";
  window.api_key_value = " relay-key ";
  window.base_url_value = "";
  // This is the relay's default model, so the switch may replace it; a name of the user's own
  // would stay.
  window.model_value = "gpt-image-2";
  // 1,048,576 pixels, fewer than the 3,686,400 that the new provider needs, so the level must move
  // to 2K.
  window.size_value = "1024x1024";
  on_provider_change(state, window);
  EXPECT_EQ(state.api_keys_by_provider["中转站"], "relay-key");
  EXPECT_EQ(state.base_urls_by_provider["中转站"], builtin_services()->relay_base_url)
      << "an empty base URL stores the default";
  EXPECT_EQ(window.api_key_value, "ark-key");
  EXPECT_EQ(state.current_api_key_provider, "火山引擎");
  EXPECT_EQ(window.model_value, "doubao-seedream-5-0-260128");
  EXPECT_EQ(window.base_url_value, std::string(ARK_IMAGE_GENERATION_URL));
  EXPECT_EQ(window.level_value, "2K") << "the 1K size is too small for this provider";
  EXPECT_EQ(window.box_states.back(), "readonly");

  // A model of the user's own survives a switch; a 2K size stays.
  window.provider_value = "OpenAI";
  window.model_value = "my-model";
  window.level_value = "4K";
  window.size_value = "2048x2048";
  on_provider_change(state, window);
  EXPECT_EQ(window.model_value, "my-model");
  // The first switch loaded this key into the window and the second stored it back from there, so
  // the round trip must leave it unchanged.
  EXPECT_EQ(state.api_keys_by_provider["火山引擎"], "ark-key");
}

TEST(ProviderSwitch, KeyMapOperations) {
  ProviderState state = provider_state_from_settings(Json::object());
  RecordingProviderWindow window;
  // With no current key provider, saving falls back to the window's provider variable, whose
  // spaces must be trimmed before the table lookup succeeds.
  state.current_api_key_provider = "";
  window.provider_value = " Gemini ";
  window.api_key_value = " g ";
  _save_current_api_key_to_provider_map(state, window);
  EXPECT_EQ(state.api_keys_by_provider["Gemini"], "g");
  // A name outside the table has no key to show, so the variable is emptied, yet the name still
  // becomes the current key provider.
  _load_api_key_for_provider(state, window, "Other");
  EXPECT_EQ(window.api_key_value, "");
  EXPECT_EQ(state.current_api_key_provider, "Other");
  EXPECT_EQ(key_entry_show_option(true), "");
  EXPECT_EQ(key_entry_show_option(false), "*");
}

TEST(ClearKeys, RecognisesAKeyLeftInClear) {
  struct Case {
    const char* name;
    Json loaded;
    bool expected;
  };
  // Blank text and an empty map do not count as keys. A map replaced by plain text does, since
  // that text could be a key; an array in place of the record does not.
  const Case cases[] = {
      {"no keys", Json{{"api_key", ""}, {"api_keys_by_provider", Json::object()}}, false},
      {"blank keys", Json{{"api_key", "  "}, {"api_keys_by_provider", {{"OpenAI", " "}}}}, false},
      {"legacy key", Json{{"api_key", "sk-1"}}, true},
      {"a provider's key", Json{{"api_keys_by_provider", {{"Gemini", "g"}}}}, true},
      {"a key map that is some other value", Json{{"api_keys_by_provider", "sk-2"}}, true},
      {"not a record", Json::array({"sk"}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(settings_hold_clear_keys(c.loaded), c.expected) << c.name;
}

using ClearKeysFile = ProgramFolderTest;

TEST_F(ClearKeysFile, TheLoadedRecordIsWrittenBackWithTheKeysBlankedOnce) {
  // An older file: clear keys, no migration flags, a storage mode the restore would force.
  const std::string old_text =
      R"({"api_key": "sk-legacy", "api_keys_by_provider": {"Gemini": "g-key"},)"
      R"( "storage_mode": "无文件夹", "provider": "Gemini", "custom": 1})";
  temp.write("program/settings.json", old_text);
  const Json loaded = load_settings();
  ASSERT_EQ(loaded["api_key"], "sk-legacy");

  EXPECT_EQ(rewrite_settings_without_clear_keys(loaded), std::string(CLEAR_KEYS_REMOVED_LOG));
  // Starting from the loaded record lets the two key members be the only difference, so a flag or
  // a forced storage mode added while saving would fail the comparison.
  Json expected = loaded;
  expected["api_key"] = "";
  expected["api_keys_by_provider"] = Json::object();
  const std::string written = read_file_bytes(settings_file());
  EXPECT_EQ(written, json_file_text(expected)) << "flags stay absent, other keys as loaded";
  // Searching the raw bytes finds a key left under any member, not just the two that are blanked.
  EXPECT_EQ(written.find("sk-legacy"), std::string::npos);
  EXPECT_EQ(written.find("g-key"), std::string::npos);
  EXPECT_EQ(loaded["api_keys_by_provider"]["Gemini"], "g-key") << "memory keeps the keys";

  // The next start finds no clear key and leaves the file alone.
  temp.write("program/settings.json", written + " ");
  EXPECT_EQ(rewrite_settings_without_clear_keys(load_settings()), "");
  EXPECT_EQ(read_file_bytes(settings_file()), written + " ");
}

TEST_F(ClearKeysFile, AFailedRewriteGivesALineAndNoError) {
  const Json loaded = Json{{"api_key", "sk-x"}};
  // The program folder does not exist, so saving the settings fails.
  platform::set_program_dir_for_testing(temp / "missing-folder");
  const std::string line = rewrite_settings_without_clear_keys(loaded);
  // `rfind` with position 0 tests for a prefix; the error's own text follows it and may vary.
  EXPECT_EQ(line.rfind(std::string(CLEAR_KEYS_REMOVE_FAILED_LOG), 0), 0u) << line;
  // The line goes to a log, so the key must not appear in it.
  EXPECT_EQ(line.find("sk-x"), std::string::npos);
}

}  // namespace
}  // namespace velmar

/*
 * Runs the settings save and load functions against real files in a temporary directory. The
 * fixture points the program folder and APPDATA into that directory, so settings.json and the
 * marker file both land there, and it puts the environment back afterwards. The tests compare the
 * exact bytes on disk as well as the returned records, because the file format is part of what is
 * checked. Whether the marker exists decides if a load blanks a stored api_key, so some tests
 * create or remove it before loading.
 */
#include "records/settings_file.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/atomic_file.h"
#include "platform/program_dir.h"
#include "platform/scoped_env_for_test.h"
#include "platform/user_dirs.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

// A program folder and a per-user folder of their own for each test.
class SettingsFile : public ::testing::Test {
 protected:
  // Creates the program folder but not the appdata one, so a load that writes the marker has to
  // make the marker's folders itself.
  void SetUp() override {
    fs::create_directories(temp / "program");
    platform::set_program_dir_for_testing(temp / "program");
    const char* old = std::getenv("APPDATA");
    // The value is copied before setenv runs, since the pointer from getenv may no longer be valid
    // afterwards. An unset variable is kept as nullopt, apart from one that is set but empty.
    old_appdata = old == nullptr ? std::optional<std::string>() : std::string(old);
    setenv("APPDATA", (temp / "appdata").c_str(), 1);
  }
  void TearDown() override {
    platform::set_program_dir_for_testing(std::nullopt);
    // An empty string and an unset variable are different states, so the variable is removed again
    // if it was not there before the test.
    if (old_appdata) {
      setenv("APPDATA", old_appdata->c_str(), 1);
    } else {
      unsetenv("APPDATA");
    }
  }
  fs::path settings_path() const { return temp / "program" / "settings.json"; }
  fs::path marker() const {
    return temp / "appdata" / "Velmar_Suite_Auth" / "api_key_reset_done.flag";
  }

  TempDir temp;
  std::optional<std::string> old_appdata;
  FakeClock clock;
};

TEST_F(SettingsFile, SaveWritesTheFileFormatWithoutServiceKeys) {
  Json data = Json::object();
  data["ui_theme"] = "dark";
  data["api_key"] = "sk-secret";
  data["api_keys_by_provider"] = Json{{"中转站", "sk-relay"}, {"Gemini", "g-key"}};
  // The line feed inside the prompt must come out as the two characters \n, while the breaks
  // between the lines of the file are real CRLF pairs.
  data["video_generation"] = Json{{"提示词", "产品\n展示"}, {"时长", 5}};
  save_settings(data);
  // Pins the layout byte for byte: two-space indent, keys in the order they were inserted, Chinese
  // text unescaped, and no line break after the last brace. The two key fields stay in the file
  // but are emptied.
  EXPECT_EQ(read_file_bytes(settings_path()),
            "{\r\n"
            "  \"ui_theme\": \"dark\",\r\n"
            "  \"api_key\": \"\",\r\n"
            "  \"api_keys_by_provider\": {},\r\n"
            "  \"video_generation\": {\r\n"
            "    \"提示词\": \"产品\\n展示\",\r\n"
            "    \"时长\": 5\r\n"
            "  }\r\n"
            "}");
  EXPECT_EQ(data["api_key"], "sk-secret") << "the caller's record is not changed";
  for (const auto& entry : fs::directory_iterator(temp / "program")) {
    EXPECT_EQ(entry.path().filename(), "settings.json") << "no temporary file stays";
  }
  // With the marker in place a load returns the file as it stands, so the empty keys compared
  // below come from the save and not from the reset at first load.
  fs::create_directories(marker().parent_path());
  write_file_bytes(marker(), "x");
  Json expected = data;
  expected["api_key"] = "";
  expected["api_keys_by_provider"] = Json::object();
  EXPECT_EQ(load_settings(clock), expected);
}

TEST_F(SettingsFile, AbsentKeysAreNotAddedAndAMissingProgramFolderIsAnError) {
  save_settings(Json{{"a", 1}});
  EXPECT_EQ(read_file_bytes(settings_path()), "{\r\n  \"a\": 1\r\n}");
  // A lone 0xff byte is not valid UTF-8, so this record cannot be written as JSON. The check after
  // it shows that the failed save left the earlier content whole.
  EXPECT_ANY_THROW(save_settings(Json{{"bad", std::string("\xff")}}));
  EXPECT_EQ(read_file_bytes(settings_path()), "{\r\n  \"a\": 1\r\n}");
  platform::set_program_dir_for_testing(temp / "missing_program");
  EXPECT_ANY_THROW(save_settings(Json{{"a", 1}}));
  EXPECT_FALSE(fs::exists(temp / "missing_program"));
}

TEST_F(SettingsFile, PackagedKeyIsBlankedOncePerAccount) {
  // No marker exists yet, so this load counts as the account's first one and blanks the key both
  // in the result and on disk.
  write_file_bytes(settings_path(),
                   "{\r\n  \"api_key\": \"sk-packaged\",\r\n  \"theme\": \"浅色\"\r\n}");
  const Json first = load_settings(clock);
  EXPECT_EQ(first, (Json{{"api_key", ""}, {"theme", "浅色"}}));
  EXPECT_EQ(read_file_bytes(settings_path()),
            "{\r\n  \"api_key\": \"\",\r\n  \"theme\": \"浅色\"\r\n}");
  ASSERT_TRUE(fs::exists(marker()));
  // The date takes 10 characters, the blank 1 and the time 8, which makes 19.
  EXPECT_EQ(read_file_bytes(marker()).size(), 19u) << "local time %Y-%m-%d %H:%M:%S";

  // Later loads return the file as read and write nothing.
  write_file_bytes(settings_path(), "{\"api_key\": \"sk-again\"}");
  EXPECT_EQ(load_settings(clock), (Json{{"api_key", "sk-again"}}));
  EXPECT_EQ(read_file_bytes(settings_path()), "{\"api_key\": \"sk-again\"}");
}

TEST_F(SettingsFile, LoadCases) {
  struct Case {
    std::optional<std::string> file;  // nullopt: no settings file
    Json expected;
    bool marker_written;
  };
  // An absent file or a JSON object writes the marker. Malformed text, an object behind a UTF-8
  // byte order mark and a top-level array each load as an empty object and leave the marker
  // unwritten.
  const std::vector<Case> cases = {
      {std::nullopt, Json::object(), true},
      {std::string("{\"a\": 1}"), Json{{"a", 1}}, true},
      {std::string("{\"api_key\": \"\", \"a\": 1}"), Json{{"api_key", ""}, {"a", 1}}, true},
      {std::string("{bad"), Json::object(), false},
      {std::string("\xEF\xBB\xBF{\"a\": 1}"), Json::object(), false},
      {std::string("[1, 2]"), Json::object(), false},
  };
  for (const auto& c : cases) {
    // Drops the marker left by the case before, so that each case runs as a first load.
    fs::remove_all(temp / "appdata");
    fs::remove(settings_path());
    if (c.file) write_file_bytes(settings_path(), *c.file);
    EXPECT_EQ(load_settings(clock), c.expected) << c.file.value_or("(none)");
    EXPECT_EQ(fs::exists(marker()), c.marker_written) << c.file.value_or("(none)");
    EXPECT_EQ(fs::exists(settings_path()), c.file.has_value()) << "no settings file is created";
    if (c.file) {
      EXPECT_EQ(read_file_bytes(settings_path()), *c.file) << "the file is not changed";
    }
  }
}

TEST_F(SettingsFile, EmptyAppdataMeansThePlatformsPerUserFolder) {
  // The credential cache lies in "Velmar_Suite_Auth" of the per-user configuration root
  // (~/.config without APPDATA); the marker must be written into that same folder.
  setenv("APPDATA", "", 1);
  // With XDG_CONFIG_HOME unset the configuration root is derived from HOME, which here lies inside
  // the temporary directory, so the real home folder is not touched.
  platform::ScopedEnv home("HOME", (temp / "home").string());
  platform::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  const fs::path credential_folder = temp / "home" / ".config" / "Velmar_Suite_Auth";
  EXPECT_EQ(_auth_appdata_dir(), credential_folder);
  EXPECT_EQ(_api_key_reset_marker(), credential_folder / "api_key_reset_done.flag");
  load_settings(clock);
  EXPECT_TRUE(fs::is_regular_file(credential_folder / "api_key_reset_done.flag"));
}

}  // namespace
}  // namespace velmar

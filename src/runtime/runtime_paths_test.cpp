/*
 * Checks the runtime paths and the reading of service settings on real files, with the environment
 * variables pointed at folders of the test fixture. The settings tests write a local runtime file
 * and look at what server_enabled, runtime_config or client_service_base_url make of it. The
 * folder tests change APPDATA, LOCALAPPDATA and XDG_CONFIG_HOME and compare the resulting paths,
 * and they also look at the side effect of asking for a path, which is that its folder then
 * exists.
 */
#include "runtime/runtime_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/atomic_file.h"
#include "platform/scoped_env_for_test.h"
#include "records/settings_file.h"
#include "runtime/runtime_credentials.h"
#include "runtime/test_support.h"

namespace velmar {
namespace {

using RuntimePaths = RuntimeFixture;

TEST_F(RuntimePaths, ServerEnabledNeedsATrueSwitchAndABaseUrl) {
  EXPECT_FALSE(server_enabled()) << "no file";
  struct Case {
    Json server;
    bool enabled;
  };
  // Texts are true unless empty, so "false" and "0" switch on while "" does not. A base_url of
  // null or 5 still yields non-empty text and passes here; client_service_base_url is what turns
  // such values down.
  const Case cases[] = {
      {{{"enabled", true}, {"base_url", "https://svc.example.com"}}, true},
      {{{"enabled", false}, {"base_url", "https://svc.example.com"}}, false},
      {{{"enabled", true}, {"base_url", "   "}}, false},
      {{{"enabled", true}}, false},
      {{{"enabled", "false"}, {"base_url", "https://svc.example.com"}}, true},
      {{{"enabled", "0"}, {"base_url", "https://svc.example.com"}}, true},
      {{{"enabled", 0}, {"base_url", "https://svc.example.com"}}, false},
      {{{"enabled", ""}, {"base_url", "https://svc.example.com"}}, false},
      {{{"enabled", Json::array({1})}, {"base_url", "https://svc.example.com"}}, true},
      {{{"enabled", true}, {"base_url", nullptr}}, true},
      {{{"enabled", true}, {"base_url", 5}}, true},
      {"not a record", false},
  };
  for (const Case& c : cases) {
    write_local_file({{"server", c.server}});
    EXPECT_EQ(server_enabled(), c.enabled) << c.server;
  }
  // First valid JSON that is no record, then text that does not parse: both must read as the empty
  // record instead of throwing.
  write_file_bytes(program_dir() / "runtime_api_config.json", "[1, 2]");
  EXPECT_FALSE(server_enabled());
  write_file_bytes(program_dir() / "runtime_api_config.json", "{broken");
  EXPECT_FALSE(server_enabled());
}

TEST_F(RuntimePaths, LocalFileReadingToleratesByteOrderMarkOnly) {
  const std::string text =
      R"({"server": {"enabled": true, "base_url": "https://svc.example.com"}})";
  write_file_bytes(program_dir() / "runtime_api_config.json", "\xEF\xBB\xBF" + text);
  EXPECT_TRUE(server_enabled());
  // FF FE is the UTF-16 little-endian mark, and a zero byte after each ASCII character makes the
  // rest proper UTF-16. The content is the same as above, so the encoding alone causes the empty
  // record.
  std::string utf16 = "\xFF\xFE";
  for (char c : text) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  write_file_bytes(program_dir() / "runtime_api_config.json", utf16);
  EXPECT_EQ(runtime_config(), Json::object());
  EXPECT_EQ(_read_json(program_dir() / "missing.json"), Json::object());
}

TEST_F(RuntimePaths, ClientServiceBaseUrlIsTrimmedAndMustBeSecure) {
  struct Case {
    Json base_url;
    std::string expected;
  };
  // "///" is used up by the slash removal and becomes empty before the security check. 5 and null
  // become texts that are no secure URL, so they end empty through that check.
  const Case cases[] = {
      {"  https://svc.example.com///  ", "https://svc.example.com"},
      {"http://127.0.0.1:8123/", "http://127.0.0.1:8123"},
      {"http://localhost:8123", "http://localhost:8123"},
      {"http://svc.example.com", ""},
      {"///", ""},
      {"   ", ""},
      {5, ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client_service_base_url(Json{{"base_url", c.base_url}}), c.expected) << c.base_url;
  }
  EXPECT_EQ(client_service_base_url(Json::object()), "");
}

TEST_F(RuntimePaths, FoldersComeFromTheUserDataRoots) {
  EXPECT_EQ(_credential_path(), credential_cache());
  // Asking for the path has created the folder but not the file, which appears only when
  // credentials are saved.
  EXPECT_TRUE(std::filesystem::is_directory(credential_cache().parent_path()));
  EXPECT_FALSE(std::filesystem::exists(credential_cache()));
  EXPECT_EQ(_cache_path(), config_cache());
  EXPECT_TRUE(std::filesystem::is_directory(config_cache().parent_path()));

  // Unset and empty must behave alike: both make the cache folder move from LOCALAPPDATA to
  // APPDATA.
  unsetenv("LOCALAPPDATA");
  EXPECT_EQ(_cache_path(), roaming() / "VelmarAI" / "运行配置" / "runtime_config.bin");
  set_env("LOCALAPPDATA", "");
  EXPECT_EQ(_cache_path(), roaming() / "VelmarAI" / "运行配置" / "runtime_config.bin");
  EXPECT_EQ(_runtime_root(), program_dir());

  // Without APPDATA the per-user roots of the home folder serve.
  set_env("APPDATA", "");
  unsetenv("LOCALAPPDATA");
  EXPECT_EQ(_credential_path(),
            root_ / "home" / ".config" / "Velmar_Suite_Auth" / "runtime_credential.bin");
  EXPECT_EQ(_cache_path(),
            root_ / "home" / ".local" / "share" / "VelmarAI" / "运行配置" / "runtime_config.bin");
}

TEST_F(RuntimePaths, ExistingCredentialFolderIsUsedAsItIsAlsoThroughALink) {
  // The user moved the folder elsewhere and left a link; its mode is the user's choice.
  const std::filesystem::path moved = root_ / "elsewhere" / "auth";
  std::filesystem::create_directories(moved);
  std::filesystem::permissions(moved, std::filesystem::perms(0750));
  std::filesystem::create_directories(roaming());
  std::filesystem::create_directory_symlink(moved, roaming() / "Velmar_Suite_Auth");

  // Saving and loading go through the link, while the checks below look at the real folder behind
  // it.
  _save_cache(credentials({{"image", "image-key"}}, "2026-03-11T00:00:00Z"));
  EXPECT_EQ(_load_cache(true), credentials({{"image", "image-key"}}, "2026-03-11T00:00:00Z"));
  EXPECT_TRUE(std::filesystem::is_regular_file(moved / "runtime_credential.bin"));
  struct stat info {};
  ASSERT_EQ(::stat(moved.c_str(), &info), 0);
  // The mask drops the file type bits. 0750 differs from the 0700 of a folder made by the program,
  // so a tightened mode would show here.
  EXPECT_EQ(info.st_mode & 0777, 0750u);

  // A folder made by the program is closed to others.
  set_env("APPDATA", (root_ / "fresh").string());
  // The call itself creates the folder, so it has to come before the stat.
  const std::filesystem::path made = _credential_path().parent_path();
  ASSERT_EQ(::stat(made.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(RuntimePaths, CredentialCacheAndKeyResetMarkerShareOneFolder) {
  // For the two variables, nullopt means unset and "" means set but empty; the cases need both to
  // show that they give the same folder.
  struct Case {
    const char* name;
    std::optional<std::string> appdata, xdg_config;
    std::filesystem::path folder;
  };
  const Case cases[] = {
      {"APPDATA set", (root_ / "roaming").string(), std::nullopt, root_ / "roaming"},
      {"APPDATA empty", "", std::nullopt, root_ / "home" / ".config"},
      {"APPDATA unset", std::nullopt, std::nullopt, root_ / "home" / ".config"},
      {"APPDATA unset, XDG_CONFIG_HOME set", std::nullopt, (root_ / "xdg").string(), root_ / "xdg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so that these overrides last for one case.
    platform::ScopedEnv appdata("APPDATA", c.appdata);
    platform::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg_config);
    EXPECT_EQ(_credential_path(), c.folder / "Velmar_Suite_Auth" / "runtime_credential.bin");
    // The marker's path comes from the settings layer and the credential path from this one;
    // comparing both with the same expected folder catches either of them drifting away.
    EXPECT_EQ(_api_key_reset_marker(), c.folder / "Velmar_Suite_Auth" / "api_key_reset_done.flag");
  }
}

}  // namespace
}  // namespace velmar

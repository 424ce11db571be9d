/*
 * Checks where the update folders land and which catalog decides the entry version, using the
 * fixture's own program, local and roaming folders. Environment variables are changed inside a
 * test to show that each call reads them again. The version test rewrites both catalogs for every
 * table row and calls the same function on each combination.
 */
#include "runtime/update_folders.h"

#include <gtest/gtest.h>

#include "runtime/test_support.h"

namespace velmar {
namespace {

using UpdateFolders = UpdateFixture;

TEST_F(UpdateFolders, EntryCacheAndUpdaterFolderFollowTheirVariables) {
  EXPECT_EQ(_app_root(), program_dir());
  EXPECT_EQ(_entry_root(), local() / "VelmarAI" / "客户端入口缓存");
  EXPECT_EQ(_local_update_root(), local() / "VelmarAI" / "更新器");
  EXPECT_TRUE(std::filesystem::is_directory(local() / "VelmarAI" / "更新器"));

  // LOCALAPPDATA empty, APPDATA set: the entry cache goes under APPDATA, the updater folder
  // never does (it takes the local data folder in the home folder).
  set_env("LOCALAPPDATA", "");
  // The two functions part ways here: with LOCALAPPDATA empty, one falls back to APPDATA and the
  // other to the home folder.
  EXPECT_EQ(_entry_root(), roaming() / "VelmarAI" / "客户端入口缓存");
  EXPECT_EQ(_local_update_root(), root_ / "home" / ".local" / "share" / "VelmarAI" / "更新器");
  EXPECT_TRUE(std::filesystem::is_directory(roaming() / "VelmarAI" / "客户端入口缓存"));
}

TEST_F(UpdateFolders, AFolderThatCannotBeMadeRaisesNamingIt) {
  // A regular file stands where both folders need a parent directory, so creating either one
  // fails.
  write_with_parents(local() / "VelmarAI", "a file in the way");
  for (auto make : {&_entry_root, &_local_update_root}) {
    try {
      make();
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find((local() / "VelmarAI").string()), std::string::npos)
          << error.what();
    }
  }
  // _entry_version calls _entry_root outside its try block, so this error reaches the caller
  // instead of counting as a missing catalog.
  EXPECT_THROW(_entry_version(), Error);
}

TEST_F(UpdateFolders, EntryVersionIsTheLargestCountingCatalog) {
  struct Case {
    const char* name;
    // nullopt means that no file is written, which differs from a file whose content does not
    // count.
    std::optional<std::string> cached;
    std::optional<std::string> shipped;
    std::int64_t expected;
  };
  // The result is the larger of the versions that count. A cached catalog without a version gives
  // 0, so beside a shipped -3 the answer is max(0, -3) = 0.
  const Case cases[] = {
      {"neither catalog", std::nullopt, std::nullopt, 0},
      {"cache above program folder", R"({"version": 7})", R"({"version": 5})", 7},
      {"program folder above cache", R"({"version": 3})", R"({"version": 5})", 5},
      {"broken cache", "not json", R"({"version": 5})", 5},
      {"text with blanks, byte-order mark", "\xEF\xBB\xBF{\"version\": \" 12 \"}", std::nullopt,
       12},
      {"fraction cut toward zero", R"({"version": 30.9})", std::nullopt, 30},
      {"null does not count", R"({"version": null})", R"({"version": 2})", 2},
      {"empty text does not count", R"({"version": ""})", std::nullopt, 0},
      {"1.2 as text does not count", R"({"version": "1.2"})", R"({"version": 1})", 1},
      {"a list does not count", R"({"version": [9]})", std::nullopt, 0},
      {"no version counts 0", R"({"home": []})", R"({"version": -3})", 0},
      {"top level no record", "[9]", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    // Removing the whole local folder also removes the cache folder, so the last check of the loop
    // proves that the call created it again.
    std::filesystem::remove_all(local());
    std::filesystem::remove(program_dir() / "entry_catalog.json");
    if (c.cached) install_cached_catalog(*c.cached);
    if (c.shipped) write_file_bytes(program_dir() / "entry_catalog.json", *c.shipped);
    EXPECT_EQ(_entry_version(), c.expected) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(entry_cache())) << c.name << ": cache created";
  }
}

}  // namespace
}  // namespace velmar

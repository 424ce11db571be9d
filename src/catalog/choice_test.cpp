/*
 * These tests check how a version is read out of a catalog file, which of three candidate files is
 * chosen, and what the change signature of those files notices. Each test writes files into test
 * folders, derives the three places with catalog_places, and hands them to the function under
 * test. Selection and signature go through a counting disk, so the last test can also check how
 * many status queries and content reads a signature costs.
 */
#include "catalog/choice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "catalog/test_support.h"

namespace velmar::catalog {
namespace fs = std::filesystem;
namespace {

TEST(CatalogVersion, ReadsWholeNumbersAndCountsEverythingElseAsUnusable) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: no file
    std::int64_t expected;
  };
  const Case cases[] = {
      {"no version member", R"({"home": []})", 0},
      {"an integer", R"({"version": 4})", 4},
      {"decimal text", R"({"version": " 7 "})", 7},
      {"a fraction cut toward zero", R"({"version": 2.9})", 2},
      {"a negative number", R"({"version": -2})", -2},
      {"true", R"({"version": true})", 1},
      {"null", R"({"version": null})", -1},
      {"other text", R"({"version": "v3"})", -1},
      {"a list", R"({"version": [3]})", -1},
      {"too large", R"({"version": 1e300})", -1},
      {"top level a list", R"([{"version": 3}])", -1},
      {"top level a number", "3", -1},
      {"not JSON", R"({"version": 3)", -1},
      {"with a byte-order mark", "\xEF\xBB\xBF{\"version\": 5}", 5},
      {"invalid UTF-8", "{\"version\": 5, \"a\": \"\xFF\"}", -1},
      {"missing", std::nullopt, -1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const fs::path path = dir / "entry_catalog.json";
    // The cases share one path, so the previous file has to go first; without this the case with
    // no bytes would look at its predecessor's file instead of a missing one.
    fs::remove(path);
    if (c.bytes) write_file_bytes(path, *c.bytes);
    EXPECT_EQ(_catalog_version(path), c.expected) << c.name;
  }
  EXPECT_EQ(_catalog_version(dir.path()), -1) << "a folder";
}

// For versions 3, 5, 5 the highest value is shared by places 1 and 2, and the earlier of them, 1,
// is expected. Where no place has a version of 0 or more, the module folder's path is the answer,
// just as when no file exists.
TEST(CatalogChoice, HighestVersionWinsAndTiesGoToTheEarlierPlace) {
  struct Case {
    const char* name;
    std::optional<std::string> user, client, bundle;
    int expected;  // 0 per-user, 1 program folder, 2 module folder
  };
  const std::string v3 = R"({"version": 3})";
  const std::string v5 = R"({"version": 5})";
  const Case cases[] = {
      {"none exists: the module folder's", std::nullopt, std::nullopt, std::nullopt, 2},
      {"all equal: the per-user one", v5, v5, v5, 0},
      {"3, 5, 5: the program folder's", v3, v5, v5, 1},
      {"program folder and module tie", std::nullopt, v3, v3, 1},
      {"the module folder's is newest", v3, v3, v5, 2},
      {"ineligible ones never win", R"({"version": -2})", "[1]", "not json", 2},
      {"no version counts as 0", R"({})", std::nullopt, R"({"version": "x"})", 0},
      {"the only usable one", R"({"version": null})", std::nullopt, R"({"version": 0})", 2},
  };
  for (const Case& c : cases) {
    // Built anew for each case, because a place left as nullopt must have no file from an earlier
    // case.
    CatalogFolders folders;
    if (c.user) CatalogFolders::put(folders.user_catalog(), *c.user);
    if (c.client) CatalogFolders::put(folders.client_catalog(), *c.client);
    if (c.bundle) CatalogFolders::put(folders.bundle_catalog(), *c.bundle);
    const CatalogPlaces places =
        catalog_places(folders.bundle(), folders.client(), folders.setup().environment);
    const fs::path expected[] = {folders.user_catalog(), folders.client_catalog(),
                                 folders.bundle_catalog()};
    EXPECT_EQ(_select_catalog_file(places, folders.disk()), expected[c.expected]) << c.name;
  }
}

TEST(CatalogChoice, OneFolderAsModuleAndProgramFolderNamesOneFileTwice) {
  CatalogFolders folders;
  CatalogFolders::put(folders.client_catalog(), R"({"version": 1})");
  const CatalogPlaces places =
      catalog_places(folders.client(), folders.client(), folders.setup().environment);
  EXPECT_EQ(_select_catalog_file(places, folders.disk()), folders.client_catalog());
  // Positions 1 and 2 are the program folder and the module folder. Both entries stay even when
  // they name the same file, so an index keeps its meaning.
  const CatalogSignature signature = _catalog_runtime_signature(places, folders.disk());
  EXPECT_EQ(signature[1], signature[2]);
  EXPECT_EQ(signature[1].path, folders.client_catalog().string());
}

TEST(CatalogSignature, SeesCreationDeletionSizeAndTimeOfEveryCandidateWithOneStatEach) {
  CatalogFolders folders;
  const CatalogPlaces places =
      catalog_places(folders.bundle(), folders.client(), folders.setup().environment);
  CountingDisk& disk = folders.disk();

  const CatalogSignature empty = _catalog_runtime_signature(places, disk);
  // A candidate that does not exist still has an entry, with its path and zeros for time and size.
  EXPECT_EQ(empty[0], (SignatureEntry{folders.user_catalog().string(), 0, 0}));
  EXPECT_EQ(disk.stats, 3);
  EXPECT_EQ(disk.reads, 0);

  CatalogFolders::put(folders.bundle_catalog(), "{}");
  const CatalogSignature created = _catalog_runtime_signature(places, disk);
  EXPECT_NE(created, empty) << "created, also where it is not the one in force";
  EXPECT_EQ(created[2].size, 2);

  // One more byte takes the size from 2 to 3, so the signatures differ even if both writes get the
  // same modification time.
  write_file_bytes(folders.bundle_catalog(), "{ }");
  const CatalogSignature resized = _catalog_runtime_signature(places, disk);
  EXPECT_NE(resized, created);

  write_file_bytes(folders.bundle_catalog(), "{  }");
  // The first element sets the access time and the second the modification time. Fixing them makes
  // the nanosecond value below predictable: 1700000000 * 1000000000 + 123456789.
  const timespec times[2] = {{.tv_sec = 1700000000, .tv_nsec = 123456789},
                             {.tv_sec = 1700000000, .tv_nsec = 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, folders.bundle_catalog().c_str(), times, 0), 0);
  const CatalogSignature rewritten = _catalog_runtime_signature(places, disk);
  EXPECT_EQ(rewritten[2].mtime_ns, 1700000000123456789);
  const timespec later[2] = {times[0], {.tv_sec = 1700000000, .tv_nsec = 123456790}};
  ASSERT_EQ(::utimensat(AT_FDCWD, folders.bundle_catalog().c_str(), later, 0), 0);
  const CatalogSignature touched = _catalog_runtime_signature(places, disk);
  EXPECT_NE(touched, rewritten) << "same size, a modification time one nanosecond later";

  fs::remove(folders.bundle_catalog());
  // Deleting the file brings back exactly the first signature, so the result depends on the
  // present state of the disk and not on earlier calls.
  EXPECT_EQ(_catalog_runtime_signature(places, disk), empty) << "deleted";
  EXPECT_EQ(disk.reads, 0) << "the signature never reads content";
}

}  // namespace
}  // namespace velmar::catalog

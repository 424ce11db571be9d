/*
 * Tests the installation of entry bundles against a fake service and an entry cache on disk.
 * Helpers of the fixture serve packages and record the progress reports; the tests then run one
 * bundle or a whole manifest and compare the reports, the number of downloads and the files left
 * behind. Besides successful runs they cover the order and skipping of bundles, refused digests,
 * broken packages, failed downloads, stale working folders and failures halfway through the
 * installation.
 */
#include "runtime/entry_bundle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "base/http.h"
#include "runtime/safe_extract.h"
#include "runtime/test_support.h"

namespace velmar {
namespace {

using Report = std::pair<int, std::string>;

// Keeps the reports of a test in `reports_`. The callback from recorder() holds a pointer to the
// fixture and appends without end, so a test that runs several installations has to clear the list
// between them.
class EntryBundles : public UpdateFixture {
 protected:
  UpdateProgress recorder() {
    return [this](int value, const std::string& text) { reports_.emplace_back(value, text); };
  }

  /// Serves a bundle of `version` whose catalog carries the same version, at its own path.
  Json bundle(int version, const std::vector<std::pair<std::string, std::string>>& images = {}) {
    // The path depends on the version alone, which lets downloads_of count the fetches of one
    // bundle. Two packages of the same version need different paths and go through offer_bundle
    // directly.
    const std::string path = "/svc/pkg/v" + std::to_string(version) + ".zip";
    return offer_bundle(path, bundle_zip(catalog_text(version), images), version);
  }

  std::size_t downloads_of(int version) const {
    return service_.downloads("/svc/pkg/v" + std::to_string(version) + ".zip");
  }

  std::vector<Report> reports_;
};

std::string bundle_text(int current, int total, const std::string& message) {
  return "入口增量 " + std::to_string(current) + "/" + std::to_string(total) + " · " + message;
}

constexpr const char* FOUND = "发现入口更新，正在下载……";
// The test packages are so small that their size rounds to 0.0 MB.
constexpr const char* DOWNLOADED = "正在下载入口更新：0.0 MB";
constexpr const char* CHECKING = "正在校验并安装入口更新……";
constexpr const char* DONE = "入口更新完成";

// After sorting, the order is 5, 6, 7. Version 5 is already installed and returns before its first
// report, so the list starts inside the second share: (100 + 3) / 3 = 34, then 190 / 3 = 63, 192 /
// 3 = 64 and 200 / 3 = 66. The third share begins at 203 / 3 = 67.
TEST_F(EntryBundles, NewerBundlesInstallOldestFirstWithTheirShareOfTheProgress) {
  install_cached_catalog(catalog_text(5));
  const Json manifest = {{"entry_updates", Json::array({bundle(7), bundle(5), bundle(6)})}};
  EXPECT_TRUE(_install_manifest_entry_updates(manifest, service_.base_url(), recorder()));
  EXPECT_EQ(reports_, (std::vector<Report>{
                          {34, bundle_text(2, 3, FOUND)},
                          {63, bundle_text(2, 3, DOWNLOADED)},
                          {64, bundle_text(2, 3, CHECKING)},
                          {66, bundle_text(2, 3, DONE)},
                          {67, bundle_text(3, 3, FOUND)},
                          {96, bundle_text(3, 3, DOWNLOADED)},
                          {97, bundle_text(3, 3, CHECKING)},
                          {100, bundle_text(3, 3, DONE)},
                      }));
  EXPECT_EQ(downloads_of(5), 0u) << "the installed version is skipped without a download";
  EXPECT_EQ(read_file_bytes(cached_catalog()), catalog_text(7));
  EXPECT_TRUE(leftover_working_folders().empty());
}

// With one bundle the share is the whole range, so the values 3, 90, 92 and 100 arrive unchanged.
TEST_F(EntryBundles, ASingleBundleReportsItsOwnValues) {
  const Json manifest = {{"entry", bundle(3)}};
  EXPECT_TRUE(_install_manifest_entry_updates(manifest, service_.base_url(), recorder()));
  EXPECT_EQ(reports_, (std::vector<Report>{{3, bundle_text(1, 1, FOUND)},
                                           {90, bundle_text(1, 1, DOWNLOADED)},
                                           {92, bundle_text(1, 1, CHECKING)},
                                           {100, bundle_text(1, 1, DONE)}}));
}

TEST(EntryBundleProgress, EachBundleOwnsAnEqualShare) {
  struct Case {
    int current, total, value, expected;
  };
  // A total of 0 is treated as 1, and 150 and -5 are clamped to 100 and 0. Bundle 3 of 7 at 100
  // gives 300 / 7, cut to 42. The values 29 and 57 must come back exactly: in floating point 0.29
  // * 100 falls just short of 29 and would be cut to 28.
  const Case cases[] = {
      {1, 2, 3, 1},   {1, 2, 92, 46},   {1, 2, 100, 50}, {2, 2, 3, 51},
      {2, 2, 92, 96}, {2, 2, 100, 100}, {1, 1, 29, 29},  {1, 1, 57, 57},
      {1, 0, 40, 40}, {1, 1, 150, 100}, {1, 1, -5, 0},   {3, 7, 100, 42},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overall_bundle_progress(c.current, c.total, c.value), c.expected)
        << c.current << "/" << c.total << " at " << c.value;
  }
}

TEST_F(EntryBundles, TheSecondOfThreeFailingKeepsTheFirstAndNeverTriesTheThird) {
  Json second = bundle(2);
  // A well-formed digest of other bytes passes the check of its form, so the failure comes only
  // once the package has been downloaded.
  second["sha256"] = sha256_hex("another package");
  const Json manifest = {{"entry_updates", Json::array({bundle(1), second, bundle(3)})}};
  try {
    _install_manifest_entry_updates(manifest, service_.base_url(), recorder());
    ADD_FAILURE() << "no error";
  } catch (const EntryUpdateError& error) {
    EXPECT_EQ(std::string(error.what()), SHA256_MISMATCH_TEXT);
    // Only version 1 counts: the failing bundle is not included.
    EXPECT_EQ(error.installed(), 1);
  }
  EXPECT_EQ(read_file_bytes(cached_catalog()), catalog_text(1));
  EXPECT_EQ(downloads_of(3), 0u);
  // The last report is the end of the second download, (100 + 90) / 3 = 63. The report of 92 for
  // checking never comes, because the digest is compared before it.
  EXPECT_EQ(reports_.back(), Report(63, bundle_text(2, 3, DOWNLOADED)));
  EXPECT_TRUE(leftover_working_folders().empty());
}

// Runs manifests of different shapes against an empty cache. An installed case is recognised by
// the catalog's bytes, a skipped one by the missing catalog and the absence of any report.
TEST_F(EntryBundles, WhichBundlesCountAndInWhatOrder) {
  struct Case {
    const char* name;
    Json manifest;
    bool installed;
    std::string catalog;  // empty: none installed
  };
  const Json b4 = bundle(4);
  const Json b8 = bundle(8);
  Json b9_text = bundle(9);
  b9_text["version"] = " 9 ";
  // Shares version 8 with b8 but has a different catalog, so the cached bytes tell which of the
  // two was installed.
  Json same_version = offer_bundle("/svc/pkg/same.zip", bundle_zip(catalog_text(8, "same")), 8);
  // The item says version 11 while its catalog says 2; the item's number decides whether the
  // bundle is newer.
  Json lower_catalog = offer_bundle("/svc/pkg/low.zip", bundle_zip(catalog_text(2, "low")), 11);
  Json no_url = b8;
  // Blanks are stripped from the URL first, so this counts as empty and the bundle is skipped
  // without an error.
  no_url["url"] = "   ";
  const Case cases[] = {
      {"empty list: the single entry",
       {{"entry_updates", Json::array()}, {"entry", b4}},
       true,
       catalog_text(4)},
      {"a list: the single entry is ignored",
       {{"entry_updates", Json::array({b4})}, {"entry", b8}},
       true,
       catalog_text(4)},
      {"elements that are no records are dropped",
       {{"entry_updates", Json::array({"v8", 8, nullptr})}},
       false,
       ""},
      {"nothing at all", Json::object(), false, ""},
      {"a version as text", {{"entry_updates", Json::array({b9_text})}}, true, catalog_text(9)},
      {"equal versions in manifest order, the second skipped",
       {{"entry_updates", Json::array({b8, same_version})}},
       true,
       catalog_text(8)},
      {"a catalog below its item installs all the same",
       {{"entry", lower_catalog}},
       true,
       catalog_text(2, "low")},
      {"no url: skipped", {{"entry", no_url}}, false, ""},
      {"an empty item: skipped", {{"entry", Json::object()}}, false, ""},
  };
  for (const Case& c : cases) {
    // Without this the catalog of an earlier case would remain, and a bundle of a lower or equal
    // version would be skipped.
    std::filesystem::remove_all(entry_cache());
    reports_.clear();
    EXPECT_EQ(_install_manifest_entry_updates(c.manifest, service_.base_url(), recorder()),
              c.installed)
        << c.name;
    if (c.catalog.empty()) {
      EXPECT_FALSE(std::filesystem::exists(cached_catalog())) << c.name;
      EXPECT_TRUE(reports_.empty()) << c.name;
    } else {
      EXPECT_EQ(read_file_bytes(cached_catalog()), c.catalog) << c.name;
    }
  }
}

// The good bundle of version 3 would sort first, yet it is not downloaded either: the versions of
// the whole list are read before any installation starts.
TEST_F(EntryBundles, AVersionThatIsNoWholeNumberFailsBeforeAnyDownload) {
  Json bad = bundle(12);
  bad["version"] = "1.2";
  const Json manifest = {{"entry_updates", Json::array({bundle(3), bad})}};
  try {
    _install_manifest_entry_updates(manifest, service_.base_url());
    // The narrower type has to be caught first, since EntryUpdateError is itself an Error and
    // would otherwise land in the expected branch.
    ADD_FAILURE() << "no error";
  } catch (const EntryUpdateError&) {
    ADD_FAILURE() << "the ordering fails, not a bundle";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("1.2"), std::string::npos) << error.what();
  }
  EXPECT_EQ(downloads_of(3), 0u);
}

TEST_F(EntryBundles, ANewerBundleWithoutAValidDigestIsRefusedAnOlderOneSkipped) {
  install_cached_catalog(catalog_text(5));
  // The list covers a null, an empty text, one digit too few, a trailing blank and a number. The
  // blank matters because the digest, unlike the URL, is not stripped.
  for (Json digest : {Json(nullptr), Json(""), Json(std::string(63, 'a')),
                      Json(std::string(64, 'a') + " "), Json(12345)}) {
    Json newer = bundle(6);
    newer["sha256"] = digest;
    reports_.clear();
    try {
      _install_entry_bundle(newer, service_.base_url(), recorder());
      ADD_FAILURE() << digest << ": no error";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), MISSING_BUNDLE_SHA256_TEXT) << digest;
    }
    // The refusal comes before the first report, so the user is not told of an update that cannot
    // be installed.
    EXPECT_TRUE(reports_.empty()) << digest;
  }
  // Version 4 is below the cached 5 and has no digest at all. It must be skipped quietly, because
  // the version is compared before the digest is looked at.
  Json older = bundle(4);
  older.erase("sha256");
  EXPECT_FALSE(_install_entry_bundle(older, service_.base_url(), recorder()));
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(downloads_of(4) + downloads_of(6), 0u);
  EXPECT_EQ(read_file_bytes(cached_catalog()), catalog_text(5));
}

// The packages carry a matching digest and fail only after the download, in extraction or in the
// catalog check. Both happen in the working folder, so the cached catalog and images must come
// through untouched.
TEST_F(EntryBundles, BadPackagesLeaveTheCacheAsItWas) {
  install_cached_catalog(catalog_text(1));
  write_with_parents(entry_cache() / "ui_assets" / "managed" / "kept.png", "old image");
  struct Case {
    const char* name;
    std::string package;
    std::string error_start;
  };
  const Case cases[] = {
      {"no catalog", make_zip({ZipMember::file("ui_assets/managed/x.png", "img")}),
       std::string(MISSING_ENTRY_CATALOG_TEXT)},
      {"catalog is a folder", make_zip({ZipMember::folder("entry_catalog.json/")}),
       std::string(MISSING_ENTRY_CATALOG_TEXT)},
      {"catalog is no JSON", bundle_zip("{not json"), "入口更新包的entry_catalog.json无法读取"},
      {"catalog is no UTF-8", bundle_zip("\"\xff\xfe\""), "入口更新包的entry_catalog.json无法读取"},
      {"unsafe member",
       make_zip({ZipMember::file("entry_catalog.json", catalog_text(2)),
                 ZipMember::file("../../escape.txt", "x")}),
       std::string(UNSAFE_PACKAGE_PATH_TEXT)},
      {"no archive", "not a zip at all", "更新包不是可读的ZIP压缩包"},
  };
  for (const Case& c : cases) {
    // Version 2 stays above the cached version 1 as long as the cases before it installed nothing,
    // so no package is skipped as old.
    const Json item = offer_bundle("/svc/pkg/bad.zip", c.package, 2);
    try {
      _install_entry_bundle(item, service_.base_url());
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(c.error_start))
          << c.name << ": " << error.what();
    }
    EXPECT_EQ(read_file_bytes(cached_catalog()), catalog_text(1)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(entry_cache() / "entry_catalog.json.updating")) << c.name;
    EXPECT_TRUE(leftover_working_folders().empty()) << c.name;
  }
  EXPECT_EQ(read_file_bytes(entry_cache() / "ui_assets" / "managed" / "kept.png"), "old image");
  EXPECT_FALSE(std::filesystem::exists(root_ / "escape.txt"));
}

TEST_F(EntryBundles, ADownloadFailureRemovesTheWorkingFolder) {
  Json item = bundle(2);
  // The item keeps its valid digest and only the reply at its path changes, so the error must come
  // from the download itself.
  service_.missing_package("/svc/pkg/v2.zip");
  EXPECT_THROW(_install_entry_bundle(item, service_.base_url()), HttpStatusError);
  FakeReply cut = FakeReply::bytes(std::string(3 * 1024 * 1024, 'x'), "application/zip");
  // A body cut short has to surface as a transport failure, not as a digest that does not match.
  cut.truncate = true;
  service_.service().on("GET", "/svc/pkg/v2.zip", cut);
  EXPECT_THROW(_install_entry_bundle(item, service_.base_url()), HttpTransportError);
  EXPECT_TRUE(leftover_working_folders().empty());
  EXPECT_FALSE(std::filesystem::exists(cached_catalog()));
}

// The limit is one hour without a change: 120 minutes is stale, 30 is not. Age alone is not enough
// for removal, as the name, the owner and the contents of a folder count too.
TEST_F(EntryBundles, AnInstallationRemovesOnlyThisUsersStaleWorkingFolders) {
  namespace fs = std::filesystem;
  const auto age = [](const fs::path& path, std::chrono::minutes minutes) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - minutes);
  };
  const auto folder = [&](const std::string& name, std::chrono::minutes minutes) {
    const fs::path path = temp_folder() / name;
    fs::create_directories(path);
    write_file_bytes(path / "entry_update.zip", "partial");
    // The file is written and aged before the folder, because creating an entry changes the
    // folder's own time.
    age(path / "entry_update.zip", minutes);
    age(path, minutes);
    return path;
  };
  using std::chrono::minutes;
  const fs::path interrupted = folder("velm_entry_update_interrupted", minutes(120));
  const fs::path recent = folder("velm_entry_update_recent", minutes(30));
  const fs::path in_use = folder("velm_entry_update_in_use", minutes(120));
  write_file_bytes(in_use / "entry_update.zip", "still growing");  // changed just now
  // The folder is set back once more in case the write changed its time. The recent file inside is
  // then the one sign that the folder is still in use.
  age(in_use, minutes(120));
  const fs::path other_kind = folder("vmst_upload_other", minutes(120));
  // An old folder outside, reached through a link of the working folders' name.
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  write_file_bytes(outside / "keep.txt", "keep");
  age(outside, minutes(120));
  fs::create_directory_symlink(outside, temp_folder() / "velm_entry_update_link");
  // Stays empty for an ordinary user, and the check on the foreign folder further down is then
  // passed over.
  std::optional<fs::path> foreign;
  if (::geteuid() == 0) {  // only the superuser can hand a folder to another user
    foreign = folder("velm_entry_update_foreign", minutes(120));
    ASSERT_EQ(::chown(foreign->c_str(), 65534, 65534), 0);
  }

  EXPECT_TRUE(_install_entry_bundle(bundle(2), service_.base_url()));
  EXPECT_FALSE(fs::exists(interrupted));
  EXPECT_TRUE(fs::exists(recent / "entry_update.zip"));
  EXPECT_TRUE(fs::exists(in_use / "entry_update.zip"));
  EXPECT_TRUE(fs::exists(other_kind));
  EXPECT_TRUE(fs::is_symlink(temp_folder() / "velm_entry_update_link"));
  EXPECT_EQ(read_file_bytes(outside / "keep.txt"), "keep");
  if (foreign) {
    EXPECT_TRUE(fs::exists(*foreign / "entry_update.zip"));
  }
  // A skipped bundle starts no installation and removes nothing.
  const fs::path later = folder("velm_entry_update_later", minutes(120));
  // Version 2 was installed just above, so this call returns at the version check, ahead of the
  // removal of stale folders.
  EXPECT_FALSE(_install_entry_bundle(bundle(2), service_.base_url()));
  EXPECT_TRUE(fs::exists(later));
}

// The cache starts with one image that the package lacks and one that it replaces; the package
// adds a third in a subfolder with a non-ASCII name. The first must survive, the second change and
// the third appear.
TEST_F(EntryBundles, ImagesMergeWithoutDeletionAndTheCatalogKeepsItsBytes) {
  const std::filesystem::path managed = entry_cache() / "ui_assets" / "managed";
  write_with_parents(managed / "only_here.png", "stays");
  write_with_parents(managed / "cards" / "shared.png", "old");
  // The check accepts a leading byte-order mark, and the catalog is copied as a file rather than
  // written out from the parsed JSON, so the mark reaches the cache.
  const std::string catalog = "\xEF\xBB\xBF" + catalog_text(3);
  const Json item = offer_bundle(
      "/files/a.zip",
      bundle_zip(catalog, {{"cards/shared.png", "new"}, {"cards/深色/新.png", "added"}}), 3);
  EXPECT_TRUE(_install_entry_bundle(item, service_.base_url()));
  EXPECT_EQ(service_.downloads("/files/a.zip"), 1u);
  EXPECT_EQ(read_file_bytes(cached_catalog()), catalog) << "the byte-order mark is kept";
  EXPECT_EQ(read_file_bytes(managed / "only_here.png"), "stays");
  EXPECT_EQ(read_file_bytes(managed / "cards" / "shared.png"), "new");
  EXPECT_EQ(read_file_bytes(managed / "cards" / "深色" / "新.png"), "added");

  // A package without images replaces only the catalog.
  const Json plain = offer_bundle("/svc/pkg/plain.zip", bundle_zip(catalog_text(4)), 4);
  EXPECT_TRUE(_install_entry_bundle(plain, service_.base_url()));
  EXPECT_EQ(read_file_bytes(cached_catalog()), catalog_text(4));
  EXPECT_EQ(read_file_bytes(managed / "cards" / "shared.png"), "new");
}

TEST_F(EntryBundles, ALeftoverUpdatingCopyIsReplacedNeverWrittenThrough) {
  install_cached_catalog(catalog_text(1));
  const std::filesystem::path outside = root_ / "outside.json";
  write_file_bytes(outside, "must stay");
  const std::filesystem::path updating = entry_cache() / "entry_catalog.json.updating";
  // If the copy were written through this link, it would overwrite a file outside the cache.
  std::filesystem::create_symlink(outside, updating);
  EXPECT_TRUE(_install_entry_bundle(bundle(2), service_.base_url()));
  EXPECT_EQ(read_file_bytes(cached_catalog()), catalog_text(2));
  // symlink_status asks about the link itself, so a link left behind would be noticed whatever it
  // points to.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(updating)));
  // Even if the copy had gone through the link and the link been renamed into place, the catalog
  // would read correctly; only the outside file's content shows the difference.
  EXPECT_EQ(read_file_bytes(outside), "must stay");

  // The same name taken by an ordinary file: the remains of a failed run must not block or mix
  // with the next one.
  write_file_bytes(updating, "half a catalog from a failed run");
  EXPECT_TRUE(_install_entry_bundle(bundle(3), service_.base_url()));
  EXPECT_EQ(read_file_bytes(cached_catalog()), catalog_text(3));
  EXPECT_FALSE(std::filesystem::exists(updating));
}

TEST_F(EntryBundles, AFailureAmongTheImagesKeepsTheNewCatalog) {
  install_cached_catalog(catalog_text(1));
  // A regular file takes the name of the image folder, so merging fails at its first step, when it
  // creates the target folder.
  write_with_parents(entry_cache() / "ui_assets" / "managed", "a file where a folder belongs");
  try {
    _install_entry_bundle(bundle(2, {{"a.png", "img"}}), service_.base_url());
    ADD_FAILURE() << "no error";
  } catch (const Error&) {
  }
  // The catalog is renamed into place before the images are merged and is not rolled back when
  // merging fails.
  EXPECT_EQ(read_file_bytes(cached_catalog()), catalog_text(2));
  EXPECT_TRUE(leftover_working_folders().empty());
}

}  // namespace
}  // namespace velmar

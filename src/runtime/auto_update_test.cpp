/*
 * Runs the in-app and the repair update check against a fake client service and compares the
 * returned record, the progress reports and the requests and downloads that reached the service.
 * The fixture seeds cached credentials, serves manifests and bundles, and collects reports and
 * updater starts, so a test can prove both what happened and what was not attempted. Tests set the
 * manifest before they call a check, because the check fetches it at once. Loops over cases share
 * one fixture, so they reset or subtract what earlier cases left.
 */
#include "runtime/auto_update.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/path_text.h"
#include "base/text.h"
#include "runtime/entry_bundle.h"
#include "runtime/runtime_credentials.h"
#include "runtime/test_support.h"
#include "runtime/updater_launch.h"

namespace velmar {
namespace {

using Report = std::pair<int, std::string>;

/// A runtime configuration newer than the built-in one, which validates.
Json newer_config() {
  return {{"version", 2},
          {"image",
           {{"protocol", "openai_compatible_async"},
            {"edit_url", "https://relay.example.com/v1/images/edits"},
            {"generation_url", "https://relay.example.com/v1/images/generations"},
            {"models", {{"1K", "m1"}, {"2K", "m2"}, {"4K", "m4"}}}}}};
}

class UpdateChecks : public UpdateFixture {
 protected:
  // The base set-up runs first because the credentials are then saved into the environment it
  // prepares. The last argument, 1, is the key revision that the refresh tests compare the
  // service's reply with.
  void SetUp() override {
    UpdateFixture::SetUp();
    // Credentials of the service's key revision are cached: a refresh fetches none.
    _save_cache(credentials({{"image", "sk-cached"}}, "2026-03-11T00:00:00Z", 1));
  }

  // The returned callback captures the fixture by reference and appends in call order, so the
  // vector shows the exact sequence. It must not be called after the test object is gone.
  UpdateProgress recorder() {
    return [this](int value, const std::string& text) { reports_.emplace_back(value, text); };
  }

  /// A release newer than this program, with a valid full package.
  static Json newer_release() {
    // The complete record is the base for variants: tests erase "url" or "sha256" from a copy to
    // reach the outcomes of an incomplete release.
    return {{"version", "2026v03.11"}, {"url", "pkg/full.zip"}, {"sha256", std::string(64, 'c')}};
  }

  // Puts a package for the version on the fake service and returns the manifest item that offers
  // it. A non-empty `sha256` replaces only the hash in the item, not the package, so the download
  // succeeds and the hash check then fails.
  Json bundle(int version, const std::string& sha256 = "") {
    const std::string path = "/svc/pkg/v" + std::to_string(version) + ".zip";
    Json item = offer_bundle(path, bundle_zip(catalog_text(version)), version);
    if (!sha256.empty()) item["sha256"] = sha256;
    return item;
  }

  // Builds the same path as `bundle`; the two must change together, or the tests that expect 0
  // downloads would pass without proving anything.
  std::size_t bundle_downloads(int version) const {
    return service_.downloads("/svc/pkg/v" + std::to_string(version) + ".zip");
  }

  // Counts the requests for the runtime configuration, which shows whether a check reached its
  // refresh step at all.
  std::size_t refresh_requests() const {
    return service_.service().count("POST", FakeClientService::RUNTIME_CONFIG_PATH);
  }

  // GoogleTest makes a new fixture object for each test, so this starts empty. Within one test it
  // keeps growing until it is cleared, also across two checks.
  std::vector<Report> reports_;
};

TEST_F(UpdateChecks, ADisabledServiceGivesTheInitialRecordsWithoutRequestOrReport) {
  const Json settings[] = {
      Json::object(),
      {{"server", {{"enabled", false}, {"base_url", service_.base_url()}}}},
      {{"server", {{"enabled", true}, {"base_url", "  "}}}},
      {{"server", "enabled"}},
      // Neither https nor this machine: nothing is sent there.
      {{"server", {{"enabled", true}, {"base_url", "http://svc.example.com"}}}},
  };
  // Each setting goes through both checks. The comparison is made on the dumped text, so it also
  // fixes the order of the keys and the absence of extra ones such as "credentials_updated".
  for (const Json& local : settings) {
    write_local_file(local);
    EXPECT_EQ(check_startup_updates(true, recorder()).dump(),
              R"({"checked":false,"entry_updated":false,"full_update_started":false,"error":""})")
        << local;
    EXPECT_EQ(
        check_updates_in_app(recorder()).dump(),
        R"({"checked":false,"entry_updated":false,"runtime_updated":false,"full_update_started":false,"error":""})")
        << local;
  }
  // Checked once after the loop: reports and requests accumulate, so a single one from any setting
  // and either check would show here.
  EXPECT_TRUE(reports_.empty());
  EXPECT_TRUE(service_.service().requests().empty());
}

TEST_F(UpdateChecks, InAppWithoutNewsEndsOnTheLatestVersion) {
  // The installed catalog gets a recognisable version, 7, which must come back as the
  // "entry_version" of the manifest request.
  write_file_bytes(program_dir() / "entry_catalog.json", R"({"version": 7})");
  // The two trailing slashes check that the base address is normalised: the manifest and refresh
  // requests must still arrive at their usual paths.
  enable_service(service_.base_url() + "//");
  const UpdateCheckStatus status = check_updates_in_app(recorder());
  // "credentials_updated" stands after "error" because it is not in the initial record but added
  // after the refresh. "runtime_error" is missing altogether, since it is set only for a refresh
  // that failed.
  EXPECT_EQ(
      status.dump(),
      R"({"checked":true,"entry_updated":false,"runtime_updated":false,"full_update_started":false,"error":"","credentials_updated":false})");
  EXPECT_EQ(reports_,
            (std::vector<Report>{
                {0, "正在检查软件更新……"}, {3, "正在检查运行配置……"}, {100, "当前已是最新版本"}}));
  const auto requests = service_.manifest_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query_value("entry_version"), "7");
  EXPECT_EQ(refresh_requests(), 1u);
}

TEST_F(UpdateChecks, InAppRuntimeOutcomes) {
  struct Case {
    const char* name;
    FakeReply config;
    Json refresh_keys;  // what the status carries of the refresh
    std::string last_report;
  };
  // The second case offers configuration version 1 but key revision 2 against the cached 1, so the
  // new credentials alone make "runtime_updated" true. The third reply has no usable
  // configuration; the check records that under "runtime_error" and still runs to its final
  // report.
  const Case cases[] = {
      {"a newer configuration",
       FakeReply::json({{"config", newer_config()}, {"key_revision", 1}}),
       {{"runtime_updated", true}, {"credentials_updated", false}},
       "运行配置/API Key已更新"},
      {"a raised key revision",
       FakeReply::json({{"config", {{"version", 1}}}, {"key_revision", 2}}),
       {{"runtime_updated", true}, {"credentials_updated", true}},
       "运行配置/API Key已更新"},
      {"a failed refresh goes on",
       FakeReply::json({{"config", "none"}}),
       {{"runtime_updated", false},
        {"credentials_updated", false},
        {"runtime_error", "服务器没有返回有效运行配置。"}},
       "当前已是最新版本"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to revision 1 and no cached configuration, so that what one case's refresh stored
    // cannot decide the outcome of the next.
    _save_cache(credentials({{"image", "sk-cached"}}, "2026-03-11T00:00:00Z", 1));
    std::filesystem::remove(config_cache());
    service_.service().on("POST", FakeClientService::RUNTIME_CONFIG_PATH, c.config);
    reports_.clear();
    const UpdateCheckStatus status = check_updates_in_app(recorder());
    EXPECT_EQ(status["error"], "");
    EXPECT_TRUE(status["checked"].get<bool>());
    for (const auto& [key, value] : c.refresh_keys.items()) EXPECT_EQ(status[key], value) << key;
    // The key must be absent, not empty, when the refresh succeeded.
    EXPECT_EQ(status.contains("runtime_error"), c.refresh_keys.contains("runtime_error"));
    ASSERT_FALSE(reports_.empty());
    EXPECT_EQ(reports_.back(), Report(100, c.last_report));
  }
}

TEST_F(UpdateChecks, InAppManifestFailureStopsBeforeTheRefresh) {
  service_.manifest({FakeReply::json(Json::object(), 503)});
  const UpdateCheckStatus status = check_updates_in_app(recorder());
  EXPECT_FALSE(status["checked"].get<bool>());
  EXPECT_TRUE(status["error"].get<std::string>().starts_with("HTTP 503 Server Error")) << status;
  EXPECT_FALSE(status.contains("credentials_updated"));
  EXPECT_EQ(reports_, (std::vector<Report>{{0, "正在检查软件更新……"}}));
  EXPECT_EQ(refresh_requests(), 0u);
  // The single recorded pause of 0.8 s shows that the failed fetch was tried once more and then
  // given up.
  EXPECT_EQ(clock_.sleeps(), std::vector<double>{0.8});
}

TEST_F(UpdateChecks, InAppHandsANewerReleaseOffBeforeAnyBundle) {
  install_fake_updater();
  record_updater_starts();
  // The manifest offers a release and a bundle together. The in-app check tries the hand-off first
  // and returns once the updater has started, so the bundle stays undownloaded.
  service_.manifest(Json{{"client", newer_release()}, {"entry_updates", Json::array({bundle(3)})}});
  const UpdateCheckStatus status = check_updates_in_app(recorder());
  EXPECT_TRUE(status["full_update_started"].get<bool>());
  EXPECT_FALSE(status["entry_updated"].get<bool>());
  EXPECT_EQ(status["error"], "");
  EXPECT_EQ(updater_starts_.size(), 1u);
  EXPECT_EQ(reports_.back(), Report(100, "发现新版本，正在打开更新窗口……"));
  EXPECT_EQ(bundle_downloads(3), 0u);
}

TEST_F(UpdateChecks, InAppMissingUpdaterEndsTheCheckBeforeAnyBundle) {
  // No fake updater is installed here, so the hand-off throws. The error leaves the check before
  // the bundle step, and the last report remains the one made ahead of the refresh.
  service_.manifest(Json{{"client", newer_release()}, {"entry_updates", Json::array({bundle(3)})}});
  const UpdateCheckStatus status = check_updates_in_app(recorder());
  EXPECT_EQ(status["error"], MISSING_UPDATER_TEXT);
  EXPECT_FALSE(status["full_update_started"].get<bool>());
  EXPECT_EQ(bundle_downloads(3), 0u);
  EXPECT_EQ(reports_.back(), Report(3, "正在检查运行配置……"));
}

TEST_F(UpdateChecks, InAppInstalledBundleGivesTheLastReport) {
  // A single bundle may stand under "entry" instead of in the "entry_updates" array; it is
  // reported as 1/1. Its own report at 100 is the last, because the check adds a closing text only
  // when nothing was installed.
  service_.manifest(Json{{"entry", bundle(3)}});
  const UpdateCheckStatus status = check_updates_in_app(recorder());
  EXPECT_TRUE(status["entry_updated"].get<bool>());
  EXPECT_EQ(status["error"], "");
  EXPECT_EQ(reports_, (std::vector<Report>{{0, "正在检查软件更新……"},
                                           {3, "正在检查运行配置……"},
                                           {3, "入口增量 1/1 · 发现入口更新，正在下载……"},
                                           {90, "入口增量 1/1 · 正在下载入口更新：0.0 MB"},
                                           {92, "入口增量 1/1 · 正在校验并安装入口更新……"},
                                           {100, "入口增量 1/1 · 入口更新完成"}}));
  EXPECT_EQ(read_file_bytes(cached_catalog()), catalog_text(3));
}

TEST_F(UpdateChecks, ALaterBundleFailingStillReportsTheInstalledOne) {
  service_.manifest(
      Json{{"entry_updates", Json::array({bundle(3), bundle(4, sha256_hex("another package"))})}});
  const UpdateCheckStatus status = check_updates_in_app(recorder());
  EXPECT_TRUE(status["entry_updated"].get<bool>()) << "the catalog changed and must be reloaded";
  EXPECT_EQ(status["error"], SHA256_MISMATCH_TEXT);
  EXPECT_EQ(read_file_bytes(cached_catalog()), catalog_text(3));
  // The value covers both bundles: the first is complete at 100 and the second stands at 90, the
  // value a lone bundle has at this step, and (100 + 90) / 2 = 95.
  EXPECT_EQ(reports_.back(), Report(95, "入口增量 2/2 · 正在下载入口更新：0.0 MB"))
      << "no final report after the error";

  // The same in the repair check with bundles.
  std::filesystem::remove_all(entry_cache());
  // With the cache removed, bundle 3 is newer again and gets installed before bundle 4 fails. Had
  // it stayed installed, "entry_updated" would have nothing to report.
  const UpdateCheckStatus repair = check_startup_updates(true);
  EXPECT_TRUE(repair["entry_updated"].get<bool>());
  EXPECT_EQ(repair["error"], SHA256_MISMATCH_TEXT);
}

TEST_F(UpdateChecks, RepairWithoutNewsIsCheckedAndStartsNothing) {
  write_file_bytes(program_dir() / "entry_catalog.json", R"({"version": 7})");
  const UpdateCheckStatus status = check_startup_updates(false);
  EXPECT_EQ(status.dump(),
            R"({"checked":true,"entry_updated":false,"full_update_started":false,"error":""})");
  EXPECT_EQ(refresh_requests(), 0u) << "the repair check refreshes no configuration";
}

TEST_F(UpdateChecks, RepairWithBundlesInstallsThemBeforeTheHandOff) {
  install_fake_updater();
  record_updater_starts();
  service_.manifest(Json{{"client", newer_release()}, {"entry_updates", Json::array({bundle(3)})}});

  // From start-up: bundles are never installed.
  UpdateCheckStatus status = check_startup_updates(false, recorder());
  EXPECT_TRUE(status["full_update_started"].get<bool>());
  EXPECT_FALSE(status["entry_updated"].get<bool>());
  EXPECT_EQ(bundle_downloads(3), 0u);
  EXPECT_TRUE(reports_.empty());

  // The same manifest with bundles allowed: unlike the in-app check, this one installs first and
  // hands off afterwards. The hand-off makes no report here, so the bundle's completion stays
  // last.
  status = check_startup_updates(true, recorder());
  EXPECT_EQ(status.dump(),
            R"({"checked":true,"entry_updated":true,"full_update_started":true,"error":""})");
  EXPECT_EQ(bundle_downloads(3), 1u);
  // Two in total, one start from each of the two calls.
  EXPECT_EQ(updater_starts_.size(), 2u);
  EXPECT_EQ(reports_.back(), Report(100, "入口增量 1/1 · 入口更新完成"));
}

TEST_F(UpdateChecks, RepairOutcomesOfANewerRelease) {
  struct Case {
    const char* name;
    Json client;
    bool updater;
    bool started;
    std::string error;
  };
  Json without_package = newer_release();
  without_package.erase("url");
  Json without_sha = newer_release();
  without_sha.erase("sha256");
  // Only a release that has a newer key but no package address gets the text naming it. An equal
  // key, "2026v3.10", ends without error, while a missing updater, a missing hash or a client that
  // is no record make the launch throw, and that error is kept.
  const Case cases[] = {
      {"handed off", newer_release(), true, true, ""},
      {"no package: the release is named", without_package, true, false,
       "服务器已有新版本 2026v03.11，但当前版本还不能自动安装，请手动下载安装新版本。"},
      {"no updater", newer_release(), false, false, std::string(MISSING_UPDATER_TEXT)},
      {"no sha256", without_sha, true, false, std::string(INVALID_RELEASE_PACKAGE_TEXT)},
      {"an equal key", {{"version", "2026v3.10"}, {"url", "pkg/full.zip"}}, true, false, ""},
      {"a release that is no record", "2027", true, false, "更新清单中的client不是有效的记录。"},
  };
  record_updater_starts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An updater installed by an earlier case would hide the missing-updater error; removing a
    // file that does not exist is no failure.
    std::filesystem::remove(program_dir() / UPDATER_FILE_NAME);
    if (c.updater) install_fake_updater();
    service_.manifest(Json{{"client", c.client}});
    const std::size_t starts_before = updater_starts_.size();
    const UpdateCheckStatus status = check_startup_updates(false);
    EXPECT_TRUE(status["checked"].get<bool>());
    EXPECT_EQ(status["full_update_started"].get<bool>(), c.started);
    EXPECT_EQ(status["error"], c.error);
    // The list of starts grows over the cases, so only the difference belongs to this one.
    EXPECT_EQ(updater_starts_.size() - starts_before, c.started ? 1u : 0u);
  }
}

TEST_F(UpdateChecks, OutsideBytesThatAreNoUtf8ReachTheStatusAsValidText) {
  // Each failure quotes bytes of the service: the parser's "last read" of a reply, a text
  // with a byte escape in a manifest, the catalog of a package.
  Json escaped_version = bundle(3);
  escaped_version["version"] = text_from_bytes("3\xff");
  const Json broken_catalog =
      offer_bundle("/svc/pkg/broken.zip", bundle_zip("{\"version\": \"\xff\"}"), 5);
  struct Case {
    const char* name;
    FakeReply manifest;
    FakeReply config;
    const char* key;  // the status member holding the failure
  };
  // An empty manifest offers nothing and does not fail, which lets the last case reach the refresh
  // whose reply is broken.
  const FakeReply no_news = FakeReply::json(Json::object());
  const FakeReply config = FakeReply::json({{"config", {{"version", 1}}}, {"key_revision", 1}});
  const Case cases[] = {
      {"a manifest of invalid bytes",
       FakeReply::bytes("{\"client\": \"\xff\xfe\"}", "application/json"), config, "error"},
      // Written as "\udcff" by the program's writer (the strict one refuses the escape).
      {"a manifest text with a byte escape",
       FakeReply::bytes(json_compact({{"entry_updates", Json::array({escaped_version})}}),
                        "application/json"),
       config, "error"},
      {"a package catalog of invalid bytes",
       FakeReply::json({{"entry_updates", Json::array({broken_catalog})}}), config, "error"},
      {"a runtime configuration of invalid bytes", no_news,
       FakeReply::bytes("{\"config\": \xff}", "application/json"), "runtime_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.manifest(std::vector<FakeReply>{c.manifest});
    service_.service().on("POST", FakeClientService::RUNTIME_CONFIG_PATH, c.config);
    const UpdateCheckStatus status = check_updates_in_app();
    ASSERT_TRUE(status.contains(c.key)) << status;
    const std::string text = status[c.key].get<std::string>();
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(is_valid_utf8(text)) << text;
    // U+FFFD, the replacement character, proves that the message really quoted a bad byte and was
    // repaired; a fixed message would be valid UTF-8 without testing the conversion.
    EXPECT_NE(text.find("\uFFFD"), std::string::npos) << text;
    // The status is written as it stands, by the strict writer and the program's own.
    EXPECT_NO_THROW((void)status.dump());
    EXPECT_NO_THROW((void)json_file_text(status));
  }
  // The repair check stores its failure the same way.
  service_.manifest(std::vector<FakeReply>{FakeReply::bytes("[\xff", "application/json")});
  const UpdateCheckStatus repair = check_startup_updates(false);
  EXPECT_TRUE(is_valid_utf8(repair["error"].get<std::string>())) << repair["error"];
  EXPECT_NO_THROW((void)repair.dump());
}

TEST_F(UpdateChecks, RepairFailedManifestReportsTheLastErrorAfterOnePause) {
  service_.manifest(Json::array());
  const UpdateCheckStatus status = check_startup_updates(false);
  EXPECT_FALSE(status["checked"].get<bool>());
  EXPECT_EQ(status["error"], "更新服务器返回内容无效。");
  // An array is valid JSON but no manifest record. It is retried like a failed request: two
  // fetches with one pause between them.
  EXPECT_EQ(service_.manifest_requests().size(), 2u);
  EXPECT_EQ(clock_.sleeps(), std::vector<double>{0.8});
}

}  // namespace
}  // namespace velmar

/*
 * Runs refresh_runtime_config against a fake HTTP service and checks the returned status, the
 * requests sent and the files left behind. The fixture points the local runtime file at that
 * service and sets up a credential reply of revision 2; a test then chooses the configuration
 * reply and, where it matters, the cached credential revision. Configuration tests cache revision
 * 1 to keep rotation out of the way, because a missing key_revision counts as 1 and a missing
 * cache as 0, which would set off a fetch. Rotation runs before the version comparison, validation
 * and cache write.
 */
#include "runtime/runtime_refresh.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "runtime/client_service_http.h"
#include "runtime/protected_storage.h"
#include "runtime/runtime_config.h"
#include "runtime/test_support.h"
#include "testing/fake_service.h"

namespace velmar {
namespace {

constexpr const char* CONFIG_PATH = "/api/v1/client/runtime-config";
constexpr const char* CREDENTIALS_PATH = "/api/v1/client/credentials";
constexpr const char* NO_CONFIG = "服务器没有返回有效运行配置。";

// The default version 2 is one above the local version 1 that a refresh sends when no
// configuration is cached. The Chinese text is there to show that non-ASCII characters survive
// caching.
Json newer_config(int version = 2) {
  return {{"version", version},
          {"image",
           {{"protocol", "openai_compatible_async"},
            {"edit_url", "https://relay.example.com/v1/images/edits"},
            {"generation_url", "https://relay.example.com/v1/images/generations"},
            {"models", {{"1K", "m1"}, {"2K", "m2"}, {"4K", "m4"}}},
            {"document", "说明文字"}}}};
}

// Shares one fake service between the refresh tests; replies set by a test replace those of SetUp
// for the same path.
class Refresh : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    enable_service(service_.base_url());
    service_.on("POST", CREDENTIALS_PATH,
                FakeReply::json(credentials({{"image", "sk-rotated"}}, "2026-03-11T00:00:00Z", 2)));
  }

  void config_reply(FakeReply reply) { service_.on("POST", CONFIG_PATH, std::move(reply)); }
  // Without `key_revision` the member is left out of the reply altogether, which is a case of its
  // own: the refresh then reads it as revision 1.
  void config_reply(const Json& config, std::optional<Json> key_revision = std::nullopt) {
    Json reply = {{"config", config}};
    if (key_revision) reply["key_revision"] = *key_revision;
    config_reply(FakeReply::json(reply));
  }
  /// A credential cache of `revision` (which makes rotation happen only above it).
  void cache_credentials(int revision) {
    _save_cache(credentials({{"image", "sk-old"}}, "2026-03-11T00:00:00Z", revision));
  }
  std::size_t credential_requests() const { return service_.count("POST", CREDENTIALS_PATH); }
  std::size_t config_requests() const { return service_.count("POST", CONFIG_PATH); }
  // Undoes the protection of the cache file, so that tests can compare the stored text itself.
  std::string cached_config_text() const {
    return _dpapi_unprotect(read_file_bytes(config_cache()));
  }

  FakeService service_;
};

TEST(RefreshTimeouts, ConnectFiveReadAtLeastEight) {
  // The read timeout follows the argument but does not drop below 8 seconds: 12 gives 12, 3 gives
  // 8, 30 gives 30. The connect timeout stays at 5.
  for (auto [timeout, read] : {std::pair{12, 12.0}, {3, 8.0}, {30, 30.0}}) {
    ClientServiceTimeouts t = runtime_config_request_timeouts(timeout);
    EXPECT_EQ(t.connect, 5);
    EXPECT_EQ(t.read, read);
  }
}

TEST(RefreshStatus, RecordKeepsItsKeyOrder) {
  RuntimeRefreshStatus status;
  // Compares the dumped text because it shows the key order. Optional members that hold no value
  // leave no key at all, not a null.
  EXPECT_EQ(status.to_json().dump(), R"({"checked":false,"updated":false,"error":""})");
  status.checked = true;
  status.config_updated = false;
  status.credentials_updated = true;
  status.version = 4;
  EXPECT_EQ(
      status.to_json().dump(),
      R"({"checked":true,"updated":false,"config_updated":false,"credentials_updated":true,"version":4,"error":""})");
}

TEST_F(Refresh, WithoutBaseUrlNothingIsSent) {
  // The first three are empty once blanks and slashes are removed; the last is dropped as plain
  // HTTP to a host that is not loopback.
  for (Json base : {Json(""), Json("  "), Json("///"), Json("http://svc.example.com")}) {
    write_local_file({{"server", {{"enabled", true}, {"base_url", base}}}});
    RuntimeRefreshStatus status = refresh_runtime_config();
    // The empty error matters: having no usable service address is not reported as a failure.
    EXPECT_EQ(status.to_json(), (Json{{"checked", false}, {"updated", false}, {"error", ""}}))
        << base;
  }
  EXPECT_EQ(config_requests(), 0u);
}

TEST_F(Refresh, NewerValidConfigIsCachedAsReceived) {
  cache_credentials(1);
  // "enabled" is false on purpose: the refresh goes by the base URL alone. The extra slashes must
  // vanish, or the request would miss the path the fake service answers.
  write_local_file({{"server", {{"enabled", false}, {"base_url", service_.base_url() + "///"}}}});
  config_reply(newer_config(2), 1);

  RuntimeRefreshStatus status = refresh_runtime_config();
  EXPECT_EQ(status.to_json(), (Json{{"checked", true},
                                    {"updated", true},
                                    {"config_updated", true},
                                    {"credentials_updated", false},
                                    {"version", 2},
                                    {"error", ""}}));
  ASSERT_EQ(config_requests(), 1u);
  EXPECT_EQ(service_.requests("POST", CONFIG_PATH)[0].json(),
            (Json{{"client_version", "2026v03.10"}, {"runtime_version", 1}}));
  EXPECT_EQ(credential_requests(), 0u);
  EXPECT_EQ(read_file_bytes(config_cache()).find("relay.example.com"), std::string::npos)
      << "the cache holds protected bytes only";
  // The cache keeps the received configuration as compact JSON, with members the program may not
  // use, such as "document", still in it.
  EXPECT_EQ(cached_config_text(), json_compact(newer_config(2), ",", ":"));
  EXPECT_NE(cached_config_text().find("说明文字"), std::string::npos);
  EXPECT_EQ(active_runtime_config()["image"]["models"]["1K"], "m1");

  // The next refresh sends the new local version and, not newer, writes nothing.
  config_reply(newer_config(2), 1);
  // The first refresh made 2 the local version, so the reply's 2 is no longer greater and the
  // cache write is skipped.
  RuntimeRefreshStatus again = refresh_runtime_config();
  EXPECT_TRUE(again.checked);
  EXPECT_FALSE(again.updated);
  EXPECT_EQ(again.config_updated, false);
  // Index 1 is the second request, as the recorded requests were not cleared in between.
  EXPECT_EQ(service_.requests("POST", CONFIG_PATH)[1].json()["runtime_version"], 2);
}

TEST_F(Refresh, NotNewerConfigIsNeitherValidatedNorWritten) {
  cache_credentials(1);
  // This would fail validation if it were newer. With version 1 against local version 1 the
  // comparison ends the matter first, so the refresh succeeds and no cache file appears.
  Json invalid_same_version = {{"version", 1}, {"image", {{"protocol", "other"}}}};
  config_reply(invalid_same_version);
  RuntimeRefreshStatus status = refresh_runtime_config();
  EXPECT_EQ(status.to_json(), (Json{{"checked", true},
                                    {"updated", false},
                                    {"config_updated", false},
                                    {"credentials_updated", false},
                                    {"version", 1},
                                    {"error", ""}}));
  EXPECT_FALSE(std::filesystem::exists(config_cache()));
}

TEST_F(Refresh, NewerInvalidConfigKeepsThePreviousCache) {
  cache_credentials(1);
  config_reply(newer_config(2));
  // Puts a good version 2 in the cache first, so that there is something a failed refresh could
  // damage.
  ASSERT_TRUE(refresh_runtime_config().updated);
  const std::string before = read_file_bytes(config_cache());

  Json bad = newer_config(3);
  // Version 3 is above the cached 2, so validation does run; it throws before the write, which
  // leaves the earlier file byte for byte as it was.
  bad["image"]["edit_url"] = "http://relay.example.com/v1/images/edits";
  config_reply(bad);
  RuntimeRefreshStatus status = refresh_runtime_config();
  EXPECT_EQ(status.to_json(),
            (Json{{"checked", false}, {"updated", false}, {"error", "edit_url必须使用HTTPS。"}}));
  EXPECT_EQ(read_file_bytes(config_cache()), before);
}

TEST_F(Refresh, BadRepliesAreReportedNotThrown) {
  cache_credentials(1);
  struct Case {
    FakeReply reply;
    std::string error;  // "" for a text of the HTTP client or the parser
  };
  // The first four have no "config" record and give the fixed text. The 502 fails on its status
  // before its body is parsed, "not json" fails in the parser, and "abc" fails when the version is
  // converted, after the rotation step has found nothing to do.
  const Case cases[] = {
      {FakeReply::json(Json::array({1})), NO_CONFIG},
      {FakeReply::json({{"version", 2}}), NO_CONFIG},
      {FakeReply::json({{"config", nullptr}}), NO_CONFIG},
      {FakeReply::json({{"config", Json::array()}}), NO_CONFIG},
      {FakeReply::text("<html>bad gateway</html>", 502, "text/html"), ""},
      {FakeReply::text("not json", 200), ""},
      {FakeReply::json({{"config", {{"version", "abc"}}}}), ""},
  };
  for (const Case& c : cases) {
    config_reply(c.reply);
    RuntimeRefreshStatus status = refresh_runtime_config();
    EXPECT_FALSE(status.checked) << c.reply.body;
    EXPECT_FALSE(status.updated);
    // Absent, not false: the exchange failed before anything could change.
    EXPECT_FALSE(status.config_updated.has_value());
    EXPECT_FALSE(status.credentials_updated.has_value());
    if (!c.error.empty()) {
      EXPECT_EQ(status.error, c.error);
    } else {
      EXPECT_FALSE(status.error.empty());
    }
  }
  // Holds for all the cases together, including "abc", which gets past the rotation check because
  // the cached revision 1 equals the assumed 1.
  EXPECT_EQ(credential_requests(), 0u);
  EXPECT_FALSE(std::filesystem::exists(config_cache()));
}

TEST_F(Refresh, SlowReplyIsAFailure) {
  use_read_timeout(0.2);
  FakeReply slow = FakeReply::json({{"config", newer_config()}});
  // Five times the read timeout of 0.2 seconds set above, so the reply cannot arrive in time.
  slow.delay = 1.0;
  config_reply(slow);
  RuntimeRefreshStatus status = refresh_runtime_config();
  EXPECT_FALSE(status.checked);
  EXPECT_NE(status.error.find("ReadTimeout"), std::string::npos) << status.error;
}

TEST_F(Refresh, KeyRevisionDecidesTheCredentialFetch) {
  struct Case {
    const char* name;
    std::optional<int> cached_revision;  // nullopt: no credential cache
    std::optional<Json> remote_revision;
    bool fetches;
  };
  // A fetch needs a remote revision strictly above the cached one. An absent or zero remote
  // revision counts as 1 and a missing cache as 0, so "absent without cache" compares 1 with 0 and
  // fetches, while "0 counts as 1" compares 1 with 1 and does not.
  const Case cases[] = {
      {"absent over cached 1", 1, std::nullopt, false},
      {"absent without cache", std::nullopt, std::nullopt, true},
      {"0 counts as 1", 1, Json(0), false},
      {"higher", 1, Json(2), true},
      {"higher as text", 1, Json("2"), true},
      {"lower", 3, Json(2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fetch in an earlier case has stored revision 2, which would spoil the next comparison.
    std::filesystem::remove(credential_cache());
    if (c.cached_revision) cache_credentials(*c.cached_revision);
    service_.clear_requests();
    // Version 1 equals the local version, so the configuration adds no update and `updated`
    // reflects the rotation alone.
    config_reply(newer_config(1), c.remote_revision);
    RuntimeRefreshStatus status = refresh_runtime_config();
    EXPECT_EQ(credential_requests(), c.fetches ? 1u : 0u);
    EXPECT_TRUE(status.checked);
    EXPECT_EQ(status.credentials_updated, c.fetches);
    EXPECT_EQ(status.updated, c.fetches) << "rotation alone is an update";
    EXPECT_EQ(status.config_updated, false);
    if (c.fetches) {
      EXPECT_EQ(_load_cache(false)["keys"]["image"], "sk-rotated");
    }
  }
  EXPECT_TRUE(store_.snapshot().empty()) << "the refresh installs nothing";
}

TEST_F(Refresh, FailedRotationStopsTheRefresh) {
  cache_credentials(1);
  service_.on("POST", CREDENTIALS_PATH, FakeReply::json({{"detail", "轮换失败"}}, 403));
  // The configuration is newer and valid, yet it must not be cached: rotation comes first, and its
  // failure ends the refresh before the configuration is looked at.
  config_reply(newer_config(2), 5);
  RuntimeRefreshStatus status = refresh_runtime_config();
  EXPECT_EQ(
      status.to_json(),
      (Json{{"checked", false}, {"updated", false}, {"error", "API Key小更新失败：轮换失败"}}));
  EXPECT_FALSE(std::filesystem::exists(config_cache()));
  EXPECT_EQ(_load_cache(false)["keys"]["image"], "sk-old");

  // A revision that is no number fails inside the rotation step too, so its error carries the same
  // prefix as a refused fetch.
  config_reply(newer_config(2), "many");
  EXPECT_TRUE(refresh_runtime_config().error.starts_with("API Key小更新失败："));
}

TEST_F(Refresh, RotationThatSucceededIsReportedWhenLaterStepsFail) {
  Json bad_url = newer_config(2);
  bad_url["image"]["generation_url"] = "http://relay.example.com/gen";
  Json bad_version = newer_config(2);
  bad_version["version"] = "two";
  struct Case {
    const char* name;
    Json config;
    bool block_config_cache;
    std::string error;  // "" for the file system's text
  };
  // The three failures come at successive steps after the fetch: the version conversion, then
  // validation, then the cache write. In all of them the keys are already stored when the
  // exception is thrown.
  const Case cases[] = {
      {"validation", bad_url, false, "generation_url必须使用HTTPS。"},
      {"version conversion", bad_version, false, ""},
      {"cache write", newer_config(2), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the revision back to 1; the previous case left 2, and 2 against 2 would fetch nothing.
    cache_credentials(1);
    // remove_all, since the path may hold a folder instead of a file.
    std::filesystem::remove_all(config_cache());
    // A folder that is not empty at the file's path makes the write fail with the file system's
    // own error.
    if (c.block_config_cache) std::filesystem::create_directories(config_cache() / "in-the-way");
    config_reply(c.config, 2);
    RuntimeRefreshStatus status = refresh_runtime_config();
    EXPECT_FALSE(status.checked);
    // Although the refresh as a whole failed, the caller must learn of the new keys, or it would
    // go on using the old ones.
    EXPECT_TRUE(status.updated);
    EXPECT_EQ(status.credentials_updated, true);
    EXPECT_EQ(status.config_updated, false);
    if (c.error.empty()) {
      EXPECT_FALSE(status.error.empty());
    } else {
      EXPECT_EQ(status.error, c.error);
    }
    EXPECT_EQ(_load_cache(false)["keys"]["image"], "sk-rotated");
    EXPECT_FALSE(std::filesystem::is_regular_file(config_cache()));
  }
}

TEST_F(Refresh, RotatedKeysThatCannotBeCachedStillCountAsUpdated) {
  // With no readable cache the local revision is 0, so the reply's 2 sets off a fetch; the same
  // folder then makes storing the result fail.
  std::filesystem::create_directories(credential_cache());  // a folder in the file's place
  config_reply(newer_config(2), 2);
  RuntimeRefreshStatus status = refresh_runtime_config();
  // The storing failure is reported as a rotation failure, but the fetch has been noted by then,
  // so the status still says that credentials were updated.
  EXPECT_TRUE(status.error.starts_with("API Key小更新失败：")) << status.error;
  EXPECT_TRUE(status.updated);
  EXPECT_EQ(status.credentials_updated, true);
  EXPECT_EQ(credential_requests(), 1u);
}

}  // namespace
}  // namespace velmar

/*
 * Tests the credential exchange, its protected cache, the time reader and the installation. The
 * fixture points the client at a fake service; a typical test scripts a reply, runs a fetch or an
 * installation, then checks the error text, the cache file, the store and the number of requests.
 * Cached records are written with the production save function, and expiry is steered through a
 * fake clock instead of waiting. Tests that loop over cases share one fixture, so whatever a case
 * depends on must be set again inside the loop.
 */
#include "runtime/runtime_credentials.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "base/atomic_file.h"
#include "base/http.h"
#include "runtime/client_service_http.h"
#include "runtime/protected_storage.h"
#include "runtime/test_support.h"
#include "testing/fake_service.h"

namespace velmar {
namespace {

constexpr const char* CREDENTIALS_PATH = "/api/v1/client/credentials";
// The user-facing texts are spelled out again here, so a changed wording in the implementation
// fails a test.
constexpr const char* NO_CREDENTIALS = "服务器没有返回有效的安全凭证。";
constexpr const char* NO_SERVER = "尚未配置安全凭证服务器地址。";

// Turns the outcome into a string, so that an action that wrongly succeeds shows up as "<no
// error>" in the comparison. The exception type is lost; a test that needs it must catch for
// itself.
std::string error_text(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "<no error>";
}

class Credentials : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    enable_service(service_.base_url());
  }

  // Tests call this repeatedly and count on the latest reply replacing the one before.
  void reply_with(FakeReply reply) { service_.on("POST", CREDENTIALS_PATH, std::move(reply)); }

  /// A cached record written as a successful fetch would write it.
  void cache(const Json& record) { _save_cache(record); }

  /// The keys of all seven variables set to "old".
  void preset_old_keys() {
    // Starting from "old" lets a test tell three outcomes apart: replaced, removed and left
    // untouched.
    for (const CredentialEnvRow& row : CredentialEnvMap) store_.set(row.variable, "old");
  }

  std::size_t requests() const { return service_.count("POST", CREDENTIALS_PATH); }

  FakeService service_;
};

// The expected read time is the larger of the argument and 8: 3 gives 8, while 12 and 30 stay as
// they are. The connect time is 8 for every argument.
TEST(CredentialTimeouts, ConnectEightReadAtLeastEight) {
  struct Case {
    int timeout;
    double read;
  };
  for (Case c : {Case{15, 15}, Case{12, 12}, Case{3, 8}, Case{30, 30}, Case{8, 8}}) {
    ClientServiceTimeouts t = credential_request_timeouts(c.timeout);
    EXPECT_EQ(t.connect, 8);
    EXPECT_EQ(t.read, c.read) << c.timeout;
  }
}

TEST(ParseTime, AcceptsTheIsoFormsAndNothingElse) {
  const double noon = 1773144000.0;  // 2026-03-10T12:00:00Z
  struct Case {
    Json text;
    std::optional<double> instant;
  };
  // The rows cover both zone directions (20:00 at +08:00 and 07:30 at -04:30 are both noon UTC), a
  // missing zone, missing seconds, a fraction, a date alone and the form without separators.
  // 2024-02-29 exists but 2026-02-30 does not, and text left over after a valid time spoils the
  // whole value.
  const Case cases[] = {
      {"2026-03-10T12:00:00Z", noon},
      {"2026-03-10T20:00:00+08:00", noon},
      {"2026-03-10T07:30:00-04:30", noon},
      {"2026-03-10T12:00:00", noon},
      {"2026-03-10 12:00:00", noon},
      {"2026-03-10T12:00", noon},
      {"2026-03-10T12:00:00.5Z", noon + 0.5},
      {"2026-03-10", noon - 12 * 3600},
      {"20260310T120000Z", noon},
      {"2024-02-29", 1709164800.0},
      {"2026-02-30", std::nullopt},
      {"2026-03-10T25:00:00", std::nullopt},
      {"2026-03-10T12:00:00 junk", std::nullopt},
      {"tomorrow", std::nullopt},
      {"", std::nullopt},
      {1773144000, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<double> parsed = _parse_time(c.text);
    // Asserted, not expected, because the comparison below dereferences both optionals.
    ASSERT_EQ(parsed.has_value(), c.instant.has_value()) << c.text;
    if (parsed) {
      EXPECT_DOUBLE_EQ(*parsed, *c.instant) << c.text;
    }
  }
}

TEST_F(Credentials, ValidReplyIsCachedWholeAndReturned) {
  Json reply = {{"keys", {{"image", "sk-image"}, {"chat", "sk-chat"}}},
                {"expires_at", "2026-03-11T00:00:00Z"},
                {"key_revision", 3},
                {"note", "中文"}};
  reply_with(FakeReply::json(reply));

  Json fetched = fetch_credentials();
  // Comparing the serialized text covers the order of the members as well, and "note" shows that a
  // member the client does not use is kept.
  EXPECT_EQ(fetched.dump(), reply.dump());
  // Must hold before the first request is indexed on the next line.
  ASSERT_EQ(requests(), 1u);
  EXPECT_EQ(service_.requests()[0].json(), (Json{{"client_version", "2026v03.10"}}));

  std::string bytes = read_file_bytes(credential_cache());
  EXPECT_EQ(bytes.find("sk-image"), std::string::npos) << "cache holds protected bytes only";
  EXPECT_EQ(
      _dpapi_unprotect(bytes),
      R"({"keys":{"image":"sk-image","chat":"sk-chat"},"expires_at":"2026-03-11T00:00:00Z","key_revision":3,"note":"中文"})");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(credential_cache().parent_path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"runtime_credential.bin"}) << "no temporary file";
  EXPECT_EQ(_load_cache(true).dump(), reply.dump());
  EXPECT_TRUE(store_.snapshot().empty()) << "fetching installs nothing";
}

TEST_F(Credentials, FailureRepliesGiveTheirTextAndCacheNothing) {
  // Well over 300 characters, so the cut is visible, and pure ASCII, so the byte-based `substr` in
  // the expected text agrees with a cut by characters.
  const std::string html = "<html><head><title>502 Bad Gateway</title></head><body>" +
                           std::string(400, 'x') + "</body></html>";
  struct Case {
    FakeReply reply;
    std::string message;
  };
  // The first rows walk down the choice of text: "detail", then "message" when "detail" is empty,
  // then the status when both are. A "detail" that is itself a record is rendered as text with
  // single quotes. The rows that expect NO_CREDENTIALS answer with a status below 400 and fail on
  // the shape of the record instead.
  const Case cases[] = {
      {FakeReply::json({{"detail", "设备未授权"}, {"message", "ignored"}}, 403), "设备未授权"},
      {FakeReply::json({{"detail", ""}, {"message", "客户端版本过旧"}}, 403), "客户端版本过旧"},
      {FakeReply::json({{"detail", ""}, {"message", ""}}, 403), "服务器返回HTTP 403"},
      {FakeReply::json({{"detail", {{"code", 7}}}}, 400), "{'code': 7}"},
      {FakeReply::text(html, 500, "text/html"), html.substr(0, 300)},
      {FakeReply::text("", 502), "服务器返回HTTP 502"},
      {FakeReply::json({{"keys", Json::array({"k"})}}), NO_CREDENTIALS},
      {FakeReply::json({{"keys", nullptr}}), NO_CREDENTIALS},
      {FakeReply::json({{"expires_at", "2026-03-11"}}), NO_CREDENTIALS},
      {FakeReply::json(Json::array({Json{{"keys", Json::object()}}})), NO_CREDENTIALS},
  };
  for (const Case& c : cases) {
    reply_with(c.reply);
    EXPECT_EQ(error_text([] { fetch_credentials(); }), c.message) << c.reply.body;
    EXPECT_FALSE(std::filesystem::exists(credential_cache()));
  }

  FakeReply list_reply = FakeReply::json(Json::array({"a"}), 401);
  reply_with(list_reply);
  EXPECT_EQ(error_text([] { fetch_credentials(); }), list_reply.body) << "a JSON list is no record";

  reply_with(FakeReply::text("not json", 200));
  // The parser's wording is not pinned down; it only has to be an error other than the one for a
  // malformed record.
  std::string parser_error = error_text([] { fetch_credentials(); });
  EXPECT_NE(parser_error, "<no error>");
  EXPECT_NE(parser_error, NO_CREDENTIALS);
  EXPECT_FALSE(std::filesystem::exists(credential_cache()));
}

TEST_F(Credentials, BaseUrlMustBeSetAndSecure) {
  // Blanks and slashes alone reduce to no address at all, and a plain http address to this host is
  // refused. Each ends in the same error as a missing setting, before any request is sent.
  for (Json base : {Json(""), Json("   "), Json("///"), Json("http://svc.example.com")}) {
    write_local_file({{"server", {{"enabled", true}, {"base_url", base}}}});
    EXPECT_EQ(error_text([] { fetch_credentials(); }), NO_SERVER) << base;
  }
  write_local_file({{"server", {{"enabled", true}}}});
  EXPECT_EQ(error_text([] { fetch_credentials(); }), NO_SERVER);
  EXPECT_EQ(requests(), 0u);

  // Blanks and trailing "/" are removed; the switch is not looked at by the fetch.
  reply_with(FakeReply::json(credentials({{"image", "k"}})));
  write_local_file(
      {{"server", {{"enabled", false}, {"base_url", "  " + service_.base_url() + "//  "}}}});
  fetch_credentials();
  EXPECT_EQ(requests(), 1u);
}

TEST_F(Credentials, SlowReplyFailsWithTheTransportError) {
  // The reply takes 1 s against a limit of 0.2 s, so the time-out is certain and the test stays
  // short.
  use_read_timeout(0.2);
  FakeReply slow = FakeReply::json(credentials({{"image", "k"}}));
  slow.delay = 1.0;
  reply_with(slow);
  // Caught by type here, since `failure()` is needed to tell a read time-out from other transport
  // errors.
  try {
    fetch_credentials();
    ADD_FAILURE() << "no time-out";
  } catch (const HttpTransportError& error) {
    EXPECT_EQ(error.failure(), HttpFailure::read_timeout) << error.what();
  }
  EXPECT_FALSE(std::filesystem::exists(credential_cache()));
}

TEST_F(Credentials, UnwritableCacheStillInstallsTheFetchedKeys) {
  std::filesystem::create_directories(credential_cache());  // a folder in the file's place
  reply_with(FakeReply::json(credentials({{"image", "sk-new"}}, "2026-03-11T00:00:00Z")));

  std::string cache_error;
  Json fetched = fetch_credentials(15, cache_error);
  EXPECT_EQ(fetched["keys"]["image"], "sk-new");
  EXPECT_FALSE(cache_error.empty());

  // Forced, so the keys have to come from the service. The same write failure now has to appear in
  // the report without costing the installation its key.
  CredentialInstallReport report = install_runtime_credentials_with_report(true);
  EXPECT_TRUE(report.image_key_installed);
  EXPECT_FALSE(report.from_cache);
  EXPECT_FALSE(report.cache_error.empty());
  EXPECT_EQ(store_.get("VELM_IMAGE_API_KEY"), "sk-new");

  // The start-up step tells the user where the user can see it, and never with the key.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(install_runtime_credentials(true));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(printed.starts_with("安全凭证缓存写入失败：")) << printed;
  const std::string log = startup_log_text();
  EXPECT_NE(log.find("] 安全凭证缓存写入失败："), std::string::npos) << log;
  EXPECT_EQ(log.find("sk-new"), std::string::npos);
  EXPECT_EQ(printed.find("sk-new"), std::string::npos);
}

// Runs the installation through the combinations of forced or not, state of the cache and outcome
// of the fetch. The request count shows which path was taken: 0 means that the cache answered
// alone.
TEST_F(Credentials, InstallationDecisionTable) {
  const Json cached_keys = {{"image", "sk-cached"}};
  const Json fetched_keys = {{"image", "sk-fetched"}};
  auto at = [](double offset) {
    // An "expires_at" `offset` seconds after the test's current instant.
    double whole = std::floor(offset);
    double fraction = offset - whole;
    std::time_t t = static_cast<std::time_t>(NOW + whole);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string result = text;
    if (fraction > 0) result += ".5";
    return result + "Z";
  };

  struct Case {
    const char* name;
    bool force;
    std::optional<Json> cache;  // the cached record, if any
    bool fetch_ok;
    std::string expect_key;  // installed image key; "" for an error
    std::size_t expect_requests;
  };
  // A record that expires at this very instant is no longer fresh, so the second row sends a
  // request. After a failed fetch the age of the record decides: -3600 s and 43200 s are accepted,
  // 43200.5 s is not, and a record without a readable expiry is refused however new it is.
  const Case cases[] = {
      {"fresh cache, not forced", false, credentials(cached_keys, at(3600)), true, "sk-cached", 0},
      {"cache expiring now, not forced", false, credentials(cached_keys, at(0)), true, "sk-fetched",
       1},
      {"forced, fetch ok", true, credentials(cached_keys, at(3600)), true, "sk-fetched", 1},
      {"forced, fetch fails, cache unexpired", true, credentials(cached_keys, at(3600)), false,
       "sk-cached", 1},
      {"fetch fails, expired 43200 s ago", true, credentials(cached_keys, at(-43200)), false,
       "sk-cached", 1},
      {"fetch fails, expired 43200.5 s ago", true, credentials(cached_keys, at(-43200.5)), false,
       "", 1},
      {"fetch fails, no expires_at", true, credentials(cached_keys), false, "", 1},
      {"fetch fails, keys not a record", true, Json{{"keys", "x"}, {"expires_at", at(3600)}}, false,
       "", 1},
      {"fetch fails, no cache", true, std::nullopt, false, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A successful fetch in the previous case has left its own record in the cache, which would
    // otherwise decide this one.
    std::filesystem::remove(credential_cache());
    if (c.cache) cache(*c.cache);
    service_.clear_requests();
    // The empty 502 body leaves only the status to report, which gives the error text expected
    // below.
    reply_with(c.fetch_ok ? FakeReply::json(credentials(fetched_keys, at(7200)))
                          : FakeReply::text("", 502));
    preset_old_keys();
    if (c.expect_key.empty()) {
      EXPECT_EQ(error_text([&] { install_runtime_credentials(c.force); }), "服务器返回HTTP 502");
      // The fetch error is thrown before any change reaches the store, so all seven preset values
      // must survive.
      EXPECT_EQ(store_.get("VELM_IMAGE_API_KEY"), "old") << "environment unchanged";
      EXPECT_EQ(store_.snapshot().size(), 7u);
    } else {
      EXPECT_TRUE(install_runtime_credentials(c.force));
      EXPECT_EQ(store_.get("VELM_IMAGE_API_KEY"), c.expect_key);
      EXPECT_EQ(store_.get("VELM_CHAT_API_KEY"), "") << "a key not issued is removed";
    }
    EXPECT_EQ(requests(), c.expect_requests);
  }
}

TEST_F(Credentials, GraceBoundaryIsInclusive) {
  // Expired exactly 43,200 s and 43,200.5 s before now, by the fake clock.
  cache(credentials({{"image", "sk-cached"}}, "2026-03-10T00:00:00Z"));
  // The failing reply writes no cache, so both installations below judge the same record.
  reply_with(FakeReply::text("", 502));
  EXPECT_TRUE(install_runtime_credentials(true));
  clock_.advance(0.5);
  // The first installation has put the key in the store; it is taken out so that the last check
  // can show that the refused one did not bring it back.
  store_.remove("VELM_IMAGE_API_KEY");
  EXPECT_EQ(error_text([] { install_runtime_credentials(true); }), "服务器返回HTTP 502");
  EXPECT_EQ(store_.get("VELM_IMAGE_API_KEY"), "");
}

TEST_F(Credentials, DisabledServiceChangesNothing) {
  reply_with(FakeReply::json(credentials({{"image", "k"}})));
  preset_old_keys();
  // An enabled switch with an empty address counts as disabled too: the installation returns
  // quietly and does not throw the missing-address error that a direct fetch gives.
  for (Json server : {Json{{"enabled", false}, {"base_url", service_.base_url()}},
                      Json{{"enabled", true}, {"base_url", ""}}}) {
    write_local_file({{"server", server}});
    // False although the store still holds "old": the early return leaves the report at its
    // defaults and never looks at the store.
    EXPECT_FALSE(install_runtime_credentials(true));
    EXPECT_FALSE(install_runtime_credentials(false));
  }
  // With no configuration file at all the service also counts as disabled.
  std::filesystem::remove(program_dir() / "runtime_api_config.json");
  EXPECT_FALSE(install_runtime_credentials(true));
  EXPECT_EQ(requests(), 0u);
  EXPECT_EQ(store_.get("VELM_IMAGE_API_KEY"), "old");
  EXPECT_FALSE(std::filesystem::exists(roaming() / "Velmar_Suite_Auth")) << "no cache read";
}

TEST_F(Credentials, AllSevenVariablesAreSetOrRemoved) {
  // One record with every kind of value: surrounding blanks are stripped, including the full-width
  // space U+3000, and a number becomes its digits. Null, 0 and a blank string all mean no key, and
  // a name without a row in the map is passed over.
  reply_with(FakeReply::json(credentials({{"image", "  sk-image \u3000"},
                                          {"video_keik", 12345},
                                          {"video_yman", nullptr},
                                          {"chat", 0},
                                          {"title_openai", "   "},
                                          {"freeimage", "fi-key"},
                                          {"unknown", "ignored"}})));
  preset_old_keys();
  EXPECT_TRUE(install_runtime_credentials(true));
  // The whole snapshot is compared, so a leftover "old" in any of the other variables would fail
  // here.
  EXPECT_EQ(store_.snapshot(), (CredentialSnapshot{{"VELM_IMAGE_API_KEY", "sk-image"},
                                                   {"VELM_KEIK_VIDEO_API_KEY", "12345"},
                                                   {"VELM_FREEIMAGE_API_KEY", "fi-key"}}));

  reply_with(FakeReply::json(credentials({{"image", ""}, {"chat", "sk-chat"}})));
  // False does not mean that the installation failed: the chat key is installed, and only the
  // image key is absent. The keys of the first record are gone because the second one does not
  // name them.
  EXPECT_FALSE(install_runtime_credentials(true));
  EXPECT_EQ(store_.snapshot(), (CredentialSnapshot{{"VELM_CHAT_API_KEY", "sk-chat"}}));
  EXPECT_EQ(installed_credential("VELM_CHAT_API_KEY"), "sk-chat");
  EXPECT_EQ(installed_credential("VELM_IMAGE_API_KEY"), std::nullopt);
}

TEST_F(Credentials, KeysNeverReachTheRealEnvironment) {
  const char* before = std::getenv("VELM_IMAGE_API_KEY");
  // Copied at once, because the pointer from `getenv` may not outlive a change of the environment.
  // The machine running the test may have the variable set, so before and after are compared
  // instead of expecting it to be unset.
  std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  reply_with(FakeReply::json(credentials({{"image", "sk-process-only"}})));
  EXPECT_TRUE(install_runtime_credentials(true));
  const char* after = std::getenv("VELM_IMAGE_API_KEY");
  EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, saved);
}

TEST_F(Credentials, TamperedCacheIsIgnored) {
  cache(credentials({{"image", "sk-cached"}}, "2026-03-11T00:00:00Z"));
  // Shows that the record can be read before it is altered, so the empty result below is due to
  // the changed byte.
  ASSERT_FALSE(_load_cache(true).empty());
  std::string bytes = read_file_bytes(credential_cache());
  EXPECT_EQ(bytes.find("sk-cached"), std::string::npos);
  // Flips a single bit near the end of the protected bytes.
  bytes[bytes.size() - 3] ^= 0x40;
  write_file_bytes(credential_cache(), bytes);
  // Read without the freshness test, so expiry cannot be the reason for the empty record.
  EXPECT_EQ(_load_cache(false), Json::object());

  // Plain JSON in the cache's place is no cache either.
  write_file_bytes(credential_cache(),
                   R"({"keys":{"image":"sk-planted"},"expires_at":"2027-01-01T00:00:00Z"})");
  EXPECT_EQ(_load_cache(false), Json::object());
  reply_with(FakeReply::text("", 502));
  // Not forced, so the cache is tried first; the planted file, dated well ahead, must still lead
  // to a request and then to that request's error.
  EXPECT_EQ(error_text([] { install_runtime_credentials(false); }), "服务器返回HTTP 502");
  EXPECT_EQ(store_.get("VELM_IMAGE_API_KEY"), "");
}

TEST_F(Credentials, ClearRemovesTheCacheAndNeverFails) {
  // No cache has been written yet, so this call covers deleting a file that is not there.
  EXPECT_NO_THROW(clear_cached_credentials());
  cache(credentials({{"image", "k"}}, "2026-03-11T00:00:00Z"));
  clear_cached_credentials();
  EXPECT_FALSE(std::filesystem::exists(credential_cache()));
}

}  // namespace
}  // namespace velmar

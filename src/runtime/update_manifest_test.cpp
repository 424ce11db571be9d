/*
 * Runs the manifest fetch against a fake client service and checks URL resolution with a plain
 * table. The fetch tests queue replies or install a handler, call the function with the service's
 * base URL, then inspect the recorded requests and the pauses on the fixture's clock. Together
 * these show how many attempts were made and what each one sent. The fixture's folders supply the
 * entry version that goes into the query.
 */
#include "runtime/update_manifest.h"

#include <gtest/gtest.h>

#include "runtime/client_service_http.h"
#include "runtime/test_support.h"

namespace velmar {
namespace {

using Manifest = UpdateFixture;

TEST_F(Manifest, ObjectAnswerIsReturnedWithTheVersionsInTheQuery) {
  // With no cached catalog written, the program folder's 12 is the version that must appear in the
  // query.
  write_file_bytes(program_dir() / "entry_catalog.json", R"({"version": 12})");
  service_.manifest(Json{{"client", {{"version", "2026v04.01"}}}, {"extra", 1}});
  const UpdateManifest manifest = _fetch_update_manifest(service_.base_url());
  EXPECT_EQ(manifest, (Json{{"client", {{"version", "2026v04.01"}}}, {"extra", 1}}));
  const auto requests = service_.manifest_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, (std::vector<std::pair<std::string, std::string>>{
                                   {"client_version", "2026v03.10"}, {"entry_version", "12"}}));
  // A first attempt that succeeds must not pause.
  EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(Manifest, AnswersThatAreNoRecordFailBothAttempts) {
  struct Case {
    const char* name;
    FakeReply reply;
    // Compared as a prefix, because the reader and status errors may continue with details.
    std::string error_start;
  };
  // The long body is the cap plus 11 bytes of JSON around the padding, 4,194,315 in all. The deep
  // one is a record around 64 lists, so its innermost list sits at depth 65, one past the limit.
  const Case cases[] = {
      {"list", FakeReply::json(Json::array({1})), "更新服务器返回内容无效。"},
      {"null", FakeReply::text("null", 200, "application/json"), "更新服务器返回内容无效。"},
      {"text", FakeReply::json("a text"), "更新服务器返回内容无效。"},
      {"no JSON", FakeReply::text("<html>busy</html>"), "JSON 格式错误"},
      {"404", FakeReply::json(Json::object(), 404), "HTTP 404 Client Error"},
      {"too long",
       FakeReply::text("{\"pad\": \"" + std::string(MAX_MANIFEST_BYTES, 'x') + "\"}", 200,
                       "application/json"),
       std::string(OVERSIZED_MANIFEST_TEXT)},
      {"nested too deep",
       FakeReply::text("{\"a\":" + std::string(64, '[') + std::string(64, ']') + "}", 200,
                       "application/json"),
       std::string(OVERSIZED_MANIFEST_TEXT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests are cleared for each case, so the later count of 2 belongs to this case alone.
    service_.service().clear_requests();
    service_.manifest({c.reply});
    // The clock keeps its pauses across cases, so a copy taken before the call lets the test count
    // just the new one.
    const std::vector<double> sleeps_before = clock_.sleeps();
    try {
      _fetch_update_manifest(service_.base_url());
      ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(c.error_start)) << error.what();
    }
    EXPECT_EQ(service_.manifest_requests().size(), 2u);
    EXPECT_EQ(clock_.sleeps().size(), sleeps_before.size() + 1) << "one pause, between attempts";
    EXPECT_EQ(clock_.sleeps().back(), 0.8);
  }
}

TEST_F(Manifest, EmptyRecordIsAcceptedAndSoIsTheDeepestNesting) {
  service_.manifest(Json::object());
  EXPECT_EQ(_fetch_update_manifest(service_.base_url()), Json::object());
  // The record is level 1 and the 63 lists are levels 2 to 64, exactly the deepest nesting
  // allowed. The outermost list holds one list, hence the size of 1 below.
  service_.manifest({FakeReply::text("{\"a\":" + std::string(63, '[') + std::string(63, ']') + "}",
                                     200, "application/json")});
  EXPECT_EQ(_fetch_update_manifest(service_.base_url())["a"].size(), 1u);
}

TEST_F(Manifest, SecondAttemptAfterATimeOutReadsTheEntryVersionAnew) {
  // Shorter than the 2 s delay of the first reply, so the first attempt times out while the second
  // is answered at once.
  use_read_timeout(0.3);
  int calls = 0;
  service_.service().on("GET", FakeClientService::MANIFEST_PATH, [&](const FakeRequest&) {
    // The catalog is installed after the first request has been built and sent. That request
    // therefore carries 0, and the retry carries 9 because the version is read again.
    if (++calls == 1) {
      // While the first answer is late, a bundle gets installed.
      install_cached_catalog(R"({"version": 9})");
      FakeReply slow = FakeReply::json(Json::object());
      slow.delay = 2;
      return slow;
    }
    return FakeReply::json(Json{{"entry", {{"version", 10}}}});
  });
  EXPECT_EQ(_fetch_update_manifest(service_.base_url()), (Json{{"entry", {{"version", 10}}}}));
  const auto requests = service_.manifest_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].query_value("entry_version"), "0");
  EXPECT_EQ(requests[1].query_value("entry_version"), "9");
  EXPECT_EQ(clock_.sleeps(), std::vector<double>{0.8});
}

TEST_F(Manifest, ARedirectToAnInsecureAddressIsRefusedBeforeItConnects) {
  // The target is plain http to another host, which the secure hop rule refuses.
  service_.manifest({FakeReply::redirect("http://update.example.com/manifest")});
  try {
    _fetch_update_manifest(service_.base_url());
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    // The error names the port explicitly, although the redirect itself gave none.
    EXPECT_EQ(std::string(error.what()), std::string(INSECURE_CLIENT_SERVICE_REDIRECT) +
                                             "http://update.example.com:80/manifest");
  }
  // A redirect to this machine is followed.
  service_.service().on("GET", "/moved", FakeReply::json(Json{{"moved", true}}));
  // This redirect is plain http as well, but it leads back to this machine, which the hop rule
  // permits.
  service_.manifest({FakeReply::redirect(service_.url("/moved"))});
  EXPECT_EQ(_fetch_update_manifest(service_.base_url()), (Json{{"moved", true}}));
}

TEST_F(Manifest, AnUnreachableEntryCacheFailsTheAttempts) {
  // Blocks the creation of the entry cache, so both attempts fail while their query is being
  // built. No request reaches the service, yet the pause between the attempts still happens.
  write_with_parents(local() / "VelmarAI", "a file in the way");
  EXPECT_THROW(_fetch_update_manifest(service_.base_url()), Error);
  EXPECT_EQ(service_.manifest_requests().size(), 0u);
  EXPECT_EQ(clock_.sleeps(), std::vector<double>{0.8});
}

TEST(PackageUrl, ResolvesAgainstTheBaseLikeAUriReference) {
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;
  };
  // Reference paths without a leading "/" are merged with "/svc/" first. "../../../../a.zip"
  // becomes "/svc/../../../../a.zip": the first ".." removes "/svc", the other three find nothing
  // left to remove, and "/a.zip" remains. The signed query keeps "%2F" as written, since nothing
  // is decoded. A blank reference is trimmed to empty and gives an empty result instead of the
  // base.
  const Case cases[] = {
      {"https://svc.example.com/svc", "pkg/a.zip", "https://svc.example.com/svc/pkg/a.zip"},
      {"https://svc.example.com/svc///", "pkg/a.zip", "https://svc.example.com/svc/pkg/a.zip"},
      {"https://svc.example.com/svc", "a.zip", "https://svc.example.com/svc/a.zip"},
      {"https://svc.example.com/svc", "/files/a.zip", "https://svc.example.com/files/a.zip"},
      {"https://svc.example.com/svc", "../a.zip", "https://svc.example.com/a.zip"},
      {"https://svc.example.com/svc", "../../../../a.zip", "https://svc.example.com/a.zip"},
      {"https://svc.example.com/svc", "./x/./../b/a.zip", "https://svc.example.com/svc/b/a.zip"},
      {"https://svc.example.com/svc", "//cdn.example.com/a.zip", "https://cdn.example.com/a.zip"},
      {"https://svc.example.com/svc", "//cdn.example.com/p/../a.zip",
       "https://cdn.example.com/a.zip"},
      {"https://svc.example.com/svc", "HTTPS://CDN.example.com/A.zip?x=1",
       "https://CDN.example.com/A.zip?x=1"},
      {"https://svc.example.com/svc", "http://cdn.example.com/a.zip",
       "http://cdn.example.com/a.zip"},
      {"https://svc.example.com/svc", "pkg/a.zip?sig=a%2Fb&t=1#part",
       "https://svc.example.com/svc/pkg/a.zip?sig=a%2Fb&t=1#part"},
      {"https://svc.example.com/svc", "  pkg/a.zip \n", "https://svc.example.com/svc/pkg/a.zip"},
      {"https://svc.example.com", "a.zip", "https://svc.example.com/a.zip"},
      {"https://svc.example.com:8443/svc", "?v=2", "https://svc.example.com:8443/svc/?v=2"},
      {"http://127.0.0.1:9000/svc", "pkg/a.zip", "http://127.0.0.1:9000/svc/pkg/a.zip"},
      {"https://svc.example.com/svc", "", ""},
      {"https://svc.example.com/svc", "   ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_package_url(c.base, c.reference), c.expected)
        << c.base << " + " << c.reference;
  }
}

}  // namespace
}  // namespace velmar

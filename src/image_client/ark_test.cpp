/*
 * Runs call_volcengine against a FakeService and checks both what is sent and what comes back or
 * is thrown. A test scripts the replies for the POST address, calls with settings() and then reads
 * the recorded requests and the sleeps of the FakeClock, so waits are compared as numbers. The
 * cases lead from a picture inside the reply, through a picture behind an address, to failure
 * texts and retries. gtest builds the fixture anew for each test, so no reply or sleep carries
 * over.
 */
#include "image_client/ark.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/hash.h"
#include "base/text.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "ark";
const std::string KEY = "ark-secret-key";
const std::string PATH = "/api/v3/images/generations";

class ArkTest : public ::testing::Test {
 protected:
  FakeService service;
  FakeClock clock;

  // `retries` counts the attempts after the first: 0 gives one POST, 2 gives up to three.
  ArkSettings settings(int retries = 0) {
    return ArkSettings{.base_url = service.url(PATH),
                       .api_key = KEY,
                       .model = "doubao-seedream-5-0-260128",
                       .size = "4096x4096",
                       .quality = "high",
                       .timeout = 30,
                       .retries = retries};
  }
};

TEST_F(ArkTest, RequestBodyAndHeadersAsConfigured) {
  // The reply offers the picture both inline and by address. The address must stay unfetched, so
  // the inline data has to win.
  service.on("POST", PATH,
             FakeReply::json(Json{{"data", Json::array({Json{{"b64_json", base64_encode(PNG)},
                                                             {"url", service.url("/never")}}})}}));
  TempDir dir;
  EXPECT_EQ(call_volcengine(settings(), {dir.write("ref.jpg", "x")}, "一只猫", clock), PNG);
  EXPECT_EQ(call_volcengine(settings(), {}, "一只猫", clock), PNG);
  const auto requests = service.requests("POST", PATH);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + KEY);
  EXPECT_TRUE(starts_with(requests[0].header("Content-Type"), "application/json"));
  EXPECT_EQ(requests[0].json(), (Json{{"model", "doubao-seedream-5-0-260128"},
                                      {"prompt", "一只猫"},
                                      {"size", "4096x4096"},
                                      {"response_format", "b64_json"},
                                      {"n", 1},
                                      {"quality", "high"}}));
  // Only the first call passes a reference file, so equal bodies mean that the file leaves no
  // trace in the request.
  EXPECT_EQ(requests[0].body, requests[1].body);
  EXPECT_EQ(service.count("GET", "/never"), 0u);
}

TEST_F(ArkTest, UrlResultIsFetchedWithoutHeaders) {
  service.on(
      "POST", PATH,
      FakeReply::json(Json{{"data", Json::array({Json{{"url", service.url("/result.png")}}})}}));
  service.on("GET", "/result.png", FakeReply::bytes(PNG, "image/png"));
  EXPECT_EQ(call_volcengine(settings(), {}, "p", clock), PNG);
  const auto downloads = service.requests("GET", "/result.png");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_FALSE(downloads[0].has_header("Authorization"));
}

TEST_F(ArkTest, FailedDownloadSendsTheGenerationAgain) {
  service.on(
      "POST", PATH,
      FakeReply::json(Json{{"data", Json::array({Json{{"url", service.url("/result.png")}}})}}));
  // Replies in a list are used in order: the first download gets the 404, the second the picture.
  service.on(
      "GET", "/result.png",
      std::vector<FakeReply>{FakeReply::text("gone", 404), FakeReply::bytes(PNG, "image/png")});
  EXPECT_EQ(call_volcengine(settings(1), {}, "p", clock), PNG);
  // A failed download fails the whole attempt, so the next one starts with a new POST, after a
  // single wait of 2 s.
  EXPECT_EQ(service.count("POST", PATH), 2u);
  EXPECT_EQ(clock.sleeps(), std::vector<double>{2});
}

TEST_F(ArkTest, ErrorPageAsResultIsAFailedAttempt) {
  service.on(
      "POST", PATH,
      FakeReply::json(Json{{"data", Json::array({Json{{"url", service.url("/result.png")}}})}}));
  // Status 200 is not enough: the body itself must be an image.
  service.on("GET", "/result.png", FakeReply::text("<html>expired</html>", 200, "text/html"));
  try {
    call_volcengine(settings(0), {}, "p", clock);
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(starts_with(e.what(), "火山引擎结果图下载内容不是图片 HTTP 200")) << e.what();
  }
}

// The texts are compared whole. They fix that the key is masked inside a quoted reply, and that
// the first entry of `data` decides: in the last case the second entry holds a good picture and
// the call still fails.
TEST_F(ArkTest, FailureTexts) {
  struct Case {
    FakeReply reply;
    std::string expected;
  } cases[] = {
      {FakeReply::json(
           Json{{"error", Json{{"code", "AuthenticationError"}, {"message", "key " + KEY}}}}, 401),
       R"(火山引擎接口错误 HTTP 401: {"error": {"code": "AuthenticationError", "message": "key ***"}})"},
      {FakeReply::text("<html>bad gateway</html>", 502, "text/html"),
       "火山引擎接口错误 HTTP 502: <html>bad gateway</html>"},
      {FakeReply::json(Json{{"created", 1}}), R"(火山引擎返回中没有图片数据: {"created": 1})"},
      {FakeReply::json(
           Json{{"data", Json::array({Json{{"x", 1}}, Json{{"b64_json", base64_encode(PNG)}}})}}),
       R"(火山引擎返回中没有图片数据: {"data": [{"x": 1}, {"b64_json": ")" + base64_encode(PNG) +
           R"("}]})"},
  };
  for (const Case& c : cases) {
    service.on("POST", PATH, c.reply);
    try {
      call_volcengine(settings(0), {}, "p", clock);
      FAIL() << c.expected;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(ArkTest, FacilityFailuresPassUnchanged) {
  service.on("POST", PATH, FakeReply::json(Json{{"data", Json::array()}}));
  EXPECT_THROW(call_volcengine(settings(0), {}, "p", clock), Error);
  service.on("POST", PATH, FakeReply::text("not json"));
  EXPECT_THROW(call_volcengine(settings(0), {}, "p", clock), Error);
  service.on("POST", PATH,
             FakeReply::json(Json{{"data", Json::array({Json{{"b64_json", "abc"}}})}}));
  EXPECT_THROW(call_volcengine(settings(0), {}, "p", clock), Error);
  service.on("POST", PATH, FakeReply::connection_reset());
  // A lost connection comes out with its own type, not as a plain Error.
  EXPECT_THROW(call_volcengine(settings(0), {}, "p", clock), HttpTransportError);
}

TEST_F(ArkTest, RetriesThenTheLastFailure) {
  service.on("POST", PATH,
             std::vector<FakeReply>{FakeReply::text("busy", 429), FakeReply::text("busy", 500),
                                    FakeReply::json(Json{{"created", 2}})});
  try {
    call_volcengine(settings(2), {}, "p", clock);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), R"(火山引擎返回中没有图片数据: {"created": 2})");
  }
  // The wait doubles: 2 s after the 429, 4 s after the 500, none after the last failure.
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{2, 4}));
  EXPECT_THROW(call_volcengine(settings(-1), {}, "p", clock), Error);
  // The call with -1 retries throws without sending anything, so the count stays at the three
  // POSTs from before.
  EXPECT_EQ(service.count("POST", PATH), 3u);
}

}  // namespace
}  // namespace velmar

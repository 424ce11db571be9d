/*
 * Runs the Gemini calls against a local fake service and checks what they send, return and throw.
 * A fixture test scripts replies for a path, makes a call with the fixture's settings, then reads
 * back the recorded requests and the pauses noted by the fake clock, so retry timing is checked
 * without waiting. The URL, size and reply-search helpers are tested directly, with no service.
 * Failure texts are compared literally, so rewording a message in the Gemini code means changing
 * it here as well.
 */
#include "image_client/gemini.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/hash.h"
#include "base/text.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

// The PNG signature followed by plain text. The tests compare returned bytes with it, so it needs
// no real picture behind the signature.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "gemini";
const std::string KEY = "AIza-secret-key";

// Smallest content reply that carries an image: one candidate with one part. It spells the member
// "inlineData"; ReplySearchOrder covers the "inline_data" spelling.
Json image_reply(const std::string& bytes) {
  return Json{
      {"candidates",
       Json::array({Json{
           {"content",
            Json{{"parts",
                  Json::array({Json{{"inlineData", Json{{"mimeType", "image/png"},
                                                        {"data", base64_encode(bytes)}}}}})}}}}})}};
}

class GeminiTest : public ::testing::Test {
 protected:
  FakeService service;
  TempDir dir;
  FakeClock clock;
  // Has to match what `settings()` produces: the base path without its trailing slashes, then the
  // same model name. Changing the model there without changing it here leaves the scripted replies
  // unused.
  const std::string content_path = "/v1beta/models/gemini-3.1-flash-image:generateContent";

  // With the default of 0 retries a call makes one attempt, so a failure surfaces at once and no
  // pause is recorded. The base ends in two slashes on purpose: requests reach the scripted paths
  // only if both are trimmed.
  GeminiSettings settings(int retries = 0) {
    return GeminiSettings{.base_url = service.url("/v1beta//"),
                          .model = "gemini-3.1-flash-image",
                          .api_key = KEY,
                          .size = "",
                          .timeout = 30,
                          .retries = retries};
  }
};

TEST(GeminiUrls, EndpointsFromTheBase) {
  EXPECT_EQ(gemini_generate_content_url("https://g.example/v1beta/", "gemini-x"),
            "https://g.example/v1beta/models/gemini-x:generateContent");
  // A model name must stay one path segment: a raw "/" would add a segment and a raw "?" would
  // start the query, hence %2F and %3F.
  EXPECT_EQ(gemini_generate_content_url("https://g.example/v1beta", "a/b c?"),
            "https://g.example/v1beta/models/a%2Fb%20c%3F:generateContent");
  EXPECT_EQ(gemini_interactions_url("https://g.example/v1beta//"),
            "https://g.example/v1beta/interactions");
  EXPECT_EQ(gemini_interactions_url("https://g.example/v1beta/interactions/"),
            "https://g.example/v1beta/interactions");
  EXPECT_EQ(gemini_interactions_url("https://g.example"), "https://g.example/v1beta/interactions");
  // A path other than "/v1beta" is kept and not replaced, so "/v1" ends up in front of
  // "/v1beta/interactions".
  EXPECT_EQ(gemini_interactions_url("https://g.example/v1"),
            "https://g.example/v1/v1beta/interactions");
}

TEST(GeminiUrls, AspectRatioAndSize) {
  EXPECT_EQ(gemini_aspect_ratio_and_size(""), (std::pair<std::string, std::string>{"1:1", "1K"}));
  // A size that matches no preset gets the same answer as an empty one; no ratio is worked out
  // from 777 and 333.
  EXPECT_EQ(gemini_aspect_ratio_and_size("777x333"),
            (std::pair<std::string, std::string>{"1:1", "1K"}));
  EXPECT_EQ(gemini_aspect_ratio_and_size("2048x2048"),
            (std::pair<std::string, std::string>{"1:1", "2K"}));
}

TEST_F(GeminiTest, ContentRequestCarriesPartsAndTheKeyInAHeaderOnly) {
  service.on("POST", content_path, FakeReply::json(image_reply(PNG)));
  // The contents are not real images, so the expected types image/png and image/jpeg can only come
  // from the file suffixes. The parts must follow the order of the paths, after the prompt.
  const auto a = dir.write("a.png", "PNGDATA");
  const auto b = dir.write("b.jpg", "JPGDATA");
  EXPECT_EQ(call_gemini(settings(), {a, b}, "画一只猫", clock), PNG);
  const auto requests = service.requests("POST", content_path);
  ASSERT_EQ(requests.size(), 1u);
  const FakeRequest& r = requests[0];
  EXPECT_TRUE(r.query.empty());
  EXPECT_EQ(r.header("x-goog-api-key"), KEY);
  EXPECT_TRUE(starts_with(r.header("Content-Type"), "application/json"));
  EXPECT_EQ(
      r.json(),
      (Json{{"contents",
             Json::array({Json{
                 {"parts", Json::array({
                               Json{{"text", "画一只猫"}},
                               Json{{"inline_data", Json{{"mime_type", "image/png"},
                                                         {"data", base64_encode("PNGDATA")}}}},
                               Json{{"inline_data", Json{{"mime_type", "image/jpeg"},
                                                         {"data", base64_encode("JPGDATA")}}}},
                           })}}})}}));
}

// One text part plus twelve images gives 13: this call sends every reference it is handed. The
// limit of nine belongs to the image client and its OpenAI-compatible providers.
TEST_F(GeminiTest, TwelveReferencesGiveThirteenParts) {
  service.on("POST", content_path, FakeReply::json(image_reply(PNG)));
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 12; ++i) paths.push_back(dir.write("r" + std::to_string(i) + ".jpg", "x"));
  call_gemini(settings(), paths, "p", clock);
  EXPECT_EQ(service.requests()[0].json()["contents"][0]["parts"].size(), 13u);
}

// The search must pass over a candidate that holds only text, and then, within one part, an empty
// "inlineData" must not hide the filled "inline_data" beside it.
TEST_F(GeminiTest, ReplySearchOrder) {
  const Json text_part = Json{{"text", "hello"}};
  const Json later_candidate = Json{
      {"candidates",
       Json::array(
           {Json{{"content", Json{{"parts", Json::array({text_part})}}}},
            Json{{"content",
                  Json{{"parts", Json::array({Json{
                                     {"inlineData", Json::object()},
                                     {"inline_data", Json{{"data", base64_encode(PNG)}}}}})}}}}})}};
  service.on("POST", content_path, FakeReply::json(later_candidate));
  EXPECT_EQ(call_gemini(settings(), {}, "p", clock), PNG);
}

// Two retries make three attempts, with pauses of 2 × 1 and 2 × 2 seconds and none after the last.
// A 200 reply without candidates counts as a failed attempt too, and its message is the one that
// surfaces.
TEST_F(GeminiTest, FailuresAreRetriedWithGrowingPausesAndTheLastReachesTheCaller) {
  service.on("POST", content_path,
             std::vector<FakeReply>{
                 FakeReply::json(Json{{"error", Json{{"message", "bad key " + KEY}}}}, 400),
                 FakeReply::text("<html>busy</html>", 503, "text/html"),
                 FakeReply::json(Json{{"candidates", Json::array()}})});
  try {
    call_gemini(settings(2), {}, "p", clock);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), R"(Gemini返回中没有图片数据: {"candidates": []})");
  }
  EXPECT_EQ(service.count("POST", content_path), 3u);
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{2, 4}));
}

TEST_F(GeminiTest, ErrorTextsNeverHoldTheKey) {
  service.on(
      "POST", content_path,
      FakeReply::json(Json{{"error", Json{{"message", "API key " + KEY + " invalid"}}}}, 400));
  try {
    call_gemini(settings(0), {}, "p", clock);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              R"(Gemini接口错误 HTTP 400: {"error": {"message": "API key *** invalid"}})");
  }
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(GeminiTest, TransportAndParseFailuresPassUnchanged) {
  // Scripting the path again replaces its reply, which lets one test go through three failures. A
  // connection failure must keep its own type, so that callers can tell it from a refused request.
  service.on("POST", content_path, FakeReply::connection_reset());
  EXPECT_THROW(call_gemini(settings(0), {}, "p", clock), HttpTransportError);
  service.on("POST", content_path, FakeReply::text("not json", 200));
  EXPECT_THROW(call_gemini(settings(0), {}, "p", clock), Error);
  service.on("POST", content_path, FakeReply::text("<html>gateway</html>", 502, "text/html"));
  try {
    call_gemini(settings(0), {}, "p", clock);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Gemini接口错误 HTTP 502: <html>gateway</html>");
  }
}

// The file is read inside the attempt, before sending. Two attempts therefore fail with no request
// made, and the one pause between them shows that a read failure is retried like any other.
TEST_F(GeminiTest, UnreadableReferenceFailsTheAttempt) {
  service.on("POST", content_path, FakeReply::json(image_reply(PNG)));
  EXPECT_THROW(call_gemini(settings(1), {dir / "missing.jpg"}, "p", clock), Error);
  EXPECT_EQ(service.count("POST", content_path), 0u);
  EXPECT_EQ(clock.sleeps(), std::vector<double>{2});
}

// retries + 1 is 0 here, so the attempt loop has nothing to run; both calls must still throw
// instead of returning empty bytes.
TEST_F(GeminiTest, NegativeRetriesSendNothing) {
  EXPECT_THROW(call_gemini(settings(-1), {}, "p", clock), Error);
  EXPECT_THROW(call_gemini_text(settings(-1), "p", clock), Error);
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(GeminiTest, InteractionsRequestAndReply) {
  service.on(
      "POST", "/v1beta/interactions",
      FakeReply::json(
          Json{{"outputs", Json::array({Json{{"type", "text"}, {"text", "ok"}},
                                        Json{{"type", "image"}, {"data", base64_encode(PNG)}}})}}));
  GeminiSettings s = settings();
  s.size = "2560x1440";
  EXPECT_EQ(call_gemini_text(s, "海边日落", clock), PNG);
  const auto requests = service.requests("POST", "/v1beta/interactions");
  ASSERT_EQ(requests.size(), 1u);
  const FakeRequest& r = requests[0];
  EXPECT_EQ(r.header("x-goog-api-key"), KEY);
  // No sender is passed, so this header comes from the default direct route.
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_TRUE(r.query.empty());
  // The expected ratio and level are asked from the helper, so a change to the size presets does
  // not break this test.
  const auto [ratio, level] = gemini_aspect_ratio_and_size("2560x1440");
  // Comparing the body as text, not as parsed JSON, also pins the separators: no space after a
  // comma or colon.
  EXPECT_EQ(
      r.body,
      json_compact(Json{{"model", "gemini-3.1-flash-image"},
                        {"input", Json::array({Json{{"type", "text"}, {"text", "海边日落"}}})},
                        {"response_format",
                         Json{{"type", "image"}, {"aspect_ratio", ratio}, {"image_size", level}}}},
                   ",", ":"));
}

TEST_F(GeminiTest, InteractionsFailures) {
  // Only the start of the message is compared, because an excerpt of the reply may follow it. The
  // first case expects the line break turned into a space and the key masked. In the third, the
  // empty "output_image" ends the search, so the valid image under "other" is not used. In the
  // fourth, "data" without a "type" of "image" does not count.
  struct Case {
    FakeReply reply;
    std::string prefix;
  } cases[] = {
      {FakeReply::text("quota\nexceeded " + KEY, 429),
       "Gemini文生图接口错误 HTTP 429: quota exceeded ***"},
      {FakeReply::text("<html>", 200, "text/html"),
       "Gemini文生图返回空内容或非JSON内容 HTTP 200，Content-Type=text/html"},
      {FakeReply::json(Json{{"output_image", Json{{"data", ""}}},
                            {"other", Json{{"type", "image"}, {"data", base64_encode(PNG)}}}}),
       R"(Gemini文生图返回中没有图片数据: {"output_image": {"data": ""}, "other")"},
      {FakeReply::json(Json{{"data", base64_encode(PNG)}}), "Gemini文生图返回中没有图片数据: "},
  };
  for (const Case& c : cases) {
    service.on("POST", "/v1beta/interactions", c.reply);
    try {
      call_gemini_text(settings(), "p", clock);
      FAIL() << c.prefix;
    } catch (const Error& e) {
      EXPECT_TRUE(starts_with(e.what(), c.prefix)) << e.what();
    }
  }
}

TEST(GeminiExtractImage, OutputImageShapes) {
  const std::string b64 = base64_encode(PNG);
  EXPECT_EQ(gemini_extract_image(Json{{"outputImage", Json{{"data", b64}}}}), PNG);
  // A null "output_image" does not end the search, unlike an object whose "data" is empty.
  EXPECT_EQ(
      gemini_extract_image(Json{{"output_image", nullptr}, {"outputImage", Json{{"data", b64}}}}),
      PNG);
  // Lists are searched as well, and a plain number among their elements is passed over.
  EXPECT_EQ(
      gemini_extract_image(Json::array({1, Json{{"x", Json{{"type", "image"}, {"data", b64}}}}})),
      PNG);
  EXPECT_EQ(gemini_extract_image(Json{{"data", b64}}), std::nullopt);
  // Three characters without padding are not valid Base64: damaged image data throws, while a
  // missing image gives nullopt.
  EXPECT_THROW(gemini_extract_image(Json{{"type", "image"}, {"data", "abc"}}), Error);
}

}  // namespace
}  // namespace velmar

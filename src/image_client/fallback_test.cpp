/*
 * Runs the client against a scripted fake HTTP service and checks which endpoints receive posts,
 * in what order and with what bodies, and how failures show in the error text. A test scripts the
 * replies of an endpoint, makes a client call and then reads the recorded posts back; scripting
 * must come before the call. An endpoint with nothing scripted answers with the service's image,
 * which is how a test lets the chain end at a chosen step. The fixture's models send requests down
 * the synchronous chain, while the two tests at the end use the relay models to check pauses,
 * retries and stopping.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "image_client/image_client.h"
#include "image_client/test_support.h"
#include "records/failures.h"
#include "testing/fake_image_service.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

using test_client::relay_settings;
using test_client::ServicesGuard;

// Repeats the text of the notice in fallback.cpp, which sits in an unnamed namespace and cannot be
// named from here. A change to either copy must be made in both, or the exact body comparison
// fails.
constexpr std::string_view NOTICE =
    "\n\n注意：当前接口要求参考图必须是公网可访问URL；本次未检测到同名 .url/.txt "
    "映射文件，因此此接口将按纯提示词生成，不能严格参考本地图片。";

// Status 400 is the lowest the chain counts as a refusal, since it accepts replies below 400. The
// note then quotes the reply body, so refused("no") appears in the failure text as {"error":"no"}.
FakeReply refused(const std::string& what) { return FakeReply::json(Json{{"error", what}}, 400); }

// Counts direct children only, without descending into subfolders; that is enough to tell whether
// anything at all is left behind.
std::size_t entries_in_folder(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator()));
}

// The message of the exception that `call` throws, or empty text when it throws nothing. A test
// expecting a phrase in the message therefore also fails when the call unexpectedly succeeds.
std::string failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

/// A client for a model that is not an image model, so requests go down the chain.
class FallbackTest : public ::testing::Test {
 protected:
  // guard_ is already constructed when this body runs, so the model table is changed while the
  // guard exists. The two levels get different names so that a test can tell which one a request
  // used.
  FallbackTest() { ServicesGuard::set_models(Json{{"1K", "flux-1k"}, {"2K", "flux-2k"}}); }

  // Settings for the fake service; an empty `base` keeps the address relay_settings gave, while
  // another one replaces it, for instance to name the media endpoint. The format is "jpg" on
  // purpose, since the tests expect the request to say "jpeg".
  ImageClientSettings settings(std::string base = "") {
    ImageClientSettings s = relay_settings(service_, &clock_);
    s.model = "flux-1k";
    s.output_format = "jpg";
    // A folder of its own for upload copies, separate from the user's images, lets a test check
    // that nothing remains in it.
    s.upload_parent = uploads_.path();
    if (!base.empty()) s.base_url = std::move(base);
    return s;
  }

  // Writes photo1.png to photoN.png with the same bytes. The numbering from 1 matters: the
  // public-URL tests place files beside these that match by name.
  std::vector<std::filesystem::path> references(int n) {
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i <= n; ++i)
      paths.push_back(images_.write("photo" + std::to_string(i) + ".png", fake_png_bytes()));
    return paths;
  }

  // Requests with other methods are left out, so that polls or downloads do not shift the indexes
  // the tests use.
  std::vector<FakeRequest> posts() const {
    std::vector<FakeRequest> out;
    for (const auto& request : service_.api().requests()) {
      if (request.method == "POST") out.push_back(request);
    }
    return out;
  }

  // Members are destroyed in reverse order, so the guard outlives the service, the clock and the
  // folders.
  ServicesGuard guard_;
  FakeClock clock_;
  FakeImageService service_{{.polls_until_done = 1}};
  TempDir uploads_;
  TempDir images_;
};

// With no reference images both edit steps are skipped, which leaves generation and then
// responses. Their notes must appear in that order, joined by "；", between the client's own
// opening words and its closing hint.
TEST_F(FallbackTest, WithoutReferencesGenerationThenResponsesAndTheNotesJoined) {
  service_.script(FakeImageEndpoint::generations, {refused("gen down")});
  service_.script(FakeImageEndpoint::responses, {refused("resp down")});
  MultiProviderImageClient client(settings());
  const std::string text = failure_of([&] { client.generate_from_text("a cat"); });
  EXPECT_NE(text.find("OpenAI兼容模式全部尝试失败：文生图失败 -> {\"error\":\"gen "
                      "down\"}；responses兼容失败 -> "
                      "{\"error\":\"resp down\"}；提示："),
            std::string::npos)
      << text;
  const auto sent = posts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/v1/images/generations");
  EXPECT_EQ(sent[1].path, "/v1/responses");
  // Comparing the whole body also proves that no extra member such as "n" or "images" is sent by
  // the generation step.
  EXPECT_EQ(sent[0].json(), (Json{{"model", "flux-1k"},
                                  {"prompt", "a cat"},
                                  {"size", "1024x1024"},
                                  {"quality", "high"},
                                  {"output_format", "jpeg"}}));
  EXPECT_EQ(sent[1].json()["tools"], Json::parse(R"([{"type":"image_generation"}])"));
}

// The settings name flux-1k, but a size of 2048x2048 selects the 2K model, and the body must carry
// that choice. The chain is synchronous, so "async" must be absent.
TEST_F(FallbackTest, TheChainNamesTheModelThatChoseTheRoad) {
  MultiProviderImageClient client(settings());
  client.set_size("2048x2048");
  EXPECT_EQ(client.generate_from_text("a cat"), service_.image());
  const auto sent = posts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["model"], "flux-2k");
  EXPECT_FALSE(sent[0].json().contains("async"));
}

TEST_F(FallbackTest, WithReferencesEveryEndpointFailsOnceAndLeavesFourNotes) {
  // The edits endpoint is listed twice because the multipart and the JSON edit post to the same
  // URL. With a single refusal the JSON edit would get an image and end the chain early.
  for (const auto endpoint : {FakeImageEndpoint::edits, FakeImageEndpoint::edits,
                              FakeImageEndpoint::generations, FakeImageEndpoint::responses}) {
    service_.script(endpoint, {refused("no")});
  }
  MultiProviderImageClient client(settings());
  const std::string text = failure_of([&] { client.generate_from_images(references(2), "p"); });
  EXPECT_NE(text.find("multipart编辑失败 -> {\"error\":\"no\"}；JSON编辑失败 -> "
                      "{\"error\":\"no\"}；文生图失败 -> "
                      "{\"error\":\"no\"}；responses兼容失败 -> {\"error\":\"no\"}"),
            std::string::npos)
      << text;
  const auto sent = posts();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].parts_named("image").size(), 2u);
  EXPECT_EQ(sent[0].part("model")->content, "flux-1k");
  EXPECT_EQ(sent[0].part("background"), nullptr);
  const Json json_edit = sent[1].json();
  ASSERT_EQ(json_edit["images"].size(), 2u);
  // The source file is a PNG, yet the data URL holds a JPEG: "/9j/" is how Base64 writes the JPEG
  // start bytes FF D8 FF. The references are thus converted before the chain reads them.
  EXPECT_TRUE(starts_with(json_edit["images"][0]["image_url"].get<std::string>(),
                          "data:image/jpeg;base64,/9j/"));
  const Json content = sent[3].json()["input"][0]["content"];
  // One text entry followed by two images makes three, so index 1 is the first image.
  ASSERT_EQ(content.size(), 3u);
  EXPECT_EQ(content[1]["type"], "input_image");
  // The upload folder must be empty even though the call ended in an exception.
  EXPECT_EQ(entries_in_folder(uploads_.path()), 0u);
}

// Without public URLs the media step has only its plain body, whose prompt carries the notice.
// Quality and format are blank here, so both members must vanish from that body. The trailing
// slash of the base must not reach the posted path.
TEST_F(FallbackTest, MediaGenerationWithoutPublicUrlsSendsThePromptWithTheNotice) {
  service_.script(FakeImageEndpoint::media_generate, {refused("media down")});
  ImageClientSettings s = settings(service_.api().url("/v1/media/generate/"));
  s.quality = "";
  s.output_format = "";
  MultiProviderImageClient client(s);
  EXPECT_EQ(client.generate_from_images(references(2), "p"), service_.image());

  const auto sent = posts();
  ASSERT_EQ(sent.size(), 2u);  // body D, then the multipart edit that succeeds
  EXPECT_EQ(sent[0].path, "/v1/media/generate");
  EXPECT_EQ(
      sent[0].json(),
      (Json{{"model", "flux-1k"}, {"prompt", "p" + std::string(NOTICE)}, {"size", "1024x1024"}}));
  EXPECT_EQ(sent[1].path, "/v1/images/edits");
  // Blank members are dropped only from media bodies; the multipart form still sends quality as an
  // empty field.
  EXPECT_EQ(sent[1].part("quality")->content, "");
}

// The lookup must use the folder of the user's files, since the mapping files exist only there.
// One URL comes from a file named after the full image name, with its line break trimmed, and the
// other from image_urls.json under the name without extension. The first body is accepted, so a
// single post is made.
TEST_F(FallbackTest, PublicUrlsAreLookedUpBesideTheUsersOwnFiles) {
  const auto refs = references(2);
  images_.write("photo1.png.url", "https://img.example/one.png\n");
  images_.write("image_urls.json", R"({"photo2": "https://img.example/two.png"})");
  MultiProviderImageClient client(settings(service_.api().url("/v1/media/generate")));
  EXPECT_EQ(client.generate_from_images(refs, "p"), service_.image());

  const auto sent = posts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["images"], Json::parse(R"([{"image_url":"https://img.example/one.png"},
                                                      {"image_url":"https://img.example/two.png"}])"));
  EXPECT_EQ(sent[0].json()["n"], 1);
  // URLs were found, so the prompt stays without the notice.
  EXPECT_EQ(sent[0].json()["prompt"], "p");
}

TEST_F(FallbackTest, MediaGenerationBodiesInTheirOrderWithTheirMembersInOrder) {
  const auto refs = references(2);
  images_.write("photo1.url", "https://img.example/one.png");
  images_.write("photo2.txt", "see https://img.example/two.png，thanks");
  // Four refusals use up all four media bodies, because a refusal moves on to the next body
  // instead of leaving the step.
  service_.script(FakeImageEndpoint::media_generate,
                  {refused("a"), refused("b"), refused("c"), refused("d")});
  MultiProviderImageClient client(settings(service_.api().url("/v1/media/generate")));
  EXPECT_EQ(client.generate_from_images(refs, "p"), service_.image());

  const auto sent = posts();
  ASSERT_EQ(sent.size(), 5u);  // bodies A to D, then the multipart edit that succeeds
  const std::string head =
      R"("model":"flux-1k","prompt":"p","size":"1024x1024","quality":"high","output_format":"jpeg")";
  EXPECT_EQ(sent[0].body, "{" + head +
                              R"(,"n":1,"images":[{"image_url":"https://img.example/one.png"},)"
                              R"({"image_url":"https://img.example/two.png"}]})");
  // The second body has room for one image only and takes the first URL.
  EXPECT_EQ(sent[1].body, "{" + head + R"(,"n":1,"image_url":"https://img.example/one.png"})");
  // The third body says "input" instead of "prompt" and lists the URLs as plain strings.
  EXPECT_EQ(sent[2].body, R"({"model":"flux-1k","input":"p","size":"1024x1024","quality":"high",)"
                          R"("output_format":"jpeg","n":1,"images":["https://img.example/one.png",)"
                          R"("https://img.example/two.png"]})");
  EXPECT_EQ(sent[3].body, "{" + head + "}");
  EXPECT_EQ(sent[4].path, "/v1/images/edits");
}

// A 200 reply without an image makes image_of throw, and the media step catches that outside its
// loop over the bodies. The remaining bodies are therefore not posted, unlike after a refusal, and
// the chain goes on to the multipart edit.
TEST_F(FallbackTest, AnAcceptedReplyWithoutAnImageEndsTheMediaStep) {
  const auto refs = references(1);
  images_.write("photo1.url", "https://img.example/one.png");
  service_.script(FakeImageEndpoint::media_generate, {FakeReply::json(Json{{"ok", true}})});
  MultiProviderImageClient client(settings(service_.api().url("/v1/media/generate")));
  EXPECT_EQ(client.generate_from_images(refs, "p"), service_.image());
  const auto sent = posts();
  ASSERT_EQ(sent.size(), 2u);  // body A only, then the multipart edit
  EXPECT_EQ(sent[1].path, "/v1/images/edits");
}

TEST_F(FallbackTest, RelayHostSkipsResponses) {
  service_.script(FakeImageEndpoint::generations, {refused("gen down")});
  ImageClientSettings s = settings();
  // This is the fake service's own host, so the responses step is replaced by a note and no
  // request is sent for it.
  s.responses_blocked_host = "127.0.0.1";
  MultiProviderImageClient client(s);
  const std::string text = failure_of([&] { client.generate_from_text("a cat"); });
  EXPECT_NE(text.find("；已跳过responses：gpt-image系列请走/v1/images/edits或/v1/images/"
                      "generations，不支持/v1/responses。"),
            std::string::npos);
  EXPECT_EQ(posts().size(), 1u);
}

TEST_F(FallbackTest, NotesOfEarlierAttemptsStayInTheFailureText) {
  ImageClientSettings s = settings();
  // Retries count the attempts after the first, so 2 gives three attempts, matching the three
  // scripted replies.
  s.retries = 2;
  s.responses_blocked_host = "127.0.0.1";
  MultiProviderImageClient client(s);
  service_.script(
      FakeImageEndpoint::generations,
      {FakeReply::text("<html>502</html>", 502, "text/html"), refused("plain"), refused("third")});
  const std::string text = failure_of([&] { client.generate_from_text("a cat"); });
  // The gateway page stays among the notes, so the second pause is a gateway pause too.
  EXPECT_EQ(clock_.sleeps(), (std::vector<double>{8, 16}));
  // Six notes over three attempts: the text shows the last five.
  EXPECT_EQ(text.find("<html>"), std::string::npos) << text;
  // Each attempt leaves a generation note and a skip note, six in all. The text starts at index 6
  // - 5 = 1, the first attempt's skip note, so the HTML page drops out.
  EXPECT_NE(text.find("全部尝试失败：已跳过responses"), std::string::npos) << text;
  EXPECT_NE(
      text.find("文生图失败 -> "
                "{\"error\":\"third\"}；已跳过responses：gpt-image系列请走/v1/images/edits或/v1/"
                "images/generations，不支持/v1/responses。；提示"),
      std::string::npos)
      << text;
}

// On the native route each pause follows the failure just seen: 8 seconds after the 502 page, then
// 4 after the plain refusal. In the chain, by contrast, an earlier gateway page lengthens the
// second pause to 16. The final text here quotes only the last refusal.
TEST(AttemptLoop, PausesFollowTheKindOfFailureAndPendingResultsAreNeverRetried) {
  ServicesGuard guard;
  ServicesGuard::set_models(test_client::relay_models());
  FakeImageService service({.polls_until_done = 1});
  FakeClock clock;
  ImageClientSettings s = relay_settings(service, &clock);
  s.retries = 2;
  MultiProviderImageClient client(s);
  service.script(FakeImageEndpoint::generations,
                 {FakeReply::text("<html>bad gateway</html>", 502, "text/html"), refused("one"),
                  refused("two")});
  const std::string text = failure_of([&] { client.generate_from_text("a cat"); });
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{8, 4}));
  EXPECT_EQ(text,
            "OpenAI兼容模式全部尝试失败：原生文生图失败 HTTP 400: {\"error\":\"two\"}"
            "；提示：图片模型固定使用异步原生端点（有参考图 POST /v1/images/edits，无参考图 POST "
            "/v1/images/generations，均携带 async=true），提交后按原入口和 task_id 轮询；不再尝试 "
            "responses、JSON 编辑或同步兼容端点。");

  // Every result reply is a 200 with an empty body, so the image never arrives. The call must
  // throw the pending error and leave the task count at one, although two retries are allowed:
  // another attempt would submit a second task.
  service.script(FakeImageEndpoint::result, std::vector<FakeReply>(200, FakeReply::text("", 200)));
  EXPECT_THROW(client.generate_from_text("a cat"), CompletedResultPending);
  EXPECT_EQ(service.tasks_created(), 1);
}

// The stop is set before the call, yet the first attempt still runs and its failure is what gets
// reported. Only the pause after it is cut short, so one post is made despite three allowed
// retries.
TEST(AttemptLoop, AStopEndsThePauseWithoutANewAttempt) {
  ServicesGuard guard;
  ServicesGuard::set_models(test_client::relay_models());
  FakeImageService service({.polls_until_done = 1});
  FakeClock clock;
  StopEvent stop;
  stop.set();
  ImageClientSettings s = relay_settings(service, &clock);
  s.retries = 3;
  s.stop_event = &stop;
  MultiProviderImageClient client(s);
  service.script(FakeImageEndpoint::generations, {refused("one")});
  EXPECT_NE(failure_of([&] { client.generate_from_text("a cat"); }).find("原生文生图失败 HTTP 400"),
            std::string::npos);
  EXPECT_EQ(service.api().count("POST", "/v1/images/generations"), 1u);
}

}  // namespace
}  // namespace velmar

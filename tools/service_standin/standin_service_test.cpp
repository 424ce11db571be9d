/*
 * Runs StandinService as a real HTTP server on a loopback port and checks its replies over the
 * network rather than by calling handlers. The fixture owns the service, the thread that serves it
 * and the base address. Each test calls start() with its own options before it sends anything,
 * because that call sets the address that send() puts before a path. Requests carry whatever key_
 * holds at that moment, so tests change the field to reach endpoints with other keys or to provoke
 * a refusal. Image and video tests create a task, poll its id to a final status and then fetch the
 * result.
 */
#include "standin_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vips/vips8>

#include "base/atomic_file.h"
#include "base/http.h"
#include "base/json.h"
#include "platform/program_dir.h"
#include "platform/scoped_env_for_test.h"
#include "runtime/entry_bundle.h"
#include "runtime/update_manifest.h"
#include "standin_bundle.h"
#include "standin_image.h"
#include "testing/temp_dir.h"

namespace velmar::standin {
namespace {

using vips::VImage;

/// The stand-in serving on a free port from a thread of its own.
class Standin : public ::testing::Test {
 protected:
  // libvips has to be initialised before png_of() or a decode uses it; once for the whole suite is
  // enough.
  static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("standin_tests"), 0); }

  // Binds on the calling thread, so the port is known and base_ is complete before the serving
  // thread exists. A second start() within a test needs the previous thread joined first, since
  // assigning to a std::thread that is still joinable terminates the process.
  void start(StandinOptions options) {
    service_ = std::make_unique<StandinService>(std::move(options));
    base_ = "http://127.0.0.1:" + std::to_string(service_->bind());
    thread_ = std::thread([this] { service_->serve(); });
    while (!service_->running())
      std::this_thread::yield();  // a stop before listening would be lost
  }
  // stop() makes serve() return, which lets join() finish; joining first would wait forever. The
  // checks cover a test that never got a service or has already joined its thread.
  void TearDown() override {
    if (service_) service_->stop();
    if (thread_.joinable()) thread_.join();
  }

  // Expects a path in `url`, not a full address, because base_ is put in front. The result links
  // of image tasks are already absolute, so tests fetch those through stable_session() directly,
  // which also leaves out the bearer key.
  HttpResponse send(HttpRequest request) {
    request.url = base_ + request.url;
    request.headers.push_back({"Authorization", "Bearer " + key_});
    return stable_session().send(request);
  }

  /// Polls `path` until the task leaves "queued"/"in_progress"; returns the last reply.
  Json poll(const std::string& path) {
    // Gives a task at least two seconds (200 rounds of 10 ms) to finish, so polling tests set a
    // latency far below that. A reply without a status, such as an error, ends the loop at once
    // because "" is neither of the waiting states.
    for (int i = 0; i < 200; ++i) {
      Json reply = parse_json(send({.url = path}).body);
      const std::string status = reply.value("status", "");
      if (status != "queued" && status != "in_progress") return reply;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Out of rounds: the empty object has no status, so the caller's comparison fails instead of
    // the test hanging.
    return Json::object();
  }

  // A PNG in one flat colour: black pixels times 1 plus (40, 160, 90).
  static std::string png_of(int width, int height) {
    VImage image = VImage::black(width, height, VImage::option()->set("bands", 3))
                       .linear({1, 1, 1}, {40, 160, 90});
    void* buffer = nullptr;
    std::size_t length = 0;
    // linear() yields floating-point pixels, hence the cast back to 8 bits. The buffer written
    // here is allocated by libvips and belongs to the caller, so it is copied into the string and
    // then released with g_free().
    image.cast(VIPS_FORMAT_UCHAR).write_to_buffer(".png", &buffer, &length);
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
  }

  // The serving thread reaches the service through this pointer, so it may be reset only after the
  // thread is joined.
  std::unique_ptr<StandinService> service_;
  std::thread thread_;
  std::string base_;
  // Equals the default image_key of StandinOptions, so image requests are accepted unless a test
  // changes one of the two.
  std::string key_ = "standin-image-key";
};

// The reference is landscape (300x200) and the requested size portrait (1024x1536), so the final
// size check cannot pass by handing the reference back unchanged.
TEST_F(Standin, EditTaskIsPolledToAnImageOfTheRequestedSizeMadeFromTheReference) {
  start({.latency = 0});
  const HttpResponse created = send({
      .method = "POST",
      .url = "/v1/images/edits",
      .body = HttpBody::multipart({{"model", "gpt-image-2"},
                                   {"prompt", "红色连衣裙 on a beach"},
                                   {"n", "1"},
                                   {"response_format", "url"},
                                   {"async", "true"},
                                   {"size", "1024x1536"}},
                                  {{.field = "image",
                                    .file_name = "a.png",
                                    .content_type = "image/png",
                                    .data = png_of(300, 200)}}),
  });
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string id = parse_json(created.body).at("id").get<std::string>();
  const Json done = poll("/v1/images/edits/" + id);
  ASSERT_EQ(done.value("status", ""), "completed") << done.dump();
  const std::string url = done.at("result_url").get<std::string>();
  // The reply carries the link twice, as result_url and in the data list; both must agree.
  EXPECT_EQ(done.at("data").at(0).at("url").get<std::string>(), url);
  const HttpResponse image = stable_session().send({.url = url});
  ASSERT_EQ(image.status, 200);
  EXPECT_EQ(image.header("Content-Type"), "image/png");
  VImage decoded = VImage::new_from_buffer(image.body, "");
  EXPECT_EQ(decoded.width(), 1024);
  EXPECT_EQ(decoded.height(), 1536);
}

// Generation takes a JSON body without a reference picture, and here "async" is a boolean where
// the multipart edit form sends the text "true". Both the content type and the decoded size are
// checked.
TEST_F(Standin, GenerationTaskHonoursTheOutputFormat) {
  start({.latency = 0});
  const HttpResponse created = send({
      .method = "POST",
      .url = "/v1/images/generations",
      .body = HttpBody::json(Json{{"model", "gpt-image-2"},
                                  {"prompt", "蓝色小猫"},
                                  {"async", true},
                                  {"size", "512x384"},
                                  {"output_format", "webp"}}),
  });
  ASSERT_EQ(created.status, 200) << created.body;
  const Json done =
      poll("/v1/images/generations/" + parse_json(created.body).at("id").get<std::string>());
  const HttpResponse image =
      stable_session().send({.url = done.at("result_url").get<std::string>()});
  EXPECT_EQ(image.header("Content-Type"), "image/webp");
  VImage decoded = VImage::new_from_buffer(image.body, "");
  EXPECT_EQ(decoded.width(), 512);
  EXPECT_EQ(decoded.height(), 384);
}

TEST_F(Standin, TasksRunForTheLatencyAndFailAtTheFailureRate) {
  // With 30 seconds of latency the first poll comes long before completion. The task must still
  // read "queued" although it is bound to fail, so a failure shows only once the latency has
  // passed.
  start({.latency = 30, .failure_rate = 1.0});
  const HttpResponse created =
      send({.method = "POST",
            .url = "/v1/images/generations",
            .body = HttpBody::json(Json{{"prompt", "x"}, {"async", true}})});
  const std::string id = parse_json(created.body).at("id").get<std::string>();
  EXPECT_EQ(parse_json(send({.url = "/v1/images/generations/" + id}).body).value("status", ""),
            "queued");
  // The order matters: stop, join, then destroy, as the old thread is still inside serve(). The
  // next start() binds anew and replaces base_, and tasks of the first service are gone with it.
  service_->stop();
  thread_.join();
  service_.reset();
  start({.latency = 0, .failure_rate = 1.0});
  const HttpResponse again = send({.method = "POST",
                                   .url = "/v1/images/generations",
                                   .body = HttpBody::json(Json{{"prompt", "x"}, {"async", true}})});
  const Json failed =
      poll("/v1/images/generations/" + parse_json(again.body).at("id").get<std::string>());
  EXPECT_EQ(failed.value("status", ""), "failed");
}

// Each request breaks one condition: a valid body with a wrong key gives 401, the right key
// without "async" gives 400, and a well-formed poll for an unknown id gives 404.
TEST_F(Standin, ImageRequestsNeedTheIssuedKeyAndTheAsynchronousFlag) {
  start({.latency = 0});
  key_ = "wrong";
  EXPECT_EQ(send({.method = "POST",
                  .url = "/v1/images/generations",
                  .body = HttpBody::json(Json{{"prompt", "x"}, {"async", true}})})
                .status,
            401);
  key_ = "standin-image-key";
  EXPECT_EQ(send({.method = "POST",
                  .url = "/v1/images/generations",
                  .body = HttpBody::json(Json{{"prompt", "x"}})})
                .status,
            400);
  EXPECT_EQ(send({.url = "/v1/images/edits/task_404"}).status, 404);
}

TEST_F(Standin, ClientServiceRepliesInTheShapesTheProgramReads) {
  start({.image_key = ""});
  const Json credentials =
      parse_json(send({.method = "POST",
                       .url = "/api/v1/client/credentials",
                       .body = HttpBody::json(Json{{"client_version", "2026v03.10"}})})
                     .body);
  // "keys" must stay an object even when no image key is issued; the entry is left out, not sent
  // empty.
  EXPECT_TRUE(credentials.at("keys").is_object());
  EXPECT_FALSE(credentials.at("keys").contains("image"));
  EXPECT_TRUE(credentials.at("expires_at").is_string());
  const Json config = parse_json(
      send({.method = "POST",
            .url = "/api/v1/client/runtime-config",
            .body = HttpBody::json(Json{{"client_version", "2026v03.10"}, {"runtime_version", 3}})})
          .body);
  // Matches the runtime_version 3 sent in the request.
  EXPECT_EQ(config.at("config").at("version"), 3);
  // With no bundle offered, the manifest is exactly an empty JSON object.
  EXPECT_EQ(send({.url = "/api/v1/client/update-manifest"}).body, "{}");
}

TEST_F(Standin, TitleModelAnswersWithAJsonTitleFromTheFileName) {
  start({});
  const Json body = Json{
      {"model", "standin-title"},
      {"messages",
       Json::array(
           {Json{{"role", "user"},
                 {"content",
                  Json::array(
                      {Json{{"type", "text"},
                            {"text", "写标题\n\n文件名：red_mug-2.png\n平台：亚马逊\n只返回JSON"}},
                       Json{{"type", "image_url"},
                            {"image_url", Json{{"url", "data:image/jpeg;base64,AAAA"}}}}})}}})}};
  key_ = "standin-title-openai-key";
  const HttpResponse reply =
      send({.method = "POST", .url = kTitlePath, .body = HttpBody::json(body)});
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Two parses are needed: the message content is itself JSON text inside the JSON chat reply.
  const Json answer = parse_json(
      parse_json(reply.body).at("choices").at(0).at("message").at("content").get<std::string>());
  // From the prompt's file name line, "red_mug-2.png" loses its extension, "_" and "-" become
  // spaces and the words are capitalised: "Red Mug 2" after the fixed lead.
  EXPECT_EQ(answer.at("title"), "Canvas Wall Art Red Mug 2");
  EXPECT_EQ(answer.at("risk").get<std::string>().rfind("风险等级：", 0), 0u);
  EXPECT_TRUE(answer.contains("search_terms"));
  // Same body, but the image key: the title endpoint accepts its own key and must refuse this one.
  key_ = "standin-image-key";
  EXPECT_EQ(send({.method = "POST", .url = kTitlePath, .body = HttpBody::json(body)}).status, 401);
}

TEST_F(Standin, VideoRelaysCreatePollAndDeliverTheVideo) {
  // Long enough that early polls can find the task unfinished, yet only about five 10 ms rounds of
  // poll().
  start({.latency = 0.05});
  for (const std::string relay : {"keik", "yman", "builtin"}) {
    // The builtin relay shares the image key, while the other two have keys of their own.
    key_ = relay == "keik"   ? "standin-video-keik-key"
           : relay == "yman" ? "standin-video-yman-key"
                             : "standin-image-key";
    const HttpResponse created = send({.method = "POST",
                                       .url = "/" + relay + "/v1/videos",
                                       .body = HttpBody::json({{"model", "m"}, {"prompt", "p"}})});
    ASSERT_EQ(created.status, 200) << relay;
    const std::string id = parse_json(created.body)["id"];
    EXPECT_EQ(poll("/" + relay + "/v1/videos/" + id)["status"], "completed") << relay;
    const HttpResponse video = send({.url = "/" + relay + "/v1/videos/" + id + "/content"});
    EXPECT_EQ(video.header("Content-Type"), "video/mp4");
    // An MP4 starts with a four-byte box size followed by the box type, so "ftyp" sits at offset
    // 4.
    EXPECT_EQ(video.body.substr(4, 4), "ftyp") << relay;
  }
  key_ = "wrong";
  EXPECT_EQ(
      send({.method = "POST", .url = "/yman/v1/videos", .body = HttpBody::json({{"model", "m"}})})
          .status,
      401);
}

TEST_F(Standin, ChatAnswersTheWriterAndTheRewriteAndTheHostTakesUploads) {
  start({});
  key_ = "standin-chat-key";
  const Json writer = {
      {"model", "gpt-5.6-sol"},
      {"messages",
       Json::array(
           {{{"role", "user"}, {"content", Json::array({{{"type", "text"}, {"text", "写"}}})}}})}};
  const Json answer = parse_json(
      send({.method = "POST", .url = "/v1/chat/completions", .body = HttpBody::json(writer)}).body);
  EXPECT_FALSE(answer["choices"][0]["message"]["content"].get<std::string>().empty());
  // The host's key travels as a form field here. The four bytes "jpeg" are no real picture, so the
  // upload must succeed without the content being decodable.
  const HttpResponse upload =
      send({.method = "POST",
            .url = "/api/1/upload",
            .body = HttpBody::multipart(
                {{"key", "standin-freeimage-key"}, {"action", "upload"}, {"format", "json"}},
                {MultipartFile{.field = "source",
                               .file_name = "a.jpg",
                               .content_type = "image/jpeg",
                               .data = "jpeg"}})});
  const Json reply = parse_json(upload.body);
  // This status is a field of the JSON body, separate from the HTTP status.
  EXPECT_EQ(reply["status_code"], 200);
  EXPECT_EQ(reply["image"]["url"].get<std::string>().rfind("https://", 0), 0u);
}

TEST_F(Standin, OffersOneEntryBundleThatTheUpdateInstalls) {
  start({.offer_entry_bundle = true});
  TempDir folder;
  std::filesystem::create_directories(folder / "program");
  // Points the client's cache into the temporary folder, where the checks below read it, so the
  // install leaves the user's real cache alone.
  platform::ScopedEnv local("LOCALAPPDATA", (folder / "local").string());
  platform::ScopedEnv tmpdir("TMPDIR", folder.path().string());
  platform::set_program_dir_for_testing(folder / "program");

  const Json manifest = _fetch_update_manifest(base_);
  ASSERT_EQ(manifest.at("entry_updates").size(), 1u);
  // Nothing is installed in the fresh folders, so the offer is the lowest version, 2.
  EXPECT_EQ(manifest["entry_updates"][0]["version"], 2);
  EXPECT_TRUE(_install_manifest_entry_updates(manifest, base_));

  const std::filesystem::path cache = folder / "local" / "VelmarAI" / "客户端入口缓存";
  const Json catalog = parse_json(read_file_bytes(cache / "entry_catalog.json"));
  EXPECT_EQ(catalog["version"], 2);
  // The catalog names its picture relative to the cache's ui_assets folder, which is where the
  // next check looks for the file.
  EXPECT_EQ(catalog["home"][0]["image"], std::string("managed/") + BUNDLE_IMAGE_NAME);
  const std::string image = read_file_bytes(cache / "ui_assets" / "managed" / BUNDLE_IMAGE_NAME);
  EXPECT_TRUE(image.starts_with("\x89PNG")) << image.size();

  // Installed, the next manifest offers the version above it.
  EXPECT_EQ(_fetch_update_manifest(base_)["entry_updates"][0]["version"], 3);
  // Offered versions begin at 2, so a package for version 1 does not exist.
  EXPECT_EQ(send({.url = "/pkg/entry_bundle_1.zip"}).status, 404);
  // The program folder override is process-wide, so it is cleared for tests that run later.
  platform::set_program_dir_for_testing(std::nullopt);
}

}  // namespace
}  // namespace velmar::standin

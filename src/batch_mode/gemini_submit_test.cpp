/*
 * Runs whole submissions against a fake HTTP service and checks what was sent, logged, written and
 * handed back to the host. The fixture supplies two product images, a canned reply and a `run`
 * that also drains the host's posted calls; a test registers its reply first, then runs, then
 * inspects the results. The last test calls the request builder directly, without a service.
 */
#include "batch_mode/gemini_submit.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/time_format.h"
#include "batch_mode/batch_ids.h"
#include "batch_mode/batch_plan.h"
#include "batch_mode/submission.h"
#include "batch_mode/test_support.h"
#include "settings/batch_options_parse.h"

namespace velmar::batch {
namespace {

namespace fs = std::filesystem;
using test::BatchTest;
using test::KEY;

/// The submission address of the fake, with its literal ':'.
constexpr const char* SUBMIT_ROUTE = R"(/v1beta/models/[^/]+:batchGenerateContent)";

// The two images become two product groups, and `gemini_settings()` yields two tasks for each,
// which is where the count of 4 in these tests comes from.
class GeminiSubmit : public BatchTest {
 protected:
  GeminiSubmit() {
    image("cup.jpg", "abc");
    image("mug.png", "xyz");
  }
  void answer(FakeReply reply) { service.on_regex("POST", SUBMIT_ROUTE, std::move(reply)); }
  // The submission finishes before `drain`, which carries out the calls it posted; without that
  // step the button states and the recorded job would not yet be visible to the checks.
  void run(const Settings& settings) {
    _run_gemini_batch_submit(parse_batch_run_options(settings), *host.link, environment);
    host.drain();
  }
  // Rebuilds the expected name from the test clock, so it matches only while that clock reads the
  // same as it did during the run.
  std::string job_name() const {
    return "Velmar_Suite_" + format_time(clock.now(), "%Y%m%d_%H%M%S");
  }
  // Keeps only POST requests, so other traffic to the service would not change the counts.
  std::vector<FakeRequest> submissions() const {
    std::vector<FakeRequest> found;
    for (const FakeRequest& request : service.requests()) {
      if (request.method == "POST") found.push_back(request);
    }
    return found;
  }
  void expect_buttons_restored() const {
    EXPECT_EQ(host.button(BatchButton::start), ButtonState::normal);
    EXPECT_EQ(host.button(BatchButton::query), ButtonState::normal);
    EXPECT_EQ(host.button(BatchButton::stop), ButtonState::disabled);
  }
};

TEST_F(GeminiSubmit, SendsEveryTaskInlineWithTheKeyInTheHeaderAndRecordsTheJob) {
  const Json reply{{"name", "batches/b1"}, {"metadata", {{"state", "JOB_STATE_PENDING"}}}};
  answer(FakeReply::json(reply));
  Settings settings = gemini_settings();
  settings["size"] = "3:4";  // no hints on this route
  run(settings);

  const std::vector<FakeRequest> sent = submissions();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/v1beta/models/gemini-2.5-flash-image:batchGenerateContent");
  EXPECT_TRUE(sent[0].query.empty());
  EXPECT_EQ(sent[0].header("x-goog-api-key"), KEY);
  EXPECT_FALSE(sent[0].has_header("Authorization"));
  const Json body = sent[0].json();
  const std::string job = job_name();
  EXPECT_EQ(body["batch"]["displayName"], job);
  // The path repeats the doubled "requests" that the body builder writes.
  const Json& requests = body["batch"]["inputConfig"]["requests"]["requests"];
  ASSERT_EQ(requests.size(), 4u);
  // Tasks run group by group, cup 1, cup 2, mug 1, mug 2, so index 3 is the second mug task. The
  // same entry is compared with the request metadata and with the manifest.
  const Json entry{{"output_path", path_text(output() / "mug" / "mug_2.jpg")},
                   {"product", "mug"},
                   {"index", 2},
                   {"format", "jpg"},
                   {"background", "正常"},
                   {"provider", "Gemini"}};
  // "eHl6" is the base64 form of "xyz", the bytes the fixture wrote to mug.png, and the type comes
  // from that file's suffix.
  EXPECT_EQ(
      requests[3],
      (Json{{"request",
             {{"contents", Json::array({{{"role", "user"},
                                         {"parts", Json::array({{{"text", "换个角度"}},
                                                                {{"inline_data",
                                                                  {{"mime_type", "image/png"},
                                                                   {"data", "eHl6"}}}}})}}})},
              {"generationConfig", {{"responseModalities", Json::array({"TEXT", "IMAGE"})}}}}},
            {"metadata", entry}}));

  const fs::path job_file = jobs() / (job + "_job.json");
  EXPECT_EQ(job_folder_names(),
            (std::vector<std::string>{job + "_job.json", job + "_manifest.json"}));
  // The job file holds the service's reply as received, with nothing added.
  EXPECT_EQ(read_json_file(job_file), reply);
  const Json manifest = read_json_file(jobs() / (job + "_manifest.json"));
  ASSERT_EQ(manifest.size(), 4u);
  EXPECT_EQ(manifest[3], entry);
  EXPECT_FALSE(manifest[0].contains("custom_id"));

  EXPECT_EQ(host.memory.current_batch_job_file, job_file);
  EXPECT_EQ(host.app["last_batch_job_file"], path_text(job_file));
  ASSERT_EQ(host.saved.size(), 1u);
  // Comparing the whole list pins the order of the lines and also rules out extra ones.
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"准备 Gemini 半价省钱任务：2 组产品，共 4 张。",
                                      "正在提交 Gemini 半价省钱任务。提交后不会马上返回图片。",
                                      "Gemini 半价任务已提交：batches/b1",
                                      "任务文件已自动记录：" + display_path_text(job_file),
                                      std::string(SUBMITTED_HINT)}));
  expect_buttons_restored();
}

TEST_F(GeminiSubmit, SlashesAndAModelPrefixGiveTheSameAddress) {
  EXPECT_EQ(gemini_batch_submit_url("https://g.example/v1beta//", "models/gemini-x"),
            gemini_batch_submit_url("https://g.example/v1beta", "gemini-x"));
  // Pins the literal address, since the equality above would also hold if both calls were wrong in
  // the same way.
  EXPECT_EQ(gemini_batch_submit_url("https://g.example/v1beta", "gemini-x"),
            "https://g.example/v1beta/models/gemini-x:batchGenerateContent");
  answer(FakeReply::json({{"name", "batches/b1"}}));
  Settings settings = gemini_settings();
  settings["base_url"] = service.url("/v1beta//");
  settings["model"] = "models/gemini-2.5-flash-image";
  run(settings);
  ASSERT_EQ(submissions().size(), 1u);
  EXPECT_EQ(submissions()[0].path, "/v1beta/models/gemini-2.5-flash-image:batchGenerateContent");
}

// Covers a refusal by status, a refusal that repeats the key, a success status with an unreadable
// body, and no connection at all. Each must end in one prefixed failure line and leave no jobs
// folder.
TEST_F(GeminiSubmit, FailuresWriteNoJobFileAndNeverShowTheKey) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::string base_url;
    std::string line_start;
  };
  // `line_start` is only a prefix: the first two cases fix the text after the status as well, with
  // the key shown as ***, while the last two leave the wording of the parse or connection error
  // open.
  const Case cases[] = {
      {"refused with JSON", FakeReply::json({{"error", {{"code", 400}}}}, 400), "",
       R"(半价任务提交失败：Gemini 半价任务提交失败 HTTP 400: {"error": {"code": 400}})"},
      {"a reply that echoes the key", FakeReply::text("bad key " + std::string(KEY), 403), "",
       "半价任务提交失败：Gemini 半价任务提交失败 HTTP 403: bad key ***"},
      {"no JSON", FakeReply::text("<html>", 200, "text/html"), "", "半价任务提交失败："},
      {"connection refused", FakeReply::json({}), "http://127.0.0.1:1/v1beta",
       "半价任务提交失败："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.link = std::make_shared<test::FakeLink>();
    answer(c.reply);
    Settings settings = gemini_settings();
    // An empty `base_url` keeps the address from `gemini_settings()`; only the refused connection
    // replaces it, so its canned reply is never used.
    if (!c.base_url.empty()) settings["base_url"] = c.base_url;
    run(settings);
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().back().rfind(c.line_start, 0), 0u) << lines().back();
    // The folder is created only after the reply has parsed. As the cases share one output folder,
    // a folder left by an earlier case would fail the later ones too.
    EXPECT_FALSE(fs::exists(jobs()));
    EXPECT_FALSE(host.memory.current_batch_job_file.has_value());
    expect_buttons_restored();
    expect_key_never_logged();
  }
}

TEST_F(GeminiSubmit, AJobWhoseRecordCannotBeWrittenIsStillNamedAndItsManifestKept) {
  answer(FakeReply::json({{"name", "batches/paid"}}));
  // A folder where the job record goes: its write fails after the service made the job.
  const std::string job = job_name();
  // A directory already holding the record's name makes that write fail, while the manifest,
  // written just before it, goes through.
  fs::create_directories(jobs() / (job + "_job.json"));
  run(gemini_settings());
  ASSERT_EQ(submissions().size(), 1u);
  const std::vector<std::string> log = lines();
  ASSERT_GE(log.size(), 2u);
  // The failed write throws past the remaining log lines, so the job's name is second to last and
  // the failure comes last.
  EXPECT_EQ(log[log.size() - 2], "Gemini 半价任务已提交：batches/paid");
  EXPECT_EQ(log.back().rfind(SUBMIT_FAILED_PREFIX, 0), 0u) << log.back();
  EXPECT_EQ(read_json_file(jobs() / (job + "_manifest.json")).size(), 4u);
  EXPECT_FALSE(host.memory.current_batch_job_file.has_value());
  expect_buttons_restored();
}

// A missing "name" does not fail the submission; the log falls back to a fixed text.
TEST_F(GeminiSubmit, AReplyWithoutNameIsAnUnknownJob) {
  answer(FakeReply::json({{"metadata", {{"state", "JOB_STATE_PENDING"}}}}));
  run(gemini_settings());
  EXPECT_TRUE(logged("Gemini 半价任务已提交：未知任务名"));
}

TEST_F(GeminiSubmit, TransparentTasksAskForAnAlphaPngInThePrompt) {
  answer(FakeReply::json({{"name", "batches/b1"}}));
  Settings settings = gemini_settings();
  settings["background"] = "透明背景";
  run(settings);
  ASSERT_EQ(submissions().size(), 1u);
  // Request 0 is the first cup task, and its prompt is part 0 of the only content.
  const Json request = submissions()[0].json()["batch"]["inputConfig"]["requests"]["requests"][0];
  const std::string prompt = request["request"]["contents"][0]["parts"][0]["text"];
  EXPECT_TRUE(ends_with(prompt, "以 PNG 返回。")) << prompt;
  EXPECT_EQ(request["metadata"]["background"], "透明背景");
  // The background choice changes the format as well: the ordinary run above records jpg, this one
  // png, and the output path takes the same suffix.
  EXPECT_EQ(request["metadata"]["format"], "png");
  EXPECT_TRUE(ends_with(request["metadata"]["output_path"].get<std::string>(), "cup_1.png"));
}

TEST_F(GeminiSubmit, StopSendsNothing) {
  host.link->stop = true;
  run(gemini_settings());
  EXPECT_TRUE(submissions().empty());
  EXPECT_FALSE(fs::exists(jobs()));
  // The single line comes from the preparation step, because `submit` returns without logging when
  // the plan walk reports false.
  EXPECT_EQ(lines().size(), 1u);
  expect_buttons_restored();
}

TEST(GeminiRequest, TheMimeTypeFollowsTheSuffixInAnyCase) {
  TempDir temp;
  struct Case {
    const char* name;
    const char* mime;
  };
  // A suffix is matched without regard to case, and one that is not recognised, such as .bmp, is
  // sent as image/jpeg.
  const Case cases[] = {{"a.PNG", "image/png"},
                        {"b.WebP", "image/webp"},
                        {"c.jpeg", "image/jpeg"},
                        {"d.bmp", "image/jpeg"}};
  for (const Case& c : cases) {
    const Json request = _gemini_request_for_batch({temp.write(c.name, "x")}, "p");
    // Index 1, because the prompt takes part 0.
    EXPECT_EQ(request["contents"][0]["parts"][1]["inline_data"]["mime_type"], c.mime) << c.name;
  }
  const Json text_only = _gemini_request_for_batch({}, "p");
  EXPECT_EQ(text_only["contents"][0]["parts"], Json::array({{{"text", "p"}}}));
  // This file was never written: an unreadable image has to stop the request, not be dropped from
  // it.
  EXPECT_THROW(_gemini_request_for_batch({temp / "missing.png"}, "p"), Error);
}

}  // namespace
}  // namespace velmar::batch

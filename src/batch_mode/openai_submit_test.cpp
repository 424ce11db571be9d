/*
 * Runs whole OpenAI-style submissions against a fake service, a fake host and a clock that the
 * tests read too, then checks every trace one leaves: request file, manifest, HTTP calls, job
 * record, job memory, progress, log and buttons. The fixture queues the service's replies, runs
 * the submission on the test's own thread and drains the host, so posted calls have taken effect
 * before the checks. Further tests call the pure builders directly, without service or host, to
 * pin the request body and the line format.
 */
#include "batch_mode/openai_submit.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/time_format.h"
#include "batch_mode/batch_plan.h"
#include "batch_mode/job_files.h"
#include "batch_mode/submission.h"
#include "batch_mode/test_support.h"
#include "settings/batch_options_parse.h"

namespace velmar::batch {
namespace {

namespace fs = std::filesystem;
using test::BatchTest;
using test::KEY;

// Two input images make two products, "cup" and "mug", named after the file stems. With the two
// prompts that show up in the expected request lines, a full plan is 2 x 2 = 4 tasks. The file
// contents are short so that their Base64 text can be written out in the expectations: "abc" is
// YWJj and "xyz" is eHl6.
class OpenAiSubmit : public BatchTest {
 protected:
  OpenAiSubmit() {
    image("cup.jpg", "abc");
    image("mug.png", "xyz");
  }
  void answer_upload(FakeReply reply) { service.on("POST", "/v1/files", std::move(reply)); }
  void answer_batch(FakeReply reply) { service.on("POST", "/v1/batches", std::move(reply)); }
  // The submission posts its changes to the job memory and the buttons through the link instead of
  // making them itself. Draining afterwards carries them out, so a check made before the drain
  // would still see the old state.
  void run(const Settings& settings) {
    _run_openai_batch_submit(parse_batch_run_options(settings), *host.link, environment);
    host.drain();
  }
  // Rebuilds the name from the same clock that the submission uses, to the second. It matches the
  // files on disk only while the clock stands still between the run and this call.
  std::string job_name() const {
    return "Velmar_Suite_OpenAI_" + format_time(clock.now(), "%Y%m%d_%H%M%S");
  }
  // The state expected after every outcome, whether success, failure, empty plan or stop: start
  // and query usable, stop not.
  void expect_buttons_restored() const {
    EXPECT_EQ(host.button(BatchButton::start), ButtonState::normal);
    EXPECT_EQ(host.button(BatchButton::query), ButtonState::normal);
    EXPECT_EQ(host.button(BatchButton::stop), ButtonState::disabled);
  }
};

TEST_F(OpenAiSubmit, WritesTheRequestFileUploadsItAndRecordsTheBatch) {
  answer_upload(FakeReply::json({{"id", "file-in"}, {"object", "file"}}));
  // The reply brings a "provider" of its own; the job record checked below must hold "OpenAI" in
  // its place.
  answer_batch(FakeReply::json({{"id", "batch_1"}, {"status", "validating"}, {"provider", "x"}}));
  run(openai_settings());

  const std::string job = job_name();
  const std::string body_tail =
      R"(, "size": "1024x1024", "quality": "high", "output_format": "jpeg", "background": "opaque", "n": 1, "images": [{"image_url": "data:image/)";
  // In each custom_id the index restarts with every product while the running number goes on:
  // mug's first task is mug_1 but ends in _3, since cup took 1 and 2. The image type in each data
  // URL follows the reference file (.jpg gives jpeg, .png gives png), whereas "output_format"
  // comes from the settings and is the same in all four lines.
  const std::string expected =
      R"({"custom_id": "cup_1_1700000000000_1", "method": "POST", "url": "/v1/images/edits", "body": {"model": "gpt-image-1", "prompt": "画一个杯子")" +
      body_tail + R"(jpeg;base64,YWJj"}]}})" + "\n" +
      R"({"custom_id": "cup_2_1700000000000_2", "method": "POST", "url": "/v1/images/edits", "body": {"model": "gpt-image-1", "prompt": "换个角度")" +
      body_tail + R"(jpeg;base64,YWJj"}]}})" + "\n" +
      R"({"custom_id": "mug_1_1700000000000_3", "method": "POST", "url": "/v1/images/edits", "body": {"model": "gpt-image-1", "prompt": "画一个杯子")" +
      body_tail + R"(png;base64,eHl6"}]}})" + "\n" +
      R"({"custom_id": "mug_2_1700000000000_4", "method": "POST", "url": "/v1/images/edits", "body": {"model": "gpt-image-1", "prompt": "换个角度")" +
      body_tail + R"(png;base64,eHl6"}]}})" + "\n";
  EXPECT_EQ(read_file_bytes(jobs() / (job + "_input.jsonl")), expected);

  const Json manifest = read_json_file(jobs() / (job + "_manifest.json"));
  ASSERT_EQ(manifest.size(), 4u);
  // Entry 2 is the third task, the first one of the second product. The manifest keeps the
  // file-side name "jpg" for the format and the path, although the request line for the same task
  // says "jpeg".
  EXPECT_EQ(manifest[2], (Json{{"custom_id", "mug_1_1700000000000_3"},
                               {"output_path", path_text(output() / "mug" / "mug_1.jpg")},
                               {"product", "mug"},
                               {"index", 1},
                               {"format", "jpg"},
                               {"background", "正常"},
                               {"provider", "OpenAI"}}));
  EXPECT_TRUE(fs::is_directory(output() / "cup"));

  // The upload: the form field first, then the file under its bare name, bearer key only.
  const std::vector<FakeRequest> uploads = service.requests("POST", "/v1/files");
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_EQ(uploads[0].parts.size(), 2u);
  EXPECT_EQ(uploads[0].parts[0].name, "purpose");
  EXPECT_EQ(uploads[0].parts[0].content, "batch");
  EXPECT_EQ(uploads[0].parts[1].name, "file");
  EXPECT_EQ(uploads[0].parts[1].filename, job + "_input.jsonl");
  EXPECT_EQ(uploads[0].parts[1].content_type, "application/jsonl");
  // The uploaded bytes must equal the file on disk, so the local copy shows exactly what the
  // service received.
  EXPECT_EQ(uploads[0].parts[1].content, expected);
  EXPECT_EQ(uploads[0].header("Authorization"), "Bearer " + std::string(KEY));

  const std::vector<FakeRequest> batches = service.requests("POST", "/v1/batches");
  ASSERT_EQ(batches.size(), 1u);
  // The file id from the upload reply is what links the two calls, so the batch can only be
  // created after the upload has answered.
  EXPECT_EQ(batches[0].json(),
            (Json{{"input_file_id", "file-in"},
                  {"endpoint", "/v1/images/edits"},
                  {"completion_window", "24h"},
                  {"metadata",
                   {{"app", "Velmar_Suite"}, {"display_name", job}, {"model", "gpt-image-1"}}}}));
  EXPECT_EQ(batches[0].header("Content-Type"), "application/json");

  const fs::path job_file = jobs() / (job + "_job.json");
  EXPECT_EQ(read_json_file(job_file),
            (Json{{"id", "batch_1"},
                  {"status", "validating"},
                  {"provider", "OpenAI"},
                  {"input_file_id", "file-in"},
                  {"manifest_file", path_text(jobs() / (job + "_manifest.json"))},
                  {"input_jsonl_file", path_text(jobs() / (job + "_input.jsonl"))}}));

  // The job memory, posted: the current job, the three keys of the application's own record,
  // and that record saved.
  EXPECT_EQ(host.memory.current_batch_job_file, job_file);
  EXPECT_EQ(host.app["last_batch_job_file"], path_text(job_file));
  EXPECT_EQ(host.app["last_batch_manifest_file"], path_text(jobs() / (job + "_manifest.json")));
  EXPECT_EQ(host.app["last_batch_output_dir"], path_text(output()));
  // Saved exactly once, and with all three keys already set: the saved copy equals the final
  // record.
  ASSERT_EQ(host.saved.size(), 1u);
  EXPECT_EQ(host.saved[0], host.app);

  EXPECT_EQ(host.progress_maximum, 4);
  // A 0 at the start, then one step per task, so four tasks give five values.
  EXPECT_EQ(host.progress_values, (std::vector<double>{0, 1, 2, 3, 4}));
  const std::vector<std::string> log = lines();
  ASSERT_GE(log.size(), 7u);
  EXPECT_EQ(log.front(), "准备 OpenAI 半价省钱任务：2 组产品，共 4 张。");
  // Only the last four lines are compared, in order; the lines between the opening one and these
  // are left open except for their least number.
  EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
            (std::vector<std::string>{"OpenAI 半价任务已提交：batch_1", "输入文件ID：file-in",
                                      "任务文件已自动记录：" + display_path_text(job_file),
                                      std::string(SUBMITTED_HINT)}));
  expect_buttons_restored();
  expect_key_never_logged();
}

TEST_F(OpenAiSubmit, FailedCallsKeepTheRequestFileAndManifestAndLeaveTheMemory) {
  struct Case {
    const char* name;
    FakeReply upload;
    FakeReply batch;
    std::string line;
  };
  // The first two cases end at the upload, so their batch reply is an empty object that plays no
  // part in the outcome. An upload that answers with success but gives no id counts as a failure
  // too. The last case has two invalid bytes, and each becomes one U+FFFD in the log line.
  const Case cases[] = {
      {"upload refused", FakeReply::json({{"error", {{"message", "bad key"}}}}, 401),
       FakeReply::json({}),
       R"(半价任务提交失败：OpenAI 上传半价任务文件失败 HTTP 401: {"error": {"message": "bad key"}})"},
      {"upload without id", FakeReply::json({{"object", "file"}}), FakeReply::json({}),
       R"(半价任务提交失败：OpenAI 上传半价任务文件成功，但没有返回 file id: {"object": "file"})"},
      {"batch refused with a page", FakeReply::json({{"id", "file-in"}}),
       FakeReply::text("<html>bad gateway</html>", 502, "text/html"),
       "半价任务提交失败：OpenAI 半价任务提交失败 HTTP 502: <html>bad gateway</html>"},
      {"batch refused with a page of bytes that are no UTF-8", FakeReply::json({{"id", "file-in"}}),
       FakeReply::bytes("<html>\xff\xfe</html>", "text/html", 502),
       "半价任务提交失败：OpenAI 半价任务提交失败 HTTP 502: <html>\uFFFD\uFFFD</html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock gives every case the same job name, so files left by the case before would satisfy
    // the folder check below even if this case wrote none.
    fs::remove_all(jobs());
    host.link = std::make_shared<test::FakeLink>();
    // Forgets the button states of the previous case, so the final check can only pass on states
    // set by this run.
    host.buttons.clear();
    answer_upload(c.upload);
    answer_batch(c.batch);
    run(openai_settings());
    EXPECT_TRUE(logged(c.line)) << lines().back();
    // The failure must also be the last line: nothing is logged after it.
    EXPECT_EQ(lines().back(), c.line);
    const std::string job = job_name();
    EXPECT_EQ(job_folder_names(),
              (std::vector<std::string>{job + "_input.jsonl", job + "_manifest.json"}));
    // The memory, the saved records and the application's record are not reset between cases, so a
    // change made by any earlier case would show here as well.
    EXPECT_FALSE(host.memory.current_batch_job_file.has_value());
    EXPECT_TRUE(host.saved.empty());
    EXPECT_FALSE(host.app.contains("last_batch_job_file"));
    expect_buttons_restored();
    expect_key_never_logged();
  }
}

TEST_F(OpenAiSubmit, ABatchWhoseRecordCannotBeWrittenIsStillNamedInTheLog) {
  answer_upload(FakeReply::json({{"id", "file-in"}}));
  answer_batch(FakeReply::json({{"id", "batch_paid"}, {"status", "validating"}}));
  // A folder where the job record goes: its write fails after the service made the batch.
  fs::create_directories(jobs() / (job_name() + "_job.json"));
  run(openai_settings());
  ASSERT_EQ(service.requests("POST", "/v1/batches").size(), 1u);
  const std::vector<std::string> log = lines();
  ASSERT_GE(log.size(), 3u);
  // Both ids are logged before the record is written, so the log still names the batch when that
  // write fails. The last line is checked by its prefix only, because the rest carries the reason
  // for the failed write.
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end() - 1),
            (std::vector<std::string>{"OpenAI 半价任务已提交：batch_paid", "输入文件ID：file-in"}));
  EXPECT_EQ(log.back().rfind(SUBMIT_FAILED_PREFIX, 0), 0u) << log.back();
  EXPECT_FALSE(host.memory.current_batch_job_file.has_value());
  expect_buttons_restored();
}

TEST_F(OpenAiSubmit, AConnectionFailureIsLoggedWithoutTheKey) {
  Settings settings = openai_settings();
  // A local port where no server is expected, so the call fails without any HTTP reply. Only the
  // prefix of the log line is checked, as the reason text comes from the connection error.
  settings["base_url"] = "http://127.0.0.1:1/v1";
  run(settings);
  EXPECT_TRUE(logged("半价任务提交失败："));
  expect_key_never_logged();
  expect_buttons_restored();
}

TEST_F(OpenAiSubmit, NothingToSubmitWritesNoJobFolder) {
  // The folder is made again, empty, so the run meets an input folder without images and not a
  // missing one.
  fs::remove_all(input());
  fs::create_directories(input());
  run(openai_settings());
  EXPECT_EQ(lines(), (std::vector<std::string>{"准备 OpenAI 半价省钱任务：0 组产品，共 0 张。",
                                               std::string(NO_TASKS_TEXT)}));
  EXPECT_FALSE(fs::exists(jobs()));
  EXPECT_TRUE(service.requests().empty());
  // A plan without tasks still sets a maximum of 1, not 0.
  EXPECT_EQ(host.progress_maximum, 1);
  expect_buttons_restored();
}

TEST_F(OpenAiSubmit, StopBeforeTheSecondGroupEndsSilently) {
  // Lets the first group through and stops before the second: cup's two tasks are counted
  // (progress 0, 1, 2) and its output folder exists, but mug's does not. The job folder must be
  // absent although one group was already prepared.
  host.link->groups_before_stop = 1;
  run(openai_settings());
  EXPECT_EQ(lines(), (std::vector<std::string>{"准备 OpenAI 半价省钱任务：2 组产品，共 4 张。"}));
  EXPECT_TRUE(fs::is_directory(output() / "cup"));
  EXPECT_FALSE(fs::exists(output() / "mug"));
  EXPECT_FALSE(fs::exists(jobs()));
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(host.progress_values, (std::vector<double>{0, 1, 2}));
  expect_buttons_restored();
}

TEST_F(OpenAiSubmit, AStopLeavesNoPartOfTheRequestFileInAnExistingJobFolder) {
  // Here the job folder exists before the run, so the stop must leave the folder and its older
  // record in place and add nothing.
  temp.write("out/_batch_jobs/Old_job.json", "{}");
  host.link->groups_before_stop = 1;
  run(openai_settings());
  EXPECT_EQ(job_folder_names(), (std::vector<std::string>{"Old_job.json"}));
}

TEST_F(OpenAiSubmit, HintsForTheMediaEndpointAndARatioSize) {
  answer_upload(FakeReply::json({{"id", "file-in"}}));
  answer_batch(FakeReply::json({{"id", "batch_1"}}));
  Settings settings = openai_settings();
  // The address names a media endpoint, yet the batch request must still arrive at /v1/batches, as
  // the count at the end shows.
  settings["base_url"] = service.url("/v1/media/generate");
  settings["size"] = "3:4";
  settings["quality"] = "";
  run(settings);
  const std::vector<std::string> log = lines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1], MEDIA_GENERATE_HINT);
  EXPECT_EQ(log[2], RATIO_SIZE_HINT);
  const std::string line = split(read_file_bytes(jobs() / (job_name() + "_input.jsonl")), "\n")[0];
  const Json body = parse_json(line)["body"];
  // The ratio 3:4 is turned into pixels with the width at 1024: 1024 x 4 / 3 = 1365.33, cut to
  // 1365.
  EXPECT_EQ(body["size"], "1024x1365");
  EXPECT_EQ(body["quality"], "high");
  EXPECT_EQ(service.count("POST", "/v1/batches"), 1u);
}

TEST(OpenAiRequestBody, FollowsTheBackgroundAndTheFormat) {
  TempDir temp;
  const fs::path picture = temp.write("a.PNG", "png-bytes");
  struct Case {
    const char* background;
    const char* format;
    const char* output_format;
    const char* extension;
    const char* mode;
    bool sentence;
  };
  // Transparent and automatic backgrounds force png for both the request and the file extension,
  // even when the settings say jpg. With the normal background the format stays: "jpg" is sent as
  // "jpeg" but keeps the extension "jpg". Only the transparent background adds the forced sentence
  // to the prompt.
  const Case cases[] = {
      {"透明背景", "jpg", "png", "png", "transparent", true},
      {"自动", "jpg", "png", "png", "auto", false},
      {"正常", "jpg", "jpeg", "jpg", "opaque", false},
      {"正常", "jpeg", "jpeg", "jpeg", "opaque", false},
      {"正常", "webp", "webp", "webp", "opaque", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.background) + " " + c.format);
    const Settings settings{{"input_dir", "in"},        {"output_dir", "out"},
                            {"group_mode", "自动识别"}, {"max_refs", 2},
                            {"format", c.format},       {"background", c.background}};
    // The format passes through the preparation before it reaches the builder, so each row covers
    // both steps.
    const BatchPreparation preparation = prepare_batch(parse_batch_run_options(settings));
    EXPECT_EQ(preparation.extension, c.extension);
    EXPECT_EQ(preparation.background, c.background);
    const Json body = _openai_request_for_batch({picture}, "杯子  ", "m", "1024x1024", "",
                                                preparation.request_format, preparation.background);
    EXPECT_EQ(body["output_format"], c.output_format);
    EXPECT_EQ(body["background"], c.mode);
    EXPECT_EQ(body["quality"], "high");
    EXPECT_EQ(body["n"], 1);
    // The upper-case extension of "a.PNG" must still give image/png.
    EXPECT_EQ(body["images"], Json::array({{{"image_url", "data:image/png;base64,cG5nLWJ5dGVz"}}}));
    const std::string prompt = body["prompt"];
    EXPECT_EQ(prompt.find("强制输出要求：只保留主体") != std::string::npos, c.sentence) << prompt;
    if (!c.sentence) {
      // Without the sentence the prompt goes out unchanged, trailing blanks included.
      EXPECT_EQ(prompt, "杯子  ");
    }
  }
}

TEST(OpenAiRequestBody, TasksWithoutReferencesUseTheGenerationsEndpoint) {
  // Without images the "images" member is left out altogether, not sent as an empty list. The
  // empty size falls back to 1024x1024, while the given quality "low" is kept.
  const Json body = _openai_request_for_batch({}, "p", "m", "", "low", "png", "正常");
  EXPECT_FALSE(body.contains("images"));
  EXPECT_EQ(body["size"], "1024x1024");
  EXPECT_EQ(body["quality"], "low");
  EXPECT_EQ(openai_batch_body("f", OPENAI_GENERATIONS_URL, "J", "")["endpoint"],
            "/v1/images/generations");
  EXPECT_EQ(openai_batch_body("f", OPENAI_EDITS_URL, "J", "")["endpoint"], "/v1/images/edits");
  // A field of the reply with a name the record sets keeps its place and takes the new value.
  const Json record =
      openai_job_record({{"provider", "relay"}, {"id", "b"}}, "f", "m.json", "i.jsonl");
  // "provider" came first in the reply and must stay first; members sorted by name would put "id"
  // ahead of it.
  EXPECT_EQ(record.begin().key(), "provider");
  EXPECT_EQ(record["provider"], "OpenAI");
}

TEST(RequestLine, IsCompactJsonWithReadableSeparatorsAndOneLineFeed) {
  const BatchRequestLine line{"杯_1_5_1", "POST", "/v1/images/edits",
                              Json{{"a", Json::array({1, 2})}}};
  EXPECT_EQ(
      request_line_text(line),
      R"({"custom_id": "杯_1_5_1", "method": "POST", "url": "/v1/images/edits", "body": {"a": [1, 2]}})"
      "\n");
}

}  // namespace
}  // namespace velmar::batch

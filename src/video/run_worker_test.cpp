/*
 * Runs the video worker against a fake HTTP service and a fake clock, then checks what it sent,
 * what it saved and what it reported. The fixture builds a VideoRunValues, hands it to
 * run_video_worker with a stop event, an event recorder and the seams, and reads the outcome back
 * from the summary, the fake's requests and tasks, the recorded lines and the output folder.
 * Recorder, fake, clock and folder keep their content between runs inside one test, so later
 * expectations there count earlier runs too. Table tests use a new fake and recorder per case and
 * must rebuild the seams before the run. Much of the suite pins down which failures may create a
 * second task and which must stay at one creation.
 */
#include "video/run_worker.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/path_text.h"
#include "base/text.h"
#include "images/test_support.h"
#include "records/file_names.h"
#include "settings/video_options_parse.h"
#include "testing/temp_dir.h"
#include "video/download.h"
#include "video/models.h"
#include "video/task_protocol.h"
#include "video/test_support.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using video_test::seams_for;

/// Records every event with its channel.
struct RecordedEvents : VideoRunEvents {
  // Log lines, progress values and crash messages share this one list in arrival order. Previews
  // and run ends are kept apart, so a test cannot read their position relative to the lines from
  // here.
  std::vector<std::pair<std::string, std::string>> all;
  std::vector<fs::path> previews;
  std::vector<long long> ended;
  // Number of the progress call that throws: 1 makes the first call fail, 2 lets one through
  // first. The counter then rests at 0, which also means no failure, so calls after the throw are
  // recorded normally.
  int fail_progress_calls = 0;

  void video_log(const std::string& line) override { all.emplace_back("video", line); }
  void window_log(const std::string& line) override { all.emplace_back("window", line); }
  void detail(const std::string& line) override { all.emplace_back("detail", line); }
  void progress(int value) override {
    if (fail_progress_calls > 0 && --fail_progress_calls == 0) throw Error("进度条已销毁");
    all.emplace_back("progress", std::to_string(value));
  }
  void preview_ready(const fs::path& video) override { previews.push_back(video); }
  void crash(const std::string& message) override { all.emplace_back("crash", message); }
  void run_ended(long long run_id) override { ended.push_back(run_id); }

  // Filters one channel and keeps arrival order, which is why tests may use back() for the closing
  // line and compare whole vectors.
  std::vector<std::string> lines(const std::string& channel) const {
    std::vector<std::string> out;
    for (const auto& [c, line] : all) {
      if (c == channel) out.push_back(line);
    }
    return out;
  }
  // Matches a substring of a single line, so a part that spans two separate events is not found,
  // while a part with an embedded line break can match inside one multi-line event.
  bool has(const std::string& channel, const std::string& part) const {
    for (const std::string& line : lines(channel)) {
      if (contains(line, part)) return true;
    }
    return false;
  }
};

// Holds the world of one worker run: input and output folders, fake service, fake clock, stop
// event and recorder. GoogleTest builds a new fixture for each test, so a stop that was set or a
// reply that was replaced does not reach the next test.
class VideoWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "out"); }

  // Makes one product folder under "in" with a small valid PNG per name. The folder is created
  // inside the loop, so an empty file list leaves no folder behind.
  void group(const std::string& folder, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
      fs::create_directories(dir_ / "in" / folder);
      write_file_bytes(dir_ / "in" / folder / file,
                       test_images::png_of(test_images::solid(16, 12, {90, 120, 200})));
    }
  }
  // Builds the settings of an image run the way a caller would hand them over. The model decides
  // the prompt limit (1200 or 5000) and adjusts the requested 480p and 8 seconds through the
  // normalizers, so a test that needs exact values must look at what its model allows. With
  // use_template the prompts are usually left empty and the chat service writes them.
  VideoRunValues image_values(std::string model, std::vector<std::string> prompts,
                              bool use_template = false) {
    VideoRunValues v;
    v.mode = std::string(IMAGE_TO_VIDEO_MODE);
    v.prompt_options = parse_video_prompt_options({{"model", model}, {"language", "English"}});
    v.use_template = use_template;
    v.extra_text = join(prompts, "\n\n");
    v.prompts = prompts;
    v.model = model;
    v.prompt_limit = is_sd5_video_model(model) ? 1200 : 5000;
    v.resolution = normalize_video_resolution(model, "480p");
    v.aspect_ratio = "16:9";
    v.api_resolution = v.resolution;
    v.duration = normalize_video_duration(model, 8);
    v.input_dir = dir_ / "in";
    v.output_dir = dir_ / "out";
    // The tests compare the recorded run ends with this number, so changing it breaks their
    // expectations of {7}.
    v.run_id = 7;
    return v;
  }
  // Starts from the image settings and changes the mode and input folder. Limit, duration and
  // resolution therefore follow the same model rules in both modes.
  VideoRunValues text_values(std::string model, std::vector<std::string> prompts) {
    VideoRunValues v = image_values(std::move(model), std::move(prompts));
    v.mode = std::string(TEXT_TO_VIDEO_MODE);
    v.input_dir.reset();
    return v;
  }
  VideoRunSummary run(const VideoRunValues& values) {
    return run_video_worker(values, stop_, events_, seams_);
  }
  // Bodies come in the order of the fake's task list. Attempts that created a task are included,
  // so after a retry one job has more than one entry.
  std::vector<Json> created_bodies() const {
    std::vector<Json> out;
    for (const FakeVideoTask& task : fake_.tasks()) out.push_back(task.body);
    return out;
  }
  std::vector<std::string> output_files() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_ / "out"))
      out.push_back(path_text(entry.path().filename()));
    // Directory iteration has no defined order, so the names are sorted before a test compares
    // them with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Picks the retry pauses out of the clock's recorded sleeps by their length. A pause of 6 s
  // between attempts is left out because a poll wait can be just as long; a test that cares about
  // it has to inspect the sleeps itself.
  std::vector<double> waits_between_attempts() const {
    std::vector<double> out;
    for (double s : clock_.sleeps()) {
      if (s == 3 || s == 9 || s == 12) out.push_back(s);  // poll waits are 6 and 8
    }
    return out;
  }

  TempDir dir_;
  FakeVideoService fake_;
  FakeClock clock_;
  // Built from fake_ and clock_, so it must stay declared after them: members are initialised in
  // declaration order. Tests that use a local fake assign a new value here before running.
  VideoSeams seams_ = seams_for(fake_, clock_);
  StopEvent stop_;
  RecordedEvents events_;
};

TEST_F(VideoWorkerTest, OneGroupAndThreeParagraphsMakeThreeJobsWithOneUploadPerImage) {
  // The names are given in reverse order on purpose of the check below: @image1 must be
  // shoe-1.png, so the binding follows the sorted names and not the order in which the files were
  // written.
  group("shoe", {"shoe-2.png", "shoe-1.png"});
  const VideoRunSummary summary = run(image_values("seedance-2.0", {"第一段", "第二段", "第三段"}));
  EXPECT_EQ(summary.processed, 3);
  EXPECT_EQ(summary.success, 3);
  // Three jobs with two images would need six uploads if each job sent its own. Two shows that the
  // later jobs reuse the first job's links.
  EXPECT_EQ(fake_.http().count("POST", "/api/1/upload"), 2u);
  EXPECT_EQ(output_files(),
            (std::vector<std::string>{"shoe-prompt-00001-video.mp4", "shoe-prompt-00002-video.mp4",
                                      "shoe-prompt-00003-video.mp4"}));
  const std::vector<Json> bodies = created_bodies();
  ASSERT_EQ(bodies.size(), 3u);
  // The binding line comes first, then a line break, then the paragraph of this job. The second
  // body is checked because it also shows that reused uploads keep their labels.
  EXPECT_EQ(bodies[1]["prompt"],
            "参考图绑定（严格按上传顺序和原文件名识别用途，不得互换）：@image1=shoe-1.png；@image2="
            "shoe-2.png。\n第二段");
  EXPECT_EQ(bodies[0]["reference_image_urls"].size(), 2u);
  EXPECT_TRUE(events_.has("video", "单组多提示词：已识别 3 段，每段均使用同一组 2 张参考图"));
  EXPECT_TRUE(events_.has("detail", "检测到1个参考图组（2张）和 3 段提示词"));
  EXPECT_EQ(events_.previews.size(), 3u);
  EXPECT_EQ(events_.lines("video").back(), "视频任务结束：已处理 3 个，成功 3，失败 0");
  EXPECT_EQ(events_.ended, std::vector<long long>{7});
  // Progress starts again at 0 for each job and ends at 4, so three jobs give the same five values
  // three times.
  EXPECT_EQ(events_.lines("progress"),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "0", "1", "2", "3", "4", "0", "1",
                                      "2", "3", "4"}));
}

// The way a prompt refers to its images depends on the model: "@Image1" for the first one here,
// "第1张参考图" for the last. The runs share one fake, so their tasks gather in a single list.
TEST_F(VideoWorkerTest, LabelsFollowTheModelFamily) {
  group("a", {"p.png", "q.png"});
  run(image_values("sd7-seedance-2.0-720p", {"x"}));
  run(image_values("grok-video", {"x"}));  // one reference at most: the group fails the limit
  run(image_values("sd2-900", {"x"}));
  const std::vector<Json> bodies = created_bodies();
  // Three runs but two tasks: the middle run is stopped by its reference limit before a creation.
  // That makes bodies[1] the request of the third run.
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_TRUE(starts_with(
      bodies[0]["prompt"].get<std::string>(),
      "参考图绑定（严格按上传顺序和原文件名识别用途，不得互换）：@Image1=p.png；@Image2=q.png。"));
  EXPECT_TRUE(
      contains(bodies[1]["prompt"].get<std::string>(), "第1张参考图=p.png；第2张参考图=q.png"));
  EXPECT_TRUE(events_.has("detail", "当前视频模型最多支持 1 张参考图"));
}

// The limit applies to the finished prompt, binding line included. The typed text has 4990
// characters and fits alone, but the binding line adds well over ten and takes it past 5000.
TEST_F(VideoWorkerTest, APromptOverTheLimitFailsBeforeAnythingIsSent) {
  group("a", {"p.png"});
  std::string typed;
  // Each of these characters takes three bytes in UTF-8, about 15000 bytes in total. The text run
  // below still succeeds, which shows that the limit counts characters and not bytes.
  for (int i = 0; i < 4990; ++i) typed += "字";
  const VideoRunSummary summary = run(image_values("seedance-2.0", {typed}));
  EXPECT_EQ(summary.failed, 1);
  EXPECT_TRUE(fake_.tasks().empty());
  EXPECT_TRUE(events_.has("detail", "当前模型 seedance-2.0 的提示词上限为 5000 字符，实际为 "));
  EXPECT_TRUE(events_.has("video", "a未完成，详情请查看运行日志；继续下一个产品"));
  // The same text in text to video has no binding line and is sent.
  EXPECT_EQ(run(text_values("seedance-2.0", {typed})).success, 1);
  EXPECT_EQ(fake_.tasks().size(), 1u);
}

// Jobs without a product folder take their name from a five-digit counter starting at 1, and that
// name also becomes the start of the file name.
TEST_F(VideoWorkerTest, TextToVideoJobsAreNumberedAndCarryNoReferences) {
  run(text_values("seedance-2.0", {"一", "二"}));
  EXPECT_EQ(output_files(),
            (std::vector<std::string>{"text_00001-video.mp4", "text_00002-video.mp4"}));
  // Comparing the dumped text fixes the order of the keys as well as their values, and an
  // additional key such as a reference list would fail the comparison.
  EXPECT_EQ(
      created_bodies()[1].dump(),
      R"({"model":"seedance-2.0","prompt":"二","aspect_ratio":"16:9","duration":8,"resolution":"480p","audio":true})");
  EXPECT_EQ(fake_.http().count("POST", "/api/1/upload"), 0u);
  EXPECT_TRUE(events_.has("video", "分析文生视频第 2 条"));
}

// A 502 on creation leaves open whether the service accepted the request, and for this model the
// job ends after that one attempt. The second half covers the other case, a clear 400, on a model
// that does retry other failures.
TEST_F(VideoWorkerTest, KeikHasOneAttemptAndExplicitRefusalsAreNotRetried) {
  fake_.http().on("POST", "/keik/v1/videos", FakeReply::text("bad gateway", 502));
  EXPECT_EQ(run(text_values("sd2-900", {"x"})).failed, 1);
  EXPECT_EQ(fake_.http().count("POST", "/keik/v1/videos"), 1u);
  // The helper does not see pauses of 6 s, so the request count above and the missing retry line
  // below carry the proof as well.
  EXPECT_TRUE(waits_between_attempts().empty());
  EXPECT_FALSE(events_.has("video", "重试视频"));
  fake_.http().on("POST", "/builtin/v1/videos", FakeReply::json({{"error", "bad size"}}, 400));
  EXPECT_EQ(run(text_values("seedance-2.0", {"x"})).failed, 1);
  EXPECT_EQ(fake_.http().count("POST", "/builtin/v1/videos"), 1u);
}

// When the service cannot fetch a reference image, sending the same links again would not help.
// The worker uploads the whole group anew, keeps the prompt unchanged and creates another task
// with the new links.
TEST_F(VideoWorkerTest, AReferenceFetchFailureUploadsTheGroupAgainAndKeepsThePrompt) {
  group("a", {"p.png", "q.png"});
  // Tasks are numbered by creation, so task_2 is the first attempt of the second job. The first
  // job has already succeeded with the same links.
  fake_.http().on("GET", "/builtin/v1/videos/task_2",
                  FakeReply::json({{"status", "failed"}, {"error", "参考图下载失败 http 400"}}));
  const VideoRunSummary summary = run(image_values("seedance-2.0", {"甲", "乙"}));
  EXPECT_EQ(summary.success, 2);
  // Job 1 uploads both images, job 2 reuses them, the re-upload sends both again.
  EXPECT_EQ(fake_.http().count("POST", "/api/1/upload"), 4u);
  const std::vector<Json> bodies = created_bodies();
  // One body for the first job and two for the second, so bodies[1] and bodies[2] are the failed
  // attempt and its retry.
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[2]["prompt"], bodies[1]["prompt"]);
  EXPECT_NE(bodies[2]["reference_image_urls"], bodies[1]["reference_image_urls"]);
  EXPECT_TRUE(events_.has("video", "参考图链接失效，正在重新上传：a-prompt-00002"));
  EXPECT_TRUE(events_.has("detail", "整组 2 张参考图已重新上传，下一次提交使用新链接。"));
  EXPECT_EQ(waits_between_attempts(), std::vector<double>{3});
}

// In template mode the chat service writes the first prompt and rewrites it after a failed
// attempt. Tasks 1 and 2 fail, so the job reaches its third and last attempt with two rewrites,
// the second at a stronger level than the first.
TEST_F(VideoWorkerTest, TemplateRetriesRewriteAtLevelsOneAndTwo) {
  group("a", {"p.png"});
  fake_.http().on("GET", "/builtin/v1/videos/task_1",
                  FakeReply::json({{"status", "failed"}, {"error", "busy"}}));
  fake_.http().on("GET", "/builtin/v1/videos/task_2",
                  FakeReply::json({{"status", "failed"}, {"error", "busy"}}));
  const VideoRunSummary summary = run(image_values("seedance-2.0", {}, /*use_template=*/true));
  EXPECT_EQ(summary.success, 1);
  std::vector<std::string> instructions;
  for (const FakeRequest& r : fake_.http().requests("POST", "/v1/chat/completions")) {
    const Json body = r.json();
    const Json& content = body["messages"][0]["content"];
    // The writer's request carries a list of content parts and a rewrite carries a plain string.
    // Filtering on the string form leaves the two rewrites, in the order they were asked.
    if (content.is_string()) instructions.push_back(content.get<std::string>());
  }
  ASSERT_EQ(instructions.size(), 2u);
  EXPECT_TRUE(contains(instructions[0], "仅做审核友好改写："));
  EXPECT_TRUE(contains(instructions[1], "这是第二级审核友好改写。"));
  EXPECT_EQ(waits_between_attempts(), (std::vector<double>{3}));  // 6 s also a poll wait: see below
  const std::vector<double> sleeps = clock_.sleeps();
  // Two poll waits would be 6 s as well, but every poll here ends the task at once: the
  // only 6 s wait is the one after the second attempt.
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 6.0), 1);
  EXPECT_TRUE(events_.has("detail", "第1级审核友好提示词 [a]："));
  EXPECT_TRUE(events_.has("detail", "第2级审核友好提示词 [a]："));
  EXPECT_TRUE(events_.has("video", "重试视频：a（第 3/3 次）"));
  // The writer wrote the first prompt without the user's text.
  const Json writer = fake_.http().requests("POST", "/v1/chat/completions").at(0).json();
  EXPECT_TRUE(
      contains(writer["messages"][0]["content"][0]["text"].get<std::string>(), "用户补充：无。"));
}

// The stop arrives while the chat request is being answered. The prompt comes back intact, so the
// worker has to look at the stop again between writing and submitting or it would still create a
// paid task.
TEST_F(VideoWorkerTest, AStopWhileWritingRefusesTheSubmissionAndEndsTheRun) {
  group("a", {"p.png"});
  group("b", {"q.png"});
  fake_.http().on("POST", "/v1/chat/completions", [this](const FakeRequest&) {
    stop_.set();
    return FakeReply::json({{"choices", Json::array({{{"message", {{"content", "写好了"}}}}})}});
  });
  const VideoRunSummary summary = run(image_values("seedance-2.0", {}, true));
  // The job under way is counted as processed and failed, while the second group is not started
  // and does not appear in the counts.
  EXPECT_EQ(summary.processed, 1);
  EXPECT_EQ(summary.failed, 1);
  EXPECT_TRUE(fake_.tasks().empty());
  EXPECT_TRUE(events_.has("detail", "任务已停止，未提交。"));
  EXPECT_EQ(events_.lines("video").back(), "已停止新任务：已处理 1 个，成功 0，失败 1");
  EXPECT_EQ(events_.ended, std::vector<long long>{7});
}

TEST_F(VideoWorkerTest, ADownloadThatNoNewTaskCanCureCostsOneCreation) {
  // The service has reported the task completed and charged for it: whatever the download
  // does, the job makes one creation and ends as paid.
  struct Case {
    const char* name;
    // Runs after seams_ has been rebuilt for the case's own fake, because a case may either set
    // replies on the fake or wrap seams_.stream.
    std::function<void(FakeVideoService&)> prepare;
    int downloads;  // of the content address
  };
  const fs::path output = dir_ / "out" / "text_00001-video.mp4";
  const std::string content = "/builtin/v1/videos/task_[0-9]+/content";
  // Turns a reply into a prepare step. The inner lambda copies the pattern and the reply, since it
  // is called later, when the argument passed here no longer exists.
  const auto every_download = [content](FakeReply reply) {
    return
        [content, reply](FakeVideoService& fake) { fake.http().on_regex("GET", content, reply); };
  };
  FakeReply cut = FakeReply::bytes(std::string(4096, 'v'), "video/mp4");
  cut.truncate = true;
  // Four downloads of the address, one more poll of the task, one download of its answer.
  const int retried = 1 + VIDEO_DOWNLOAD_RETRIES + 1;
  const Case cases[] = {
      {"the address answers 404", every_download(FakeReply::text("gone", 404)), 1},
      {"the address answers 403, also after one more poll",
       every_download(FakeReply::text("denied", 403)), 2},
      {"the address answers 502 every time", every_download(FakeReply::text("busy", 502)), retried},
      {"an empty body", every_download(FakeReply::bytes("", "video/mp4")), retried},
      {"a JSON reply that names no address", every_download(FakeReply::json({{"status", "ok"}})),
       retried},
      {"an HTML page",
       every_download(FakeReply::text("<html>busy</html>", 200, "text/html; charset=utf-8")),
       retried},
      {"a body cut short", every_download(cut), retried},
      {"the body trickles past its deadline",
       [this](FakeVideoService&) {
         // Takes a copy of the current streamer before replacing it. Calling seams_.stream from
         // inside the new function would call itself without end.
         const VideoStreamer real = seams_.stream;
         seams_.stream = [this, real](const HttpRequest& request, const HttpStreamSink& sink) {
           if (!ends_with(request.url, "/content")) return real(request, sink);
           HttpResponse head{.status = 200, .url = request.url};
           head.headers = {{"Content-Type", "video/mp4"}};
           sink.on_head(head);
           // Moves the fake clock past the limit between the head and the first chunk, so the data
           // arrives too late without the test having to wait.
           clock_.advance(VIDEO_DOWNLOAD_MAX_DEADLINE + 1);
           sink.on_chunk("v");
           return head;
         };
       },
       1},
      // The worker runs on this thread: its temporary file has this thread's name.
      {"the temporary file cannot be created",
       [&](FakeVideoService&) { fs::create_directories(video_part_path(output) / "taken"); }, 1},
  };
  for (const Case& c : cases) {
    // A new fake starts numbering again, so the expected lines can name task_1 in each case. The
    // clock, the stop event and the output folder stay shared.
    FakeVideoService fake;
    seams_ = seams_for(fake, clock_);
    RecordedEvents events;
    c.prepare(fake);
    int downloads = 0;
    // The counter is wrapped around the streamer after prepare has run. In this order it also
    // counts requests that a case's own streamer answers without reaching the fake.
    const VideoStreamer counted = seams_.stream;
    // Holds downloads by reference, so this streamer may be called only during the current
    // iteration. The next one replaces seams_ before it runs the worker.
    seams_.stream = [&downloads, counted](const HttpRequest& request, const HttpStreamSink& sink) {
      if (ends_with(request.url, "/content")) ++downloads;
      return counted(request, sink);
    };
    const VideoRunSummary summary =
        run_video_worker(text_values("seedance-2.0", {"x"}), stop_, events, seams_);
    EXPECT_EQ(summary.failed, 1) << c.name;
    EXPECT_EQ(fake.tasks().size(), 1u) << c.name;
    EXPECT_EQ(downloads, c.downloads) << c.name;
    // The whole video channel is compared, so an additional line, such as one announcing a retry,
    // fails the case. The wording must tell the user that the task is already charged and give its
    // ID.
    EXPECT_EQ(events.lines("video"),
              (std::vector<std::string>{
                  "分析文生视频第 1 条", "使用自写提示词：text_00001，正在发送视频任务",
                  "text_00001：视频已生成并已计费，但下载保存失败，不再重新生成；任务 ID：task_1",
                  "text_00001未完成，详情请查看运行日志；继续下一个产品",
                  "视频任务结束：已处理 1 个，成功 0，失败 1"}))
        << c.name;
    EXPECT_FALSE(events.has("detail", "次生成失败")) << c.name;
    EXPECT_FALSE(fs::exists(output)) << c.name;
    // Asks for a regular file and not for mere existence, because the last case puts a directory
    // at this path itself.
    EXPECT_FALSE(fs::is_regular_file(video_part_path(output))) << c.name;
    fs::remove_all(video_part_path(output));
  }
}

// The task's own content address fails for good, but a further poll of the same task names another
// address. The worker must use it and save the file without creating a second task.
TEST_F(VideoWorkerTest, ADownloadServerErrorIsCuredByTheSameTasksFreshAddress) {
  fake_.http().on("GET", "/builtin/v1/videos/task_1/content", FakeReply::text("busy", 502));
  // The replies are handed out in order: the first completes the task without an address, the
  // second is the answer to the extra poll and carries the working one.
  fake_.http().on(
      "GET", "/builtin/v1/videos/task_1",
      std::vector<FakeReply>{
          FakeReply::json({{"status", "completed"}}),
          FakeReply::json({{"status", "completed"}, {"video_url", fake_.file_url("video.mp4")}})});
  const VideoRunSummary summary = run(text_values("seedance-2.0", {"x"}));
  EXPECT_EQ(summary.success, 1);
  EXPECT_EQ(fake_.tasks().size(), 1u);
  // One first try plus the allowed retries go to the old address. The final successful download
  // goes to a different address and is not part of this count.
  EXPECT_EQ(fake_.http().count("GET", "/builtin/v1/videos/task_1/content"),
            1u + VIDEO_DOWNLOAD_RETRIES);
  EXPECT_EQ(read_file_bytes(dir_ / "out" / "text_00001-video.mp4"), fake_.video_bytes());
  EXPECT_TRUE(
      events_.has("detail", "视频多次下载失败，已重新查询任务获取新地址：task_1，HTTP 502"));
  EXPECT_FALSE(events_.has("detail", "次生成失败"));
  EXPECT_FALSE(events_.has("video", "已计费"));
}

// Once a task is accepted, a poll answer that cannot be read says nothing about the task. The
// worker keeps the task ID and polls again, so two polls and one creation are expected.
TEST_F(VideoWorkerTest, AGarbledPollAfterAcceptanceIsAskedAgainWithoutANewTask) {
  struct Case {
    const char* name;
    FakeReply poll;
  };
  const Case cases[] = {
      {"a 200 HTML page", FakeReply::text("<html>Bad Gateway</html>", 200, "text/html")},
      {"a 200 cut JSON record",
       FakeReply::text(R"({"id": "task_1", "status": "in_pro)", 200, "application/json")},
      {"a 200 JSON array", FakeReply::json(Json::array({"completed"}))},
  };
  for (const Case& c : cases) {
    FakeVideoService fake;
    seams_ = seams_for(fake, clock_);
    RecordedEvents events;
    fake.http().on("GET", "/builtin/v1/videos/task_1",
                   std::vector<FakeReply>{c.poll, FakeReply::json({{"status", "completed"}})});
    const VideoRunSummary summary =
        run_video_worker(text_values("seedance-2.0", {"x"}), stop_, events, seams_);
    EXPECT_EQ(summary.success, 1) << c.name;
    EXPECT_EQ(fake.tasks().size(), 1u) << c.name;
    EXPECT_EQ(fake.http().count("GET", "/builtin/v1/videos/task_1"), 2u) << c.name;
    EXPECT_EQ(read_file_bytes(dir_ / "out" / "text_00001-video.mp4"), fake.video_bytes()) << c.name;
    EXPECT_TRUE(events.has("detail", "轮询返回内容无法识别，保留 task_id 继续查询：task_1，"))
        << c.name;
    EXPECT_FALSE(events.has("video", "重试视频")) << c.name;
    // The cases share the output folder. A file left here would make the next case save under a
    // name with "_2", and its read of this path would see the old file.
    fs::remove(dir_ / "out" / "text_00001-video.mp4");
  }
}

// A task that may still be running at the service could be charged later, so the job gives up
// without creating another one and names the ID for the user to follow up.
TEST_F(VideoWorkerTest, ATaskLeftAtTheServiceCostsOneCreationAndNamesItsId) {
  // Each poll takes 1000 s: the hour passes after four polls.
  struct Case {
    const char* name;
    FakeReply poll;
    std::string reason;
  };
  // Three polls take 3000 s plus short waits and stay under 3600 s; the fourth brings the clock to
  // at least 4000 s. The 422 case does not get that far and gives the refusal as its reason.
  const std::string overdue = "视频任务轮询超过60分钟仍未结束";
  const Case cases[] = {
      {"the task never completes", FakeReply::json({{"status", "queued"}}), overdue},
      {"every poll answers 502", FakeReply::text("bad gateway", 502), overdue},
      {"every poll answers a page", FakeReply::text("<html>busy</html>", 200, "text/html"),
       overdue},
      {"a poll is refused", FakeReply::text("locked", 422), "视频任务查询被拒绝（HTTP 422）"},
  };
  for (const Case& c : cases) {
    FakeVideoService fake;
    seams_ = seams_for(fake, clock_);
    RecordedEvents events;
    fake.http().on_regex("GET", "/builtin/v1/videos/task_[0-9]+", [&](const FakeRequest&) {
      // The time passes inside the reply handler, which makes the request itself slow and leaves
      // the recorded sleeps untouched.
      clock_.advance(1000);
      return c.poll;
    });
    const VideoRunSummary summary =
        run_video_worker(text_values("seedance-2.0", {"x"}), stop_, events, seams_);
    EXPECT_EQ(summary.failed, 1) << c.name;
    EXPECT_EQ(fake.tasks().size(), 1u) << c.name;
    EXPECT_EQ(
        events.lines("video"),
        (std::vector<std::string>{
            "分析文生视频第 1 条", "使用自写提示词：text_00001，正在发送视频任务",
            "text_00001：" + c.reason + "，任务可能仍会完成并计费，不再重新生成；任务 ID：task_1",
            "text_00001未完成，详情请查看运行日志；继续下一个产品",
            "视频任务结束：已处理 1 个，成功 0，失败 1"}))
        << c.name;
    EXPECT_TRUE(waits_between_attempts().empty()) << c.name;
  }
}

// Here the first poll already gets a 404, before the service has reported any status for the task.
// That one answer is enough to give it up and create a new one.
TEST_F(VideoWorkerTest, APollAnsweredGoneAfterAcceptanceNamesTheAbandonedTask) {
  fake_.http().on("GET", "/builtin/v1/videos/task_1",
                  FakeReply::json({{"error", {{"message", "task not found"}}}}, 404));
  const VideoRunSummary summary = run(text_values("seedance-2.0", {"x"}));
  EXPECT_EQ(summary.success, 1);
  EXPECT_EQ(fake_.tasks().size(), 2u);
  const std::vector<std::string> video = events_.lines("video");
  const auto abandoned =
      std::find(video.begin(), video.end(),
                "text_00001：放弃任务 task_1，服务端已无此任务（HTTP 404），重新创建视频任务");
  // Stops the test before the iterator is used; dereferencing end() would be undefined. The next
  // line checks that the retry notice follows directly after the abandoned task.
  ASSERT_NE(abandoned, video.end());
  ASSERT_NE(abandoned + 1, video.end());
  EXPECT_EQ(*(abandoned + 1), "重试视频：text_00001（第 2/3 次）");
  EXPECT_EQ(read_file_bytes(dir_ / "out" / "text_00001-video.mp4"), fake_.video_bytes());
}

// After a status has been seen, a single 404 counts as a passing fault and polling goes on. Three
// such answers in a row, 404 or 410 mixed, give the task up, and the messages list the codes in
// the order received.
TEST_F(VideoWorkerTest, AGoneAnswerAfterTheTaskStatusMakesANewTaskOnlyWhenItRepeatsAndSaysSo) {
  const FakeReply not_found = FakeReply::json({{"error", {{"message", "task not found"}}}}, 404);
  const FakeReply removed = FakeReply::text("removed", 410);
  struct Case {
    const char* name;
    std::vector<FakeReply> polls;
    std::size_t creations;
    /// The video log's line of the task given up; empty when none is.
    std::string abandoned;
    /// The run log's line of the failed attempt; empty when none failed.
    std::string failed_attempt;
  };
  const Case cases[] = {
      {"one 404 after two statuses",
       {FakeReply::json({{"status", "processing"}, {"progress", 10}}),
        FakeReply::json({{"status", "processing"}, {"progress", 20}}), not_found,
        FakeReply::json({{"status", "completed"}})},
       1,
       "",
       ""},
      {"a 410 and two 404s in a row after a status",
       {FakeReply::json({{"status", "processing"}, {"progress", 10}}), removed, not_found,
        not_found},
       2,
       "text_00001：放弃任务 task_1，服务端已无此任务：HTTP 410、404、404（连续3次），"
       "重新创建视频任务",
       "视频第 1/3 次生成失败：视频任务轮询失败 HTTP 410、404、404（连续3次），task_id=task_1: "
       "{\"error\":{\"message\":\"task not found\"}}"},
  };
  for (const Case& c : cases) {
    // A folder per case lets both save under text_00001-video.mp4 without avoiding each other's
    // file.
    TempDir dir;
    FakeVideoService fake;
    seams_ = seams_for(fake, clock_);
    RecordedEvents events;
    fake.http().on("GET", "/builtin/v1/videos/task_1", c.polls);
    VideoRunValues values = text_values("seedance-2.0", {"x"});
    values.output_dir = dir.path();
    const VideoRunSummary summary = run_video_worker(values, stop_, events, seams_);
    EXPECT_EQ(summary.success, 1) << c.name;
    EXPECT_EQ(fake.tasks().size(), c.creations) << c.name;
    EXPECT_EQ(read_file_bytes(dir.path() / "text_00001-video.mp4"), fake.video_bytes()) << c.name;
    // The part stops after the first digit of the code, so it fits both 404 and 410.
    EXPECT_TRUE(events.has("detail", "轮询暂时不可用 HTTP 4")) << c.name;
    const std::vector<std::string> video = events.lines("video");
    // A task given up on repeated answers is never told as one given up on a single answer.
    EXPECT_FALSE(events.has("video", "服务端已无此任务（HTTP")) << c.name;
    // With an empty expectation this looks for an empty line, which the log must not contain, so
    // find returns end() and the next check holds for both cases.
    const auto abandoned = std::find(video.begin(), video.end(), c.abandoned);
    EXPECT_EQ(abandoned != video.end(), !c.abandoned.empty()) << c.name;
    if (abandoned != video.end()) {
      ASSERT_NE(abandoned + 1, video.end()) << c.name;
      EXPECT_EQ(*(abandoned + 1), "重试视频：text_00001（第 2/3 次）") << c.name;
    }
    const std::vector<std::string> detail = events.lines("detail");
    // Counts exact lines, so the failed attempt must be told once and with this full text. An
    // empty expectation again counts empty lines and expects none.
    EXPECT_EQ(std::count(detail.begin(), detail.end(), c.failed_attempt),
              c.failed_attempt.empty() ? 0 : 1)
        << c.name;
  }
}

TEST_F(VideoWorkerTest, AReferenceNameThatIsNoUtf8IsSentAsItIsShown) {
  group("cup", {"\xB1\xAD\xD7\xD3.png"});  // GBK "杯子", as unpacked from an archive
  const VideoRunSummary summary = run(image_values("seedance-2.0", {"一段"}));
  EXPECT_EQ(summary.success, 1);
  const std::vector<Json> bodies = created_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  const std::string prompt = bodies[0]["prompt"].get<std::string>();
  // None of the four bytes forms a valid UTF-8 sequence with its neighbour, so each becomes one
  // U+FFFD. The ASCII ending ".png" stays as it is.
  EXPECT_TRUE(contains(prompt, "=\uFFFD\uFFFD\uFFFD\uFFFD.png。\n")) << prompt;
}

// Decoding must judge the name as a whole. The first two bytes alone would pass as UTF-8, but the
// remaining two do not, and the logs have to show the two Chinese characters.
TEST_F(VideoWorkerTest, AProductFolderNamedInGbkReadsAsItsCharactersInTheLogs) {
  // "毛巾" in GBK, as unpacked from an archive: its first pair is also the UTF-8 of "ë".
  const std::string towel = "\xC3\xAB\xBD\xED";
  group(towel, {"main.png"});
  const VideoRunValues values = image_values("seedance-2.0", {"一段"});
  EXPECT_EQ(run(values).success, 1);
  EXPECT_EQ(events_.lines("window"), (std::vector<std::string>{"发送任务：" + values.mode + " 毛巾",
                                                               "完成：毛巾-video.mp4"}));
  EXPECT_TRUE(events_.has("video", "分析产品：毛巾，主图 main.png"));
  EXPECT_TRUE(events_.has("video", "视频已保存：毛巾-video.mp4"));
  // The file keeps the folder name's own bytes.
  EXPECT_EQ(output_files(), (std::vector<std::string>{text_from_bytes(towel + "-video.mp4")}));
}

TEST_F(VideoWorkerTest, PhotosNamedInGbkReadAsTheirCharactersInTheLinesAndAreSentAsTheyAre) {
  // "毛衣" in GBK, as unpacked from an archive: its first pair is also the UTF-8 of "ë".
  const std::string sweater = "\xC3\xAB\xD2\xC2";
  group("sweater", {sweater + "_1.png", sweater + "_2.png"});
  // One group and two paragraphs: the second job reuses the uploads.
  EXPECT_EQ(run(image_values("seedance-2.0", {"一段", "二段"})).success, 2);
  EXPECT_TRUE(events_.has("video", "已上传 2 张参考图：@image1=毛衣_1.png；@image2=毛衣_2.png"));
  EXPECT_TRUE(events_.has(
      "detail", "参考图上传顺序 [sweater-prompt-00001]：@image1=毛衣_1.png；@image2=毛衣_2.png"));
  EXPECT_TRUE(events_.has("detail", "上传参考图 @Image1：毛衣_1.png → JPG "));
  EXPECT_TRUE(events_.has("detail", "复用已上传参考图 @Image2：毛衣_2.png"));
  EXPECT_TRUE(
      events_.has("detail",
                  "最终视频提示词 [sweater-prompt-00002]：\n参考图绑定（严格按上传顺序和原"
                  "文件名识别用途，不得互换）：@image1=毛衣_1.png；@image2=毛衣_2.png。\n二段"));
  // Goes through the recorded channels together, so a new message that prints a raw file name is
  // caught without an expectation of its own.
  for (const auto& [channel, line] : events_.all) {
    EXPECT_TRUE(is_valid_utf8(line) && !contains(line, "\uFFFD")) << channel << ": " << line;
    // This letter would appear if the first byte pair were read as UTF-8 on its own. The line
    // would still be valid text, so the check above would not notice it.
    EXPECT_FALSE(contains(line, "ë")) << channel << ": " << line;
  }
  // The service gets the list as it was sent before: the name's own text, not its characters.
  const std::vector<Json> bodies = created_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // The expected name is built with the conversion used for the prompt, not with the characters
  // shown in the logs. The two forms differ for this name, and the test keeps them apart.
  const std::string sent = display_text(text_from_bytes(sweater));
  EXPECT_EQ(bodies[1]["prompt"],
            "参考图绑定（严格按上传顺序和原文件名识别用途，不得互换）：@image1=" + sent +
                "_1.png；@image2=" + sent + "_2.png。\n二段");
}

TEST_F(VideoWorkerTest, ARetrysRewrittenPromptShowsGbkNamesAsTheirCharacters) {
  const std::string sweater = "\xC3\xAB\xD2\xC2";  // "毛衣" in GBK
  group("sweater", {sweater + "_1.png"});
  fake_.http().on("GET", "/builtin/v1/videos/task_1",
                  FakeReply::json({{"status", "failed"}, {"error", "busy"}}));
  // The writer answers; the rewrite after the failed attempt does not, so the retry keeps
  // the prompt with its binding line.
  fake_.http().on(
      "POST", "/v1/chat/completions",
      std::vector<FakeReply>{
          FakeReply::json(
              {{"choices", Json::array({{{"message", {{"content", "写好的提示词"}}}}})}}),
          FakeReply::json({{"error", "busy"}}, 500)});
  EXPECT_EQ(run(image_values("seedance-2.0", {}, /*use_template=*/true)).success, 1);
  // Without this flag the test would pass even if the rewrite line were never logged, because the
  // check inside the loop would simply not run.
  bool told = false;
  for (const auto& [channel, line] : events_.all) {
    EXPECT_TRUE(is_valid_utf8(line) && !contains(line, "\uFFFD")) << channel << ": " << line;
    EXPECT_FALSE(contains(line, "ë")) << channel << ": " << line;
    if (starts_with(line, "第1级审核友好提示词 [sweater]：")) {
      told = true;
      EXPECT_TRUE(contains(line, "@image1=毛衣_1.png")) << line;
    }
  }
  EXPECT_TRUE(told);
}

// An existing file must keep its content. The new video takes the suffix "_2", and both logs tell
// the user which name was used.
TEST_F(VideoWorkerTest, ATakenNameGetsTheNextFreeOne) {
  group("a", {"p.png"});
  write_file_bytes(dir_ / "out" / "a-video.mp4", "older");
  run(image_values("seedance-2.0", {"x"}));
  EXPECT_EQ(output_files(), (std::vector<std::string>{"a-video.mp4", "a-video_2.mp4"}));
  EXPECT_EQ(read_file_bytes(dir_ / "out" / "a-video.mp4"), "older");
  EXPECT_TRUE(events_.has("detail", "检测到同名视频，旧文件不会覆盖；本次保存为：a-video_2.mp4"));
  EXPECT_TRUE(events_.has("video", "同名文件已避让：保存为 a-video_2.mp4"));
}

// Eighty characters of three bytes make 240 bytes, and the ending brings the name to 250. That
// leaves no room for what may be added while saving, so the prefix has to be shortened.
TEST_F(VideoWorkerTest, ALongChinesePrefixFitsTheFileNameBudget) {
  std::string prefix;
  for (int i = 0; i < 80; ++i) prefix += "杯";
  const std::string name = video_output_file_name(prefix);
  EXPECT_TRUE(ends_with(name, "-video.mp4"));
  // Reserves 7 bytes for a collision suffix, 20 for a further name part and 5 for ".part". The
  // name itself may therefore use at most 223 of the 255 bytes.
  EXPECT_LE(name.size() + std::string("_99999.").size() + 20 + std::string(".part").size(), 255u);
  // A cut in the middle of a three-byte character would leave broken text, so shortening has to
  // stop at a character boundary.
  EXPECT_TRUE(is_valid_utf8(name));
  EXPECT_EQ(video_output_file_name("a/b"), "a_b-video.mp4");
  group(prefix, {"p.png"});
  EXPECT_EQ(run(image_values("seedance-2.0", {"x"})).success, 1);
  EXPECT_EQ(output_files(), std::vector<std::string>{name});
}

// The exception comes from the event receiver and not from a job, so it adds nothing to the
// processed or failed counts. The closing line and run_ended must still arrive, since a caller may
// wait for them.
TEST_F(VideoWorkerTest, AnErrorOutsideTheJobsIsReportedAndTheRunStillEnds) {
  events_.fail_progress_calls = 1;
  run(text_values("seedance-2.0", {"x"}));
  EXPECT_EQ(events_.lines("crash"), std::vector<std::string>{"视频任务异常：进度条已销毁"});
  EXPECT_TRUE(events_.has("window", "视频任务异常：进度条已销毁"));
  EXPECT_EQ(events_.lines("video").back(), "视频任务结束：已处理 0 个，成功 0，失败 0");
  EXPECT_EQ(events_.ended, std::vector<long long>{7});
}

// The stop is set before the run, so the one prompt given does not become a job. The closing line
// is then the sole video line, and run_ended still reports the run.
TEST_F(VideoWorkerTest, NoJobsStillEndsTheRun) {
  stop_.set();
  run(text_values("seedance-2.0", {"x"}));
  EXPECT_EQ(events_.lines("video"),
            std::vector<std::string>{"已停止新任务：已处理 0 个，成功 0，失败 0"});
  EXPECT_EQ(events_.ended, std::vector<long long>{7});
}

}  // namespace
}  // namespace velmar

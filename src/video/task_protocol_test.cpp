/*
 * Runs the whole create, poll and download protocol against a fake HTTP service and a fake clock,
 * so that the waits it asks for can be compared as a list of seconds. A test first scripts replies
 * for exact methods and paths, then runs one payload through the fixture, and last checks the
 * saved bytes, the progress lines, the request counts or the failure thrown. Scripted lists are
 * handed out in order, so the position of a reply decides which poll or download meets it. Request
 * counts matter as much as results here: they show that a paid task is asked again rather than
 * created again.
 */
#include "video/task_protocol.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/text.h"
#include "testing/temp_dir.h"
#include "video/failures.h"
#include "video/test_support.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using video_test::Lines;
using video_test::seams_for;

class VideoProtocolTest : public ::testing::Test {
 protected:
  // Gives up the name of the previous run and reserves clip.mp4 anew, so a test may call this
  // several times. The returned path is where the video really went; output_ keeps the reserved
  // name, and the two differ when the name was taken during the run.
  fs::path run(const VideoPayload& payload) {
    lease_.release(output_);
    output_ = lease_.reserve(dir_ / "clip.mp4");
    return _create_poll_download_video(payload, lease_, output_, lines_.emit(), stop_, seams_);
  }
  // Reduces a failure to its text. A run that succeeds gives "(no error)", which matches none of
  // the expected messages, so an unexpected success fails the comparison. The exception's type is
  // lost here; tests that need the task id or the kind of end catch the failure themselves.
  std::string error_of(const VideoPayload& payload) {
    try {
      run(payload);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no error)";
  }
  // Lists everything in the directory, so a partial file left by a failed download shows up too.
  // The iteration order is unspecified, which is why callers compare with an empty list or a
  // single name.
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      out.push_back(entry.path().filename());
    return out;
  }

  TempDir dir_;
  FakeVideoService fake_;
  FakeClock clock_;
  // Built from fake_ and clock_, which must stay declared above it because members are initialised
  // in declaration order.
  VideoSeams seams_ = seams_for(fake_, clock_);
  StopEvent stop_;
  Lines lines_;
  OutputNameLease lease_;
  fs::path output_;
  // This model takes the built-in route, so the tests that send it script paths under
  // /builtin/v1/videos.
  VideoPayload body_ = {{"model", "seedance-2.0"}, {"prompt", "p"}};
};

// The stop event is looked at before the model is read or the services are asked, hence not even
// the creation request may appear.
TEST_F(VideoProtocolTest, AStopBeforeCreationSendsNothing) {
  stop_.set();
  EXPECT_EQ(error_of(body_), "任务已停止，未提交。");
  EXPECT_TRUE(fake_.http().requests().empty());
}

TEST_F(VideoProtocolTest, PassingFailuresAreReportedOnceAndTheVideoFollows) {
  FakeReply stalled = FakeReply::json({{"status", "in_progress"}});
  // The stall outlasts the poll's read time-out, so this request ends as a transport error and
  // takes the network branch with its 6 s wait, not the busy branch.
  stalled.stall = 1.5;
  fake_.http().on(
      "GET", "/builtin/v1/videos/task_1",
      std::vector<FakeReply>{FakeReply::text("busy", 503), stalled,
                             FakeReply::json({{"status", "in_progress"}, {"progress", 10}}),
                             FakeReply::text("slow", 408),
                             FakeReply::json({{"status", "in_progress"}, {"progress", 10}}),
                             FakeReply::json({{"status", " SUCCEEDED "}, {"progress", "100%"}})});
  const fs::path saved = run(body_);
  EXPECT_EQ(saved, dir_ / "clip.mp4");
  EXPECT_EQ(read_file_bytes(saved), fake_.video_bytes());
  const std::vector<std::string> lines = lines_.all();
  // One creation line and five poll lines for six polls: the second in_progress reply at 10 equals
  // the last (status, progress) marker and is not told again. The 408 between the two does not
  // reset that marker.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "任务已创建：task_1，开始异步轮询。");
  EXPECT_EQ(lines[1], "轮询暂时不可用 HTTP 503，保留 task_id：task_1");
  EXPECT_TRUE(starts_with(lines[2], "轮询网络波动，保留 task_id 继续查询：task_1，ReadTimeout"))
      << lines[2];
  EXPECT_EQ(lines[3], "任务状态：task_1 · in_progress · 10%");
  EXPECT_EQ(lines[4], "轮询暂时不可用 HTTP 408，保留 task_id：task_1");
  // The status was sent as " SUCCEEDED " and is trimmed and lower-cased before it is compared and
  // shown. "100%" already ends in a percent sign and gets no second one, while the number 10 above
  // gained its sign.
  EXPECT_EQ(lines[5], "任务状态：task_1 · succeeded · 100%");
  // In poll order: 503 waits 8, the time-out 6, the first status 6, 408 waits 8, the repeated
  // status 6. Completion goes straight to the download without a wait.
  EXPECT_EQ(clock_.sleeps(), (std::vector<double>{8, 6, 6, 8, 6}));
  // No address in the reply: the content address with the key.
  const std::vector<FakeRequest> content =
      fake_.http().requests("GET", "/builtin/v1/videos/task_1/content");
  ASSERT_EQ(content.size(), 1u);
  EXPECT_EQ(content[0].header("Authorization"), "Bearer sk-builtin");
  EXPECT_EQ(files(), std::vector<fs::path>{"clip.mp4"});
}

TEST_F(VideoProtocolTest, TheModelChoosesEndpointAndKey) {
  struct Case {
    const char* model;
    const char* path;
    const char* key;
  };
  // The blanks around the first model are trimmed for choosing the route, yet the body is sent as
  // given, which the comparison with the untrimmed body below checks. An empty or unknown model
  // falls through to the built-in service.
  const Case cases[] = {{"  SD2-900 ", "/keik/v1/videos", "Bearer sk-keik"},
                        {"seedance2.0-me", "/yman/v1/videos", "Bearer sk-yman"},
                        {"", "/builtin/v1/videos", "Bearer sk-builtin"},
                        {"unlisted-model", "/builtin/v1/videos", "Bearer sk-builtin"}};
  for (const Case& c : cases) {
    // Two of the cases post to the same built-in path, so without clearing, the second would count
    // the creation of the first as well.
    fake_.http().clear_requests();
    VideoPayload body = {{"model", c.model}, {"prompt", "p"}};
    run(body);
    const std::vector<FakeRequest> created = fake_.http().requests("POST", c.path);
    ASSERT_EQ(created.size(), 1u) << c.model;
    EXPECT_EQ(created[0].header("Authorization"), c.key) << c.model;
    EXPECT_EQ(created[0].header("Content-Type"), "application/json") << c.model;
    EXPECT_EQ(created[0].header("Accept"), "application/json") << c.model;
    EXPECT_EQ(created[0].json(), body) << c.model;
    for (const FakeRequest& request : fake_.http().requests()) {
      // Picks out the polls. Downloads from the content address are left out because they are sent
      // with the Authorization header alone, built apart from the poll's request.
      if (request.method == "GET" && !ends_with(request.path, "/content")) {
        EXPECT_EQ(request.header("Authorization"), c.key) << c.model;
        EXPECT_FALSE(request.has_header("Content-Type")) << c.model;
      }
    }
    lease_.release(output_);
    // The saved video has to go, or the next case would find clip.mp4 already on disk.
    fs::remove(dir_ / "clip.mp4");
  }
}

TEST_F(VideoProtocolTest, WhereTheVideoIsFetchedFrom) {
  fake_.set_result_url(fake_.file_url("video.mp4"));
  // yman ignores the named address and takes the content address with the key.
  run({{"model", "seedance2.0-me"}, {"prompt", "p"}});
  ASSERT_EQ(fake_.http().count("GET", "/yman/v1/videos/task_1/content"), 1u);
  EXPECT_EQ(fake_.http().count("GET", "/files/video.mp4"), 0u);
  lease_.release(output_);
  fs::remove(dir_ / "clip.mp4");
  // Others take the named address, without the key.
  run(body_);
  const std::vector<FakeRequest> named = fake_.http().requests("GET", "/files/video.mp4");
  ASSERT_EQ(named.size(), 1u);
  // The address comes out of a reply and may lead to any host, so the relay's key must not travel
  // with it.
  EXPECT_FALSE(named[0].has_header("Authorization"));
  EXPECT_EQ(fake_.http().count("GET", "/builtin/v1/videos/task_2/content"), 0u);
}

TEST_F(VideoProtocolTest, ATrailingSlashEndpointPollsWithOneSlash) {
  VideoServices services = video_test::services_of(fake_);
  services.builtin_video_url += "//";
  // The services are asked once at the start of a call, so the replacement has to be in place
  // before run. The lambda holds its own copy.
  seams_.services = [services] { return services; };
  // The creation goes to the endpoint exactly as configured, both slashes included. The empty "id"
  // is not truthy, so "task_id" is taken and trimmed to abc; the poll address drops all trailing
  // slashes before adding one, giving /builtin/v1/videos/abc.
  fake_.http().on("POST", "/builtin/v1/videos//",
                  FakeReply::json({{"id", ""}, {"task_id", " abc "}}));
  fake_.http().on("GET", "/builtin/v1/videos/abc", FakeReply::json({{"status", "completed"}}));
  run(body_);
  EXPECT_EQ(fake_.http().count("POST", "/builtin/v1/videos//"), 1u);
  EXPECT_EQ(fake_.http().count("GET", "/builtin/v1/videos/abc"), 1u);
  EXPECT_EQ(fake_.http().count("GET", "/builtin/v1/videos/abc/content"), 1u);
}

TEST_F(VideoProtocolTest, FatalRepliesEndTheTask) {
  struct Case {
    const char* name;
    FakeReply create;
    FakeReply poll;
    std::string start;
  };
  // The first four cases fail at the creation, so their poll reply is never asked for. The 404
  // ends the task at its first answer because no poll has told a status yet. Its detail quotes the
  // raw body, hence no blanks after the colons, while the details of a missing id and of a failed
  // task are written from the parsed JSON.
  const Case cases[] = {
      {"a refused creation carries its status", FakeReply::json({{"error", "no key"}}, 401),
       FakeReply::json({}), "视频任务提交失败 HTTP 401: "},
      {"a creation reply without id", FakeReply::json({{"status", "queued"}}), FakeReply::json({}),
       "视频任务提交成功但没有 task_id：{\"status\": \"queued\"}"},
      {"a creation reply that is a list", FakeReply::json(Json::array({1})), FakeReply::json({}),
       "视频任务提交成功但没有 task_id：[1]"},
      {"a creation reply that is no JSON", FakeReply::text("<html>"), FakeReply::json({}),
       "视频任务提交返回空内容或非JSON内容 HTTP 200"},
      {"a poll answered 404", FakeReply::json({{"id", "t"}}),
       FakeReply::json({{"error", "gone"}}, 404),
       "视频任务轮询失败 HTTP 404: {\"error\":\"gone\"}"},
      {"a failed task", FakeReply::json({{"id", "t"}}),
       FakeReply::json({{"status", "failed"}, {"error", {{"code", "x"}}}}),
       "视频任务处理失败：t，{\"status\": \"failed\", \"error\": {\"code\": \"x\"}}"},
  };
  for (const Case& c : cases) {
    fake_.http().on("POST", "/builtin/v1/videos", c.create);
    fake_.http().on("GET", "/builtin/v1/videos/t", c.poll);
    const std::string message = error_of(body_);
    EXPECT_TRUE(starts_with(message, c.start)) << c.name << ": " << message;
    EXPECT_EQ(message.find("sk-builtin"), std::string::npos) << c.name;
    EXPECT_TRUE(files().empty()) << c.name;
    lease_.release(output_);
  }
  // A failed status is first told as progress and only then thrown. The reply has no progress
  // member, which is shown as "-".
  EXPECT_TRUE(lines_.any_contains("任务状态：t · failed · -"));
  // A refused creation is never tried again: its text carries "http 401".
  fake_.http().on("POST", "/builtin/v1/videos", FakeReply::json({{"error", "no key"}}, 401));
  EXPECT_TRUE(_video_failure_is_non_retryable(error_of(body_)));
}

TEST_F(VideoProtocolTest, AKeyARelayPageEchoesIsScrubbedBeforeAnyCut) {
  // A relay page that echoes the request's key across the place where a text is cut: the
  // snippet of a body that is no JSON ends after 500 characters, a detail after 1200.
  const auto echoing = [](std::size_t key_at) {
    // key_at is the offset of the key itself, so it must be at least the 8 characters of the lead
    // or the subtraction wraps around. With 495 there are 487 x, the lead, and the key at 495 to
    // 504: a cut at 500 would leave "sk-bu", which a later search for the whole key no longer
    // finds.
    const std::string lead = " Bearer ";
    return std::string(key_at - lead.size(), 'x') + lead + "sk-builtin " + std::string(600, 'y');
  };
  // `{"status": "failed", "error": "` comes before the text in a failed task's detail.
  const std::size_t failed_lead = 31;
  struct Case {
    const char* name;
    FakeReply create;
    FakeReply poll;
  };
  // Each offset sets the key 5 characters before the cut that applies. For the failed task the
  // text holds it at 1195 - 31 = 1164, which puts it at 1195 of the written record.
  const Case cases[] = {
      {"a creation reply that is no JSON", FakeReply::text(echoing(495), 200, "text/html"),
       FakeReply::json({})},
      {"a refused creation", FakeReply::text(echoing(1195), 400, "text/html"), FakeReply::json({})},
      {"a refused poll", FakeReply::json({{"id", "t"}}),
       FakeReply::text(echoing(1195), 409, "text/html")},
      {"a failed task", FakeReply::json({{"id", "t"}}),
       FakeReply::json({{"status", "failed"}, {"error", echoing(1195 - failed_lead)}})},
  };
  for (const Case& c : cases) {
    fake_.http().on("POST", "/builtin/v1/videos", c.create);
    fake_.http().on("GET", "/builtin/v1/videos/t", c.poll);
    const std::string message = error_of(body_);
    // Looks for the beginning of the key, not the whole of it, so that a key cut in half is caught
    // as well. The next check makes sure that the echoed text reached the message at all.
    EXPECT_EQ(message.find("Bearer sk"), std::string::npos) << c.name << ": " << message;
    EXPECT_NE(message.find("Bearer ***"), std::string::npos) << c.name << ": " << message;
    lease_.release(output_);
  }
  // A poll page told as a passing failure, then the task completes.
  fake_.http().on("POST", "/builtin/v1/videos", FakeReply::json({{"id", "t"}}));
  fake_.http().on("GET", "/builtin/v1/videos/t",
                  std::vector<FakeReply>{FakeReply::text(echoing(495), 200, "text/html"),
                                         FakeReply::json({{"status", "completed"}})});
  EXPECT_EQ(read_file_bytes(run(body_)), fake_.video_bytes());
  for (const std::string& line : lines_.all())
    EXPECT_EQ(line.find("Bearer sk"), std::string::npos) << line;
  EXPECT_TRUE(lines_.any_contains("Bearer ***"));

  // The content address, asked with the key, answers a page or a record echoing it.
  // `{"detail": "` comes before the text in the record's detail.
  const std::size_t detail_lead = 12;
  // The three replies carry the key past different cuts: a page, a JSON record without an address,
  // and a body labelled JSON that does not parse.
  const FakeReply content[] = {
      FakeReply::text(echoing(1195), 200, "text/html"),
      FakeReply::json({{"detail", echoing(1195 - detail_lead)}}),
      FakeReply::text(echoing(495), 200, "application/json"),
  };
  fake_.http().on("GET", "/builtin/v1/videos/t", FakeReply::json({{"status", "completed"}}));
  for (const FakeReply& reply : content) {
    fake_.http().on("GET", "/builtin/v1/videos/t/content", reply);
    const std::string message = error_of(body_);
    EXPECT_EQ(message.find("Bearer sk"), std::string::npos) << message;
    EXPECT_NE(message.find("Bearer ***"), std::string::npos) << message;
    // A failed download's text also goes into the retry and fresh-address lines, so those are
    // searched as well as the final message.
    for (const std::string& line : lines_.all())
      EXPECT_EQ(line.find("Bearer sk"), std::string::npos) << line;
    lease_.release(output_);
  }
}

TEST_F(VideoProtocolTest, APollReplyThatIsNoRecordAsksTheSameTaskAgain) {
  // A proxy's page, a cut or otherwise garbled body says nothing about the task.
  std::string deep;
  // Seventy levels are well-formed JSON but exceed VIDEO_REPLY_DEPTH_LIMIT, which is 64; such a
  // reply must count as garbled too.
  for (int i = 0; i < 70; ++i) deep += "[";
  for (int i = 0; i < 70; ++i) deep += "]";
  // All of these come with status 200 and so get as far as parsing. The list around a completed
  // record must not end the task: only a record at the top level has its status read.
  const FakeReply garbled[] = {
      FakeReply::text("<html>Bad Gateway</html>", 200, "text/html"),
      FakeReply::text(R"({"status": "in_pro)", 200, "application/json"),
      FakeReply::json(Json::array({{{"status", "completed"}}})),
      FakeReply::json("done"),
      FakeReply::text("", 200, "application/json"),
      FakeReply::text(deep, 200, "application/json"),
  };
  std::vector<FakeReply> polls(std::begin(garbled), std::end(garbled));
  polls.push_back(FakeReply::json({{"status", "completed"}}));
  fake_.http().on("GET", "/builtin/v1/videos/task_1", polls);
  EXPECT_EQ(read_file_bytes(run(body_)), fake_.video_bytes());
  EXPECT_EQ(fake_.tasks().size(), 1u);
  EXPECT_EQ(fake_.http().count("GET", "/builtin/v1/videos/task_1"), polls.size());
  std::size_t told = 0;
  for (const std::string& line : lines_.all()) {
    if (starts_with(line, "轮询返回内容无法识别，保留 task_id 继续查询：task_1，")) ++told;
  }
  EXPECT_EQ(told, std::size(garbled));
  EXPECT_TRUE(lines_.any_contains("视频任务轮询返回格式不正确：done"));
  // Six garbled replies give six busy waits of 8 s; the seventh poll reports completion and needs
  // none.
  EXPECT_EQ(clock_.sleeps(), std::vector<double>(std::size(garbled), VIDEO_POLL_BUSY_WAIT));
}

TEST_F(VideoProtocolTest, PollClientErrorsCarryTheTaskAndOnlyGoneMayBeCreatedAgain) {
  struct Case {
    int status;
    VideoPollEnd end;
    bool non_retryable;
  };
  const Case cases[] = {{404, VideoPollEnd::gone, false},
                        {410, VideoPollEnd::gone, false},
                        {401, VideoPollEnd::refused, true},
                        {422, VideoPollEnd::refused, true}};
  for (const Case& c : cases) {
    // Predicts the id of the task about to be created from the number made so far, since its poll
    // reply must be scripted before the run.
    const std::string task = "task_" + std::to_string(fake_.tasks().size() + 1);
    fake_.http().on("GET", "/builtin/v1/videos/" + task, FakeReply::text("nope", c.status));
    try {
      run(body_);
      // Records the failure without leaving the loop, so the remaining cases are still tried.
      ADD_FAILURE() << c.status << ": saved";
    } catch (const VideoPollFailure& failure) {
      EXPECT_EQ(failure.end(), c.end) << c.status;
      EXPECT_EQ(failure.task_id(), task) << c.status;
      EXPECT_EQ(failure.status(), c.status);
      EXPECT_EQ(std::string(failure.what()),
                "视频任务轮询失败 HTTP " + std::to_string(c.status) + ": nope");
      EXPECT_EQ(_video_failure_is_non_retryable(failure), c.non_retryable) << c.status;
    }
  }
}

TEST_F(VideoProtocolTest, AGoneAnswerAfterTheTaskStatusCountsOnlyThreeTimesInARow) {
  // A relay node that does not know the task answers 404 too: once the service has told the
  // task's status, only three gone answers with nothing between them end the task.
  const FakeReply processing10 = FakeReply::json({{"status", "processing"}, {"progress", 10}});
  const FakeReply processing20 = FakeReply::json({{"status", "processing"}, {"progress", 20}});
  const FakeReply done = FakeReply::json({{"status", "completed"}});
  const FakeReply not_found = FakeReply::json({{"error", {{"message", "task not found"}}}}, 404);
  const FakeReply removed = FakeReply::text("gone", 410);
  const FakeReply busy = FakeReply::text("busy", 503);
  struct Case {
    const char* name;
    std::vector<FakeReply> polls;
    /// The status of the gone end; 0 for the video saved.
    int gone_status;
    std::vector<double> sleeps;
  };
  // A status waits 6 s, a gone or busy answer 8 s, and the answer that ends the run waits not at
  // all. In "a busy answer between" the 503 sets the count back from one to zero, so the two 404
  // after it reach only two. In "three in a row" the count goes 1, 2, 3 over 404, 410, 404, and
  // the third throws. Before any status a single 404 is enough.
  const Case cases[] = {
      {"one 404 after two statuses", {processing10, processing20, not_found, done}, 0, {6, 6, 8}},
      {"a 404 and a 410", {processing10, not_found, removed, done}, 0, {6, 8, 8}},
      {"a status between",
       {processing10, not_found, not_found, processing20, not_found, done},
       0,
       {6, 8, 8, 6, 8}},
      {"a busy answer between",
       {processing10, not_found, busy, not_found, not_found, done},
       0,
       {6, 8, 8, 8, 8}},
      {"three in a row",
       {processing10, processing20, not_found, removed, not_found},
       404,
       {6, 6, 8, 8}},
      {"before any status", {busy, not_found}, 404, {8}},
  };
  for (const Case& c : cases) {
    // A new service and clock for each case make the task task_1 again and start the list of waits
    // empty. seams_ refers to these locals, so it is rebuilt on each pass and must not be used
    // after the loop.
    FakeVideoService fake;
    FakeClock clock;
    seams_ = seams_for(fake, clock);
    fake.http().on("GET", "/builtin/v1/videos/task_1", c.polls);
    try {
      // Reads the returned path instead of clip.mp4, because the videos of earlier cases stay in
      // the directory.
      EXPECT_EQ(read_file_bytes(run(body_)), fake.video_bytes()) << c.name;
      EXPECT_EQ(c.gone_status, 0) << c.name << ": saved";
    } catch (const VideoPollFailure& failure) {
      EXPECT_EQ(failure.end(), VideoPollEnd::gone) << c.name;
      // The failure carries the status of the last answer. A case that should have saved expects 0
      // here and so fails if it throws.
      EXPECT_EQ(failure.status(), c.gone_status) << c.name;
      EXPECT_EQ(failure.task_id(), "task_1") << c.name;
      EXPECT_FALSE(_video_failure_is_non_retryable(failure)) << c.name;
    }
    EXPECT_EQ(fake.tasks().size(), 1u) << c.name;
    EXPECT_EQ(fake.http().count("GET", "/builtin/v1/videos/task_1"), c.polls.size()) << c.name;
    EXPECT_EQ(clock.sleeps(), c.sleeps) << c.name;
  }
}

TEST_F(VideoProtocolTest, AGoneAnswerAskedAgainIsToldAsABusyOneAndTheThirdTellsTheRunAndTheTask) {
  // A gone answer before the run (410) and a status between two runs start the count anew.
  fake_.http().on("GET", "/builtin/v1/videos/task_1",
                  std::vector<FakeReply>{FakeReply::json({{"status", "processing"}}),
                                         FakeReply::text("nope", 410), FakeReply::text("busy", 503),
                                         FakeReply::text("nope", 404), FakeReply::text("nope", 410),
                                         FakeReply::text("nope", 404)});
  try {
    run(body_);
    ADD_FAILURE() << "saved";
  } catch (const VideoPollFailure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "视频任务轮询失败 HTTP 404、410、404（连续3次），task_id=task_1: nope");
    // Holds just the three answers of the closing run; the 410 before the 503 was dropped when the
    // count started anew.
    EXPECT_EQ(failure.gone_answers(), (std::vector<int>{404, 410, 404}));
  }
  const std::vector<std::string> lines = lines_.all();
  // Six polls leave five lines after the creation line: the last 404 is told by the failure alone.
  EXPECT_EQ(lines, (std::vector<std::string>{"任务已创建：task_1，开始异步轮询。",
                                             "任务状态：task_1 · processing · -",
                                             "轮询暂时不可用 HTTP 410，保留 task_id：task_1",
                                             "轮询暂时不可用 HTTP 503，保留 task_id：task_1",
                                             "轮询暂时不可用 HTTP 404，保留 task_id：task_1",
                                             "轮询暂时不可用 HTTP 410，保留 task_id：task_1"}));
}

TEST_F(VideoProtocolTest, GoneAnswersAfterTheStatusStillEndAtTheTimeLimit) {
  // Each poll takes 1500 s: the hour passes before the third gone answer.
  int polls = 0;
  // Leaving the waits aside, the clock stands at 1500, 3000 and 4500 s after the polls. The limit
  // is tested before each poll, so 3000 still allows the third and 4500 exceeds 3600, with the
  // gone count at two.
  fake_.http().on("GET", "/builtin/v1/videos/task_1", [&](const FakeRequest&) {
    clock_.advance(1500);
    return ++polls == 1 ? FakeReply::json({{"status", "processing"}})
                        : FakeReply::text("nope", 404);
  });
  try {
    run(body_);
    ADD_FAILURE() << "saved";
  } catch (const VideoPollFailure& failure) {
    EXPECT_EQ(failure.end(), VideoPollEnd::overdue);
    EXPECT_EQ(std::string(failure.what()), "视频任务轮询超过60分钟：task_1");
  }
  EXPECT_EQ(polls, 3);
}

TEST_F(VideoProtocolTest, ATaskThatNeverEndsIsLeftAfterAnHourWithItsId) {
  // Whatever the polls meet, the hour ends the task as left at the service, never as a
  // failure a new task may cure.
  int polls = 0;
  // The polls meet a status, a page, a 503 and a status again. At about 3000 s the fourth is still
  // sent; after it about 4000 s have passed and the limit check throws. No kind of reply restarts
  // the hour.
  fake_.http().on("GET", "/builtin/v1/videos/task_1", [&](const FakeRequest&) {
    clock_.advance(1000);
    ++polls;
    if (polls % 3 == 1) return FakeReply::json({{"status", "queued"}});
    if (polls % 3 == 2) return FakeReply::text("<html>busy</html>", 200, "text/html");
    return FakeReply::text("busy", 503);
  });
  try {
    run(body_);
    ADD_FAILURE() << "saved";
  } catch (const VideoPollFailure& failure) {
    EXPECT_EQ(std::string(failure.what()), "视频任务轮询超过60分钟：task_1");
    EXPECT_EQ(failure.end(), VideoPollEnd::overdue);
    EXPECT_EQ(failure.task_id(), "task_1");
    // Overdue differs from gone: the task may still finish at the service, so it must not be paid
    // for a second time.
    EXPECT_TRUE(_video_failure_is_non_retryable(failure));
    EXPECT_FALSE(_video_failure_needs_reference_reupload(failure));
  }
  EXPECT_EQ(fake_.http().count("GET", "/builtin/v1/videos/task_1"), 4u);
  EXPECT_EQ(fake_.tasks().size(), 1u);
}

TEST_F(VideoProtocolTest, AStopWhilePollingStillSavesTheWholeVideo) {
  fake_.set_polls_until_done(3);
  fake_.http().on("POST", "/builtin/v1/videos", [this](const FakeRequest&) {
    // Set while the creation is being answered, which is after the one place where the run reads
    // the event.
    stop_.set();
    return FakeReply::json({{"id", "task_1"}});
  });
  fake_.http().on("GET", "/builtin/v1/videos/task_1",
                  std::vector<FakeReply>{FakeReply::json({{"status", "in_progress"}}),
                                         FakeReply::json({{"status", "completed"}})});
  EXPECT_EQ(read_file_bytes(run(body_)), fake_.video_bytes());
  EXPECT_EQ(files(), std::vector<fs::path>{"clip.mp4"});
}

TEST_F(VideoProtocolTest, AStopDuringTheDownloadStillSavesTheWholeVideo) {
  fake_.set_result_url(fake_.file_url("held"));
  fake_.http().on("GET", "/files/held", [this](const FakeRequest&) {
    // The download call is given no stop event, so a stop at this point has nothing to act on.
    stop_.set();
    // The reply follows only after the stop, while the transfer is under way.
    return FakeReply::bytes(fake_.video_bytes(), "video/mp4");
  });
  EXPECT_EQ(read_file_bytes(run(body_)), fake_.video_bytes());
  EXPECT_EQ(fake_.http().count("GET", "/files/held"), 1u);
  EXPECT_EQ(files(), std::vector<fs::path>{"clip.mp4"});
}

TEST_F(VideoProtocolTest, ADownloadPastItsDeadlineEndsTheTaskAsPaidWithoutAnotherTry) {
  // A body trickling in: its head announces 600 s worth at the slowest rate, then one byte
  // arrives, the clock passes the deadline, and the next byte arrives.
  const VideoStreamer real = seams_.stream;
  int downloads = 0;
  seams_.stream = [&](const HttpRequest& request, const HttpStreamSink& sink) {
    // Creation and polls still go to the fake service through the streamer saved above; only the
    // content address is played by hand.
    if (!ends_with(request.url, "/content")) return real(request, sink);
    ++downloads;
    HttpResponse head{.status = 200, .url = request.url};
    // 65536 * 600 is 39321600 bytes. At 65536 bytes a second that takes 600 s, the limit named in
    // the expected message, so advancing the clock by 601 s passes it.
    head.headers = {{"Content-Type", "video/mp4"}, {"Content-Length", std::to_string(65536 * 600)}};
    sink.on_head(head);
    sink.on_chunk("v");
    clock_.advance(601);
    sink.on_chunk("v");
    return head;
  };
  try {
    run(body_);
    ADD_FAILURE() << "saved";
  } catch (const VideoDownloadFailure& failure) {
    EXPECT_EQ(failure.task_id(), "task_1");
    EXPECT_TRUE(_video_failure_is_non_retryable(failure));
    EXPECT_EQ(std::string(failure.what()),
              "视频下载超过时限（600 秒）：" + fake_.video_url("builtin") + "/task_1/content");
  }
  // One download and no waits: a missed deadline leads neither to a retry nor to a poll for a
  // fresh address.
  EXPECT_EQ(downloads, 1);
  EXPECT_TRUE(clock_.sleeps().empty());
  EXPECT_TRUE(files().empty());
}

TEST_F(VideoProtocolTest, AFailedDownloadOfACompletedTaskIsTriedAgain) {
  fake_.http().on(
      "GET", "/builtin/v1/videos/task_1/content",
      std::vector<FakeReply>{FakeReply::text("x", 502), FakeReply::bytes("", "video/mp4"),
                             FakeReply::bytes(fake_.video_bytes(), "video/mp4")});
  EXPECT_EQ(read_file_bytes(run(body_)), fake_.video_bytes());
  EXPECT_EQ(fake_.tasks().size(), 1u);
  EXPECT_EQ(fake_.http().count("GET", "/builtin/v1/videos/task_1/content"), 3u);
  // The 502 and the empty body each cost one retry after 5 s, and the third download succeeds.
  EXPECT_EQ(clock_.sleeps(), (std::vector<double>{5, 5}));
  EXPECT_TRUE(lines_.any_contains("视频下载失败，5 秒后重新下载（第 1/3 次）"));
  // Four failures ask the task once more for its address; a fifth ends the attempt with the
  // last download's error, as paid.
  fake_.http().on("GET", "/builtin/v1/videos/task_2/content", FakeReply::text("x", 502));
  lease_.release(output_);
  fs::remove(dir_ / "clip.mp4");
  EXPECT_TRUE(starts_with(error_of(body_), "HTTP 502 Server Error"));
  // One first download, three retries and one after the fresh address. The retry count is not
  // reset by that poll, so the fifth failure asks for an address again, finds that this was
  // already done, and throws.
  EXPECT_EQ(fake_.http().count("GET", "/builtin/v1/videos/task_2/content"), 5u);
  // The poll that reported completion and the one for the fresh address.
  EXPECT_EQ(fake_.http().count("GET", "/builtin/v1/videos/task_2"), 2u);
  EXPECT_TRUE(lines_.any_contains("视频多次下载失败，已重新查询任务获取新地址：task_2，HTTP 502"));
  EXPECT_EQ(fake_.tasks().size(), 2u);
  EXPECT_TRUE(files().empty());
}

TEST_F(VideoProtocolTest, ClientErrorsOfTheDownloadEndTheTaskAsPaid) {
  struct Case {
    int status;
    std::size_t downloads;  // of the content address
    std::size_t polls;      // of the task
  };
  // A 404 or 410 here is final, unlike in a poll, since the task is known to be complete and
  // charged for. A 403 skips the retries and goes straight to the extra poll: two downloads, two
  // polls. The last three use up the retries first: 1 + 3 + 1 downloads.
  const Case cases[] = {
      {400, 1, 1},
      {401, 1, 1},
      {404, 1, 1},
      {410, 1, 1},
      {403, 2, 2},  // one more poll for a fresh address, refused again
      // Retried, then one more poll for a fresh address, refused again.
      {408, 5, 2},
      {429, 5, 2},
      {503, 5, 2},
  };
  for (const Case& c : cases) {
    const std::string status = std::to_string(c.status);
    fake_.http().clear_requests();
    // The task number grows with each case, so the path is matched by a pattern.
    fake_.http().on_regex("GET", "/builtin/v1/videos/task_[0-9]+/content",
                          FakeReply::json({{"error", "refused"}}, c.status));
    const std::size_t created = fake_.tasks().size();
    try {
      run(body_);
      ADD_FAILURE() << status << ": saved";
    } catch (const VideoDownloadFailure& failure) {
      EXPECT_EQ(failure.task_id(), "task_" + std::to_string(created + 1)) << status;
      // No new task is ever made for a completed one.
      EXPECT_TRUE(_video_failure_is_non_retryable(failure)) << status;
      EXPECT_TRUE(starts_with(failure.what(), "HTTP " + status + " ")) << failure.what();
    }
    const std::string poll = "/builtin/v1/videos/task_" + std::to_string(created + 1);
    EXPECT_EQ(fake_.http().count("GET", poll + "/content"), c.downloads) << status;
    EXPECT_EQ(fake_.http().count("GET", poll), c.polls) << status;
    EXPECT_EQ(fake_.tasks().size(), created + 1) << status;
    EXPECT_TRUE(files().empty()) << status;
    lease_.release(output_);
  }
}

TEST_F(VideoProtocolTest, ARefusedAddressIsAskedForOnceMoreAndTheFreshOneIsSaved) {
  fake_.http().on("GET", "/files/expired", FakeReply::text("expired", 403));
  // The first reply ends the poll loop with the expired address; the second answers the extra poll
  // made after the 403.
  fake_.http().on(
      "GET", "/builtin/v1/videos/task_1",
      std::vector<FakeReply>{
          FakeReply::json({{"status", "completed"}, {"video_url", fake_.file_url("expired")}}),
          FakeReply::json({{"status", "completed"}, {"video_url", fake_.file_url("video.mp4")}})});
  EXPECT_EQ(read_file_bytes(run(body_)), fake_.video_bytes());
  EXPECT_EQ(fake_.http().count("GET", "/files/expired"), 1u);
  EXPECT_EQ(fake_.http().count("GET", "/files/video.mp4"), 1u);
  EXPECT_TRUE(lines_.any_contains("视频地址拒绝访问，已重新查询任务获取新地址：task_1，HTTP 403"));
  // A refused address is replaced at once. Waiting helps only where the same address is tried
  // again.
  EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(VideoProtocolTest, AnUnauthorizedDownloadWithoutAReasonPhraseIsNotRetried) {
  // As over HTTP/2: the status line carries no reason phrase.
  const VideoStreamer real = seams_.stream;
  seams_.stream = [real](const HttpRequest& request, const HttpStreamSink& sink) {
    if (!ends_with(request.url, "/content")) return real(request, sink);
    HttpResponse head{.status = 401, .url = request.url};
    sink.on_head(head);
    return head;
  };
  try {
    run(body_);
    ADD_FAILURE() << "saved";
  } catch (const VideoDownloadFailure& failure) {
    // The two blanks after the colon enclose the place of the absent reason phrase.
    EXPECT_EQ(std::string(failure.what()),
              "HTTP 401 Client Error:  for url: " + fake_.video_url("builtin") + "/task_1/content");
    // The conversion selects the check that sees nothing but the text, so the status must be
    // recognisable there without the word that usually follows it.
    EXPECT_TRUE(_video_failure_is_non_retryable(std::string_view(failure.what())));
  }
  EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(VideoProtocolTest, ANameTakenMeanwhileIsNotReplacedAndTheSavedPathIsReturned) {
  // The file appears after clip.mp4 was reserved and before the download starts, so the
  // reservation alone cannot prevent the clash.
  fake_.http().on("GET", "/builtin/v1/videos/task_1", [this](const FakeRequest&) {
    dir_.write("clip.mp4", "another program's file");
    return FakeReply::json({{"status", "completed"}});
  });
  const fs::path saved = run(body_);
  EXPECT_EQ(saved, dir_ / "clip_2.mp4");
  EXPECT_EQ(read_file_bytes(dir_ / "clip.mp4"), "another program's file");
  EXPECT_EQ(read_file_bytes(saved), fake_.video_bytes());
  EXPECT_TRUE(lines_.any_contains("本次保存为：clip_2.mp4"));
}

TEST_F(VideoProtocolTest, AFailingProgressLineNeverAbandonsACreatedTask) {
  std::vector<std::string> window;
  seams_.window_log = [&](const std::string& line) { window.push_back(line); };
  lease_.release(output_);
  output_ = lease_.reserve(dir_ / "clip.mp4");
  const VideoEmit failing = [](const std::string&) { throw Error("磁盘已满"); };
  // Called directly because run passes the fixture's own working line collector.
  const fs::path saved =
      _create_poll_download_video(body_, lease_, output_, failing, stop_, seams_);
  EXPECT_EQ(read_file_bytes(saved), fake_.video_bytes());
  // Both the creation line and the status line throw, yet the window log hears of the first alone.
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(window[0], "运行日志写入失败，已忽略：磁盘已满");
}

TEST_F(VideoProtocolTest, AnInsecureEndpointNeverGetsTheKey) {
  VideoServices services = video_test::services_of(fake_);
  // Plain http to another machine. The keyed request demands secure hops, so the HTTP layer
  // refuses it, and the refusal is rethrown as a VideoFailure that tells it from a network error.
  services.builtin_video_url = "http://203.0.113.9/v1/videos";
  seams_.services = [services] { return services; };
  try {
    run(body_);
    ADD_FAILURE() << "sent";
  } catch (const VideoFailure& failure) {
    EXPECT_EQ(failure.kind(), VideoFailureKind::address_refused);
  }
}

TEST(VideoProtocolUnitTest, TaskIdsAreOneSegment) {
  // Unencoded, the slash would add a segment and "?" or "#" would end the path. The percent sign
  // is encoded too, so that decoding gives back the same id.
  EXPECT_EQ(percent_encode_segment("a/b c?x#y%"), "a%2Fb%20c%3Fx%23y%25");
  EXPECT_EQ(percent_encode_segment("task-1._~"), "task-1._~");
  // Outside ASCII each UTF-8 byte is encoded by itself, three for this character.
  EXPECT_EQ(percent_encode_segment("任"), "%E4%BB%BB");
  // Dots normally stay, but a segment of two dots means the parent path, and the poll would leave
  // the task collection.
  EXPECT_EQ(percent_encode_segment(".."), "%2E%2E");
}

}  // namespace
}  // namespace velmar

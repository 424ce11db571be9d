/*
 * Checks the worker loop with plain lambdas as tasks, then the single task against a fake video
 * service. The worker tests steer threads with gates, counters and the stop event, so that the
 * order of events is forced and not left to timing. The task tests script the service's answers,
 * then look at the saved file, the emitted lines and the number of tasks the service was asked to
 * make, which shows that a paid creation is not repeated.
 */
#include "video_window_logic/video_window_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/text.h"
#include "separate_window_logic/test_support.h"
#include "testing/held_gate.h"
#include "testing/temp_dir.h"
#include "video/failures.h"
#include "video/test_support.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

// Keeps what the worker reports. The tests read the fields after the run has returned, so those
// reads take no lock.
struct RecordedReport : VideoWorkerReport {
  void line(const std::string& text) override {
    std::lock_guard lock(mutex);
    lines.push_back(text);
  }
  void progress(long long done, const std::string& status) override {
    statuses.push_back(std::to_string(done) + " " + status);
  }
  void finished(const std::string& status) override { end = status; }
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::string> statuses;
  std::string end;
};

// Indexes start at 1, as the messages show them, so task i stands at position i - 1 of the list.
std::vector<VideoWindowTask> tasks(int n) {
  std::vector<VideoWindowTask> out;
  for (int i = 1; i <= n; ++i)
    out.push_back({i, "p" + std::to_string(i), std::nullopt, fs::path("/out") / std::to_string(i)});
  return out;
}

TEST(VideoWindowWorker, ThreeAtATimeInListOrderWithEveryTaskCounted) {
  testing::ShortWaitClock clock;
  StopEvent stop;
  RecordedReport report;
  testing::InFlightPeak in_flight;
  std::atomic<int> finished{0};
  std::atomic<int> early{0};
  // The first three tasks are held until all three are in flight at once.
  HeldGate first_three;
  // The worker blocks the test's own thread, so another thread has to open the gate.
  std::thread releaser([&] {
    first_three.wait_arrivals(3);
    first_three.release();
  });
  const VideoTaskRunner run = [&](const VideoWindowTask& task) -> fs::path {
    // Task i (list order) may start only once i - 3 tasks have finished.
    if (finished.load() < task.index - 3) ++early;
    in_flight.enter();
    if (task.index <= 3) first_three.pass();
    in_flight.leave();
    // Counted before the throw below, so the failed task 4 also counts as a place set free. For
    // example, task 4 needs one finished task before it, and task 10 needs seven.
    ++finished;
    // A message of two lines and 2004 characters, to show that the log gets a single, shortened
    // line.
    if (task.index == 4) throw Error(std::string("第一行\n") + std::string(2000, 'x'));
    return task.output;
  };
  const std::vector<VideoWindowTask> list = tasks(10);
  run_video_window_worker(list, 3, run, stop, clock, report);
  // Joined before the checks, because a failing `ASSERT_NE` leaves the test, and destroying a
  // thread that is still joinable ends the program.
  releaser.join();
  EXPECT_EQ(in_flight.peak(), 3) << "three tasks ran side by side, never more";
  EXPECT_EQ(early.load(), 0) << "a task started before a place was free";
  EXPECT_EQ(report.statuses.back(), "10 运行中：10/10 · 成功9 · 失败1");
  EXPECT_EQ(report.end, "全部结束 · 成功9 · 失败1");
  EXPECT_EQ(report.lines.back(), "全部结束：成功 9，失败 1，未提交 0。");
  const auto failure = std::find_if(report.lines.begin(), report.lines.end(), [](const auto& l) {
    return starts_with(l, "失败：第 4 个任务 · ");
  });
  ASSERT_NE(failure, report.lines.end());
  EXPECT_EQ(failure->find('\n'), std::string::npos) << "one line";
  // Measures just the error text after the fixed prefix: 1200 characters remain of the 2004
  // thrown.
  EXPECT_EQ(utf8_length(failure->substr(std::string("失败：第 4 个任务 · ").size())), 1200u);
}

// With two places, tasks 1 and 2 end freely, then 3 and 4 are in flight together when the stop
// comes. Both run to their end and count as successes, which leaves 10 - 4 = 6 not submitted.
TEST(VideoWindowWorker, AStopWithTasksInFlightReportsTheNotSubmitted) {
  testing::ShortWaitClock clock;
  StopEvent stop;
  RecordedReport report;
  std::atomic<int> started{0};
  // The third task holds its place until the fourth has set the stop, so no place frees
  // before the stop and a fifth task can never start.
  const VideoTaskRunner run = [&](const VideoWindowTask& task) -> fs::path {
    // Numbers the tasks by when they start, since two pool threads may begin theirs in either
    // order.
    const int order = ++started;
    // Wakes when the fourth task sets the stop; the limit keeps a broken run from hanging the
    // test.
    if (order == 3) stop.wait_for(30);
    if (order == 4) stop.set();
    return task.output;
  };
  run_video_window_worker(tasks(10), 2, run, stop, clock, report);
  EXPECT_EQ(started.load(), 4);
  EXPECT_EQ(report.lines.back(), "已停止新任务：成功 4，失败 0，未提交 6。");
  EXPECT_EQ(report.end, "已停止新任务 · 成功4 · 失败0");
}

TEST(VideoWindowWorker, AnUnexpectedErrorStillEndsTheRun) {
  testing::ShortWaitClock clock;
  StopEvent stop;
  struct Throwing : RecordedReport {
    // Throws at the first collected task, inside the worker's loop. `finished` is inherited
    // unchanged and must still receive the end text.
    void progress(long long, const std::string&) override { throw Error("状态栏已不存在"); }
  } report;
  const VideoTaskRunner run = [](const VideoWindowTask& task) { return task.output; };
  run_video_window_worker(tasks(2), 1, run, stop, clock, report);
  EXPECT_EQ(report.end, "运行异常结束：状态栏已不存在");
}

// Each test gets its own folder, service, clock and lease, so the fake service's task ids start
// again at task_1.
class VideoWindowTaskTest : public ::testing::Test {
 protected:
  TempDir dir_;
  FakeVideoService fake_;
  FakeClock clock_;
  // Built from the service and the clock, so both have to be declared above it.
  VideoSeams seams_ = video_test::seams_for(fake_, clock_);
  video_test::Lines lines_;
  StopEvent stop_;
  OutputNameLease lease_;
  VideoRunParameters params_{"seedance-2.0", "16:9", 5, "720p", false, 1};
};

TEST_F(VideoWindowTaskTest, TextAndImageBodiesAndTheVideoSavedAtItsName) {
  VideoWindowTask text{1, "海边的猫", std::nullopt, lease_.reserve(dir_ / "text_video_00001.mp4")};
  const fs::path saved = run_video_window_task(text, params_, lines_.emit(), stop_, seams_, lease_);
  EXPECT_EQ(saved, text.output);
  EXPECT_EQ(read_file_bytes(saved), fake_.video_bytes());
  // The last creation request as the service received it, not the payload rebuilt by the test.
  const Json body = fake_.http().requests("POST", "/builtin/v1/videos").back().json();
  std::vector<std::string> keys;
  for (const auto& item : body.items()) keys.push_back(item.key());
  // The comparison includes the order of the keys, and the absence of `reference_image_urls` in a
  // task without an image.
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "prompt", "aspect_ratio", "duration",
                                            "resolution", "audio"}));
  EXPECT_EQ(body["audio"], false);
  EXPECT_TRUE(lines_.any_contains("提交第 1 个任务：text_video_00001.mp4"));

  const fs::path image = dir_.write("cat.png", "\x89PNG fake");
  // The output path can stay empty, since the body does not use it. The image adds a seventh key
  // to the six above.
  const Json with_image = video_window_payload({2, "p", image, {}}, params_);
  ASSERT_EQ(with_image.size(), 7u);
  EXPECT_TRUE(starts_with(with_image["reference_image_urls"][0].get<std::string>(),
                          "data:image/png;base64,"));
}

TEST_F(VideoWindowTaskTest, ATaskLeftAtTheServiceTellsItsTaskId) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string line;
  };
  // The cases run in this order on one service, so the first task gets the id task_1 and the
  // second task_2, which the expected lines rely on.
  const Case cases[] = {
      {"the made video cannot be downloaded",
       [this] {
         fake_.http().on_regex("GET", "/builtin/v1/videos/task_[0-9]+/content",
                               FakeReply::text("gone", 404));
       },
       "第 3 个任务：视频已生成并已计费，但下载保存失败，不再重新生成；任务 ID：task_1"},
      {"the task never ends",
       [this] {
         fake_.http().on("GET", "/builtin/v1/videos/task_2", [this](const FakeRequest&) {
           // Each poll moves the fake clock far ahead, so the 60 minute limit passes after a few
           // polls and without real waiting.
           clock_.advance(1000);
           return FakeReply::json({{"status", "queued"}});
         });
       },
       "第 3 个任务：视频任务轮询超过60分钟仍未结束，任务可能仍会完成并计费，不再重新生成；任务 "
       "ID：task_2"},
  };
  for (const Case& c : cases) {
    c.prepare();
    VideoWindowTask text{3, "海边的猫", std::nullopt,
                         lease_.reserve(dir_ / "text_video_00003.mp4")};
    // The line about the task left at the service is an addition: the failure itself must still
    // reach the caller.
    EXPECT_THROW(run_video_window_task(text, params_, lines_.emit(), stop_, seams_, lease_),
                 std::exception)
        << c.name;
    EXPECT_TRUE(lines_.any_contains(c.line)) << c.name;
    // Gives the name back, because the next case reserves the same one.
    lease_.release(text.output);
  }
  // Two cases and two tasks: neither failure led to a second creation.
  EXPECT_EQ(fake_.tasks().size(), 2u);
}

TEST_F(VideoWindowTaskTest, AGarbledPollIsAskedAgainAndTheVideoSaved) {
  // The replies are given in order. The first has status 200 but an HTML body, so it is the
  // content that cannot be read and not the request that failed.
  fake_.http().on(
      "GET", "/builtin/v1/videos/task_1",
      std::vector<FakeReply>{FakeReply::text("<html>Bad Gateway</html>", 200, "text/html"),
                             FakeReply::json({{"status", "completed"}})});
  VideoWindowTask text{1, "海边的猫", std::nullopt, lease_.reserve(dir_ / "text_video_00001.mp4")};
  const fs::path saved = run_video_window_task(text, params_, lines_.emit(), stop_, seams_, lease_);
  EXPECT_EQ(read_file_bytes(saved), fake_.video_bytes());
  // The video came from the first task; the garbled answer did not cause a new one.
  EXPECT_EQ(fake_.tasks().size(), 1u);
  EXPECT_TRUE(lines_.any_contains("轮询返回内容无法识别，保留 task_id 继续查询：task_1，"));
}

TEST_F(VideoWindowTaskTest, OneGoneAnswerAfterTheTaskStatusIsAskedAgainAndTheVideoSaved) {
  // Two readable statuses come before the 404, so the service has already shown that it knows the
  // task. A single gone answer is then treated as passing, and the next poll finds the video
  // completed.
  fake_.http().on(
      "GET", "/builtin/v1/videos/task_1",
      std::vector<FakeReply>{FakeReply::json({{"status", "processing"}, {"progress", 10}}),
                             FakeReply::json({{"status", "processing"}, {"progress", 20}}),
                             FakeReply::json({{"error", {{"message", "task not found"}}}}, 404),
                             FakeReply::json({{"status", "completed"}})});
  VideoWindowTask text{1, "海边的猫", std::nullopt, lease_.reserve(dir_ / "text_video_00001.mp4")};
  const fs::path saved = run_video_window_task(text, params_, lines_.emit(), stop_, seams_, lease_);
  EXPECT_EQ(read_file_bytes(saved), fake_.video_bytes());
  EXPECT_EQ(fake_.tasks().size(), 1u);
  EXPECT_TRUE(lines_.any_contains("轮询暂时不可用 HTTP 404，保留 task_id：task_1"));
}

TEST_F(VideoWindowTaskTest, ATaskGivenUpOnRepeatedGoneAnswersIsToldWithItsIdAndTheAnswers) {
  // One status, then three gone answers in a row with mixed codes. The message has to list 404,
  // 410 and 404, so both codes count towards the same limit.
  fake_.http().on("GET", "/builtin/v1/videos/task_1",
                  std::vector<FakeReply>{FakeReply::json({{"status", "processing"}}),
                                         FakeReply::text("gone", 404), FakeReply::text("gone", 410),
                                         FakeReply::text("gone", 404)});
  const std::vector<VideoWindowTask> list{
      {1, "海边的猫", std::nullopt, lease_.reserve(dir_ / "text_video_00001.mp4")}};
  const VideoTaskRunner run = [this](const VideoWindowTask& task) {
    return run_video_window_task(task, params_, lines_.emit(), stop_, seams_, lease_);
  };
  // For the worker's own waits; the polling inside the task uses the fixture's fake clock through
  // the seams.
  testing::ShortWaitClock clock;
  RecordedReport report;
  run_video_window_worker(list, 1, run, stop_, clock, report);
  // The whole log is compared. The line announcing the task is missing here because it goes to
  // `lines_` and not to the report.
  EXPECT_EQ(
      report.lines,
      (std::vector<std::string>{
          "失败：第 1 个任务 · 视频任务轮询失败 HTTP 404、410、404（连续3次），task_id=task_1: "
          "gone",
          "全部结束：成功 0，失败 1，未提交 0。"}));
  EXPECT_EQ(fake_.tasks().size(), 1u);
}

TEST_F(VideoWindowTaskTest, AReferenceOverTwentyFiveMebibytesFailsBeforeAnythingIsSent) {
  // 25 x 1024 x 1024 = 26214400 bytes is still accepted; the file below is one byte larger and is
  // refused.
  const fs::path exact = dir_.write("exact.jpg", std::string(26214400, 'a'));
  EXPECT_NO_THROW(video_window_payload({1, "p", exact, {}}, params_));
  const fs::path over = dir_.write("over.jpg", std::string(26214401, 'a'));
  VideoWindowTask task{1, "p", over, lease_.reserve(dir_ / "over.mp4")};
  try {
    run_video_window_task(task, params_, lines_.emit(), stop_, seams_, lease_);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string(error.what()), "参考图超过25MB：over.jpg");
  }
  // The body is built before the announcement, so neither the line nor a creation request may
  // appear.
  EXPECT_FALSE(lines_.any_contains("提交第"));
  EXPECT_EQ(fake_.http().count("POST", "/builtin/v1/videos"), 0u);
}

}  // namespace
}  // namespace velmar

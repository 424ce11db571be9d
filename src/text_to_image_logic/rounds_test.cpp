/*
 * Tests the round scheduler at three levels: the text helpers and failure sorting alone, whole
 * schedules with small fake tasks, and complete runs through the image client against a fake
 * service. A clock that records long pauses instead of waiting lets many rounds pass quickly, and
 * a recording report turns each event into a line the tests search. Gates and atomic counters fix
 * the thread order where a test depends on which tasks run together. The scheduler returns after
 * its pool is gone, so results are read without locks afterwards.
 */
#include "text_to_image_logic/rounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "base/errors.h"
#include "base/text.h"
#include "image_client/test_support.h"
#include "records/failures.h"
#include "separate_window_logic/test_support.h"
#include "settings/image_client_conversion.h"
#include "testing/fake_image_service.h"
#include "testing/held_gate.h"
#include "testing/temp_dir.h"
#include "text_to_image_logic/single_image.h"
#include "text_to_image_logic/test_support.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

/// Short waits (the collection's) pass in real milliseconds; longer ones (the pauses) are
/// recorded and pass at once, or call `on_pause` first.
class PauseClock : public testing::ShortWaitClock {
 public:
  // The limit of 0.2 s is the longest wait `collect()` asks for, while the shortest pause between
  // rounds is 2 s, so the two kinds cannot be confused.
  bool sleep(double seconds, StopEvent* stop) override {
    if (seconds <= 0.2) return ShortWaitClock::sleep(seconds, stop);
    {
      std::lock_guard lock(mutex_);
      pauses.push_back(seconds);
    }
    // Called after the lock is released and the pause recorded, so the hook can count the current
    // pause and set the stop.
    if (on_pause) on_pause();
    // Reads the stop after the hook, so a stop set there is already visible to the caller.
    return stop != nullptr && stop->is_set();
  }
  std::mutex mutex_;
  std::vector<double> pauses;
  std::function<void()> on_pause;
};

/// Records the report as the status texts a window would show.
struct RecordedReport : RoundReport {
  void round_started(int round_no, std::size_t count) override {
    lines.push_back(round_started_text(round_no, count));
  }
  void image_saved(long long index, const fs::path& path, long long done) override {
    lines.push_back("saved " + std::to_string(index) + " " + path.string() + " " +
                    std::to_string(done));
  }
  void image_failed(int round_no, long long index, const std::string& error) override {
    lines.push_back(image_failed_text(round_no, index, error));
  }
  void image_left(int round_no, long long index, const std::string& reason,
                  const std::string& error) override {
    lines.push_back(image_left_text(round_no, index, reason, error));
  }
  void pausing(std::size_t failed, int seconds, int next_round) override {
    lines.push_back(pausing_text(failed, seconds, next_round));
  }
  void finished(const std::string& text) override { lines.push_back("end " + text); }
  // `rfind` from position 0 can match only at the start of the line, which makes it a prefix test.
  std::size_t count_starting(const std::string& prefix) const {
    std::size_t n = 0;
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  std::vector<std::string> lines;
};

// The text carries the index, "p1" for index 1, so a task can check that it got the prompt
// belonging to its index.
std::vector<std::string> prompts(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("p" + std::to_string(i));
  return out;
}

TEST(TextToImageRounds, AllSucceedInOneRoundWithoutAPause) {
  PauseClock clock;
  StopEvent stop;
  RecordedReport report;
  const SingleImageTask task = [](long long index, const std::string&) {
    return fs::path("/out") / std::to_string(index);
  };
  run_text_to_image_rounds(prompts(4), 3, task, stop, clock, report);
  EXPECT_EQ(report.lines.front(), "第 1 轮：待处理 4 张");
  // Three threads may finish in any order, so the saves are counted and not compared line by line.
  EXPECT_EQ(report.count_starting("saved "), 4u);
  EXPECT_EQ(report.lines.back(), "end 全部完成：4 张");
  EXPECT_TRUE(clock.pauses.empty());
}

// Even indexes fail at their first attempt, so of six prompts 2, 4 and 6 make up round 2 and must
// keep those numbers there.
TEST(TextToImageRounds, FailuresFormTheNextRoundWithTheirOwnIndexes) {
  PauseClock clock;
  StopEvent stop;
  RecordedReport report;
  std::mutex mutex;
  std::map<long long, int> attempts;
  const SingleImageTask task = [&](long long index, const std::string& prompt) {
    int attempt;
    {
      // Two pool threads run this task at once and share the map.
      std::lock_guard lock(mutex);
      attempt = ++attempts[index];
    }
    EXPECT_EQ(prompt, "p" + std::to_string(index));
    if (index % 2 == 0 && attempt == 1) throw Error("接口繁忙 " + std::to_string(index));
    return fs::path("/out") / std::to_string(index);
  };
  run_text_to_image_rounds(prompts(6), 2, task, stop, clock, report);
  // The prefix goes on to "第 " after the colon, so the line that opens the round, "第 1 轮：待处理", is
  // not counted.
  EXPECT_EQ(report.count_starting("第 1 轮：第 "), 3u);
  EXPECT_NE(std::find(report.lines.begin(), report.lines.end(),
                      "第 1 轮：第 4 张失败，已加入重试队列 · 接口繁忙 4"),
            report.lines.end());
  EXPECT_NE(std::find(report.lines.begin(), report.lines.end(), "3 张失败，2 秒后开始第 2 轮重试"),
            report.lines.end());
  EXPECT_NE(std::find(report.lines.begin(), report.lines.end(), "第 2 轮：待处理 3 张"),
            report.lines.end());
  EXPECT_EQ(clock.pauses, std::vector<double>{2});
  EXPECT_EQ(report.lines.back(), "end 全部完成：6 张");
  // Odd indexes succeed at once and are sent once; even ones need exactly one retry.
  for (long long i = 1; i <= 6; ++i) EXPECT_EQ(attempts[i], i % 2 == 0 ? 2 : 1) << i;
}

// Every attempt fails, so only the stop in the 17th pause ends the run.
TEST(TextToImageRounds, PausesGrowToThirtySecondsAndAStopDuringAPauseEndsTheRun) {
  PauseClock clock;
  StopEvent stop;
  RecordedReport report;
  clock.on_pause = [&] {
    if (clock.pauses.size() == 17) stop.set();
  };
  const SingleImageTask task = [](long long, const std::string&) -> fs::path {
    throw Error("总是失败");
  };
  run_text_to_image_rounds(prompts(2), 1, task, stop, clock, report);
  std::vector<double> expected;
  // Round 14 gives 28 s and round 15 reaches 30 s; rounds 16 and 17 show that the pause stays
  // there.
  for (int round = 1; round <= 17; ++round) expected.push_back(round < 15 ? 2 * round : 30);
  EXPECT_EQ(clock.pauses, expected);
  EXPECT_EQ(report.count_starting("第 18 轮"), 0u) << "no round after a stopped pause";
  // The stop comes after the round was collected, so both failures had already been put back and
  // count as waiting.
  EXPECT_EQ(report.lines.back(), "end 已停止：完成 0 张，待重试 2 张");
}

// The prompts are queued on construction, so a stop set beforehand leaves all five waiting
// although no round was opened.
TEST(TextToImageRounds, AStopBeforeTheFirstRoundSubmitsNothing) {
  PauseClock clock;
  StopEvent stop;
  stop.set();
  RecordedReport report;
  std::atomic<int> calls{0};
  const SingleImageTask task = [&](long long, const std::string&) {
    ++calls;
    return fs::path("/x");
  };
  run_text_to_image_rounds(prompts(5), 4, task, stop, clock, report);
  EXPECT_EQ(calls.load(), 0);
  // Comparing the whole list also proves that no round start was reported.
  EXPECT_EQ(report.lines, std::vector<std::string>{"end 已停止：完成 0 张，待重试 5 张"});
}

TEST(TextToImageRounds, AStopDuringARoundAwaitsRunningTasksAndKeepsNeverSubmittedOnesUncounted) {
  PauseClock clock;
  StopEvent stop;
  RecordedReport report;
  std::atomic<int> started{0};
  testing::InFlightPeak in_flight;
  // The first two are held until the third has stopped the run.
  HeldGate running;
  const SingleImageTask task = [&](long long index, const std::string&) -> fs::path {
    in_flight.enter();
    // The stop is set before the gate opens. Otherwise a finished task could free a place and a
    // fourth prompt would be submitted.
    if (++started == 3) {
      stop.set();
      running.release();
    }
    running.pass();
    in_flight.leave();
    if (index == 2) throw Error("失败且不再重试");
    return fs::path("/out") / std::to_string(index);
  };
  run_text_to_image_rounds(prompts(10), 3, task, stop, clock, report);
  // Three places were filled before the stop, so prompts 4 to 10 never reached the pool.
  EXPECT_EQ(started.load(), 3);
  EXPECT_EQ(in_flight.peak(), 3);
  // Prompts 1 and 3 were already running and still deliver their images after the stop.
  EXPECT_EQ(report.count_starting("saved "), 2u);
  EXPECT_EQ(report.count_starting("第 1 轮：第 2 张失败"), 1u);
  // The failure collected after the stop is not put back; the 7 never submitted count nowhere.
  EXPECT_EQ(report.lines.back(), "end 已停止：完成 2 张，待重试 0 张");
}

// Holding the first four tasks proves that the limit is reached, and the peak over the whole run
// proves that it is not passed.
TEST(TextToImageRounds, InFlightNeverExceedsTheConcurrency) {
  PauseClock clock;
  StopEvent stop;
  RecordedReport report;
  testing::InFlightPeak in_flight;
  std::atomic<int> calls{0};
  std::atomic<int> entered{0};
  // The first four tasks are held until all four are in flight at once.
  HeldGate first_four;
  // The test's own thread is blocked inside the run, so another thread has to open the gate.
  std::thread releaser([&] {
    first_four.wait_arrivals(4);
    first_four.release();
  });
  const SingleImageTask task = [&](long long index, const std::string&) -> fs::path {
    in_flight.enter();
    // Later tasks skip the gate, so the remaining calls run freely.
    if (++entered <= 4) first_four.pass();
    in_flight.leave();
    // Every third call fails, whichever prompt it serves. Forty images therefore take 59 calls
    // with 19 failures, spread over rounds of 40, 13, 4 and 2 prompts.
    if (++calls % 3 == 0) throw Error("偶发失败");
    return fs::path("/out") / std::to_string(index);
  };
  run_text_to_image_rounds(prompts(40), 4, task, stop, clock, report);
  releaser.join();
  EXPECT_EQ(in_flight.peak(), 4) << "four tasks ran side by side, never more";
  EXPECT_EQ(report.lines.back(), "end 全部完成：40 张");
}

TEST(TextToImageRounds, ErrorTextsAreCutAtTheirHundredthCharacter) {
  const std::string long_text(60, 'a');
  // 60 letters, 6 Chinese characters and 50 letters: the cut at 100 characters leaves 34 of the
  // last group. Counting UTF-8 bytes would leave 22, as each Chinese character takes three.
  const std::string chinese =
      std::string(long_text) + std::string("错误原因说明") + std::string(50, 'b');
  struct Case {
    const char* name;
    std::string error;
    std::string shown;
  };
  const Case cases[] = {
      {"short texts are shown whole", "连接被重置", "连接被重置"},
      {"exactly 100 stays", std::string(100, 'x'), std::string(100, 'x')},
      {"cut counts characters, not bytes", chinese,
       long_text + "错误原因说明" + std::string(34, 'b')},
  };
  for (const Case& c : cases) EXPECT_EQ(round_failure_text(c.error), c.shown) << c.name;
}

// Each of the three prompts ends differently in round 1: the first is left without an image, the
// second fails and may be retried, the third is saved.
TEST(TextToImageRounds, APendingDownloadEndsItsPromptAndTheEndCountsItApartFromTheRetries) {
  PauseClock clock;
  StopEvent stop;
  RecordedReport report;
  // The run is stopped in the pause after round 1.
  clock.on_pause = [&] { stop.set(); };
  std::atomic<int> first_attempts{0};
  const SingleImageTask task = [&](long long index, const std::string&) -> fs::path {
    if (index == 1) {
      ++first_attempts;
      throw CompletedResultPending(Json("r-9"), "服务端已完成100%，但结果图未能下载");
    }
    if (index == 2) throw Error("接口繁忙");
    return fs::path("/out/3");
  };
  run_text_to_image_rounds(prompts(3), 3, task, stop, clock, report);
  EXPECT_EQ(first_attempts.load(), 1);
  EXPECT_EQ(report.count_starting("第 1 轮：第 1 张未出图，服务端已生成但未能下载，不再重新提交，"
                                  "task_id=r-9 · 服务端已完成100%，但结果图未能下载"),
            1u);
  EXPECT_EQ(report.count_starting("1 张失败，2 秒后开始第 2 轮重试"), 1u)
      << "only the ordinary failure waits for a retry";
  // The three counts add up to the three prompts, each in exactly one of them.
  EXPECT_EQ(report.lines.back(), "end 已停止：完成 1 张，待重试 1 张，未出图 1 张");
}

// Passes exceptions straight to the sorting function. The derived type and the bare integer check
// its handlers: the first must be caught as its base, the second must fall to the catch-all and be
// retried.
TEST(TextToImageRounds, OnlyFailuresThatANewRequestWouldPayTwiceForOrCannotCureEndAPrompt) {
  struct Case {
    const char* name;
    // Held as a pointer because the cases throw unrelated types, one of them not a class.
    std::exception_ptr error;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"kept at the service", std::make_exception_ptr(TaskKeptAtService("轮询超时", "t-1")),
       "已受理的任务不再重新提交，task_id=t-1"},
      {"kept without a known id", std::make_exception_ptr(TaskKeptAtService("轮询超时", "")),
       "任务可能已被服务端受理，不再重新提交"},
      {"a charged reset is kept too",
       std::make_exception_ptr(ChargedConnectionReset("10054", nullptr, "t-2")),
       "已受理的任务不再重新提交，task_id=t-2"},
      {"a pending download without an id",
       std::make_exception_ptr(CompletedResultPending(Json(""), "未能下载")),
       "服务端已生成但未能下载，不再重新提交"},
      {"a failed save",
       std::make_exception_ptr(GeneratedImageSaveError("图片已生成，但本地保存失败")),
       "本地保存失败，不再重新提交"},
      {"the service says the task is gone",
       std::make_exception_ptr(ContinuedTaskGone(GoneReason::not_found, "任务不存在", "t-3")),
       std::nullopt},
      {"a content refusal", std::make_exception_ptr(ContentSafetyRejected("内容被拒绝")),
       std::nullopt},
      {"a stop before the request", std::make_exception_ptr(Error("任务已停止")), std::nullopt},
      {"no exception type", std::make_exception_ptr(42), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(left_without_image_reason(c.error), c.reason) << c.name;
}

/// A whole run of three prompts, one at a time, through the real client against the fake
/// service; what the fake does around the second prompt's requests is that prompt's alone.
struct WholeRunCase {
  const char* name;
  /// Before the run, with its planned names.
  std::function<void(const TextToImageRun&)> prepare;
  /// Before the second prompt's request number `attempt` (from 1), and after each.
  std::function<void(FakeImageService&, int attempt)> before_second;
  // Undoes what `before_second` switched on, so that the third prompt meets a normal service.
  std::function<void(FakeImageService&)> after_second;
  /// Creation requests of the second prompt.
  std::size_t second_creations;
  /// The start of the status text of the second prompt's failure.
  std::string second_line;
  // The scheduler's pauses: empty when the second prompt is given up in round 1, {2} when it is
  // retried once.
  std::vector<double> pauses;
  std::string end;
};

/// The objects of one whole run.
struct WholeRun {
  FakeImageService service{{.polls_until_done = 1}};
  TempDir dir;
  OutputNameLease lease;
  StopEvent stop;
  // The client waits on a clock of its own, so `rounds_clock` records the pauses between rounds
  // and none of the client's waits.
  FakeClock client_clock;
  PauseClock rounds_clock;
  RecordedReport report;
  TextToImageRun run;

  // Plans the run, lets the case prepare the folder, then sends the prompts through a generator
  // that wraps the client. Planning comes first because `prepare` needs the reserved names.
  void go(const WholeRunCase& c) {
    run = testing::fake_service_text_run(service.base_url(), dir.path(), prompts(3), "png", "正常",
                                         1, lease);
    if (c.prepare) c.prepare(run);
    ImageClientSettings settings = image_client_settings(run.options.client);
    settings.clock = &client_clock;
    settings.send_system = test_client::no_system_route;
    const TextImageGenerator client = make_client_text_generator(settings);
    int second_attempts = 0;
    // Prompts other than the second go straight to the client, so the service is disturbed around
    // that one alone.
    const TextImageGenerator generate = [&](const std::string& prompt) {
      if (!starts_with(prompt, "p2")) return client(prompt);
      // A run that sends the second prompt more often than any case allows is stopped.
      if (++second_attempts == 3) stop.set();
      if (c.before_second) c.before_second(service, second_attempts);
      // A destructor does the clean-up because the client call may throw, and the service must be
      // restored on that path too.
      struct After {
        const WholeRunCase& c;
        FakeImageService& service;
        ~After() {
          if (c.after_second) c.after_second(service);
        }
      } after{c, service};
      return client(prompt);
    };
    const SingleImageTask task = [&](long long index, const std::string& prompt) {
      return run_text_to_image_one(index, prompt, run, generate, stop);
    };
    // With a concurrency of 1 the prompts go in order, so a scripted reply or a service mode set
    // for the second prompt cannot reach a neighbour that is running beside it.
    run_text_to_image_rounds(run.prompts, 1, task, stop, rounds_clock, report);
  }

  // Counts the creation requests the service received, which shows directly whether an image was
  // ordered twice.
  std::size_t creations_of(const std::string& prompt) const {
    std::size_t n = 0;
    for (const FakeRequest& request : service.api().requests("POST", "/v1/images/generations"))
      n += starts_with(request.json().value("prompt", ""), prompt) ? 1 : 0;
    return n;
  }
};

TEST(TextToImageRoundsWholeRun, AnAcceptedOrSavedImageIsNeverCreatedAgainAndOtherFailuresAre) {
  // The task stays unfinished until `stop_keeping` runs, so the client polls to its time limit
  // after the service has accepted the request.
  const auto keep = [](FakeImageService& service, int) { service.keep_tasks_unfinished(true); };
  const auto stop_keeping = [](FakeImageService& service) { service.keep_tasks_unfinished(false); };
  // The id belongs to the second creation request of the run, which is the second prompt's because
  // the prompts go one at a time.
  const std::string kept = "第 1 轮：第 2 张未出图，已受理的任务不再重新提交，task_id=task_2 · ";
  const std::string retried = "第 1 轮：第 2 张失败，已加入重试队列 · ";
  // In the first three cases the service has accepted the task or made the image, so one creation
  // is expected and no pause. The unwritable image comes from a directory created at the PNG name
  // planned for index 2, which is at position 1. In the last two cases the first attempt yields no
  // image, so a second creation after a 2 s pause completes the run.
  const WholeRunCase cases[] = {
      {"still processing at the poll's time limit",
       nullptr,
       keep,
       stop_keeping,
       1,
       kept,
       {},
       "已结束：完成 2 张，未出图 1 张"},
      {"its poll refused with 403 after the acceptance",
       nullptr,
       [](FakeImageService& service, int) {
         service.script(FakeImageEndpoint::poll, {FakeReply::text("forbidden", 403)});
       },
       nullptr,
       1,
       kept,
       {},
       "已结束：完成 2 张，未出图 1 张"},
      {"its image cannot be written",
       [](const TextToImageRun& run) { fs::create_directories(run.plan.png_output_paths[1]); },
       nullptr,
       nullptr,
       1,
       "第 1 轮：第 2 张未出图，本地保存失败，不再重新提交 · 图片已生成，但本地保存失败",
       {},
       "已结束：完成 2 张，未出图 1 张"},
      {"a 502 on its creation",
       nullptr,
       [](FakeImageService& service, int attempt) {
         // Attempt 2 gets no scripted error, so the retry in round 2 succeeds.
         if (attempt == 1)
           service.script(FakeImageEndpoint::generations, {FakeReply::text("bad gateway", 502)});
       },
       nullptr,
       2,
       retried,
       {2},
       "全部完成：3 张"},
      {"the service's answer that its task failed",
       nullptr,
       [](FakeImageService& service, int attempt) {
         // The failure mode lasts until `after_second` clears it with an empty text, in time for
         // the third prompt.
         if (attempt == 1) service.fail_tasks("upstream failed");
       },
       [](FakeImageService& service) { service.fail_tasks(""); },
       2,
       retried,
       {2},
       "全部完成：3 张"},
  };
  for (const WholeRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service, folder and clocks for each case keep scripted replies and recorded pauses
    // apart.
    WholeRun whole;
    whole.go(c);
    EXPECT_EQ(whole.creations_of("p2"), c.second_creations);
    // One creation each for the neighbours shows that a retry round sends the failed prompt and
    // not the whole list.
    EXPECT_EQ(whole.creations_of("p1"), 1u);
    EXPECT_EQ(whole.creations_of("p3"), 1u);
    EXPECT_EQ(whole.report.count_starting(c.second_line), 1u);
    EXPECT_EQ(whole.report.count_starting("saved 1 "), 1u);
    EXPECT_EQ(whole.report.count_starting("saved 3 "), 1u);
    // Position 2 is prompt 3: its file exists, so the trouble with the second prompt did not end
    // the round.
    EXPECT_TRUE(fs::is_regular_file(whole.run.plan.png_output_paths[2]));
    EXPECT_EQ(whole.rounds_clock.pauses, c.pauses);
    EXPECT_EQ(whole.report.lines.back(), "end " + c.end);
  }
}

}  // namespace
}  // namespace velmar

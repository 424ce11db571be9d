#include "text_to_image_logic/rounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "base/errors.h"
#include "separate_window_logic/test_support.h"
#include "testing/held_gate.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

/// Short waits (the collection's) pass in real milliseconds; longer ones (the pauses) are
/// recorded and pass at once, or call `on_pause` first.
class PauseClock : public testing::ShortWaitClock {
 public:
  bool sleep(double seconds, StopEvent* stop) override {
    if (seconds <= 0.2) return ShortWaitClock::sleep(seconds, stop);
    {
      std::lock_guard lock(mutex_);
      pauses.push_back(seconds);
    }
    if (on_pause) on_pause();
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
  void pausing(std::size_t failed, int seconds, int next_round) override {
    lines.push_back(pausing_text(failed, seconds, next_round));
  }
  void finished(const std::string& text) override { lines.push_back("end " + text); }
  std::size_t count_starting(const std::string& prefix) const {
    std::size_t n = 0;
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  std::vector<std::string> lines;
};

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
  EXPECT_EQ(report.count_starting("saved "), 4u);
  EXPECT_EQ(report.lines.back(), "end 全部完成：4 张");
  EXPECT_TRUE(clock.pauses.empty());
}

TEST(TextToImageRounds, FailuresFormTheNextRoundWithTheirOwnIndexes) {
  PauseClock clock;
  StopEvent stop;
  RecordedReport report;
  std::mutex mutex;
  std::map<long long, int> attempts;
  const SingleImageTask task = [&](long long index, const std::string& prompt) {
    int attempt;
    {
      std::lock_guard lock(mutex);
      attempt = ++attempts[index];
    }
    EXPECT_EQ(prompt, "p" + std::to_string(index));
    if (index % 2 == 0 && attempt == 1) throw Error("接口繁忙 " + std::to_string(index));
    return fs::path("/out") / std::to_string(index);
  };
  run_text_to_image_rounds(prompts(6), 2, task, stop, clock, report);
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
  for (long long i = 1; i <= 6; ++i) EXPECT_EQ(attempts[i], i % 2 == 0 ? 2 : 1) << i;
}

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
  for (int round = 1; round <= 17; ++round) expected.push_back(round < 15 ? 2 * round : 30);
  EXPECT_EQ(clock.pauses, expected);
  EXPECT_EQ(report.count_starting("第 18 轮"), 0u) << "no round after a stopped pause";
  EXPECT_EQ(report.lines.back(), "end 已停止：完成 0 张，待重试 2 张");
}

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
  EXPECT_EQ(started.load(), 3);
  EXPECT_EQ(in_flight.peak(), 3);
  EXPECT_EQ(report.count_starting("saved "), 2u);
  EXPECT_EQ(report.count_starting("第 1 轮：第 2 张失败"), 1u);
  // The failure collected after the stop is not put back; the 7 never submitted count nowhere.
  EXPECT_EQ(report.lines.back(), "end 已停止：完成 2 张，待重试 0 张");
}

TEST(TextToImageRounds, InFlightNeverExceedsTheConcurrency) {
  PauseClock clock;
  StopEvent stop;
  RecordedReport report;
  testing::InFlightPeak in_flight;
  std::atomic<int> calls{0};
  std::atomic<int> entered{0};
  // The first four tasks are held until all four are in flight at once.
  HeldGate first_four;
  std::thread releaser([&] {
    first_four.wait_arrivals(4);
    first_four.release();
  });
  const SingleImageTask task = [&](long long index, const std::string&) -> fs::path {
    in_flight.enter();
    if (++entered <= 4) first_four.pass();
    in_flight.leave();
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

}  // namespace
}  // namespace velmar

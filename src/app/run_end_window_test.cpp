// How the main window's log tells a run's end, under Xvfb against the fake image service: a
// run the user stopped says so with the count it left, once, at its real end (also when it
// ends after a newer run began), and a text-to-image run whose route reaches its failure
// limit says so once, whatever the number of prompts in flight.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/run_window_test_support.h"
#include "runs/records_root_gate.h"
#include "runs/run_control.h"
#include "workspace_logic/run_mirror.h"

namespace velmar::testing {
namespace {

/// How many times `part` stands in `text`.
int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

/// The window log's text so far.
std::string window_log(RunWindow& w) {
  w.pump_once();
  return w.app().main_window().panels().prompt_source().log_text().get();
}

/// Switches the window to text to image with `prompts` in the prompt box.
void use_text_to_image(RunWindow& w, const std::string& prompts) {
  ProductImageApp& app = w.app();
  app.main_window().vars().work_mode_var.set("文生图");
  apply_work_mode_ui(app);
  app.main_window().vars().text_prompt_count_var.set(10);
  tk::Text& box = app.main_window().panels().materials().text_prompt_text();
  box.configure({{"-state", "normal"}});
  box.insert("1.0", prompts);
}

/// The start of every line a stop by the user can leave in the window log.
constexpr const char* STOPPED_LINE = "生成任务已按你的要求停止";

TEST(RunEndWindow, ARunStoppedByTheUserSaysSoWithTheCountLeftOnceAtItsEnd) {
  struct Case {
    const char* name;
    std::function<void(RunWindow&)> arrange;
    long long left;
    bool resumable;
  };
  const Case cases[] = {
      // Two products and two prompts, one task at a time: one sent, three left.
      {"an image run of the editor", [](RunWindow&) {}, 3, true},
      // Three prompts, one at a time: one sent, two left; nothing continues them.
      {"a text-to-image run",
       [](RunWindow& w) { use_text_to_image(w, "一只猫\n\n一只狗\n\n一只鸟"); }, 2, false},
  };
  for (const Case& c : cases) {
    RunWindow w;
    // One task sent and held until the stop: none may move to background waiting meanwhile.
    w.run_time_at_real_rate();
    c.arrange(w);
    w.app().main_window().vars().concurrency_var.set(1);
    w.service.hold_creations();
    w.press(w.bar().start_btn());
    ASSERT_TRUE(w.pump_until([&] { return w.service.creations_held() == 1; })) << c.name << "\n"
                                                                               << w.run_log();
    w.press(w.bar().stop_btn());
    EXPECT_EQ(count_of(window_log(w), STOPPED_LINE), 0) << c.name << ": not before its end";
    w.service.release_creations();
    ASSERT_TRUE(w.wait_run_ended()) << c.name;
    EXPECT_EQ(w.app().run_slot()->unfinished_at_end(), c.left) << c.name << "\n" << w.run_log();
    const std::string log = window_log(w);
    EXPECT_EQ(count_of(log, STOPPED_LINE), 1) << c.name << "\n" << log;
    EXPECT_EQ(count_of(log, ended_status(RunEndKind::stopped_by_user, c.left, c.resumable)), 1)
        << c.name << "\n"
        << log;
  }
}

TEST(RunEndWindow, AStoppedRunThatEndsAfterANewerRunBeganSaysItsOwnCount) {
  RunWindow w;
  // The older run's one task stays sent and held until its stop: none moves to background
  // waiting, which would send the next.
  w.run_time_at_real_rate();
  w.app().main_window().vars().concurrency_var.set(1);
  w.service.hold_creations();
  w.press(w.bar().start_btn());
  const std::shared_ptr<runs::WorkerLiveness> older = w.app().run_slot()->worker();
  ASSERT_TRUE(w.pump_until([&] { return w.service.creations_held() == 1; })) << w.run_log();
  w.press(w.bar().stop_btn());

  // A new start beside the stopping run waits for its records, then makes its own batch.
  w.press(w.bar().start_btn());
  ASSERT_EQ(w.app().run_slot()->active_generation_run_id(), 2);
  ASSERT_TRUE(w.pump_until([&] { return w.logged(std::string(runs::RECORDS_ROOT_WAIT_LOG)); }));
  w.service.release_held_creations();
  ASSERT_TRUE(w.pump_until([&] { return !older->alive(); }));
  w.service.release_creations();
  ASSERT_TRUE(w.wait_run_ended()) << w.run_log();
  EXPECT_EQ(w.app().run_slot()->run_end(), runs::RunEnd::finished);
  EXPECT_EQ(w.app().run_slot()->unfinished_at_end(), 0) << "the newer run made its four images";

  // The older run left three of its four tasks: its line says so, though the slot is not its,
  // and points to no continuation: "继续未完成" now opens the newer batch.
  const std::string log = window_log(w);
  EXPECT_EQ(count_of(log, STOPPED_LINE), 1) << log;
  EXPECT_EQ(count_of(log, ended_status(RunEndKind::stopped_by_user, 3, false)), 1) << log;
  EXPECT_EQ(count_of(log, "可点“继续未完成”接着做"), 0) << log;
}

TEST(RunEndWindow, ATextRunWhoseRouteFailsForThreePromptsInFlightWritesOneBreakerLine) {
  RunWindow w;
  test_client::ServicesGuard::set_threshold(1);
  w.app().seams().failure_threshold = [] { return 1LL; };
  use_text_to_image(w, "一只猫\n\n一只狗\n\n一只鸟");
  w.app().main_window().vars().concurrency_var.set(3);
  w.service.decide_creations([](FakeImageEndpoint, const FakeRequest&) {
    return std::optional<FakeReply>(
        FakeReply::json(Json{{"error", Json{{"message", "busy"}}}}, 503));
  });
  // All three requests are in flight before the first failure comes back.
  w.service.hold_creations();
  w.press(w.bar().start_btn());
  ASSERT_TRUE(w.pump_until([&] { return w.service.creations_held() == 3; })) << w.run_log();
  w.service.release_creations();
  ASSERT_TRUE(w.wait_run_ended()) << w.run_log();
  const std::string breaker = "1K主线路已连续失败 1 次，已停止本批后续测试";
  EXPECT_EQ(count_of(window_log(w), breaker), 1) << window_log(w);
  EXPECT_EQ(count_of(w.run_log(), breaker), 3) << "the run log keeps each failure\n" << w.run_log();
  EXPECT_EQ(w.app().run_slot()->run_end(), runs::RunEnd::stopped_by_program);
  EXPECT_EQ(count_of(window_log(w), STOPPED_LINE), 0) << "the program stopped it, not the user";
}

}  // namespace
}  // namespace velmar::testing

/*
 * Checks the plan for each outcome, the cutting of progress values, and the body of the check on a
 * real background thread. The plan tests compare whole step lists, so the order of the steps
 * counts as much as their content. The thread tests gather the posts in a Posted record, wait on
 * its promise, which the finish post fulfils, and only then read the events. The error test also
 * installs a thread error hook, which the fixture clears afterwards.
 */
#include "runtime/visible_update_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <mutex>

#include "base/errors.h"
#include "base/program_thread.h"

namespace velmar {
namespace {

using Kind = UpdateFinishStep::Kind;
using Steps = std::vector<UpdateFinishStep>;

// Starts from the initial status and overwrites four members. An empty `error` stands for no
// error, because the plan tests that member for truthiness.
UpdateCheckStatus outcome(bool full, bool runtime, bool entry, const std::string& error) {
  UpdateCheckStatus status = initial_in_app_update_status();
  status["full_update_started"] = full;
  status["runtime_updated"] = runtime;
  status["entry_updated"] = entry;
  status["error"] = error;
  return status;
}

// Steps shared by several expected lists. Equality compares all three members, so a step without a
// number must carry the default 0 and one without a text the empty string.
const UpdateFinishStep PROGRESS_100{Kind::set_progress, 100};
const UpdateFinishStep RUNTIME_TEXT{Kind::set_status, 0, std::string(RUNTIME_UPDATE_DONE_TEXT)};
const UpdateFinishStep APPLY{Kind::apply_runtime_configuration};
const UpdateFinishStep RELOAD{Kind::reload_entry_catalog};
const UpdateFinishStep LOG{Kind::log_line, 0, std::string(UPDATE_CHECK_UNAVAILABLE_LINE)};

UpdateFinishStep hide(int ms) { return {Kind::hide_bar_after, ms}; }
UpdateFinishStep text(std::string_view value) { return {Kind::set_status, 0, std::string(value)}; }

TEST(VisibleUpdateFinish, WhatTheWindowDoesForEachOutcome) {
  struct Case {
    const char* name;
    UpdateCheckStatus status;
    Steps steps;
  };
  // The first case sets every flag and an error as well, to show that a started updater overrides
  // them all. The last two leave members out of the record instead of setting them to false.
  const Case cases[] = {
      {"the updater was started",
       outcome(true, true, true, "x"),
       {text(UPDATER_OPENED_TEXT), {Kind::destroy_window_after, 250}}},
      {"runtime and entry: applied before the reload",
       outcome(false, true, true, ""),
       {PROGRESS_100, RUNTIME_TEXT, APPLY, PROGRESS_100, text(ENTRY_AND_RUNTIME_DONE_TEXT), RELOAD,
        hide(6000)}},
      {"entry alone",
       outcome(false, false, true, ""),
       {PROGRESS_100, text(ENTRY_UPDATE_DONE_TEXT), RELOAD, hide(6000)}},
      {"entry with a later bundle's error: reloaded, the error unmentioned",
       outcome(false, false, true, "更新包SHA-256校验失败，已拒绝安装。"),
       {PROGRESS_100, text(ENTRY_UPDATE_DONE_TEXT), RELOAD, hide(6000)}},
      {"runtime alone",
       outcome(false, true, false, ""),
       {PROGRESS_100, RUNTIME_TEXT, APPLY, hide(6000)}},
      {"runtime with an error: nothing logged",
       outcome(false, true, false, "boom"),
       {PROGRESS_100, RUNTIME_TEXT, APPLY, hide(6000)}},
      {"an error alone", outcome(false, false, false, "boom"), {LOG, hide(300)}},
      {"nothing new", outcome(false, false, false, ""), {hide(1200)}},
      {"an empty record (no check)", Json::object(), {hide(1200)}},
      {"missing keys count as false", Json{{"error", "x"}}, {LOG, hide(300)}},
  };
  for (const Case& c : cases) EXPECT_EQ(plan_visible_update_finish(c.status), c.steps) << c.name;
}

TEST(VisibleUpdateFinish, ProgressValuesAreCutAndClamped) {
  // Pairs of reported and shown value. A fraction is cut and not rounded, so 99.99 shows 99, and
  // -0.5 is cut to zero before the clamp sees it.
  const std::pair<double, int> cases[] = {{150, 100}, {-5, 0},   {42.9, 42},  {0, 0},
                                          {100, 100}, {-0.5, 0}, {99.99, 99}, {NAN, 0}};
  for (const auto& [value, shown] : cases) EXPECT_EQ(shown_update_progress(value), shown) << value;
}

/// What the posts of one check delivered, in order.
struct Posted {
  // Guards `events`, which the check's thread appends to and the test's thread reads.
  std::mutex mutex;
  std::vector<std::string> events;
  // Takes one value only: a second finish post would make set_value throw.
  std::promise<UpdateCheckStatus> finished;

  // Both functions capture `this`, so the record must stay in place and alive for as long as the
  // thread may call them.
  VisibleUpdatePosts posts() {
    return {.progress =
                [this](int value, const std::string& message) {
                  std::lock_guard lock(mutex);
                  events.push_back(std::to_string(value) + " " + message);
                },
            .finish =
                [this](const UpdateCheckStatus& status) {
                  {
                    std::lock_guard lock(mutex);
                    events.push_back("finish");
                  }
                  // Fulfilled after "finish" is recorded and the lock released, so a test woken by
                  // the future finds the complete list and need not wait for the mutex.
                  finished.set_value(status);
                }};
  }
};

class VisibleUpdateThread : public ::testing::Test {
 protected:
  // A hook installed by a test refers to that test's local variables, so it must not remain for
  // the next one.
  void TearDown() override { set_thread_error_hook({}); }
};

TEST_F(VisibleUpdateThread, ReportsThenTheOutcomeInTheOrderSent) {
  Posted posted;
  const UpdateCheckStatus result = outcome(false, true, false, "");
  start_visible_update_check_thread(
      [&](const UpdateProgress& progress) {
        progress(0, "正在检查软件更新……");
        progress(3, "正在检查运行配置……");
        progress(100, "运行配置/API Key已更新");
        return result;
      },
      posted.posts());
  // The thread may have fulfilled the promise by now; the shared state keeps the value, so taking
  // the future late loses nothing.
  std::future<UpdateCheckStatus> finished = posted.finished.get_future();
  // The wait is bounded, so an outcome that never comes fails the test after 20 seconds instead of
  // blocking it for good.
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(finished.get(), result);
  std::lock_guard lock(posted.mutex);
  EXPECT_EQ(posted.events, (std::vector<std::string>{"0 正在检查软件更新……", "3 正在检查运行配置……",
                                                     "100 运行配置/API Key已更新", "finish"}));
}

TEST_F(VisibleUpdateThread, AnEscapingErrorReachesTheHookAndStillFinishes) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string expected_error;
  };
  // An int is no std::exception, so the second case shows that the catch-all takes any type and
  // that exception_message still supplies a text for it.
  const Case cases[] = {
      {"an error", [] { throw Error("网络中断"); }, "网络中断"},
      {"no standard error", [] { throw 42; }, "未知错误"},
  };
  for (const Case& c : cases) {
    std::mutex mutex;
    std::vector<std::string> hooked;
    // The hook is called from the check's thread, hence the lock around the list that the test
    // reads later.
    set_thread_error_hook([&](const std::string& name, std::exception_ptr error) {
      std::lock_guard lock(mutex);
      hooked.push_back(name + "|" + exception_message(error));
    });
    Posted posted;
    start_visible_update_check_thread(
        [&](const UpdateProgress& progress) -> UpdateCheckStatus {
          progress(0, "正在检查软件更新……");
          c.fail();
          // Not reached, since both cases throw on the line before.
          return {};
        },
        posted.posts());
    std::future<UpdateCheckStatus> finished = posted.finished.get_future();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.name;
    const UpdateCheckStatus status = finished.get();
    EXPECT_EQ(status["error"], c.expected_error) << c.name;
    EXPECT_FALSE(status["full_update_started"].get<bool>()) << c.name;
    // The status built from the error has no update flag set, so the plan falls to its error
    // branch: the log line and the short delay.
    EXPECT_EQ(plan_visible_update_finish(status), (Steps{LOG, hide(300)})) << c.name;
    std::lock_guard lock(mutex);
    // The body reports the error before it posts the outcome, so the hook's entry is expected to
    // be here once the future is ready.
    ASSERT_EQ(hooked.size(), 1u) << c.name;
    EXPECT_TRUE(hooked[0].starts_with("visible-update-check|")) << hooked[0];
  }
}

}  // namespace
}  // namespace velmar

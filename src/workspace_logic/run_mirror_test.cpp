#include "workspace_logic/run_mirror.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmar {
namespace {

TEST(MirrorView, ButtonsAndStatusBySituation) {
  struct Case {
    const char* name;
    bool alive, stop, paused;
    std::int64_t unfinished;
    const char* status_before;
    bool active;
    const char* pause_label;
    std::optional<std::string> status_after;
  };
  const std::string running(kRunningStatusText);
  const std::string ended(kEndedStatusText);
  const Case cases[] = {
      {"idle", false, false, false, 0, "", false, "暂停", std::nullopt},
      {"ended run", false, false, true, 0, running.c_str(), false, "继续", ended},
      {"ended run with two tasks without an image", false, false, false, 2, running.c_str(), false,
       "暂停", ended + "其中 2 个任务未能出图，原因见运行日志。"},
      {"ended text already shown", false, false, false, 2, ended.c_str(), false, "暂停",
       std::nullopt},
      {"running", true, false, false, 0, "", true, "暂停", running},
      {"paused", true, false, true, 0, running.c_str(), true, "继续", running},
      {"stopping", true, true, false, 0, running.c_str(), false, "暂停", ended},
      {"stopping, saved", true, true, false, 0, "已保存", false, "暂停", std::nullopt},
  };
  for (const Case& c : cases) {
    AppRunState state;
    state.worker_alive = c.alive;
    state.stop_requested = c.stop;
    state.pause_flag = c.paused;
    state.unfinished_at_end = c.unfinished;
    const RunMirrorView view = mirror_view(state, c.status_before);
    EXPECT_EQ(view.run_active, c.active) << c.name;
    EXPECT_EQ(view.start_enabled, !c.active) << c.name;
    EXPECT_EQ(view.resume_enabled, !c.active) << c.name;
    EXPECT_EQ(view.pause_enabled, c.active) << c.name;
    EXPECT_EQ(view.stop_enabled, c.active) << c.name;
    EXPECT_EQ(view.pause_label, c.pause_label) << c.name;
    EXPECT_EQ(view.status_text, c.status_after) << c.name;
  }
}

TEST(MirrorView, ProgressAndBackgroundCount) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<double> maximum, value;
    std::optional<double> shown_maximum, shown_value;
    std::optional<std::string> percent;
  };
  const Case cases[] = {
      {100, 0, 100, 0, "0%"},
      {8, 1, 8, 1, "12%"},
      {8, 3, 8, 3, "38%"},
      {3, 1, 3, 1, "33%"},
      {3, 2, 3, 2, "67%"},
      {0, 0.5, 1, 0.5, "50%"},
      {-4, 2, 1, 1, "100%"},
      {10, 20, 10, 10, "100%"},
      {10, -3, 10, 0, "0%"},
      {std::nullopt, 1, {}, {}, {}},
      {10, std::nullopt, 10, {}, {}},
      {10, kNan, 10, {}, {}},
  };
  for (const Case& c : cases) {
    AppRunState state;
    state.progress_maximum = c.maximum;
    state.progress_value = c.value;
    const RunMirrorView view = mirror_view(state, "");
    EXPECT_EQ(view.progress_maximum, c.shown_maximum);
    EXPECT_EQ(view.progress_value, c.shown_value);
    EXPECT_EQ(view.percent_text, c.percent) << c.percent.value_or("none");
  }
  for (const auto& [count, text] : {std::pair<std::int64_t, const char*>{0, "后台等待：0"},
                                    {3, "后台等待：3"},
                                    {-2, "后台等待：0"}}) {
    AppRunState state;
    state.background_waiting_count = count;
    EXPECT_EQ(mirror_view(state, "").background_text, text);
  }
}

}  // namespace
}  // namespace velmar

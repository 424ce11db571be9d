/*
 * Checks the mapping from a snapshot of a run to what the run bar shows, using tables of rows. One
 * test varies the thread, stop, pause and end states together with the line now on display, and
 * looks at the buttons and the next status line. The other varies the progress numbers and the
 * waiting count. Rows get a fresh snapshot and one call of the mapping, so they do not depend on
 * each other or on their order.
 */
#include "workspace_logic/run_mirror.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmar {
namespace {

// The line on display is an input too, because after an end it decides whether the status may
// change: a live or ended line gives way, while a text such as "提示词已保存" stays. While the thread
// lives, the status is set whatever stood there before.
TEST(MirrorView, ButtonsAndStatusBySituation) {
  // The last two members have defaults, so a row names them only when it is about a run that
  // cannot be continued or about paid tasks that wait.
  struct Case {
    const char* name;
    bool alive, stop, paused;
    RunEndKind end;
    std::int64_t unfinished;
    std::string status_before;
    bool active;
    const char* pause_label;
    // No value means that the line is left alone. That is expected for an unrelated text after an
    // end, and also when the ended line would equal the one already shown.
    std::optional<std::string> status_after;
    /// Whether "继续未完成" can take up what the run left.
    bool resumable = true;
    /// How many of the tasks left wait at the service.
    std::int64_t at_service = 0;
  };
  // The constants are string views; as strings they can be joined with the rest of a line in the
  // rows below.
  const std::string running(kRunningStatusText);
  const std::string paused(kPausedStatusText);
  const std::string stopping(kStoppingStatusText);
  const std::string ended(kEndedStatusText);
  using enum RunEndKind;
  // Rows with a dead thread and the stop flag still set are runs that a stop has ended: the flag
  // no longer matters for the line, and the end kind picks it. In the last row 5 tasks wait but
  // only 2 are left, so the count is held at 2. In the row where no continuation is possible, the
  // 2 waiting tasks count as 0 and the line falls back to the plain unfinished text.
  const Case cases[] = {
      {"idle", false, false, false, none, 0, "", false, "暂停", std::nullopt},
      {"ended run", false, false, true, finished, 0, running, false, "继续", ended},
      {"ended run that said nothing", false, false, false, none, 0, running, false, "暂停", ended},
      {"ended run with two tasks without an image", false, false, false, finished, 2, running,
       false, "暂停", ended + "其中 2 个任务未能出图，原因见运行日志。"},
      {"ended text already shown", false, false, false, finished, 2,
       ended + "其中 2 个任务未能出图，原因见运行日志。", false, "暂停", std::nullopt},
      // A continuation that started and ended between two passes: the line says its end.
      {"an earlier run's stop, then a run that made everything", false, false, false, finished, 0,
       "生成任务已按你的要求停止：还有 2 个任务没有出图，可点“继续未完成”接着做。", false, "暂停",
       ended},
      {"an earlier run's end, then a run that failed", false, false, false, failed, 3, ended, false,
       "暂停", "生成任务异常中断：还有 3 个任务没有出图，原因见窗口日志。"},
      {"other text after an end", false, false, false, finished, 2, "提示词已保存", false, "暂停",
       std::nullopt},
      {"running", true, false, false, none, 0, "", true, "暂停", running},
      {"paused", true, false, true, none, 0, running, true, "继续", paused},
      {"paused, then running again", true, false, false, none, 0, paused, true, "暂停", running},
      // A stopped run still saves what it has sent: its line says so until its thread ends.
      {"stopping", true, true, false, none, 0, running, false, "暂停", stopping},
      {"stopping while paused", true, true, true, none, 0, paused, false, "继续", stopping},
      {"stopping, saved", true, true, false, none, 0, "已保存", false, "暂停", stopping},
      {"stopped by the user", false, true, false, stopped_by_user, 4, stopping, false, "暂停",
       "生成任务已按你的要求停止：还有 4 个任务没有出图，可点“继续未完成”接着做。"},
      {"a text-to-image run stopped by the user", false, true, false, stopped_by_user, 4, stopping,
       false, "暂停", "生成任务已按你的要求停止：还有 4 个任务没有出图。", false},
      // A video run keeps no record either: the jobs it left are not pointed to "继续未完成".
      {"an image batch's stop, then a video run stopped with a job left", false, true, false,
       stopped_by_user, 1,
       "生成任务已按你的要求停止：还有 4 个任务没有出图，可点“继续未完成”接着做。", false, "暂停",
       "生成任务已按你的要求停止：还有 1 个任务没有出图。", false},
      {"a run that refused its work", false, false, false, refused, 0, running, false, "暂停",
       std::string(kRefusedStatusText)},
      {"an earlier run's end, then a run that refused its work", false, false, false, refused, 0,
       ended + "其中 2 个任务未能出图，原因见运行日志。", false, "暂停",
       std::string(kRefusedStatusText)},
      {"a refusal's line, then a run that made everything", false, false, false, finished, 0,
       std::string(kRefusedStatusText), false, "暂停", ended},
      {"stopped by the user with every image made", false, true, false, stopped_by_user, 0,
       stopping, false, "暂停", "生成任务已停止，所有任务都已出图，可在下方查看结果。"},
      {"stopped by the program", false, true, false, stopped_by_program, 6, running, false, "暂停",
       "生成任务已被程序停止：还有 6 个任务没有出图，原因见窗口日志。"},
      {"failed", false, false, false, failed, 3, running, false, "暂停",
       "生成任务异常中断：还有 3 个任务没有出图，原因见窗口日志。"},
      {"failed before its tasks", false, false, false, failed, 0, running, false, "暂停",
       "生成任务异常中断，原因见窗口日志。"},
      {"ended while paused", false, false, true, finished, 1, paused, false, "继续",
       ended + "其中 1 个任务未能出图，原因见运行日志。"},
      // Paid tasks a continuation fetches without paying again: the end points there.
      {"ended with ten saves lost, their images waiting at the service", false, false, false,
       finished, 10, running, false, "暂停",
       "生成任务已结束：10 个任务未能出图，其中 10 个已付费、在服务端等待，可点“继续未完成”取回。",
       true, 10},
      {"ended with more tasks left than wait at the service", false, false, false, finished, 16,
       running, false, "暂停",
       "生成任务已结束：16 个任务未能出图，其中 10 个已付费、在服务端等待，可点“继续未完成”取回。",
       true, 10},
      {"an end that no continuation reaches points nowhere", false, false, false, finished, 2,
       running, false, "暂停", ended + "其中 2 个任务未能出图，原因见运行日志。", false, 2},
      {"stopped by the user with paid tasks at the service", false, true, false, stopped_by_user, 5,
       stopping, false, "暂停",
       "生成任务已按你的要求停止：还有 5 个任务没有出图，其中 3 "
       "个已付费、在服务端等待，可点“继续未完成”接着做。",
       true, 3},
      {"stopped by the program with paid tasks at the service: the reason's pointer stays", false,
       true, false, stopped_by_program, 12, running, false, "暂停",
       "生成任务已被程序停止，原因见窗口日志。未出图的 12 个任务中 10 "
       "个已付费、在服务端等待，可点“继续未完成”取回。",
       true, 10},
      {"failed with paid tasks at the service: the reason's pointer stays", false, false, false,
       failed, 10, running, false, "暂停",
       "生成任务异常中断，原因见窗口日志。未出图的 10 个任务中 10 "
       "个已付费、在服务端等待，可点“继续未完成”取回。",
       true, 10},
      {"more waiting than left counts what is left", false, false, false, finished, 2, running,
       false, "暂停",
       "生成任务已结束：2 个任务未能出图，其中 2 个已付费、在服务端等待，可点“继续未完成”取回。",
       true, 5},
  };
  for (const Case& c : cases) {
    // The progress fields are left empty here, so the rows say nothing about the bar.
    AppRunState state;
    state.worker_alive = c.alive;
    state.end_resumable = c.resumable;
    state.stop_requested = c.stop;
    state.pause_flag = c.paused;
    state.run_end = c.end;
    state.unfinished_at_end = c.unfinished;
    state.at_service_at_end = c.at_service;
    const RunMirrorView view = mirror_view(state, c.status_before);
    // Active means a living thread with no stop asked for, so a stopping run already counts as
    // inactive while its thread still works.
    EXPECT_EQ(view.run_active, c.active) << c.name;
    // Start and resume are the exact opposite of active, pause and stop are equal to it; no row
    // has both pairs enabled.
    EXPECT_EQ(view.start_enabled, !c.active) << c.name;
    EXPECT_EQ(view.resume_enabled, !c.active) << c.name;
    EXPECT_EQ(view.pause_enabled, c.active) << c.name;
    EXPECT_EQ(view.stop_enabled, c.active) << c.name;
    // The label follows the pause flag alone. A run that ended while paused therefore still reads
    // "继续", with its button disabled.
    EXPECT_EQ(view.pause_label, c.pause_label) << c.name;
    // Comparing the optionals keeps "no change" apart from an empty line.
    EXPECT_EQ(view.status_text, c.status_after) << c.name;
  }
}

// Covers the limits on the bar's numbers, the rounding of the percentage and the floor of the
// waiting count.
TEST(MirrorView, ProgressAndBackgroundCount) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  // The first two members go in, the other three are expected back; {} stands for a field that
  // must stay empty.
  struct Case {
    std::optional<double> maximum, value;
    std::optional<double> shown_maximum, shown_value;
    std::optional<std::string> percent;
  };
  // Halves go to the even neighbour: 1 of 8 is 12.5 and shows 12%, 3 of 8 is 37.5 and shows 38%. A
  // maximum of 0 or -4 is raised to 1 before the value is clamped, so 0.5 gives 50% and 2 becomes
  // 1, or 100%. Without a maximum the value is dropped as well; without a usable value the maximum
  // is still shown, but no percentage.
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
    // The thread is not alive and the line is empty, so the status plays no part in these rows.
    const RunMirrorView view = mirror_view(state, "");
    EXPECT_EQ(view.progress_maximum, c.shown_maximum);
    // NaN is unequal to itself, so a NaN passed through would fail here; the row expects an empty
    // value instead.
    EXPECT_EQ(view.progress_value, c.shown_value);
    EXPECT_EQ(view.percent_text, c.percent) << c.percent.value_or("none");
  }
  // A negative count is shown as 0, as the last pair checks with -2.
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

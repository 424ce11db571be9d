#include "workspace_logic/run_mirror.h"

#include <algorithm>
#include <cmath>

namespace velmar {

std::string ended_status_with_unfinished(std::int64_t count) {
  return std::string(kEndedStatusText) + "其中 " + std::to_string(count) +
         " 个任务未能出图，原因见运行日志。";
}

std::string ended_status(RunEndKind how, std::int64_t unfinished, bool resumable,
                         std::int64_t at_service) {
  const std::string left = std::to_string(unfinished);
  // Only a run whose records a continuation opens can fetch what waits at the service. The
  // line then names that count and the way back (a line that points to the window log's
  // reasons keeps that pointer), within the status line's two lines.
  const std::int64_t waiting = resumable ? std::clamp<std::int64_t>(at_service, 0, unfinished) : 0;
  const std::string paid = std::to_string(waiting) + " 个已付费、在服务端等待，可点“继续未完成”";
  const std::string among = "未出图的 " + left + " 个任务中 " + paid + "取回。";
  switch (how) {
    case RunEndKind::stopped_by_user:
      if (unfinished <= 0) return "生成任务已停止，所有任务都已出图，可在下方查看结果。";
      if (!resumable) return "生成任务已按你的要求停止：还有 " + left + " 个任务没有出图。";
      if (waiting > 0) {
        return "生成任务已按你的要求停止：还有 " + left + " 个任务没有出图，其中 " + paid +
               "接着做。";
      }
      return "生成任务已按你的要求停止：还有 " + left + " 个任务没有出图，可点“继续未完成”接着做。";
    case RunEndKind::stopped_by_program:
      if (waiting > 0) {
        return "生成任务已被程序停止，原因见窗口日志。" + among;
      }
      return "生成任务已被程序停止：还有 " + left + " 个任务没有出图，原因见窗口日志。";
    case RunEndKind::failed:
      if (unfinished <= 0) return "生成任务异常中断，原因见窗口日志。";
      if (waiting > 0) {
        return "生成任务异常中断，原因见窗口日志。" + among;
      }
      return "生成任务异常中断：还有 " + left + " 个任务没有出图，原因见窗口日志。";
    case RunEndKind::refused:
      return std::string(kRefusedStatusText);
    case RunEndKind::none:
    case RunEndKind::finished:
      break;
  }
  if (unfinished <= 0) return std::string(kEndedStatusText);
  if (waiting > 0) return "生成任务已结束：" + left + " 个任务未能出图，其中 " + paid + "取回。";
  return ended_status_with_unfinished(unfinished);
}

namespace {

/// Whether `text` is one of the lines the mirror writes while a run's thread lives.
bool is_live_status(std::string_view text) {
  return text == kRunningStatusText || text == kPausedStatusText || text == kStoppingStatusText;
}

/// Whether `text` is a line `ended_status` writes.
bool is_ended_status(std::string_view text) {
  return text.starts_with("生成任务已") || text.starts_with("生成任务异常中断") ||
         text == kRefusedStatusText;
}

}  // namespace

RunMirrorView mirror_view(const AppRunState& state, std::string_view current_status) {
  RunMirrorView view;
  view.run_active = state.worker_alive && !state.stop_requested;
  view.background_text =
      "后台等待：" + std::to_string(std::max<std::int64_t>(0, state.background_waiting_count));
  if (state.progress_maximum && std::isfinite(*state.progress_maximum)) {
    const double maximum = std::max(1.0, *state.progress_maximum);
    view.progress_maximum = maximum;
    if (state.progress_value && !std::isnan(*state.progress_value)) {
      const double value = std::clamp(*state.progress_value, 0.0, maximum);
      view.progress_value = value;
      // The default rounding mode sends halves to the even neighbour.
      view.percent_text =
          std::to_string(static_cast<long long>(std::nearbyint(value * 100.0 / maximum))) + "%";
    }
  }
  view.start_enabled = !view.run_active;
  view.resume_enabled = !view.run_active;
  view.pause_enabled = view.run_active;
  view.pause_label = state.pause_flag ? "继续" : "暂停";
  view.stop_enabled = view.run_active;
  if (state.worker_alive) {
    // A stopped run still saves what it has sent: it has a line of its own until it ends.
    view.status_text = std::string(state.stop_requested ? kStoppingStatusText
                                   : state.pause_flag   ? kPausedStatusText
                                                        : kRunningStatusText);
  } else if (is_live_status(current_status) || is_ended_status(current_status)) {
    // Written once the thread has ended, when the run has said how it ended and what is left;
    // an earlier run's ended line gives way too, when the newest run never showed as live.
    std::string ended = ended_status(state.run_end, state.unfinished_at_end, state.end_resumable,
                                     state.at_service_at_end);
    if (ended != current_status) view.status_text = std::move(ended);
  }
  return view;
}

}  // namespace velmar

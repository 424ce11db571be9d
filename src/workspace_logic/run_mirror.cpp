#include "workspace_logic/run_mirror.h"

#include <algorithm>
#include <cmath>

namespace velmar {

std::string ended_status_with_unfinished(std::int64_t count) {
  return std::string(kEndedStatusText) + "其中 " + std::to_string(count) +
         " 个任务未能出图，原因见运行日志。";
}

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
  if (view.run_active) {
    view.status_text = std::string(kRunningStatusText);
  } else if (current_status == kRunningStatusText) {
    // A full bar must not read as a success when tasks gave no image.
    view.status_text = state.unfinished_at_end > 0
                           ? ended_status_with_unfinished(state.unfinished_at_end)
                           : std::string(kEndedStatusText);
  }
  return view;
}

}  // namespace velmar

#pragma once

// What the workspace's task page shows of the main window's run: worked out from one
// snapshot of the run state, without touching a widget.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmar {

/// The running text of the task page's status line.
inline constexpr std::string_view kRunningStatusText = "正在生成，请等待。";
/// The text that replaces the running text once the run has ended.
inline constexpr std::string_view kEndedStatusText = "生成任务已结束，可在下方查看结果。";
/// The ended text of a run that left `count` tasks (at least 1) without an image.
std::string ended_status_with_unfinished(std::int64_t count);

/// One snapshot of the main window's run state, read on the event-loop thread.
struct AppRunState {
  /// The worker slot holds a thread that is still alive.
  bool worker_alive = false;
  /// The run's stop event exists and is set.
  bool stop_requested = false;
  bool pause_flag = false;
  std::int64_t background_waiting_count = 0;
  /// The tasks that the newest run, ended without a stop, left without an image.
  std::int64_t unfinished_at_end = 0;
  /// The main progress bar's "maximum" and "value"; empty when unreadable.
  std::optional<double> progress_maximum = std::nullopt;
  std::optional<double> progress_value = std::nullopt;
};

/// What the task page's run bar shows for a snapshot.
struct RunMirrorView {
  bool run_active = false;
  std::string background_text;
  /// The progress bar and percentage; empty when the main bar could not be read.
  std::optional<double> progress_maximum;
  std::optional<double> progress_value;
  std::optional<std::string> percent_text;
  bool start_enabled = false;
  bool resume_enabled = false;
  bool pause_enabled = false;
  std::string pause_label;
  bool stop_enabled = false;
  /// The new status line; empty when the line stays as it is.
  std::optional<std::string> status_text;
};

/// The view of `state` for a status line that now reads `current_status`: a run is active
/// while its thread lives and no stop was asked for; the maximum is at least 1, the value
/// held between 0 and the maximum, the percentage rounded half to even; the running text
/// becomes the ended text once no run is active (followed, when the run left tasks without
/// an image, by their number and where their reasons are), any other text stays.
RunMirrorView mirror_view(const AppRunState& state, std::string_view current_status);

}  // namespace velmar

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
/// The status line while the run is paused.
inline constexpr std::string_view kPausedStatusText =
    "已暂停：不再提交新任务，已发出的任务继续出图。点“继续”接着提交。";
/// The status line while a stopped run still waits for the tasks it has sent.
inline constexpr std::string_view kStoppingStatusText =
    "正在停止：不再提交新任务，正在等待已发出的任务返回并保存结果。";

/// How the newest run ended, as the run said before its thread ended.
enum class RunEndKind {
  /// Not said: the line reads the plain ended text.
  none,
  finished,
  stopped_by_user,
  stopped_by_program,
  failed,
  /// The run refused its work before it sent anything.
  refused,
};

/// The line of a run that refused its work (a box or the run log says why).
inline constexpr std::string_view kRefusedStatusText = "生成任务没有开始，原因见运行日志。";

/// The line of a run that has ended `how`, leaving `unfinished` tasks without an image, of
/// which `at_service` are paid tasks waiting at the service; a user's stop points to
/// "继续未完成" only when `resumable` (a text-to-image run is not), and so does every resumable
/// end with paid tasks waiting, naming how many (at most `unfinished`).
std::string ended_status(RunEndKind how, std::int64_t unfinished, bool resumable = true,
                         std::int64_t at_service = 0);

/// One snapshot of the main window's run state, read on the event-loop thread.
struct AppRunState {
  /// The worker slot holds a thread that is still alive.
  bool worker_alive = false;
  /// The run's stop event exists and is set.
  bool stop_requested = false;
  bool pause_flag = false;
  std::int64_t background_waiting_count = 0;
  /// The tasks that the newest run left without an image, and how it ended.
  std::int64_t unfinished_at_end = 0;
  RunEndKind run_end = RunEndKind::none;
  /// How many of those wait at the service for a continuation to fetch them.
  std::int64_t at_service_at_end = 0;
  /// Whether "继续未完成" can take up what the newest run left.
  bool end_resumable = true;
  /// The main progress bar's "maximum" and "value"; empty when unreadable.
  std::optional<double> progress_maximum = std::nullopt;
  std::optional<double> progress_value = std::nullopt;
  /// The id of the newest run begun (0 before any): tells whose run is the live one.
  std::int64_t run_id = 0;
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
/// held between 0 and the maximum, the percentage rounded half to even. While the thread
/// lives the line reads the running, the paused or the stopping text; once it has ended,
/// one of these three, or the ended line of an earlier run (a run may start and end between
/// two passes), becomes the ended line of `ended_status`, and any other text stays.
RunMirrorView mirror_view(const AppRunState& state, std::string_view current_status);

}  // namespace velmar

#pragma once

// The separate video window "VelmarAI · 视频生成": prompt paragraphs or a folder of reference
// images, the video parameters, the output folder, a run on a pool of up to five workers
// with a log, a progress bar and start and stop buttons. Its choices live in its own shape
// of the settings member "video_generation". The worker (started through the state's run
// owner, which counts it) and its tasks reach the window only through the window's roads onto
// the host's UI queue; log lines go through `emit`, which any thread may call (a run-log write
// that fails is ignored).
// Thread rule: built and used on the event-loop thread, except `emit`.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/task_threads.h"
#include "separate_window/window_frame.h"
#include "settings/settings_member.h"
#include "tk/dialogs.h"
#include "tk/ui_queue.h"
#include "tk/variable.h"
#include "tk/widget.h"
#include "video/services.h"

namespace velmar {

/// The window's title, size and smallest size.
inline constexpr WindowFrame VIDEO_WINDOW_FRAME{"VelmarAI · 视频生成", "1120x820", 960, 700};

/// What the video window needs of the main window. Every member must be set except the
/// defaulted ones.
struct VideoWindowHost {
  tk::Widget* main_window = nullptr;
  /// The road onto the application's UI queue. Any thread.
  tk::UiPoster ui_poster;
  /// The application's settings record in memory: read at the build; the window's saves
  /// replace its member "video_generation".
  SettingsMemberAccess settings;
  /// The main window's output folder text now.
  std::function<std::string()> main_output_dir;
  /// The prompt paragraphs of a text (blank-line separated, or one per line).
  std::function<std::vector<std::string>(std::string_view)> parse_paragraphs;
  /// Begins a run log of `mode` (it becomes the application's current one); throws on failure.
  std::function<std::filesystem::path(std::string_view mode)> new_run_log_file;
  /// Appends one line to a run log. Any thread.
  std::function<void(const std::filesystem::path&, std::string_view)> write_run_log;
  /// Opens a folder in the desktop's program for it.
  std::function<bool(const std::filesystem::path&)> shell_open;
  tk::Dialogs* dialogs = &tk::dialogs();
  /// The clock of the worker's waits.
  Clock* clock = &real_clock();
  /// The seams of the video protocol (services, clock of the polls, requests).
  VideoSeams seams{};
};

/// The run log the window's `emit` writes to; shared with the run's threads.
struct VideoRunLogSlot {
  void set(std::filesystem::path path);
  std::optional<std::filesystem::path> get() const;

 private:
  mutable std::mutex mutex_;
  /// Guarded by `mutex_`.
  std::optional<std::filesystem::path> path_;
};

/// Everything the window's callbacks and its runs share; owned by whoever opened the window.
struct VideoWindowState {
  explicit VideoWindowState(VideoWindowHost host_in) : host(std::move(host_in)) {}

  VideoWindowHost host;
  std::unique_ptr<tk::Toplevel> win;
  std::unique_ptr<tk::StringVar> mode_var, model_var, ratio_var, duration_var, resolution_var,
      concurrency_var, image_dir_var, output_dir_var, prompt_count_var, prompt_info_var, status_var;
  std::unique_ptr<tk::BooleanVar> audio_var;
  /// The stop event of the latest run (a new one at each start).
  std::shared_ptr<StopEvent> stop_event = std::make_shared<StopEvent>();
  std::shared_ptr<VideoRunLogSlot> run_log_file = std::make_shared<VideoRunLogSlot>();
  /// The owner of the window's run threads: it counts them and lets a caller wait for their
  /// end. Nothing waits for them at the close or at the state's end (a run goes on polling the
  /// tasks it sent); its posts for this state go through `road`, which drops them then.
  TaskThreads runs;
  tk::Text* prompt_text = nullptr;
  tk::TtkEntry* image_entry = nullptr;
  tk::TtkButton* image_btn = nullptr;
  tk::Text* log_text = nullptr;
  tk::Progressbar* video_progress = nullptr;
  tk::TtkButton* start_btn = nullptr;
  tk::TtkButton* stop_btn = nullptr;
  tk::TtkButton* open_output_btn = nullptr;
  /// The road of the log view's lines, onto `road`: closed as the window is destroyed (by
  /// its close or with the main window), so a line that comes later is dropped; the run log
  /// still has it.
  std::unique_ptr<tk::UiRoad> log_road;
  /// The window's road onto the application's queue, made with the window. Declared last,
  /// so it closes first as the state ends: the run's posts for this state are dropped (or
  /// reported as lost) from then on, and the posted calls may hold the state by address.
  std::unique_ptr<tk::UiRoad> road;
};

/// Builds a new window and returns its state.
std::shared_ptr<VideoWindowState> open_video_generation_window(VideoWindowHost host);

/// Enables the reference row only in "图生视频" and shows the mode hint.
void update_mode_ui(VideoWindowState& state);
/// Appends "[%H:%M:%S] <message>" to the log view of a window that is not destroyed (the
/// lines of `video_window_emit` come through the log road, which drops them after that).
void append_log(VideoWindowState& state, const std::string& message);
/// A log line from any thread: the window line through the log road, then the run-log line
/// (a failure to write it is ignored).
std::function<void(const std::string&)> video_window_emit(
    const std::shared_ptr<VideoWindowState>& state);
/// Writes the window's shape of "video_generation"; throws on failure.
void save_video_settings(VideoWindowState& state);
/// The start button.
void start_video(const std::shared_ptr<VideoWindowState>& state);
/// The stop button.
void stop_video(const std::shared_ptr<VideoWindowState>& state);
/// The close request: saves (failure ignored), stops, destroys the window.
void close_video_window(VideoWindowState& state);
/// "打开输出": an existing folder by absolute path; a missing one shows "文件夹不存在".
void open_video_output(VideoWindowState& state);

}  // namespace velmar

#pragma once

// The body of a main-window video run: the job list (one job per product group, one per
// prompt paragraph when a single group meets several paragraphs, one per paragraph in text
// to video) and, job after job, the reference uploads, the prompt (written from the template
// or the user's own), the reference binding line, the length check, a reserved output name,
// the request body and the task protocol, with up to two retries (none for keik) after a
// re-upload, a moderation rewrite or unchanged. Reports through VideoRunEvents only.
// Thread rule: runs on the run's own thread ("MainVideoGenerationWorker"); it touches no
// widget. The events are called on that thread; the window implements them by posting.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "run_options/labels.h"
#include "run_options/video_run_options.h"
#include "video/services.h"

namespace velmar {

/// The work modes of a video run.
inline constexpr std::string_view IMAGE_TO_VIDEO_MODE = label(WorkMode::image_to_video);
inline constexpr std::string_view TEXT_TO_VIDEO_MODE = label(WorkMode::text_to_video);

/// What a video run tells whoever shows it; called on the run's thread, in order.
struct VideoRunEvents {
  virtual ~VideoRunEvents() = default;
  /// One line for the video log view (the window stamps it when it shows it).
  virtual void video_log(const std::string& line) = 0;
  /// One line for the window's general log.
  virtual void window_log(const std::string& line) = 0;
  /// One line for the run's log file only (prompts, upload orders, service status lines).
  /// May throw when the file cannot be written.
  virtual void detail(const std::string& line) = 0;
  /// The progress bar's value for the current job, 0 to 4.
  virtual void progress(int value) = 0;
  /// A video was saved: its preview card.
  virtual void preview_ready(const std::filesystem::path& video) = 0;
  /// An error outside the per-job guard, for the crash log.
  virtual void crash(const std::string& message) = 0;
  /// The run has ended. The window resets Start ("normal") and Stop ("disabled") only when
  /// `run_id` is still its current run id.
  virtual void run_ended(long long run_id) = 0;
};

/// The values the run start fixes for the whole run.
struct VideoRunValues {
  /// The stored work mode: IMAGE_TO_VIDEO_MODE, or any other text, which runs as text to video.
  std::string mode{};
  /// What the prompt writer and the moderation rewrite read of the video choices.
  VideoPromptOptions prompt_options{};
  /// Image to video with the template switch on.
  bool use_template = false;
  /// The prompt box text, trimmed.
  std::string extra_text{};
  /// Its paragraphs.
  std::vector<std::string> prompts{};
  std::string model{};
  long long prompt_limit = 5000;
  long long duration = 8;
  std::string resolution{};
  std::string aspect_ratio{};
  std::string api_resolution{};
  /// The input folder in image to video.
  std::optional<std::filesystem::path> input_dir{};
  std::filesystem::path output_dir{};
  long long run_id = 0;
};

/// One video to make.
struct VideoJob {
  std::string prefix{};
  std::optional<std::filesystem::path> main_path{};
  std::vector<std::filesystem::path> product_paths{};
  std::optional<std::string> task_prompt{};
};

/// The counts of a run.
struct VideoRunSummary {
  /// The jobs of the run's list (0 when the list could not be made).
  int jobs = 0;
  int processed = 0;
  int success = 0;
  int failed = 0;
};

/// The job list of a run (with its two lines for the single-group, many-prompts case).
std::vector<VideoJob> video_run_jobs(const VideoRunValues& values, VideoRunEvents& events);

/// The output file name of a job: `safe_name(prefix)` + "-video.mp4", the prefix cut at a
/// code-point boundary so that the name with "_<n>" and ".<thread id>.part" fits 255 bytes.
std::string video_output_file_name(const std::string& prefix);

/// Runs the whole run and returns its counts. Never throws: an error outside a job is
/// reported as "视频任务异常：<error>" (video log, window log, crash log) and the end-of-run
/// steps follow.
VideoRunSummary run_video_worker(const VideoRunValues& values, StopEvent& stop,
                                 VideoRunEvents& events, const VideoSeams& seams = {});

}  // namespace velmar

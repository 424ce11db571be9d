#pragma once

// The worker of a separate video window run: the tasks in list order on a pool of
// `concurrency` threads, never more in flight; each finished task logged and counted; a
// stop submits nothing more while tasks in flight run to their end; the end line, status
// and buttons always reported (after an unexpected error with "运行异常结束：<error>").
// `run_video_window_task` is one task: the window's request body, the reference image as a
// data URI, the creation, polling and download of the video protocol.
// Thread rule: the worker blocks its thread; tasks run on the pool; the report is called on
// the worker thread only.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "records/reserved_output_names.h"
#include "video/payloads.h"
#include "video/services.h"
#include "video_window_logic/video_window_start.h"

namespace velmar {

/// What a run tells its window; called on the worker thread.
struct VideoWorkerReport {
  virtual ~VideoWorkerReport() = default;
  /// A log line (the window's `emit`).
  virtual void line(const std::string& text) = 0;
  /// After each collected task: the progress value and the status text.
  virtual void progress(long long done, const std::string& status) = 0;
  /// The end status; the last call of a run (then the buttons go back).
  virtual void finished(const std::string& status) = 0;
};

/// One task: the path of the saved video, or an error.
using VideoTaskRunner = std::function<std::filesystem::path(const VideoWindowTask& task)>;

/// Runs `tasks` with max(1, min(5, `concurrency`)) in flight; waits of at most 0.5 s on
/// `clock`. Never throws.
void run_video_window_worker(const std::vector<VideoWindowTask>& tasks, int concurrency,
                             const VideoTaskRunner& run_task, const StopEvent& stop, Clock& clock,
                             VideoWorkerReport& report);

/// The window's request body: model, prompt, aspect_ratio, duration, resolution, audio, and
/// in image mode reference_image_urls with the image's data URI. Fails for an image over
/// 25 MiB or of another kind.
VideoPayload video_window_payload(const VideoWindowTask& task, const VideoRunParameters& params);

/// `run_task`: the body, the line "提交第 <index> 个任务：<file name>", then
/// `_create_poll_download_video` into the task's output (held by `lease`). When the task stays
/// at the service (its video made but not saved, its polls past the time limit or refused),
/// the line `task_left_at_service_line` with the task id goes to `emit` before the failure is
/// raised.
std::filesystem::path run_video_window_task(const VideoWindowTask& task,
                                            const VideoRunParameters& params, const VideoEmit& emit,
                                            const StopEvent& stop, const VideoSeams& seams,
                                            OutputNameLease& lease);

}  // namespace velmar

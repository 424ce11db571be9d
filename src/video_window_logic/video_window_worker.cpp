/*
 * Runs a list of video tasks on a small thread pool and turns the outcomes into log lines,
 * progress texts and one end status. The loop alternates between filling free places and
 * collecting completions, so the counts and the map of active tasks stay on the thread that runs
 * it, while the pool threads run the tasks and store their saved paths. The remaining functions
 * build the request body of a single task and carry it through creation, polling and download.
 */
#include "video_window_logic/video_window_worker.h"

#include <algorithm>
#include <map>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/task_pool.h"
#include "image_client/errors.h"
#include "separate_window_logic/run_end_text.h"
#include "video/failures.h"
#include "video/reference_images.h"
#include "video/task_protocol.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

/// The pool and counts of one run, owned by the worker thread.
class VideoWorker {
 public:
  VideoWorker(const std::vector<VideoWindowTask>& tasks, int concurrency,
              const VideoTaskRunner& run_task, const StopEvent& stop, Clock& clock,
              VideoWorkerReport& report)
      : tasks_(tasks),
        concurrency_(std::clamp(concurrency, 1, 5)),
        run_task_(run_task),
        stop_(stop),
        clock_(clock),
        report_(report),
        pool_(concurrency_, "VideoWindowTask") {}

  ~VideoWorker() {
    // After a normal run nothing is in flight here. This matters when a report call throws out of
    // the loop while tasks are still active.
    pool_.cancel_pending();
    pool_.shutdown();
  }

  /// The loop; returns the end status.
  std::string run() {
    for (;;) {
      submit();
      // Since `submit` has just run, an empty map means that the list is used up or the stop is
      // set. Tasks still active after a stop keep the loop going.
      if (active_.empty()) break;
      std::optional<PoolCompletion> first = pool_.wait_first(clock_, 0.5);
      if (!first) continue;
      // The zero waits that follow collect whatever else has ended, so one `submit` can refill all
      // those places.
      collect(*first);
      while (std::optional<PoolCompletion> more = pool_.wait_first(clock_, 0)) collect(*more);
    }
    const std::string final_word = stop_.is_set() ? "已停止新任务" : "全部结束";
    // Nothing is active any more, so `done_` equals the number submitted: 10 tasks with 4
    // collected leave 6.
    const long long not_submitted = static_cast<long long>(tasks_.size()) - done_;
    report_.line(final_word + "：成功 " + std::to_string(success_) + "，失败 " +
                 std::to_string(failed_) + "，未提交 " + std::to_string(not_submitted) + "。");
    return final_word + " · 成功" + std::to_string(success_) + " · 失败" + std::to_string(failed_);
  }

 private:
  struct Active {
    const VideoWindowTask* task;
    // Shared with the pool's lambda, which writes the path; `collect` reads it after a completion
    // without an error.
    std::shared_ptr<fs::path> saved;
  };

  // The stop is read again before each task, so one set halfway through the filling holds back the
  // rest.
  void submit() {
    while (!stop_.is_set() && pending_ < tasks_.size() &&
           static_cast<int>(active_.size()) < concurrency_) {
      const VideoWindowTask* task = &tasks_[pending_++];
      auto saved = std::make_shared<fs::path>();
      const VideoTaskRunner& runner = run_task_;
      const std::uint64_t ticket = pool_.submit([&runner, task, saved] { *saved = runner(*task); });
      // Added on the same thread that collects, so even a task that ends at once has its entry
      // before its completion is looked up.
      active_.emplace(ticket, Active{task, std::move(saved)});
    }
  }

  void collect(const PoolCompletion& completion) {
    const auto found = active_.find(completion.ticket);
    if (found == active_.end()) return;
    // Copied, because erasing the entry would end the original.
    const Active entry = found->second;
    active_.erase(found);
    ++done_;
    if (completion.ran && !completion.error) {
      ++success_;
      report_.line("完成并保存：" + display_path_text(*entry.saved));
    } else {
      ++failed_;
      const std::string text =
          completion.error ? short_api_error(completion.error) : std::string("任务已取消");
      report_.line("失败：第 " + std::to_string(entry.task->index) + " 个任务 · " + text);
    }
    report_.progress(done_, "运行中：" + std::to_string(done_) + "/" +
                                std::to_string(tasks_.size()) + " · 成功" +
                                std::to_string(success_) + " · 失败" + std::to_string(failed_));
  }

  const std::vector<VideoWindowTask>& tasks_;
  const int concurrency_;
  const VideoTaskRunner& run_task_;
  const StopEvent& stop_;
  Clock& clock_;
  VideoWorkerReport& report_;
  std::size_t pending_ = 0;
  std::map<std::uint64_t, Active> active_;
  long long done_ = 0;
  long long success_ = 0;
  long long failed_ = 0;
  // Last, so that it ends first: its threads still reach the members above.
  TaskPool pool_;
};

}  // namespace

void run_video_window_worker(const std::vector<VideoWindowTask>& tasks, int concurrency,
                             const VideoTaskRunner& run_task, const StopEvent& stop, Clock& clock,
                             VideoWorkerReport& report) {
  // The worker is a temporary inside the lambda, so its pool has been shut down before `finished`
  // is called, also when `run` throws.
  report.finished(run_end_text(
      [&] { return VideoWorker(tasks, concurrency, run_task, stop, clock, report).run(); }));
}

VideoPayload video_window_payload(const VideoWindowTask& task, const VideoRunParameters& params) {
  VideoPayload payload = Json::object();
  payload["model"] = params.model;
  payload["prompt"] = task.prompt;
  payload["aspect_ratio"] = params.aspect_ratio;
  payload["duration"] = params.duration;
  payload["resolution"] = params.resolution;
  payload["audio"] = params.generate_audio;
  if (task.image)
    payload["reference_image_urls"] = Json::array({_video_image_data_uri(*task.image)});
  return payload;
}

fs::path run_video_window_task(const VideoWindowTask& task, const VideoRunParameters& params,
                               const VideoEmit& emit, const StopEvent& stop,
                               const VideoSeams& seams, OutputNameLease& lease) {
  // Built before the first line is emitted, so an image that is refused fails the task with
  // nothing announced or sent.
  const VideoPayload payload = video_window_payload(task, params);
  emit("提交第 " + std::to_string(task.index) + " 个任务：" + display_path_text(task.output.filename()));
  try {
    return _create_poll_download_video(payload, lease, task.output, emit, stop, seams);
  } catch (const std::exception& failure) {
    const std::optional<std::string> left =
        task_left_at_service_line("第 " + std::to_string(task.index) + " 个任务", failure);
    try {
      if (left) emit(*left);
    } catch (const std::exception&) {
      // The failure line of the worker still tells of the task.
    }
    // The inner handler has ended by now, so this raises the protocol's failure again and not one
    // thrown by `emit`.
    throw;
  }
}

}  // namespace velmar

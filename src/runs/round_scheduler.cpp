#include "runs/round_scheduler.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_set>
#include <utility>

#include "base/completion_queue.h"
#include "base/path_text.h"
#include "base/task_threads.h"
#include "records/failures.h"
#include "runs/failure_classes.h"

namespace velmar::runs {

namespace {

/// One task of the run: the task and its retry counters (`_ordinary_failure_count`,
/// `_content_retry_count`). Its identity is its place in the run's list.
struct TaskState {
  GenerationTask task;
  int ordinary_failures = 0;
  int content_retries = 0;
};

/// A submitted task: its identity and when it was sent (monotonic seconds).
struct Handle {
  std::size_t id = 0;
  double started = 0;
};

/// What a task thread puts on the result queue.
struct Result {
  std::size_t id = 0;
  bool ok = false;
  std::string name;
  std::exception_ptr error;
};

using ResultQueue = CompletionQueue<Result>;

using ExecuteTask = std::function<std::string(const GenerationTask&)>;

class RoundScheduler {
 public:
  explicit RoundScheduler(SchedulerSetup setup);
  /// The rounds; on a failure of its own the scheduler stops the run and returns (raising
  /// the failure) only once every submitted task has ended, so that no task of this run
  /// writes the records after the run has given them up.
  void run();

 private:
  void run_all_rounds();
  /// The stop button, or the owner of the task threads stopped.
  bool should_stop() const { return setup_.stop_event->is_set() || task_threads_->stopped(); }
  std::string label(std::size_t id) const;
  void run_round(bool content_phase);
  void submit_one(std::size_t id, const std::shared_ptr<ResultQueue>& queue,
                  std::vector<Handle>& active);
  void handle_result(std::size_t id, const Result& result, bool was_background, bool content_phase);
  void handle_late_failure(std::size_t id, FailureClass kind, const Result& result);
  void record_pending(std::size_t id, const std::exception_ptr& error);
  /// For an image that came back from the service's task but could not be saved: records
  /// that task as a pending download, so that a continuation fetches the image without a new
  /// creation. Nothing for an image without a task id. A failed write (the disk that refused
  /// the image is likely full) is logged in both logs with the id, and the task still ends.
  void record_unsaved_image(std::size_t id, const std::exception_ptr& error);
  /// Writes the task's acceptance whose record write failed, if any; a failure is logged.
  void keep_acceptance(std::size_t id);
  /// A paid task left at the service by `error` (a TaskKeptAtService): ended for this run
  /// without a new creation, `run_line` in the run log and the task's id in the window log,
  /// so that the user knows a continuation asks the service for it again.
  void keep_at_service(std::size_t id, const std::exception_ptr& error,
                       const std::string& run_line);
  /// The task reached an end for this run; `with_image`: its image was saved, which moves
  /// the bar (the bar's value is the number of tasks with an image). What the service
  /// accepted for it is kept for a continuation.
  void mark_task_terminal(std::size_t id, bool with_image = false);
  /// The window line of a task's first submission (`counted` names it with its count): a task
  /// whose paid service task the records hold is only asked for again, nothing new is sent.
  std::string announcement(const GenerationTask& task, const std::string& counted);
  void finish();

  SchedulerSetup setup_;
  Clock& clock_;
  RunEvents& events_;
  std::shared_ptr<const ExecuteTask> execute_;
  std::vector<TaskState> tasks_;
  std::vector<std::size_t> current_tasks_;
  std::vector<std::size_t> deferred_content_tasks_;
  std::unordered_set<std::size_t> announced_tasks_;
  std::unordered_set<std::size_t> terminal_tasks_;
  std::vector<std::size_t> round_failed_tasks_;
  std::vector<std::size_t> round_content_tasks_;
  /// The tasks of the batch with an image: the bar's value.
  long long done_ = 0;
  int round_no_ = 1;
  /// Set when the run stopped itself at the primary route's failure limit.
  bool stopped_by_breaker_ = false;
  std::shared_ptr<TaskThreads> task_threads_;
};

RoundScheduler::RoundScheduler(SchedulerSetup setup)
    : setup_(std::move(setup)),
      clock_(*setup_.clock),
      events_(*setup_.events),
      execute_(std::make_shared<const ExecuteTask>(std::move(setup_.execute_task))),
      done_(setup_.done),
      task_threads_(setup_.task_threads ? setup_.task_threads : std::make_shared<TaskThreads>()) {
  if (setup_.concurrency < 1) setup_.concurrency = 1;
  for (GenerationTask& task : setup_.tasks) tasks_.push_back(TaskState{std::move(task), 0, 0});
  for (std::size_t id = 0; id < tasks_.size(); ++id) current_tasks_.push_back(id);
}

std::string RoundScheduler::label(std::size_t id) const {
  const GenerationTask& task = tasks_[id].task;
  return display_name_text(task.base_name) + " 第 " + std::to_string(task.prompt_index) + " 张";
}

void RoundScheduler::run() {
  try {
    run_all_rounds();
  } catch (...) {
    // Nothing more is sent; a task already sent still polls and saves to its end (the
    // image client does not watch the stop event), and its task id stays in the record.
    setup_.stop_event->set();
    task_threads_->stop();
    task_threads_->wait_all();
    throw;
  }
}

void RoundScheduler::run_all_rounds() {
  while ((!current_tasks_.empty() || !deferred_content_tasks_.empty()) && !should_stop()) {
    const bool content_phase = current_tasks_.empty() && !deferred_content_tasks_.empty();
    const std::string count =
        std::to_string(content_phase ? deferred_content_tasks_.size() : current_tasks_.size());
    if (content_phase) {
      current_tasks_ = std::exchange(deferred_content_tasks_, {});
      int smallest = tasks_[current_tasks_.front()].content_retries;
      for (std::size_t id : current_tasks_)
        smallest = std::min(smallest, tasks_[id].content_retries);
      events_.run_log_line("开始内容政策拒绝任务重试第 " + std::to_string(smallest + 1) + "/" +
                           std::to_string(CONTENT_ROUND_LIMIT) + " 轮：处理 " + count +
                           " 个任务。");
    } else if (round_no_ == 1) {
      events_.run_log_line("开始第 1 轮：已载入任务快照 " + count + " 个。");
    } else {
      events_.run_log_line("开始第 " + std::to_string(round_no_) + " 轮：重试失败队列 " + count +
                           " 个任务。");
    }
    run_round(content_phase);

    if (should_stop()) break;
    deferred_content_tasks_.insert(deferred_content_tasks_.end(), round_content_tasks_.begin(),
                                   round_content_tasks_.end());
    if (!round_failed_tasks_.empty()) {
      events_.run_log_line("第 " + std::to_string(round_no_) + " 轮结束：" +
                           std::to_string(round_failed_tasks_.size()) +
                           " 个失败任务进入重试队列。");
      current_tasks_ = round_failed_tasks_;
    } else {
      current_tasks_.clear();
    }
    ++round_no_;
    if (!current_tasks_.empty() || !deferred_content_tasks_.empty()) {
      clock_.sleep(ROUND_PAUSE_SECONDS, setup_.stop_event.get());
    }
  }
  finish();
}

void RoundScheduler::run_round(bool content_phase) {
  round_failed_tasks_.clear();
  round_content_tasks_.clear();
  const auto queue = std::make_shared<ResultQueue>();
  std::vector<Handle> active;
  std::vector<Handle> background;
  std::size_t next_index = 0;
  StopEvent* stop = setup_.stop_event.get();
  const auto concurrency = static_cast<std::size_t>(setup_.concurrency);

  while (next_index < current_tasks_.size() || !active.empty() || !background.empty()) {
    // 1. Pause: nothing is submitted or moved to background waiting. Results that come in
    // are still taken, so the bar and the counts follow the images saved meanwhile.
    const bool paused = setup_.control->pause_flag() && !should_stop();
    // 2. Stop: the active tasks wait in the background; nothing more is submitted.
    if (should_stop()) {
      for (const Handle& handle : active) {
        background.push_back(handle);
        events_.background_waiting(1);
        events_.run_log_line("停止后继续后台等待：" + label(handle.id) + "。");
      }
      active.clear();
      next_index = current_tasks_.size();
    }
    // 3. Submission.
    while (!paused && !should_stop() && next_index < current_tasks_.size() &&
           active.size() < concurrency) {
      submit_one(current_tasks_[next_index], queue, active);
      ++next_index;
      if (setup_.delay > 0) clock_.sleep(setup_.delay, stop);
    }
    // 4. Background waiting, with one reading of the clock.
    const double now = clock_.monotonic();
    for (auto handle = active.begin(); handle != active.end();) {
      if (!paused && now - handle->started >= BACKGROUND_WAIT_SECONDS) {
        background.push_back(*handle);
        events_.background_waiting(1);
        events_.run_log_line("转后台等待：" + label(handle->id) + "。");
        handle = active.erase(handle);
      } else {
        ++handle;
      }
    }
    // 5. Results.
    std::vector<Result> results = queue->take_all();
    for (const Result& result : results) {
      const auto same = [&](const Handle& handle) { return handle.id == result.id; };
      bool was_background = false;
      if (auto found = std::find_if(active.begin(), active.end(), same); found != active.end()) {
        active.erase(found);
      } else if (auto waiting = std::find_if(background.begin(), background.end(), same);
                 waiting != background.end()) {
        background.erase(waiting);
        was_background = true;
        events_.background_waiting(-1);
      } else {
        continue;
      }
      handle_result(result.id, result, was_background, content_phase);
    }
    // 6. Idle: wait for a result, at most one poll.
    if (results.empty()) queue->wait(clock_, POLL_SECONDS);
  }
}

void RoundScheduler::submit_one(std::size_t id, const std::shared_ptr<ResultQueue>& queue,
                                std::vector<Handle>& active) {
  const GenerationTask& task = tasks_[id].task;
  active.push_back(Handle{id, clock_.monotonic()});
  const std::string counted = display_name_text(task.base_name) + " 第 " +
                              std::to_string(task.prompt_index) + "/" +
                              std::to_string(task.prompt_total) + " 张";
  events_.run_log_line("提交任务：" + counted + "。");
  if (announced_tasks_.insert(id).second) events_.log_line(announcement(task, counted));
  // The thread gets its own copy of the task: the run thread changes the counters while
  // the task runs. Each submission, a retry too, gets a thread of its own.
  const bool started = task_threads_->start("", [execute = execute_, queue, id, copy = task] {
    Result result{id, false, {}, nullptr};
    try {
      result.name = (*execute)(copy);
      result.ok = true;
    } catch (...) {
      result.error = std::current_exception();
    }
    queue->put(std::move(result));
  });
  // The owner was stopped since the pass began: the task stays unsent, as after a stop.
  if (!started) active.pop_back();
}

std::string RoundScheduler::announcement(const GenerationTask& task, const std::string& counted) {
  std::string stored_id;
  {
    ResumeBatch& batch = *setup_.batch;
    ResumeLock lock(batch.resume_lock);
    if (const std::optional<AcceptedRecord> stored = batch.accepted_for(lock, task.resume_key)) {
      stored_id = stored->task_id;
    }
  }
  if (stored_id.empty()) return "发送任务：" + counted;
  return "再次查询已付费任务：" + counted + "，task_id=" + stored_id;
}

void RoundScheduler::mark_task_terminal(std::size_t id, bool with_image) {
  if (!terminal_tasks_.insert(id).second) return;
  keep_acceptance(id);
  if (!with_image) return;
  ++done_;
  events_.progress(std::nullopt, done_);
}

void RoundScheduler::keep_acceptance(std::size_t id) {
  ResumeBatch& batch = *setup_.batch;
  const std::string& key = tasks_[id].task.resume_key;
  std::string failure;
  {
    ResumeLock lock(batch.resume_lock);
    const std::string task_id = batch.unwritten_task_id(lock, key);
    if (task_id.empty()) return;
    try {
      batch.write_unwritten_acceptance(lock, key);
    } catch (const std::exception& error) {
      failure = "记录失败：" + label(id) + "已付费任务 task_id=" + task_id +
                " 未能写入断点记录，下次继续时会重新提交。原因：" + error.what();
    }
  }
  if (failure.empty()) return;
  events_.run_log_line(failure);
  events_.log_line(failure);
}

void RoundScheduler::record_unsaved_image(std::size_t id, const std::exception_ptr& error) {
  std::string task_id;
  try {
    std::rethrow_exception(error);
  } catch (const GeneratedImageSaveError& failed) {
    task_id = failed.task_id();
  } catch (...) {
  }
  if (task_id.empty()) {
    // A direct reply: nothing waits at the service to fetch, the window still names the task.
    events_.log_line("本地保存失败：" + label(id) + "的图片已生成但没能保存，原因见运行日志。");
    return;
  }
  std::string failure;
  {
    ResumeBatch& batch = *setup_.batch;
    ResumeLock lock(batch.resume_lock);
    try {
      batch.record_pending_download(lock, tasks_[id].task, task_id, "");
    } catch (const std::exception& failed) {
      failure = "记录失败：" + label(id) +
                "的图片已在服务端生成，但未能记为待下载。task_id=" + task_id + "。原因：" +
                failed.what();
    }
  }
  if (!failure.empty()) {
    events_.run_log_line(failure);
    events_.log_line(failure);
    return;
  }
  events_.run_log_line("已记录为待下载：" + label(id) +
                       "的图片已在服务端生成，下次继续时重新取回，不重新生成。task_id=" + task_id);
  events_.log_line("本地保存失败：" + label(id) + "的图片已在服务端生成，task_id=" + task_id +
                   "；已记录为待下载，可点“继续未完成”取回，不会重新生成。");
}

void RoundScheduler::record_pending(std::size_t id, const std::exception_ptr& error) {
  std::string task_id;
  std::string result_url;
  try {
    std::rethrow_exception(error);
  } catch (const CompletedResultPending& pending) {
    task_id = pending.task_id();
    result_url = pending.result_url();
  } catch (...) {
  }
  const GenerationTask& task = tasks_[id].task;
  {
    ResumeBatch& batch = *setup_.batch;
    ResumeLock lock(batch.resume_lock);
    batch.record_pending_download(lock, task, task_id, result_url);
  }
  std::string line =
      "待下载：" + label(id) +
      "已在服务端生成成功，但本机暂未能下载；已记录为待下载，停止重复提交。task_id=" + task_id;
  if (!result_url.empty()) line += "，result_url=" + result_url;
  events_.run_log_line(line);
}

void RoundScheduler::keep_at_service(std::size_t id, const std::exception_ptr& error,
                                     const std::string& run_line) {
  mark_task_terminal(id);
  events_.run_log_line(run_line);
  events_.log_line(kept_task_window_line(label(id), kept_task_id(error)));
}

void RoundScheduler::handle_late_failure(std::size_t id, FailureClass kind, const Result& result) {
  // The task stays unfinished for a later continuation, which polls what the service
  // accepted for it (its acceptance is written by now).
  switch (kind) {
    case FailureClass::stopped_before_send:
      return;  // never sent (this time)
    case FailureClass::result_pending:
      record_pending(id, result.error);
      return;
    default:
      events_.run_log_line("停止后任务未完成（不计入进度）：" + label(id) + "。原因：" +
                           failure_text(result.error));
      if (kind == FailureClass::save_failed) record_unsaved_image(id, result.error);
      // A paid task left at the service is named in the window after a stop too.
      if (kind == FailureClass::kept_at_service || kind == FailureClass::connection_reset) {
        events_.log_line(kept_task_window_line(label(id), kept_task_id(result.error)));
      }
  }
}

void RoundScheduler::handle_result(std::size_t id, const Result& result, bool was_background,
                                   bool content_phase) {
  TaskState& state = tasks_[id];
  if (result.ok) {
    mark_task_terminal(id, true);
    const std::string line =
        std::string(was_background ? "后台完成" : "完成") + "：" + display_name_text(result.name);
    events_.log_line(line);
    events_.run_log_line(line);
    return;
  }
  // Whatever follows (a retry polls the task again, or the task ends), the service's
  // acceptance whose write failed is written now: the retry does not try it again.
  keep_acceptance(id);
  const FailureClass kind = classify_failure(result.error);
  if (should_stop()) {
    handle_late_failure(id, kind, result);
    return;
  }
  const std::string err_text = failure_text(result.error);
  switch (kind) {
    case FailureClass::primary_limit: {
      mark_task_terminal(id);
      stopped_by_breaker_ = true;
      setup_.stop_event->set();
      const long long threshold = setup_.failure_threshold ? setup_.failure_threshold() : 10;
      const std::string line = "1K主线路已连续失败 " + std::to_string(threshold) +
                               " 次，已停止本批后续测试，所有图片规格均只使用一条线路。原因：" +
                               err_text;
      // The run stops itself: the window says why, not the run log alone.
      events_.log_line(line);
      events_.run_log_line(line);
      return;
    }
    case FailureClass::result_pending:
      mark_task_terminal(id);
      record_pending(id, result.error);
      return;
    case FailureClass::save_failed:
      events_.run_log_line("本地保存失败：" + label(id) + "；图片未重新生成。原因：" + err_text);
      record_unsaved_image(id, result.error);
      mark_task_terminal(id);
      return;
    case FailureClass::connection_reset:
      keep_at_service(
          id, result.error,
          "连接中断：" + label(id) + "发生10054；已保留原任务，停止重复提交。原因：" + err_text);
      return;
    case FailureClass::kept_at_service:
      keep_at_service(
          id, result.error,
          "保留在服务端：" + label(id) +
              "已被服务端受理但未取回结果；已保留原任务，停止重复提交，下次继续时再查询。"
              "原因：" +
              err_text);
      return;
    case FailureClass::unreadable_input: {
      // Nothing was sent and no retry can read the file: the task ends now, by name.
      mark_task_terminal(id);
      const std::string line = "未能出图：" + label(id) + "，" + err_text + "；不再重试。";
      events_.log_line(line);
      events_.run_log_line(line);
      return;
    }
    case FailureClass::content_policy:
      state.ordinary_failures = 0;
      if (content_phase) {
        ++state.content_retries;
        if (state.content_retries >= CONTENT_ROUND_LIMIT) {
          mark_task_terminal(id);
          events_.run_log_line("内容政策拒绝重试已达 3 轮：" + label(id) +
                               "仍失败；后续不再提交。原因：" + err_text);
        } else {
          round_content_tasks_.push_back(id);
          events_.run_log_line("内容政策重试第 " + std::to_string(state.content_retries) +
                               "/3 轮仍被拒绝：" + label(id) + "，留待下一轮。原因：" + err_text);
        }
      } else {
        state.content_retries = 0;
        round_content_tasks_.push_back(id);
        events_.run_log_line("平台内容政策拒绝：" + label(id) +
                             "，已暂存，其他任务跑完后重试 3 轮。原因：" + err_text);
      }
      return;
    case FailureClass::stopped_before_send:
    case FailureClass::ordinary:
      break;
  }
  const std::string prefix = was_background ? "后台失败" : "失败";
  const int n = ++state.ordinary_failures;
  if (n <= ORDINARY_RETRY_LIMIT) {
    (content_phase ? round_content_tasks_ : round_failed_tasks_).push_back(id);
    events_.run_log_line(prefix + "：" + label(id) + "普通故障未返图，准备第 " + std::to_string(n) +
                         "/5 次重试。原因：" + err_text);
  } else {
    mark_task_terminal(id);
    events_.run_log_line(prefix + "：" + label(id) +
                         "普通故障已重试 5 次仍未返图，后续不再提交。原因：" + err_text);
  }
}

void RoundScheduler::finish() {
  ResumeBatch& batch = *setup_.batch;
  const bool stopped = should_stop();
  // A task left for a retry that a stop kept from running has reached no end of its own.
  for (std::size_t id = 0; id < tasks_.size(); ++id) keep_acceptance(id);
  long long completed = 0;
  long long unfinished = 0;
  long long at_service = 0;
  {
    ResumeLock lock(batch.resume_lock);
    completed = static_cast<long long>(batch.completed_count(lock));
    const auto all = static_cast<long long>(batch.task_total());
    unfinished = std::max(0LL, all - completed);
    at_service = static_cast<long long>(batch.waiting_at_service_count(lock));
    batch.write_resume_status(lock, stopped           ? STATUS_STOPPED
                                    : unfinished == 0 ? STATUS_ALL_DONE
                                                      : STATUS_ROUND_ENDED);
  }
  const RunEnd how = !stopped              ? RunEnd::finished
                     : stopped_by_breaker_ ? RunEnd::stopped_by_program
                                           : RunEnd::stopped_by_user;
  // The window says what a continuation fetches without paying again, while it opens this
  // batch.
  const long long waiting = setup_.control
                                ? tell_run_end(*setup_.control, events_, setup_.stop_event, how,
                                               unfinished, true, at_service)
                                : std::min(at_service, unfinished);
  if (stopped) {
    events_.run_log_line("批量任务已停止。");
    // A user's stop has its line from the window, with the count; the program's stop gets
    // the count here, after the line that said why.
    if (how == RunEnd::stopped_by_program && waiting > 0) {
      events_.log_line(waiting_at_service_log(waiting));
    }
    return;
  }
  // The bar ends at the share of tasks with an image: never full while tasks are left.
  done_ = completed;
  events_.progress(setup_.total_tasks, completed);
  events_.run_log_line("批量任务结束。");
  if (unfinished == 0) return;
  // The reasons are in the run log only; the window says how many tasks gave no image and
  // how many of them wait at the service.
  events_.log_line(unfinished_tasks_log(unfinished, waiting));
}

}  // namespace

std::string kept_task_window_line(const std::string& task_label, const std::string& task_id) {
  if (task_id.empty()) {
    // Nothing shows that the service charged for it, nor lets a continuation find it.
    return "未出图：" + task_label +
           "的任务可能已被服务端受理（未取得 task_id），本次不再重新提交。";
  }
  return "已付费任务保留在服务端：" + task_label + "，task_id=" + task_id +
         "；本次不再重新提交，可点“继续未完成”再向服务端查询。";
}

std::string unfinished_tasks_log(long long count, long long at_service) {
  return "图生图任务结束：" + std::to_string(count) + " 个任务未能出图，原因见运行日志。" +
         waiting_at_service_log(at_service);
}

std::string waiting_at_service_log(long long count) {
  if (count <= 0) return "";
  return "有 " + std::to_string(count) +
         " 个已付费任务在服务端等待取回，可点“继续未完成”取回，不会重新提交。";
}

void run_rounds(SchedulerSetup setup) { RoundScheduler(std::move(setup)).run(); }

}  // namespace velmar::runs

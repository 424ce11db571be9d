#include "runs/round_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/atomic_file.h"
#include "base/values.h"
#include "records/failures.h"
#include "runs/task_body.h"
#include "runs/test_support.h"
#include "testing/temp_dir.h"

namespace velmar::runs {
namespace {

namespace fs = std::filesystem;

/// What one scripted attempt of a task does.
enum class Kind {
  ok,
  ordinary,
  content,
  limit,
  pending,
  save,
  /// The save of an image of the service's task "task_8" fails.
  paid_save,
  /// The service accepts "task_5", whose acceptance cannot be written; then an ordinary failure.
  unwritten_then_ordinary,
  /// As `paid_save`, and the batch record can no longer be written until the test lets it
  /// (`unblock_record`): a full disk fails the save and the record write alike.
  paid_save_on_full_disk,
  reset,
  kept
};

struct Step {
  Kind kind = Kind::ok;
  /// Waits until the test releases the task before it reports.
  bool hold = false;
};

Step ok() { return {Kind::ok, false}; }
Step ordinary() { return {Kind::ordinary, false}; }
Step content() { return {Kind::content, false}; }
Step held(Kind kind) { return {kind, true}; }

/// Runs the scheduler on its own thread against a scripted `execute_task`: each task (by base
/// name) takes its steps in turn, the last repeating.
class SchedulerHarness {
 public:
  /// On `stepped` (when given) the run's time moves only as the test moves it; otherwise it
  /// runs `clock_factor` times faster than real time.
  SchedulerHarness(std::vector<std::pair<std::string, std::vector<Step>>> script,
                   long long concurrency, double clock_factor = 1000,
                   test::SteppedClock* stepped = nullptr, double delay = 0)
      : calls_({script.begin(), script.end()}),
        concurrency_(concurrency),
        delay_(delay),
        fast_clock_(clock_factor),
        stepped_(stepped),
        clock_(stepped != nullptr ? static_cast<Clock&>(*stepped) : fast_clock_) {
    std::vector<GenerationTask> tasks;
    for (const auto& [name, steps] : script) {
      tasks.push_back(GenerationTask{.base_name = name,
                                     .prompt_index = 1,
                                     .prompt_total = 1,
                                     .base_prompt = "prompt of " + name});
      order_.push_back(name);
    }
    Json settings = test::batch_settings(dir_ / "in", dir_ / "out");
    batch_ = std::make_shared<ResumeBatch>(dir_ / "out", *control_, *events_, clock_);
    BatchSetting setting;
    setting.settings = &settings;
    setting.input_dir = dir_ / "in";
    setting.output_dir = dir_ / "out";
    setting.storage_mode = "单独文件夹";
    batch_->create_new(tasks, setting);
    tasks_ = batch_->select_tasks();
  }

  /// Starts the scheduler, lets `drive` act on it, and waits for its end.
  void run(const std::function<void(SchedulerHarness&)>& drive) {
    SchedulerSetup setup;
    setup.tasks = tasks_;
    setup.concurrency = concurrency_;
    setup.delay = delay_;
    setup.total_tasks = static_cast<long long>(tasks_.size());
    setup.execute_task = [this](const GenerationTask& task) { return execute(task); };
    setup.stop_event = stop_;
    setup.control = control_;
    setup.events = events_;
    setup.batch = batch_;
    setup.clock = &clock_;
    setup.failure_threshold = [] { return 10LL; };
    setup.task_threads = task_threads_;
    std::string raised;
    std::thread scheduler([&] {
      try {
        run_rounds(std::move(setup));
      } catch (const std::exception& error) {
        raised = error.what();
      }
    });
    if (drive) drive(*this);
    if (::testing::Test::HasFailure()) {
      // The drive gave up: let the run end rather than wait for it forever.
      release_all();
      if (stepped_ != nullptr) stepped_->run_freely();
    }
    scheduler.join();
    unblock_record();
    EXPECT_EQ(raised, "") << "the run failed";
  }

  /// The batch record can no longer be written: a folder with content stands in its place.
  void block_record() {
    std::lock_guard lock(mutex_);
    if (record_blocked_) return;
    const fs::path record = batch_->resume_file();
    fs::rename(record, fs::path(record).concat(".aside"));
    fs::create_directories(record / "blocker");
    record_blocked_ = true;
  }
  /// The batch record can be written again.
  void unblock_record() {
    std::lock_guard lock(mutex_);
    if (!record_blocked_) return;
    const fs::path record = batch_->resume_file();
    fs::remove_all(record);
    fs::rename(fs::path(record).concat(".aside"), record);
    record_blocked_ = false;
  }

  void release_all() { calls_.release_all(); }
  /// Lets the held attempt of `name` report.
  void release(const std::string& name) { calls_.release(name); }
  /// Waits until the attempt of `name` has returned from the task body.
  bool wait_returned(const std::string& name) {
    return test::RecordingEvents::eventually([&] {
      std::lock_guard lock(mutex_);
      return returned_.count(name) > 0;
    });
  }
  /// The most task bodies that ran at the same time.
  int peak_in_flight() const {
    std::lock_guard lock(mutex_);
    return peak_;
  }
  int holding() const { return calls_.holding(); }
  int attempts(const std::string& name) const { return calls_.calls(name); }
  /// The round (as its header in the run log counts) of each attempt of `name`.
  std::vector<int> rounds_of(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = rounds_.find(name);
    return found == rounds_.end() ? std::vector<int>{} : found->second;
  }
  StopEvent& stop() { return *stop_; }
  /// The owner of the run's task threads.
  TaskThreads& task_threads() { return *task_threads_; }
  /// Pauses or lifts the pause, as the pause button does while a run is active.
  void pause(bool on) {
    control_->set_worker(worker_);
    if (control_->pause_flag() != on) control_->toggle_pause();
  }
  const test::RecordingEvents& events() const { return *events_; }
  const ResumeBatch& batch() const { return *batch_; }
  /// How the run said it ended, and the tasks it left without an image.
  RunEnd run_end() const { return control_->run_end(); }
  long long unfinished() const { return control_->unfinished_at_end(); }
  /// How many of those the run said wait at the service.
  long long at_service() const { return control_->at_service_at_end(); }
  /// The records hold `task_id` for the task of `name`, as after an earlier run the service
  /// accepted it in: the run continues that paid task.
  void store_accepted(const std::string& name, const std::string& task_id) {
    ResumeLock lock(batch_->resume_lock);
    for (const GenerationTask& task : tasks_) {
      if (task.base_name == name) {
        batch_->record_accepted(lock, task, task_id, "中转站",
                                "http://127.0.0.1:9/v1/images/edits");
      }
    }
  }
  const std::vector<std::string>& order() const { return order_; }

 private:
  int current_round() const {
    return events_->run_lines_starting("开始第 ") + events_->run_lines_starting("开始内容政策");
  }

  std::string execute(const GenerationTask& task) {
    if (stop_->is_set()) throw TaskStopped();
    const std::string name = task.base_name;
    {
      std::lock_guard lock(mutex_);
      rounds_[name].push_back(current_round());
      peak_ = std::max(peak_, ++in_flight_);
    }
    const Step step = calls_.next(name);
    if (step.hold) calls_.hold(name);
    {
      std::lock_guard lock(mutex_);
      --in_flight_;
      returned_.insert(name);
    }
    switch (step.kind) {
      case Kind::ok:
        // As the task body does: the saved image's completion goes into the batch record.
        {
          ResumeLock lock(batch_->resume_lock);
          batch_->record_completed(lock, task.resume_key, Json{{"output_path", name + ".jpg"}});
        }
        return name + ".jpg";
      case Kind::ordinary:
        throw Error("HTTP 502 Bad Gateway");
      case Kind::content:
        throw ContentSafetyRejected("Your request was rejected by the safety system");
      case Kind::limit:
        throw PrimaryRouteFailureLimitReached("1K主线路连续失败");
      case Kind::pending:
        throw CompletedResultPending("task_9", "服务端已完成100%，但结果图未能下载", "");
      case Kind::save:
        throw GeneratedImageSaveError("图片已生成，但本地保存失败");
      case Kind::paid_save:
        throw GeneratedImageSaveError("图片已生成，但本地保存失败；No space left on device",
                                      "task_8", nullptr);
      case Kind::unwritten_then_ordinary:
        accept_unwritten(task, "task_5");
        throw Error("HTTP 502 Bad Gateway");
      case Kind::paid_save_on_full_disk:
        block_record();
        throw GeneratedImageSaveError("图片已生成，但本地保存失败；No space left on device",
                                      "task_8", nullptr);
      case Kind::reset:
        throw ChargedConnectionReset("图片任务发生连接重置(10054)");
      case Kind::kept:
        throw TaskKeptAtService("图生图异步任务轮询超时，task_id=task_5", "task_5");
    }
    return name;
  }

  /// As the task body does when the service accepts `task_id` while the batch record cannot
  /// be written (a folder with content stands in its place for that write).
  void accept_unwritten(const GenerationTask& task, const std::string& task_id) {
    ResumeLock lock(batch_->resume_lock);
    block_record();
    EXPECT_THROW(batch_->record_accepted(lock, task, task_id, "中转站",
                                         "http://127.0.0.1:9/v1/images/edits"),
                 Error);
    unblock_record();
  }

  TempDir dir_;
  test::ScriptedCalls<Step> calls_;
  std::vector<std::string> order_;
  long long concurrency_;
  double delay_;
  std::shared_ptr<RunControl> control_ = std::make_shared<RunControl>();
  std::shared_ptr<WorkerLiveness> worker_ = std::make_shared<WorkerLiveness>();
  std::shared_ptr<test::RecordingEvents> events_ = std::make_shared<test::RecordingEvents>();
  /// The newest run's stop event, so that the run's end reaches the slot.
  std::shared_ptr<StopEvent> stop_ = control_->begin_run().stop_event;
  std::shared_ptr<TaskThreads> task_threads_ = std::make_shared<TaskThreads>();
  test::FastClock fast_clock_;
  test::SteppedClock* stepped_;
  Clock& clock_;
  std::shared_ptr<ResumeBatch> batch_;
  std::vector<GenerationTask> tasks_;

  mutable std::mutex mutex_;
  /// Guarded by `mutex_`.
  std::set<std::string> returned_;
  /// Guarded by `mutex_`.
  int in_flight_ = 0;
  /// Guarded by `mutex_`.
  int peak_ = 0;
  /// Guarded by `mutex_`.
  std::map<std::string, std::vector<int>> rounds_;
  /// Guarded by `mutex_`.
  bool record_blocked_ = false;
};

using test::RecordingEvents;

/// The place of the first run-log line beginning with `prefix` (the number of lines when none).
std::size_t first_run_line(const RecordingEvents& events, const std::string& prefix) {
  const std::vector<std::string> lines = events.run_lines();
  std::size_t at = 0;
  while (at < lines.size() && lines[at].rfind(prefix, 0) != 0) ++at;
  return at;
}

/// Checks that hold for every run: each task is announced once in the window log, the
/// progress bar counts each task at most once and never goes back.
void expect_counted_once(const SchedulerHarness& run, const char* name) {
  const RecordingEvents& events = run.events();
  for (const std::string& task : run.order()) {
    if (run.attempts(task) == 0) continue;
    EXPECT_EQ(events.window_lines_starting("发送任务：" + task + " "), 1) << name << " " << task;
  }
  const std::vector<long long> values = events.progress_values();
  for (std::size_t i = 1; i < values.size(); ++i) {
    EXPECT_LE(values[i - 1], values[i]) << name;
  }
}

TEST(SchedulerThreads, RetriesDeferralsStopsAndEndsByTheTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::vector<Step>>> script;
    long long concurrency;
    std::function<void(SchedulerHarness&)> drive;
    std::function<void(SchedulerHarness&)> check;
  };
  const Case cases[] = {
      {"always ordinary: 6 attempts in rounds 1 to 6, then ended",
       {{"a", {ordinary()}}},
       1,
       {},
       [](SchedulerHarness& run) {
         EXPECT_EQ(run.rounds_of("a"), (std::vector<int>{1, 2, 3, 4, 5, 6}));
         EXPECT_EQ(run.events().run_lines_starting("失败：a 第 1 张普通故障未返图"), 5);
         EXPECT_TRUE(run.events().run_log_has("普通故障已重试 5 次仍未返图，后续不再提交"));
         EXPECT_EQ(run.events().statuses().back(), "本轮已结束，仍有未完成任务");
         EXPECT_EQ(run.events().progress_values(), std::vector<long long>{0})
             << "the bar ends at the share of tasks with an image";
         EXPECT_EQ(run.events().window_lines().back(),
                   "图生图任务结束：1 个任务未能出图，原因见运行日志。");
         EXPECT_EQ(run.run_end(), RunEnd::finished);
         EXPECT_EQ(run.unfinished(), 1);
         EXPECT_TRUE(run.events().run_log_has("开始第 2 轮：重试失败队列 1 个任务。"));
         EXPECT_TRUE(run.events().run_log_has("第 1 轮结束：1 个失败任务进入重试队列。"));
       }},
      {"always content: 4 attempts, the third content round ends it",
       {{"a", {content()}}, {"b", {ok()}}},
       2,
       {},
       [](SchedulerHarness& run) {
         EXPECT_EQ(run.rounds_of("a"), (std::vector<int>{1, 2, 3, 4}));
         const RecordingEvents& events = run.events();
         EXPECT_EQ(events.run_lines_starting("平台内容政策拒绝：a 第 1 张"), 1);
         EXPECT_EQ(events.run_lines_starting("内容政策重试第 1/3 轮仍被拒绝：a"), 1);
         EXPECT_EQ(events.run_lines_starting("内容政策重试第 2/3 轮仍被拒绝：a"), 1);
         EXPECT_EQ(events.run_lines_starting("内容政策拒绝重试已达 3 轮：a"), 1);
         EXPECT_TRUE(events.run_log_has("开始内容政策拒绝任务重试第 1/3 轮：处理 1 个任务。"));
         EXPECT_EQ(events.progress_values(), (std::vector<long long>{1, 1}))
             << "b when it finished, not a at its last rejection, then the end at one image";
         EXPECT_EQ(events.window_lines().back(),
                   "图生图任务结束：1 个任务未能出图，原因见运行日志。");
       }},
      {"ordinary three times, then content: the ordinary count starts again",
       {{"a", {ordinary(), ordinary(), ordinary(), content(), ordinary(), ok()}}},
       1,
       {},
       [](SchedulerHarness& run) {
         EXPECT_EQ(run.rounds_of("a"), (std::vector<int>{1, 2, 3, 4, 5, 6}));
         const RecordingEvents& events = run.events();
         EXPECT_EQ(events.run_lines_starting("失败：a 第 1 张普通故障未返图，准备第 1/5 次重试"),
                   2);
         EXPECT_EQ(events.run_lines_starting("失败：a 第 1 张普通故障未返图，准备第 4/5 次重试"),
                   0);
         EXPECT_EQ(events.window_lines_starting("完成：a.jpg"), 1);
         EXPECT_EQ(events.statuses().back(), "已全部完成");
         EXPECT_EQ(events.window_lines_starting("图生图任务结束"), 0) << "nothing failed";
       }},
      {"a task running 180 s waits in the background and frees its slot",
       {{"a", {held(Kind::ok)}}, {"b", {ok()}}},
       1,
       [](SchedulerHarness& run) {
         const RecordingEvents& events = run.events();
         ASSERT_TRUE(RecordingEvents::eventually([&] { return events.background_count() == 1; }));
         ASSERT_TRUE(RecordingEvents::eventually(
             [&] { return events.window_lines_starting("完成：b.jpg") == 1; }));
         EXPECT_EQ(events.window_lines_starting("后台完成"), 0);
         run.release_all();
       },
       [](SchedulerHarness& run) {
         const RecordingEvents& events = run.events();
         EXPECT_EQ(events.background_deltas(), (std::vector<int>{1, -1}));
         EXPECT_EQ(events.run_lines_starting("转后台等待：a 第 1 张。"), 1);
         EXPECT_LT(first_run_line(events, "转后台等待：a 第 1 张。"),
                   first_run_line(events, "提交任务：b 第 1/1 张。"))
             << "b waits for the slot a frees";
         EXPECT_EQ(events.window_lines_starting("后台完成：a.jpg"), 1);
         EXPECT_EQ(events.statuses().back(), "已全部完成");
       }},
      {"a stop with four active tasks: they wait in the background, late failures are not counted",
       {{"a", {held(Kind::ok)}},
        {"b", {held(Kind::ordinary)}},
        {"c", {held(Kind::save)}},
        {"d", {held(Kind::pending)}},
        {"e", {ok()}}},
       4,
       [](SchedulerHarness& run) {
         ASSERT_TRUE(RecordingEvents::eventually([&] { return run.holding() == 4; }));
         run.stop().set();
         ASSERT_TRUE(
             RecordingEvents::eventually([&] { return run.events().background_count() == 4; }));
         run.release_all();
       },
       [](SchedulerHarness& run) {
         const RecordingEvents& events = run.events();
         EXPECT_EQ(events.run_lines_starting("停止后继续后台等待："), 4);
         EXPECT_EQ(events.background_count(), 0);
         EXPECT_EQ(events.window_lines_starting("后台完成：a.jpg"), 1);
         EXPECT_EQ(events.run_lines_starting("停止后任务未完成（不计入进度）：b 第 1 张"), 1);
         EXPECT_EQ(events.run_lines_starting("停止后任务未完成（不计入进度）：c 第 1 张"), 1);
         EXPECT_EQ(events.run_lines_starting("待下载：d 第 1 张"), 1);
         EXPECT_EQ(read_json_file(run.batch().resume_file())["pending_downloads"].size(), 1u)
             << "a result left on the service is still recorded after a stop";
         EXPECT_EQ(events.progress_values(), std::vector<long long>{1})
             << "only the success counts";
         EXPECT_EQ(run.run_end(), RunEnd::stopped_by_user);
         EXPECT_EQ(run.unfinished(), 4) << "b, c, d (pending: no image yet) and e";
         EXPECT_EQ(run.attempts("e"), 0) << "nothing more is submitted";
         EXPECT_EQ(events.statuses().back(), "已中断，下次可继续");
         EXPECT_EQ(events.run_lines().back(), "批量任务已停止。");
         EXPECT_EQ(events.window_lines_starting("图生图任务结束"), 0) << "a stop is no end";
       }},
      {"the primary route's limit stops the batch",
       {{"a", {Step{Kind::limit}}}, {"b", {ok()}}, {"c", {ok()}}},
       1,
       {},
       [](SchedulerHarness& run) {
         const RecordingEvents& events = run.events();
         EXPECT_TRUE(events.run_log_has(
             "1K主线路已连续失败 10 "
             "次，已停止本批后续测试，所有图片规格均只使用一条线路。原因：1K主线路连续失败"));
         EXPECT_EQ(run.attempts("b") + run.attempts("c"), 0);
         EXPECT_TRUE(events.progress_values().empty()) << "no image: the bar stays";
         EXPECT_EQ(events.statuses().back(), "已中断，下次可继续");
         const std::vector<std::string> window = events.window_lines();
         ASSERT_EQ(window.size(), 3u);
         EXPECT_EQ(window[1], "发送任务：a 第 1/1 张");
         EXPECT_EQ(window[2].rfind("1K主线路已连续失败 10 次，已停止本批后续测试", 0), 0u)
             << "the run stopped itself: the window says why";
         EXPECT_EQ(run.run_end(), RunEnd::stopped_by_program);
         EXPECT_EQ(run.unfinished(), 3);
       }},
      {"a result left on the service is recorded as a pending download and not sent again",
       {{"a", {Step{Kind::pending}, ok()}}, {"b", {Step{Kind::reset}, ok()}}},
       2,
       {},
       [](SchedulerHarness& run) {
         EXPECT_EQ(run.attempts("a"), 1);
         EXPECT_EQ(run.attempts("b"), 1) << "a charged reset ends the task for this run";
         const Json record = read_json_file(run.batch().resume_file());
         ASSERT_EQ(record["pending_downloads"].size(), 1u);
         const Json& pending = record["pending_downloads"][0];
         EXPECT_EQ(pending["task_id"], "task_9");
         EXPECT_EQ(pending["result_url"], "");
         EXPECT_EQ(pending["status"], "generated_waiting_for_download");
         EXPECT_TRUE(record.contains("updated_at"));
         EXPECT_TRUE(
             run.events().run_log_has("待下载：a 第 1 "
                                      "张已在服务端生成成功，但本机暂未能下载；已记录为待下载，停止"
                                      "重复提交。task_id=task_9"));
         EXPECT_FALSE(run.events().run_log_has("result_url="));
         EXPECT_TRUE(run.events().run_log_has("连接中断：b 第 1 张发生10054"));
       }},
      {"an image of a service task that could not be saved is recorded as a pending download",
       {{"a", {Step{Kind::paid_save}, ok()}}, {"b", {Step{Kind::save}, ok()}}},
       2,
       {},
       [](SchedulerHarness& run) {
         EXPECT_EQ(run.attempts("a"), 1);
         EXPECT_EQ(run.attempts("b"), 1);
         const RecordingEvents& events = run.events();
         EXPECT_EQ(events.run_lines_starting("本地保存失败：a 第 1 张；图片未重新生成。"), 1);
         EXPECT_EQ(events.run_lines_starting("本地保存失败：b 第 1 张；图片未重新生成。"), 1);
         EXPECT_TRUE(events.run_log_has(
             "已记录为待下载：a 第 1 "
             "张的图片已在服务端生成，下次继续时重新取回，不重新生成。task_id=task_8"));
         const Json record = read_json_file(run.batch().resume_file());
         ASSERT_EQ(get_list(record, "pending_downloads").size(), 1u)
             << "b's image came without a task: nothing to fetch";
         const Json& pending = record["pending_downloads"][0];
         EXPECT_EQ(pending["task_id"], "task_8");
         EXPECT_EQ(pending["base_name"], "a");
         EXPECT_EQ(pending["status"], "generated_waiting_for_download");
         EXPECT_EQ(run.unfinished(), 2);
         // The window names the paid task whose image waits, and the end points to it.
         EXPECT_EQ(events.window_lines_starting(
                       "本地保存失败：a 第 1 张的图片已在服务端生成，task_id=task_8；已记录为待"
                       "下载，可点“继续未完成”取回，不会重新生成。"),
                   1);
         // Nothing waits at the service for b: its line names the task and the reasons.
         EXPECT_EQ(events.window_lines_starting(
                       "本地保存失败：b 第 1 张的图片已生成但没能保存，原因见运行日志。"),
                   1);
         EXPECT_EQ(run.at_service(), 1);
         EXPECT_EQ(events.window_lines().back(),
                   "图生图任务结束：2 个任务未能出图，原因见运行日志。有 1 个已付费任务在服务端"
                   "等待取回，可点“继续未完成”取回，不会重新提交。");
       }},
      {"the pending download of an unsaved image cannot be written either: the task ends, the "
       "run goes on",
       {{"a", {held(Kind::paid_save_on_full_disk), ok()}}, {"b", {held(Kind::ok)}}},
       2,
       [](SchedulerHarness& run) {
         ASSERT_TRUE(RecordingEvents::eventually([&] { return run.holding() == 2; }));
         run.release("a");
         ASSERT_TRUE(RecordingEvents::eventually(
             [&] { return run.events().window_lines_starting("记录失败：a 第 1 张") == 1; }));
         run.unblock_record();
         run.release("b");
       },
       [](SchedulerHarness& run) {
         EXPECT_EQ(run.attempts("a"), 1) << "its image is at the service: not made again";
         const RecordingEvents& events = run.events();
         EXPECT_EQ(events.run_lines_starting("本地保存失败：a 第 1 张；图片未重新生成。"), 1);
         EXPECT_EQ(events.run_lines_starting("记录失败：a 第 1 张"), 1);
         EXPECT_TRUE(events.run_log_has("task_id=task_8"));
         EXPECT_FALSE(events.run_log_has("已记录为待下载：a"));
         EXPECT_EQ(events.window_lines_starting("完成：b.jpg"), 1) << "the other task is saved";
         const Json record = read_json_file(run.batch().resume_file());
         EXPECT_TRUE(get_list(record, "pending_downloads").empty());
         EXPECT_TRUE(record["completed"].contains(run.batch().all_tasks()[1].resume_key));
         EXPECT_EQ(events.statuses().back(), "本轮已结束，仍有未完成任务");
         EXPECT_EQ(events.window_lines().back(),
                   "图生图任务结束：1 个任务未能出图，原因见运行日志。");
         EXPECT_EQ(run.run_end(), RunEnd::finished);
         EXPECT_EQ(run.unfinished(), 1);
       }},
      {"an acceptance that could not be written is written when its attempt fails, before the "
       "retry polls it",
       {{"a", {Step{Kind::unwritten_then_ordinary}, held(Kind::ok)}}},
       1,
       [](SchedulerHarness& run) {
         ASSERT_TRUE(RecordingEvents::eventually([&] { return run.holding() == 1; }));
         const Json accepted =
             get_list(read_json_file(run.batch().resume_file()), "accepted_tasks");
         ASSERT_EQ(accepted.size(), 1u) << "a continuation after a crash now polls task_5";
         EXPECT_EQ(accepted[0]["task_id"], "task_5");
         run.release_all();
       },
       [](SchedulerHarness& run) {
         EXPECT_EQ(run.attempts("a"), 2);
         EXPECT_EQ(run.events().run_lines_starting("记录失败："), 0);
         EXPECT_EQ(run.events().statuses().back(), "已全部完成");
       }},
      {"after a stop, a paid task kept at the service and a reset are named in the window",
       {{"a", {held(Kind::kept)}}, {"b", {held(Kind::reset)}}},
       2,
       [](SchedulerHarness& run) {
         ASSERT_TRUE(RecordingEvents::eventually([&] { return run.holding() == 2; }));
         run.stop().set();
         ASSERT_TRUE(
             RecordingEvents::eventually([&] { return run.events().background_count() == 2; }));
         run.release_all();
       },
       [](SchedulerHarness& run) {
         const RecordingEvents& events = run.events();
         EXPECT_EQ(events.run_lines_starting("停止后任务未完成（不计入进度）：a 第 1 张"), 1);
         EXPECT_EQ(events.run_lines_starting("停止后任务未完成（不计入进度）：b 第 1 张"), 1);
         EXPECT_EQ(
             events.window_lines_starting("已付费任务保留在服务端：a 第 1 张，task_id=task_5；"),
             1);
         EXPECT_EQ(
             events.window_lines_starting(
                 "未出图：b 第 1 张的任务可能已被服务端受理（未取得 task_id），本次不再重新提交。"),
             1);
         EXPECT_EQ(events.window_lines_starting("已付费任务保留在服务端：b"), 0)
             << "nothing shows that b was paid";
         EXPECT_EQ(run.run_end(), RunEnd::stopped_by_user);
         EXPECT_EQ(run.unfinished(), 2);
         EXPECT_EQ(events.statuses().back(), "已中断，下次可继续");
       }},
      {"a paid task left at the service ends without a retry, named in the window",
       {{"a", {Step{Kind::kept}, ok()}}, {"b", {Step{Kind::reset}, ok()}}},
       2,
       {},
       [](SchedulerHarness& run) {
         EXPECT_EQ(run.attempts("a"), 1) << "still unfinished at the poll's limit: not sent again";
         EXPECT_EQ(run.attempts("b"), 1);
         const RecordingEvents& events = run.events();
         EXPECT_EQ(events.run_lines_starting(
                       "保留在服务端：a 第 1 张已被服务端受理但未取回结果；已保留原任务"),
                   1);
         EXPECT_EQ(
             events.window_lines_starting("已付费任务保留在服务端：a 第 1 张，task_id=task_5；"),
             1);
         EXPECT_EQ(
             events.window_lines_starting(
                 "未出图：b 第 1 张的任务可能已被服务端受理（未取得 task_id），本次不再重新提交。"),
             1)
             << "a reset shares the end";
         EXPECT_EQ(events.run_lines_starting("失败："), 0);
         EXPECT_EQ(events.statuses().back(), "本轮已结束，仍有未完成任务");
         EXPECT_EQ(events.window_lines().back(),
                   "图生图任务结束：2 个任务未能出图，原因见运行日志。");
         EXPECT_EQ(run.unfinished(), 2);
       }},
  };
  for (const Case& c : cases) {
    SchedulerHarness run(c.script, c.concurrency);
    run.run(c.drive);
    c.check(run);
    expect_counted_once(run, c.name);
    if (HasFailure()) {
      ADD_FAILURE() << "in case: " << c.name;
      for (const std::string& line : run.events().run_lines()) std::cerr << "  " << line << "\n";
      break;
    }
  }
}

TEST(SchedulerThreads, ATaskWhosePaidServiceTaskIsStoredIsAnnouncedAsAskedForAgain) {
  SchedulerHarness run({{"a", {ok()}}, {"b", {ok()}}}, 1);
  run.store_accepted("a", "task_3");
  run.run({});
  const RecordingEvents& events = run.events();
  EXPECT_EQ(events.window_lines_starting("再次查询已付费任务：a 第 1/1 张，task_id=task_3"), 1);
  EXPECT_EQ(events.window_lines_starting("发送任务：a "), 0) << "nothing new is sent for a";
  EXPECT_EQ(events.window_lines_starting("发送任务：b 第 1/1 张"), 1);
  EXPECT_EQ(events.window_lines_starting("完成：a.jpg"), 1);
}

TEST(SchedulerThreads, ConcurrencyThreeWithADelayOfOneSecondKeepsThreeInFlight) {
  // Ten tasks, each held until the test lets it report; the run's time moves only by hand.
  std::vector<std::pair<std::string, std::vector<Step>>> script;
  for (int i = 0; i < 10; ++i) script.push_back({"t" + std::to_string(i), {held(Kind::ok)}});
  test::SteppedClock clock;
  SchedulerHarness run(script, 3, 1000, &clock, 1.0);
  const RecordingEvents& events = run.events();
  const auto submitted = [&] { return events.run_lines_starting("提交任务："); };
  const auto one_second_sleeps = [&] {
    const std::vector<double> sleeps = clock.sleeps();
    return std::count(sleeps.begin(), sleeps.end(), 1.0);
  };
  run.run([&](SchedulerHarness& harness) {
    // The first pass: three submissions, each followed by its one-second sleep.
    ASSERT_TRUE(clock.wait_for_sleeps(1));
    EXPECT_EQ(submitted(), 1);
    // t0 reports during the first sleep; its result waits until the third submission is out.
    harness.release("t0");
    ASSERT_TRUE(harness.wait_returned("t0"));
    for (std::size_t sleeps = 2; sleeps <= 3; ++sleeps) {
      clock.finish_sleep();
      ASSERT_TRUE(clock.wait_for_sleeps(sleeps));
      EXPECT_EQ(submitted(), static_cast<int>(sleeps));
      EXPECT_EQ(events.window_lines_starting("完成：t0.jpg"), 0) << "taken between submissions";
    }
    EXPECT_EQ(clock.sleeps(), (std::vector<double>{1.0, 1.0, 1.0}));
    // The pass takes t0's result after the third sleep (the next pass does, should t0's thread
    // not have queued it yet); the freed slot goes to t3.
    clock.finish_sleep();
    ASSERT_TRUE(RecordingEvents::eventually([&] { return one_second_sleeps() == 4; }));
    EXPECT_EQ(submitted(), 4);
    EXPECT_LT(first_run_line(events, "提交任务：t2 "), first_run_line(events, "完成：t0.jpg"));
    EXPECT_LT(first_run_line(events, "完成：t0.jpg"), first_run_line(events, "提交任务：t3 "));
    ASSERT_TRUE(RecordingEvents::eventually([&] { return harness.holding() == 3; }));
    // Three held tasks fill the slots: the idle polls submit nothing.
    const std::size_t before = clock.sleeps().size();
    clock.finish_sleep();
    for (std::size_t sleeps = before + 1; sleeps <= before + 6; ++sleeps) {
      ASSERT_TRUE(clock.wait_for_sleeps(sleeps));
      EXPECT_EQ(clock.sleeps().back(), POLL_SECONDS);
      EXPECT_EQ(submitted(), 4);
      clock.finish_sleep();
    }
    // A result ends the idle wait at once and its slot takes the next task.
    harness.release("t1");
    ASSERT_TRUE(RecordingEvents::eventually([&] { return one_second_sleeps() == 5; }));
    EXPECT_EQ(submitted(), 5);
    // The rest: the submission sleeps pass, each idle wait ends with a result, so the run's
    // time stays far below the 180 s of background waiting.
    harness.release_all();
    clock.pass_at_once(1.0);
  });
  EXPECT_EQ(run.peak_in_flight(), 3);
  EXPECT_EQ(submitted(), 10);
  EXPECT_EQ(one_second_sleeps(), 10) << "one sleep after every submission";
  for (const std::string& task : run.order()) EXPECT_EQ(run.attempts(task), 1) << task;
  EXPECT_EQ(events.progress_values().back(), 10);
  EXPECT_EQ(events.statuses().back(), "已全部完成");
  EXPECT_EQ(events.run_lines().back(), "批量任务结束。");
  expect_counted_once(run, "concurrency 3, delay 1");
}

TEST(SchedulerThreads, PauseHoldsEverySubmissionUntilItIsLifted) {
  test::SteppedClock clock;
  SchedulerHarness run({{"a", {ok()}}, {"b", {ok()}}}, 2, 1000, &clock);
  run.pause(true);
  run.run([&](SchedulerHarness& harness) {
    // Each pause poll ends only when the test ends it: five of them submit nothing.
    for (std::size_t polls = 1; polls <= 5; ++polls) {
      ASSERT_TRUE(clock.wait_for_sleeps(polls));
      EXPECT_EQ(clock.sleeps().back(), POLL_SECONDS);
      EXPECT_EQ(harness.attempts("a") + harness.attempts("b"), 0);
      EXPECT_EQ(harness.events().run_lines_starting("提交任务："), 0);
      clock.finish_sleep();
    }
    harness.pause(false);
    clock.run_freely();
  });
  EXPECT_EQ(run.attempts("a"), 1);
  EXPECT_EQ(run.attempts("b"), 1);
  EXPECT_EQ(run.events().statuses().back(), "已全部完成");
}

TEST(SchedulerThreads, ImagesSavedDuringAPauseCountAtOnce) {
  SchedulerHarness run({{"a", {held(Kind::ok)}}, {"b", {held(Kind::ok)}}, {"c", {ok()}}}, 2);
  run.run([&](SchedulerHarness& harness) {
    ASSERT_TRUE(RecordingEvents::eventually([&] { return harness.holding() == 2; }));
    harness.pause(true);
    harness.release_all();
    // Both results are taken and counted while the pause holds the third task back.
    EXPECT_TRUE(RecordingEvents::eventually([&] {
      return harness.events().progress_values() == std::vector<long long>{1, 2};
    }));
    EXPECT_EQ(harness.attempts("c"), 0);
    harness.pause(false);
  });
  EXPECT_EQ(run.attempts("c"), 1);
  EXPECT_EQ(run.events().progress_values().back(), 3);
}

TEST(SchedulerThreads, AStopDuringTheWaitBetweenRoundsStartsNoFurtherRound) {
  // Time runs only ten times faster here: the 3 s between the rounds last 300 ms.
  SchedulerHarness run({{"a", {ordinary()}}}, 1, 10);
  run.run([&](SchedulerHarness& harness) {
    ASSERT_TRUE(RecordingEvents::eventually(
        [&] { return harness.events().run_log_has("第 1 轮结束：1 个失败任务进入重试队列。"); }));
    harness.stop().set();
  });
  EXPECT_EQ(run.attempts("a"), 1);
  EXPECT_EQ(run.events().statuses().back(), "已中断，下次可继续");
  EXPECT_EQ(run.events().run_lines().back(), "批量任务已停止。");
}

TEST(SchedulerThreads, AStopBeforeARetryKeepsAnAcceptanceThatCouldNotBeWritten) {
  // The run's idle waits pass at once; the wait between the rounds lasts until the stop.
  test::SteppedClock clock;
  clock.pass_at_once(POLL_SECONDS);
  SchedulerHarness run({{"a", {Step{Kind::unwritten_then_ordinary}}}}, 1, 1000, &clock);
  run.run([&](SchedulerHarness& harness) {
    ASSERT_TRUE(RecordingEvents::eventually([&] {
      const std::vector<double> sleeps = clock.sleeps();
      return std::count(sleeps.begin(), sleeps.end(), ROUND_PAUSE_SECONDS) == 1;
    }));
    harness.stop().set();
  });
  EXPECT_EQ(run.attempts("a"), 1);
  const Json accepted = get_list(read_json_file(run.batch().resume_file()), "accepted_tasks");
  ASSERT_EQ(accepted.size(), 1u) << "written before the run ends, for a continuation to poll";
  EXPECT_EQ(accepted[0]["task_id"], "task_5");
  EXPECT_EQ(run.events().statuses().back(), "已中断，下次可继续");
}

TEST(SchedulerThreads, TheOwnerOfTheTaskThreadsCountsThemAndItsStopEndsTheSubmissions) {
  SchedulerHarness run({{"a", {held(Kind::ok)}}, {"b", {held(Kind::ordinary)}}, {"c", {ok()}}}, 2);
  run.run([&](SchedulerHarness& harness) {
    ASSERT_TRUE(RecordingEvents::eventually([&] { return harness.holding() == 2; }));
    EXPECT_EQ(harness.task_threads().running(), 2u) << "one thread a task, two slots";
    harness.task_threads().stop();
    harness.release_all();
  });
  // The sent tasks reported; the retry of b and the task c were never sent.
  run.task_threads().wait_all();
  EXPECT_EQ(run.task_threads().running(), 0u);
  EXPECT_EQ(run.attempts("a"), 1);
  EXPECT_EQ(run.attempts("b"), 1);
  EXPECT_EQ(run.attempts("c"), 0);
}

}  // namespace
}  // namespace velmar::runs

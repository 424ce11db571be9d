// How whole image-to-image runs end, from the start on the fake image service with the real
// client: what the run tells the run slot (how it ended, how many tasks are left without an
// image), where the bar stops, and the close of a batch whose stopped run still saves.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/task_threads.h"
#include "base/values.h"
#include "image_client/test_support.h"
#include "images/test_support.h"
#include "runs/image_batch_run.h"
#include "runs/resume_records.h"
#include "runs/test_support.h"
#include "runs/worker_slot.h"
#include "settings/test_support.h"
#include "testing/fake_image_service.h"
#include "testing/temp_dir.h"

namespace velmar::runs {
namespace {

namespace fs = std::filesystem;
using test::RecordingEvents;

/// The reply of a creation the service refuses (an ordinary failure, retried).
FakeReply busy() { return FakeReply::json(Json{{"error", Json{{"message", "busy"}}}}, 503); }

/// Whether a creation request carries `part` in its prompt.
bool prompt_holds(const FakeRequest& request, const std::string& part) {
  return std::any_of(request.parts.begin(), request.parts.end(), [&](const FakePart& field) {
    return field.name == "prompt" && field.content.find(part) != std::string::npos;
  });
}

/// Whole runs of three products and two prompts (six tasks) on the fake service.
class EndedRun {
 public:
  EndedRun() {
    for (const char* name : {"cup.png", "mug.png", "pot.png"}) {
      dir.write(fs::path("in") / name, fake_png_bytes(16, 16));
    }
    settings =
        test::batch_settings(dir / "in", dir / "out", service.base_url(), {"主图", "场景图"});
    settings["concurrency"] = 6;
    fs::create_directories(dir / "uploads");
  }
  ~EndedRun() {
    control->stop();
    service.release_creations();
    for (const std::shared_ptr<WorkerLiveness>& worker : workers_) {
      while (!worker->wait_ended(std::chrono::seconds(1))) {
      }
    }
    for (const std::shared_ptr<TaskThreads>& threads : task_threads_) threads->wait_all();
  }
  EndedRun(const EndedRun&) = delete;
  EndedRun& operator=(const EndedRun&) = delete;

  /// Starts a run; its events record it (the fixture's unless `run_events` is given).
  ImageStart start(bool resume = false, std::shared_ptr<RecordingEvents> run_events = nullptr) {
    ImageBatchDeps deps;
    deps.task_threads = task_threads_.emplace_back(std::make_shared<TaskThreads>());
    deps.control = control;
    deps.events = run_events ? run_events : events;
    deps.clock = &clock;
    deps.output_names = &reserved_output_names();
    deps.failure_threshold = [] { return 2LL; };
    deps.upload_parent = dir / "uploads";
    deps.seams = seams;
    deps.make_generator = [](ImageClientSettings client) {
      static test_client::InstantClock client_clock;
      client.send_system = test_client::no_system_route;
      client.clock = &client_clock;
      return make_client_image_generator(client);
    };
    ImageStart started = start_image_batch(settings, resume, deps);
    EXPECT_FALSE(started.refusal.has_value());
    if (started.worker) workers_.push_back(started.worker);
    return started;
  }
  /// Starts a run and waits for its thread's end.
  void run() {
    const ImageStart started = start();
    ASSERT_TRUE(events->wait_ended()) << run_log();
    ASSERT_TRUE(started.worker->wait_ended(std::chrono::seconds(30)));
  }
  std::string run_log() const {
    std::string text;
    for (const std::string& line : events->run_lines()) text += "  " + line + "\n";
    return text;
  }
  Json batch_record() const {
    const Json index = read_json_file(dir / "out" / "VelmarAI任务记录" / "最近一次任务.json");
    return read_json_file(dir / "out" / "VelmarAI任务记录" /
                          index["active_file"].get<std::string>());
  }
  CloseOutcome close() {
    return close_latest_resume_task(settings["storage_mode"].get<std::string>(),
                                    settings["input_dir"].get<std::string>(),
                                    settings["output_dir"].get<std::string>(), *control, clock);
  }

  test_client::ServicesGuard services;
  TempDir dir;
  ScopedProgramFolders folders{dir / "program", dir / "appdata"};
  FakeImageService service{{.polls_until_done = 1}};
  test::FastClock clock{50, 1};
  std::shared_ptr<RunControl> control = std::make_shared<RunControl>();
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  Json settings;
  /// Where the runs' tasks are held or changed.
  TaskSeams seams;

 private:
  std::vector<std::shared_ptr<WorkerLiveness>> workers_;
  std::vector<std::shared_ptr<TaskThreads>> task_threads_;
};

/// The service refuses every creation of the second prompt (three of the six tasks), below
/// the primary route's failure limit.
void refuse_the_second_prompt(EndedRun& r) {
  r.services.set_threshold(1000);
  r.service.decide_creations([](FakeImageEndpoint, const FakeRequest& request) {
    return prompt_holds(request, "场景图") ? std::optional<FakeReply>(busy())
                                           : std::optional<FakeReply>();
  });
}

TEST(RunEnds, EveryEndSaysHowTheRunEndedAndTheBarCountsOnlyImages) {
  struct Case {
    const char* name;
    std::function<void(EndedRun&)> arrange;
    RunEnd how;
    long long unfinished;
    /// The window-log line the end must have written ("" for none looked at).
    std::string window_line;
  };
  const Case cases[] = {
      {"every image made", [](EndedRun&) {}, RunEnd::finished, 0, ""},
      {"one prompt refused every time", refuse_the_second_prompt, RunEnd::finished, 3,
       "图生图任务结束：3 个任务未能出图，原因见运行日志。"},
      {"the primary route's failure limit",
       [](EndedRun& r) {
         r.services.set_threshold(2);
         r.service.decide_creations([](FakeImageEndpoint, const FakeRequest&) {
           return std::optional<FakeReply>(busy());
         });
       },
       RunEnd::stopped_by_program, 6, "1K主线路已连续失败 2 次，已停止本批后续测试"},
      {"a failure of the run itself after the records were opened",
       [](EndedRun& r) { r.settings["timeout"] = "soon"; }, RunEnd::failed, 6,
       "批量任务异常中断："},
  };
  for (const Case& c : cases) {
    EndedRun r;
    c.arrange(r);
    ASSERT_NO_FATAL_FAILURE(r.run()) << c.name;
    EXPECT_EQ(r.control->run_end(), c.how) << c.name << "\n" << r.run_log();
    EXPECT_EQ(r.control->unfinished_at_end(), c.unfinished) << c.name;
    const long long made = 6 - c.unfinished;
    EXPECT_EQ(static_cast<long long>(r.batch_record()["completed"].size()), made) << c.name;
    // The bar ends at the share of tasks with an image: never full while tasks are left.
    const std::vector<long long> values = r.events->progress_values();
    ASSERT_FALSE(values.empty()) << c.name;
    EXPECT_EQ(values.back(), made) << c.name;
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), made) << c.name;
    EXPECT_EQ(r.events->progress_maximum(), 6) << c.name;
    if (!c.window_line.empty()) {
      EXPECT_EQ(r.events->window_lines_starting(c.window_line), 1) << c.name << "\n" << r.run_log();
    }
  }
}

TEST(RunEnds, AStoppedRunCountsTheImagesItSavesAfterTheStopAndSaysWhatIsLeft) {
  EndedRun r;
  r.settings["concurrency"] = 3;
  r.service.hold_creations();
  r.start();
  ASSERT_TRUE(RecordingEvents::eventually([&] { return r.service.creations_held() == 3; }));
  r.control->stop();
  EXPECT_TRUE(r.events->progress_values() == std::vector<long long>{0}) << "nothing saved yet";
  r.service.release_creations();
  ASSERT_TRUE(r.events->wait_ended()) << r.run_log();
  // The three requests sent before the stop were saved after it: each moved the bar and
  // reached the previews.
  EXPECT_EQ(r.events->progress_values(), (std::vector<long long>{0, 1, 2, 3}));
  EXPECT_EQ(r.events->previews().size(), 3u);
  EXPECT_EQ(r.events->window_lines_starting("后台完成："), 3);
  EXPECT_EQ(r.control->run_end(), RunEnd::stopped_by_user);
  EXPECT_TRUE(r.control->run_end_resumable()) << "a batch record to continue from";
  EXPECT_EQ(r.control->unfinished_at_end(), 3);
  EXPECT_EQ(r.batch_record()["completed"].size(), 3u);
}

TEST(RunEnds, ARunThatRefusesItsWorkAfterTheGateEndsRefusedNotFinished) {
  struct Case {
    const char* name;
    std::function<void(EndedRun&)> arrange;
    bool resume;
    /// The run-log line of the refusal, and the title of its box ("" for none).
    std::string run_line;
    std::string box_title;
  };
  const Case cases[] = {
      {"a continuation without a record", [](EndedRun&) {}, true, "没有找到可继续的未完成任务。",
       "继续未完成"},
      {"a continuation whose product image was moved",
       [](EndedRun& r) {
         refuse_the_second_prompt(r);
         ASSERT_NO_FATAL_FAILURE(r.run());
         fs::remove(r.dir / "in" / "cup.png");
       },
       true, "无法继续：有 2 张原始图片已移动或删除。", "无法继续"},
      {"a batch without a readable product image",
       [](EndedRun& r) {
         for (const char* name : {"cup.png", "mug.png", "pot.png"}) {
           r.dir.write(fs::path("in") / name, "not an image");
         }
       },
       false, "没有发现可处理的产品图片。", ""},
  };
  for (const Case& c : cases) {
    EndedRun r;
    ASSERT_NO_FATAL_FAILURE(c.arrange(r)) << c.name;
    const int created = r.service.tasks_created();
    auto events = std::make_shared<RecordingEvents>();
    const ImageStart started = r.start(c.resume, events);
    ASSERT_TRUE(events->wait_ended()) << c.name;
    ASSERT_TRUE(started.worker->wait_ended(std::chrono::seconds(30))) << c.name;
    EXPECT_EQ(r.control->run_end(), RunEnd::refused) << c.name;
    EXPECT_EQ(r.control->unfinished_at_end(), 0) << c.name;
    const std::vector<RecordingEvents::ToldEnd> told = events->told_ends();
    ASSERT_EQ(told.size(), 1u) << c.name;
    EXPECT_EQ(told[0].how, RunEnd::refused) << c.name;
    EXPECT_EQ(events->run_lines_starting(c.run_line), 1) << c.name;
    const std::vector<RecordingEvents::Notice> boxes = events->notices();
    EXPECT_EQ(boxes.empty() ? "" : boxes.back().title, c.box_title) << c.name;
    EXPECT_EQ(r.service.tasks_created(), created) << c.name << ": nothing is sent";
  }
}

/// A full disk under the batch: the output folder and the batch record can no longer be
/// written (a file stands in the folder's place, a folder with content in the record's) until
/// `free` makes room again.
class FullDisk {
 public:
  void fill(const fs::path& output_folder, const fs::path& record) {
    std::lock_guard lock(mutex_);
    if (!places_.empty()) return;
    places_ = {output_folder, record};
    for (const fs::path& place : places_) fs::rename(place, fs::path(place).concat(".aside"));
    write_file_bytes(output_folder, "no room");
    fs::create_directories(record / "blocker");
  }
  /// Only the output folder is full: no image can be saved, the records are still written.
  void fill_output(const fs::path& output_folder) {
    std::lock_guard lock(mutex_);
    if (!places_.empty()) return;
    places_ = {output_folder};
    fs::rename(output_folder, fs::path(output_folder).concat(".aside"));
    write_file_bytes(output_folder, "no room");
  }
  void free() {
    std::lock_guard lock(mutex_);
    for (const fs::path& place : places_) {
      fs::remove_all(place);
      fs::rename(fs::path(place).concat(".aside"), place);
    }
    places_.clear();
  }

 private:
  std::mutex mutex_;
  /// Guarded by `mutex_`.
  std::vector<fs::path> places_;
};

/// Fills the output folder's disk at the run's first acceptance, once (also across a
/// continuation with the same seams), so that every image after it meets a full disk.
void fill_output_at_first_acceptance(EndedRun& r, FullDisk& disk) {
  auto filled = std::make_shared<std::atomic<bool>>(false);
  r.seams.after_accepted = [&disk, filled](const GenerationTask& task) {
    if (!filled->exchange(true)) disk.fill_output(task.out_path.parent_path());
  };
}

/// Events that make room on the disk as soon as the run logs a failed record write.
class FreeingEvents : public RecordingEvents {
 public:
  explicit FreeingEvents(FullDisk& disk) : disk_(disk) {}
  void log_line(const std::string& message) override {
    if (message.rfind("记录失败：", 0) == 0) disk_.free();
    RecordingEvents::log_line(message);
  }

 private:
  FullDisk& disk_;
};

TEST(RunEnds, AnImageLostToAFullDiskEndsItsTaskWithoutARecordAndTheRunGoesOn) {
  EndedRun r;
  r.settings["concurrency"] = 1;  // the next task starts once the failure is handled
  FullDisk disk;
  auto events = std::make_shared<FreeingEvents>(disk);
  std::atomic<bool> filled{false};
  const fs::path records = r.dir / "out" / "VelmarAI任务记录";
  r.seams.after_accepted = [&](const GenerationTask& task) {
    if (filled.exchange(true)) return;
    const Json index = read_json_file(records / "最近一次任务.json");
    disk.fill(task.out_path.parent_path(), records / index["active_file"].get<std::string>());
  };
  const ImageStart started = r.start(false, events);
  ASSERT_TRUE(events->wait_ended());
  ASSERT_TRUE(started.worker->wait_ended(std::chrono::seconds(30)));
  disk.free();  // where the run never logged the failed write
  std::string log;
  for (const std::string& line : events->run_lines()) log += "  " + line + "\n";
  EXPECT_EQ(r.control->run_end(), RunEnd::finished) << log;
  EXPECT_EQ(r.control->unfinished_at_end(), 1);
  EXPECT_EQ(events->statuses().back(), "本轮已结束，仍有未完成任务");
  EXPECT_EQ(events->run_lines_starting("本地保存失败："), 1) << log;
  EXPECT_EQ(events->window_lines_starting("记录失败："), 1) << log;
  EXPECT_EQ(events->run_lines_starting("记录失败："), 1);
  EXPECT_EQ(events->window_lines_starting("完成："), 5) << "the other tasks are saved";
  EXPECT_EQ(r.service.tasks_created(), 6) << "the lost image is not made again";
  const Json record = r.batch_record();
  EXPECT_EQ(record["completed"].size(), 5u);
  EXPECT_TRUE(get_list(record, "pending_downloads").empty());
  EXPECT_EQ(get_list(record, "accepted_tasks").size(), 6u)
      << "the lost image's task id, written before the disk filled, is left to poll";
}

TEST(RunEnds, SavesLostToAFullDiskEndPointingToTheImagesAtTheServiceWhichTheContinuationFetches) {
  EndedRun r;
  r.settings["concurrency"] = 1;  // every image after the first acceptance meets the full disk
  refuse_the_second_prompt(r);    // three tasks the service never accepted
  FullDisk disk;
  fill_output_at_first_acceptance(r, disk);
  ASSERT_NO_FATAL_FAILURE(r.run());
  disk.free();
  EXPECT_EQ(r.control->run_end(), RunEnd::finished) << r.run_log();
  EXPECT_EQ(r.control->unfinished_at_end(), 6);
  EXPECT_EQ(r.control->at_service_at_end(), 3) << "the three images generated and paid";
  EXPECT_TRUE(r.control->run_end_resumable());
  const std::vector<RecordingEvents::ToldEnd> told = r.events->told_ends();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].unfinished, 6);
  EXPECT_EQ(told[0].at_service, 3);
  EXPECT_EQ(get_list(r.batch_record(), "pending_downloads").size(), 3u);
  // Each lost save names its paid task in the window; the end says how many wait and where
  // to fetch them.
  int named = 0;
  for (const std::string& line : r.events->window_lines()) {
    if (line.rfind("本地保存失败：", 0) == 0 &&
        line.find("的图片已在服务端生成，task_id=") != std::string::npos) {
      ++named;
    }
  }
  EXPECT_EQ(named, 3) << r.run_log();
  EXPECT_EQ(r.events->window_lines_starting(
                "图生图任务结束：6 个任务未能出图，原因见运行日志。有 3 个已付费任务在服务端等待取"
                "回，可点“继续未完成”取回，不会重新提交。"),
            1)
      << r.run_log();
  const int created = r.service.tasks_created();
  EXPECT_EQ(created, 3);

  // "继续未完成": the three images are fetched, only the never accepted tasks are created.
  r.service.decide_creations({});
  auto again = std::make_shared<RecordingEvents>();
  const ImageStart second = r.start(true, again);
  ASSERT_TRUE(again->wait_ended());
  ASSERT_TRUE(second.worker->wait_ended(std::chrono::seconds(30)));
  EXPECT_EQ(r.service.tasks_created(), created + 3);
  EXPECT_EQ(r.batch_record()["completed"].size(), 6u);
  EXPECT_EQ(again->window_lines_starting("再次查询已付费任务："), 3);
  EXPECT_EQ(again->window_lines_starting("发送任务："), 3) << "only the tasks sent anew";
  EXPECT_EQ(r.control->unfinished_at_end(), 0);
  EXPECT_EQ(r.control->at_service_at_end(), 0);
}

TEST(RunEnds, AProgramsStopAndAFailureSayInTheWindowHowManyPaidTasksWaitAtTheService) {
  struct Case {
    const char* name;
    /// Changes the run that meets the full disk; `continue_failing`: a continuation of its
    /// batch then fails.
    std::function<void(EndedRun&)> arrange;
    bool continue_failing;
    RunEnd how;
    /// How the window's last line begins: the sentence alone, or the failure's line.
    std::string line_start;
  };
  const Case cases[] = {
      {"the primary route's failure limit",
       [](EndedRun& r) {
         refuse_the_second_prompt(r);
         r.services.set_threshold(2);
       },
       false, RunEnd::stopped_by_program, "有 "},
      {"a failure of the continuation after it opened the records", refuse_the_second_prompt, true,
       RunEnd::failed, "批量任务异常中断："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndedRun r;
    r.settings["concurrency"] = 1;  // every image after the first acceptance meets the full disk
    c.arrange(r);
    FullDisk disk;
    fill_output_at_first_acceptance(r, disk);
    ASSERT_NO_FATAL_FAILURE(r.run());
    disk.free();
    std::shared_ptr<RecordingEvents> ended = r.events;
    if (c.continue_failing) {
      r.settings["timeout"] = "soon";
      ended = std::make_shared<RecordingEvents>();
      const ImageStart again = r.start(true, ended);
      ASSERT_TRUE(ended->wait_ended());
      ASSERT_TRUE(again.worker->wait_ended(std::chrono::seconds(30)));
    }
    std::string log;
    for (const std::string& line : ended->run_lines()) log += "  " + line + "\n";
    EXPECT_EQ(r.control->run_end(), c.how) << log;
    const long long waiting = r.control->at_service_at_end();
    EXPECT_GT(waiting, 0) << "images generated and paid";
    const std::string sentence =
        "有 " + std::to_string(waiting) +
        " 个已付费任务在服务端等待取回，可点“继续未完成”取回，不会重新提交。";
    const std::vector<std::string> window = ended->window_lines();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(window.back().starts_with(c.line_start)) << window.back();
    EXPECT_TRUE(window.back().ends_with(sentence)) << window.back() << "\n" << log;
  }
}

TEST(RunEnds, TasksTheServiceSaysFailedDoNotWaitAtTheService) {
  EndedRun r;
  r.settings["concurrency"] = 1;
  r.services.set_threshold(1000);
  r.service.fail_tasks("boom");  // every accepted task ends "failed" at its first poll
  ASSERT_NO_FATAL_FAILURE(r.run());
  EXPECT_EQ(r.control->run_end(), RunEnd::finished) << r.run_log();
  EXPECT_EQ(r.control->unfinished_at_end(), 6);
  EXPECT_EQ(r.control->at_service_at_end(), 0) << "the service's own word ended each task";
  const std::vector<RecordingEvents::ToldEnd> told = r.events->told_ends();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].at_service, 0);
  const std::vector<std::string> window = r.events->window_lines();
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(window.back(), "图生图任务结束：6 个任务未能出图，原因见运行日志。") << r.run_log();

  // "继续未完成" has no paid task to ask for again: every task is sent anew.
  r.service.fail_tasks("");
  auto again = std::make_shared<RecordingEvents>();
  const ImageStart second = r.start(true, again);
  ASSERT_TRUE(again->wait_ended());
  ASSERT_TRUE(second.worker->wait_ended(std::chrono::seconds(30)));
  EXPECT_EQ(again->window_lines_starting("再次查询已付费任务："), 0);
  EXPECT_EQ(again->window_lines_starting("发送任务："), 6);
  EXPECT_EQ(r.batch_record()["completed"].size(), 6u);
}

/// Events that also note what the run slot says when the run's body ends.
class SlotAtEndEvents : public RecordingEvents {
 public:
  explicit SlotAtEndEvents(std::shared_ptr<RunControl> control) : control_(std::move(control)) {}

  void run_ended(bool owns_slot) override {
    {
      std::lock_guard lock(mutex_);
      end_ = control_->run_end();
      unfinished_ = control_->unfinished_at_end();
    }
    RecordingEvents::run_ended(owns_slot);
  }
  RunEnd end() const {
    std::lock_guard lock(mutex_);
    return end_;
  }
  long long unfinished() const {
    std::lock_guard lock(mutex_);
    return unfinished_;
  }

 private:
  std::shared_ptr<RunControl> control_;
  mutable std::mutex mutex_;
  RunEnd end_ = RunEnd::none;
  long long unfinished_ = -1;
};

TEST(RunEnds, AContinuationStoppedWhileItWaitsEndsAfterTheOlderRunsThreadWithWhatItLeaves) {
  EndedRun r;
  r.settings["concurrency"] = 1;
  r.service.hold_creations();
  auto older = std::make_shared<RecordingEvents>();
  const ImageStart first = r.start(false, older);
  ASSERT_TRUE(RecordingEvents::eventually([&] { return r.service.creations_held() == 1; }));
  r.control->stop();

  // "继续未完成" at once: the continuation waits for the older run's records; then 停止.
  auto newer = std::make_shared<SlotAtEndEvents>(r.control);
  const ImageStart second = r.start(true, newer);
  ASSERT_TRUE(RecordingEvents::eventually(
      [&] { return newer->window_lines_starting(std::string(RECORDS_ROOT_WAIT_LOG)) == 1; }));
  r.control->stop();
  ASSERT_TRUE(RecordingEvents::eventually(
      [&] { return newer->run_lines_starting("任务已停止：未打开任务记录。") == 1; }));
  // What it leaves is not known before the older run ends: until then it is stopping, as
  // the older run is (its creation is held, so neither can end yet).
  EXPECT_EQ(newer->times_ended(), 0);
  EXPECT_TRUE(r.control->stopping());
  EXPECT_EQ(r.control->run_end(), RunEnd::none);

  // The older run saves the task it sent and ends with five left: the count to show.
  r.service.release_creations();
  ASSERT_TRUE(newer->wait_ended());
  EXPECT_EQ(older->told_ends().size(), 1u) << "the older run ended first";
  EXPECT_EQ(newer->end(), RunEnd::stopped_by_user);
  EXPECT_EQ(newer->unfinished(), 5) << "when the continuation's end is seen";
  ASSERT_TRUE(first.worker->wait_ended(std::chrono::seconds(30)));
  ASSERT_TRUE(second.worker->wait_ended(std::chrono::seconds(30)));
  EXPECT_EQ(r.control->run_end(), RunEnd::stopped_by_user);
  EXPECT_EQ(r.control->unfinished_at_end(), 5);
  EXPECT_TRUE(r.control->run_end_resumable());
  EXPECT_TRUE(newer->told_ends().empty()) << "the older run says the batch's end";
  const std::vector<RecordingEvents::ToldEnd> told = older->told_ends();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].how, RunEnd::stopped_by_user);
  EXPECT_EQ(told[0].unfinished, 5) << "the run's own count, not the newer run's";
  EXPECT_EQ(r.batch_record()["completed"].size(), 1u);
}

TEST(RunEnds, AReferenceThatCannotBeReadEndsItsTasksAtOnceAndIsNamedInTheWindowLog) {
  EndedRun r;
  // Its header reads, so the planning keeps it; the whole image does not decode.
  const std::string jpeg =
      test_images::encode(test_images::noise_rgb(200, 200), ".jpg").substr(0, 3000);
  r.dir.write(fs::path("in") / "截断_1.jpg", jpeg);
  ASSERT_NO_FATAL_FAILURE(r.run());
  EXPECT_EQ(r.events->window_lines_starting("发送任务：截断_1 "), 2) << r.run_log();
  // One attempt each: nothing was sent, and no retry could have read the file.
  EXPECT_EQ(r.events->run_lines_starting("提交任务：截断_1 "), 2) << r.run_log();
  EXPECT_EQ(r.service.tasks_created(), 6) << "no request for the unreadable photo";
  for (int image = 1; image <= 2; ++image) {
    EXPECT_EQ(
        r.events->window_lines_starting("未能出图：截断_1 第 " + std::to_string(image) +
                                        " 张，参考图无法读取，未发送请求：截断_1.jpg；不再重试。"),
        1)
        << r.run_log();
  }
  EXPECT_EQ(r.control->run_end(), RunEnd::finished);
  EXPECT_EQ(r.control->unfinished_at_end(), 2);
  EXPECT_EQ(r.events->progress_values().back(), 6);
  EXPECT_EQ(r.events->progress_maximum(), 8);
}

TEST(RunEnds, TheCloseOfABatchWhoseStoppedRunStillSavesIsRefusedUntilTheRunHasEnded) {
  EndedRun r;
  r.service.hold_creations();
  const ImageStart started = r.start();
  ASSERT_TRUE(RecordingEvents::eventually([&] { return r.service.creations_held() == 6; }));
  r.control->stop();

  // "否" while the stopped run's six tasks are still to report: nothing is closed.
  const CloseOutcome refused = r.close();
  EXPECT_EQ(refused.box.kind, NoticeKind::warning);
  EXPECT_EQ(refused.box.title, "关闭任务");
  EXPECT_EQ(refused.box.text, CLOSE_WHILE_RUNNING_TEXT);
  EXPECT_TRUE(refused.log_lines.empty());
  EXPECT_NE(r.batch_record().value("status", ""), "closed");
  EXPECT_NE(r.control->active_resume_batch_id(), std::optional<std::string>(""));

  r.service.release_creations();
  ASSERT_TRUE(r.events->wait_ended()) << r.run_log();
  ASSERT_TRUE(started.worker->wait_ended(std::chrono::seconds(30)));
  const fs::path record =
      r.dir / "out" / "VelmarAI任务记录" /
      read_json_file(r.dir / "out" / "VelmarAI任务记录" / "最近一次任务.json")["active_file"]
          .get<std::string>();

  // Once the run has ended the close goes through, and nothing writes the record after it.
  const CloseOutcome closed = r.close();
  EXPECT_EQ(closed.box.title, "任务已关闭");
  EXPECT_EQ(read_json_file(record)["status"], "closed");
  EXPECT_EQ(read_json_file(record)["completed"].size(), 6u);
}

}  // namespace
}  // namespace velmar::runs

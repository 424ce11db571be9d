#include "runs/image_batch_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "base/hash.h"
#include "base/path_text.h"
#include "base/stale_folders.h"
#include "base/task_threads.h"
#include "base/time_format.h"
#include "base/values.h"
#include "image_client/test_support.h"
#include "records/atomic_writes.h"
#include "records/failures.h"
#include "records/output_registry.h"
#include "records/reserved_output_names.h"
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

std::size_t images_in(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && (name.ends_with(".jpg") || name.ends_with(".png"))) ++count;
  }
  return count;
}

/// Where held requests of a test wait until the test (or the end of its fixture) lets them go.
struct HeldGate {
  std::mutex mutex;
  std::condition_variable changed;
  /// Guarded by `mutex`.
  bool open = false;
  /// The requests that came to the gate. Guarded by `mutex`.
  int waiting = 0;
  /// Lets every held request go, now and later.
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

/// Whole image-to-image runs from the start on the fake image service: three products, two
/// prompts. (Their threads are the scheduler's, which the scheduler tests cover under the
/// thread sanitizer; these runs also decode and encode images, which takes minutes there.)
class ImageBatchRun {
 public:
  /// The photos of the input folder, by the bytes of their names.
  /// `sleep_factor` and `time_factor` as for `test::FastClock`.
  explicit ImageBatchRun(const std::vector<std::string>& photos = {"cup.png", "mug.png", "pot.png"},
                         double sleep_factor = 50, double time_factor = 1)
      : clock(sleep_factor, time_factor) {
    for (const std::string& name : photos) {
      dir.write(fs::path("in") / fs::path(name), fake_png_bytes(16, 16));
    }
    settings =
        test::batch_settings(dir / "in", dir / "out", service.base_url(), {"主图", "场景图"});
    fs::create_directories(uploads());
  }
  /// Stops a run a failed wait left going, lets its held requests go, and returns once its run
  /// thread and every task thread have ended: they use the clock, the service and the folders.
  ~ImageBatchRun() {
    control->stop();
    held->release();
    for (const std::shared_ptr<WorkerLiveness>& worker : workers_) {
      while (!worker->wait_ended(std::chrono::seconds(1))) {
      }
    }
    for (const std::shared_ptr<TaskThreads>& threads : task_threads_) threads->wait_all();
  }
  ImageBatchRun(const ImageBatchRun&) = delete;
  ImageBatchRun& operator=(const ImageBatchRun&) = delete;

  /// Where the run's client makes its upload folders.
  fs::path uploads() const { return dir / "uploads"; }

  /// Starts a run and waits for its end; returns its events.
  std::shared_ptr<RecordingEvents> run(bool resume, const ImageGeneratorFactory& factory = {}) {
    auto events = std::make_shared<RecordingEvents>();
    const ImageStart started = start(resume, events, factory);
    EXPECT_FALSE(started.refusal.has_value());
    EXPECT_TRUE(events->wait_ended());
    EXPECT_TRUE(RecordingEvents::eventually([&] { return !started.worker->alive(); }));
    if (::testing::Test::HasFailure()) {
      for (const std::string& line : events->run_lines())
        std::cerr << "  run log: " << line << "\n";
    }
    return events;
  }

  /// Starts a run with `deps(events, factory)` and keeps its run thread for the fixture's end.
  ImageStart start(bool resume, const std::shared_ptr<RecordingEvents>& events,
                   const ImageGeneratorFactory& factory = {}) {
    ImageStart started = start_image_batch(settings, resume, deps(events, factory));
    if (started.worker) workers_.push_back(started.worker);
    return started;
  }

  /// The dependencies of one run; its task threads get an owner the fixture waits for.
  ImageBatchDeps deps(const std::shared_ptr<RecordingEvents>& events,
                      const ImageGeneratorFactory& factory) {
    ImageBatchDeps deps;
    deps.task_threads = task_threads_.emplace_back(std::make_shared<TaskThreads>());
    deps.control = control;
    deps.events = events;
    deps.clock = &clock;
    // Task threads may let go of the run's names a moment after the run has ended: the
    // process-wide set outlives them.
    deps.output_names = &reserved_output_names();
    deps.failure_threshold = [] { return 10LL; };
    deps.upload_parent = uploads();
    deps.seams = seams;
    deps.make_generator = factory ? factory : [this](const ImageClientSettings& client) {
      ++clients_made;
      return make_client_image_generator(for_tests(client));
    };
    return deps;
  }

  /// The owner of the task threads of the latest run started.
  std::shared_ptr<TaskThreads> latest_task_threads() const { return task_threads_.back(); }

  Json batch_record() const {
    const Json index = read_json_file(dir / "out" / "VelmarAI任务记录" / "最近一次任务.json");
    return read_json_file(dir / "out" / "VelmarAI任务记录" /
                          index["active_file"].get<std::string>());
  }

  /// The client's arguments for the fake service: one download request per result, and the
  /// client's own time limits on real time.
  static ImageClientSettings for_tests(ImageClientSettings client) {
    static test_client::InstantClock client_clock;
    client.send_system = test_client::no_system_route;
    client.clock = &client_clock;
    return client;
  }

  test_client::ServicesGuard services;
  TempDir dir;
  ScopedProgramFolders folders{dir / "program", dir / "appdata"};
  FakeImageService service{{.polls_until_done = 1}};
  /// The run's sleeps pass 50 times faster while its time runs at the real rate: no task
  /// reaches the 180 s to background waiting, however slow the machine (the thread sanitizer
  /// makes each task take seconds).
  test::FastClock clock{50, 1};
  std::shared_ptr<RunControl> control = std::make_shared<RunControl>();
  Json settings;
  std::atomic<int> clients_made{0};
  /// The gate of the held requests of a test; opened at the fixture's end.
  std::shared_ptr<HeldGate> held = std::make_shared<HeldGate>();
  /// The task seams of the runs started from now on.
  TaskSeams seams;

 private:
  std::vector<std::shared_ptr<WorkerLiveness>> workers_;
  std::vector<std::shared_ptr<TaskThreads>> task_threads_;
};

/// "杯子.png" and "裤子.png" with names in GBK, as a zip archive unpacks them.
const std::string GBK_CUP = "\xB1\xAD\xD7\xD3.png";
const std::string GBK_TROUSERS = "\xBF\xE3\xD7\xD3.png";

TEST(ImageBatchRuns, ABatchRunsEveryTaskRecordsItAndAContinuationFindsNothingLeft) {
  struct Case {
    const char* name;
    std::vector<std::string> photos;
    /// An output name (its bytes) the batch must have written.
    std::string output;
  };
  const Case cases[] = {
      {"plain names", {"cup.png", "mug.png", "pot.png"}, "cup_2.jpg"},
      {"plus one photo named in GBK",
       {"cup.png", "mug.png", "pot.png", GBK_CUP},
       "\xB1\xAD\xD7\xD3_2.jpg"},
      {"only photos named in GBK", {GBK_CUP, GBK_TROUSERS}, "\xBF\xE3\xD7\xD3_1.jpg"},
  };
  for (const Case& c : cases) {
    ImageBatchRun batch(c.photos);
    const auto all = static_cast<long long>(c.photos.size() * 2);
    const auto events = batch.run(false);
    EXPECT_EQ(events->window_lines_starting("发送任务："), all) << c.name;
    EXPECT_EQ(events->window_lines_starting("完成："), all) << c.name;
    EXPECT_EQ(events->progress_values().back(), all) << c.name;
    EXPECT_EQ(events->progress_maximum(), all) << c.name;
    EXPECT_EQ(events->statuses().back(), "已全部完成") << c.name;
    EXPECT_TRUE(events->owned_slot()) << c.name;
    EXPECT_EQ(images_in(batch.dir / "out"), static_cast<std::size_t>(all)) << c.name;
    const Json record = batch.batch_record();
    ASSERT_TRUE(record["batch_output_dir"].is_string()) << c.name;
    EXPECT_TRUE(fs::is_regular_file(path_from_text(record["batch_output_dir"].get<std::string>()) /
                                    fs::path(c.output)))
        << c.name;
    EXPECT_EQ(record["completed"].size(), static_cast<std::size_t>(all)) << c.name;
    EXPECT_EQ(load_generated_output_registry(batch.dir / "in").size(),
              static_cast<std::size_t>(all))
        << c.name;
    EXPECT_TRUE(RecordingEvents::eventually([] { return reserved_output_names().size() == 0; }))
        << c.name << ": every reserved name is given back";
    EXPECT_EQ(events->run_lines().front(), "开始运行，模式：图生图") << c.name;

    const auto again = batch.run(true);
    EXPECT_TRUE(again->run_log_has("断点续跑检查完成：所有任务均已成功保存，无需重复生成。"))
        << c.name;
    EXPECT_EQ(again->run_lines_starting("任务记录中有一项任务无法安全使用"), 0) << c.name;
    ASSERT_EQ(again->notices().size(), 1u) << c.name;
    EXPECT_EQ(again->notices()[0].title, "任务已结束") << c.name;
    EXPECT_EQ(again->progress_values().back(), all) << c.name;
    EXPECT_EQ(
        again->window_lines(),
        std::vector<std::string>{"断点续跑：已完成 " + std::to_string(all) + " 张，待处理 0 张"})
        << c.name;
    EXPECT_EQ(again->statuses().back(), "已全部完成") << c.name;
    EXPECT_EQ(batch.clients_made.load(), 1)
        << c.name << ": no client for a batch with nothing left";
    EXPECT_EQ(batch.service.tasks_created(), all) << c.name;
  }
}

TEST(ImageBatchRuns, APhotoNamedInGbkReadsAsItsCharactersInTheLinesForPeople) {
  // "毛巾.png" in GBK: its first pair C3 AB is also the UTF-8 of "ë", the second is no UTF-8.
  const std::string towel = "\xC3\xAB\xBD\xED";
  ImageBatchRun batch({"cup.png", towel + ".png"});
  const auto events = batch.run(false);
  ASSERT_EQ(events->statuses().back(), "已全部完成");
  const std::vector<std::string> window = events->window_lines();
  for (const std::string line : {"发送任务：毛巾 第 1/2 张", "发送任务：毛巾 第 2/2 张",
                                 "完成：毛巾_1.jpg", "完成：毛巾_2.jpg"}) {
    EXPECT_EQ(std::count(window.begin(), window.end(), line), 1) << line;
  }
  EXPECT_EQ(events->run_lines_starting("提交任务：毛巾 第 1/2 张。"), 1);
  EXPECT_EQ(events->run_lines_starting("完成：毛巾_2.jpg"), 1);
  // Only the texts for people change: the files and the records keep the name's own bytes.
  const Json record = batch.batch_record();
  EXPECT_TRUE(fs::is_regular_file(path_from_text(record["batch_output_dir"].get<std::string>()) /
                                  fs::path(towel + "_1.jpg")));
  long long stored_names = 0;
  for (const Json& task : record["task_snapshot"]) {
    if (task["base_name"] == text_from_bytes(towel)) ++stored_names;
  }
  EXPECT_EQ(stored_names, 2);
}

TEST(ImageBatchRuns, AStoredTaskThatCannotBeUsedStaysInTheTotalsAsUnfinished) {
  ImageBatchRun batch;
  const auto first = batch.run(false);
  ASSERT_EQ(first->statuses().back(), "已全部完成");
  // Two stored tasks edited on disk: one is left without its image, and one is left
  // without a usable name.
  Json record = batch.batch_record();
  const fs::path file =
      batch.dir / "out" / "VelmarAI任务记录" /
      read_json_file(batch.dir / "out" / "VelmarAI任务记录" / "最近一次任务.json")["active_file"]
          .get<std::string>();
  const std::string refused_key = record["task_snapshot"][0]["resume_key"];
  record["task_snapshot"][0]["base_name"] = "../../escaped";
  record["completed"].erase(refused_key);
  const std::string open_key = record["task_snapshot"][1]["resume_key"];
  record["completed"].erase(open_key);
  write_json_file(file, record);

  const auto again = batch.run(true);
  EXPECT_EQ(again->run_lines_starting("任务记录中有一项任务无法安全使用，已跳过："), 1);
  EXPECT_EQ(again->window_lines_starting("断点续跑：任务记录中有 1 个任务无法安全使用"), 1);
  EXPECT_EQ(again->window_lines_starting("断点续跑：已完成 4 张，待处理 1 张"), 1);
  EXPECT_EQ(again->window_lines_starting("再次查询已付费任务："), 1)
      << "the open task's paid id is asked for, nothing is sent";
  EXPECT_EQ(again->window_lines_starting("发送任务："), 0);
  EXPECT_EQ(again->progress_maximum(), 6) << "the refused task stays in the total";
  EXPECT_EQ(again->statuses().back(), "本轮已结束，仍有未完成任务");
  const std::string progress = read_file_bytes(batch.dir / "out" / "VelmarAI_任务进度.txt");
  EXPECT_NE(progress.find("总任务：6\n"), std::string::npos) << progress;
  EXPECT_NE(progress.find("未完成：1\n"), std::string::npos) << progress;
  EXPECT_EQ(batch.control->unfinished_at_end(), 1);

  // Nothing left but the refused task: no request, and still not finished.
  const auto third = batch.run(true);
  EXPECT_EQ(third->window_lines_starting("断点续跑：任务记录中有 1 个任务无法安全使用"), 1);
  EXPECT_EQ(third->window_lines_starting("发送任务："), 0);
  EXPECT_TRUE(third->notices().empty()) << "no box says everything is done";
  EXPECT_EQ(third->statuses().back(), "本轮已结束，仍有未完成任务");
  EXPECT_EQ(third->progress_values().back(), 5);
  EXPECT_EQ(third->window_lines_starting("图生图任务结束：1 个任务未能出图"), 1);
  EXPECT_EQ(batch.control->unfinished_at_end(), 1);
  EXPECT_EQ(batch.service.tasks_created(), 6) << "the open task's paid id was polled";
}

TEST(ImageBatchRuns, AContinuationRemovesOnlyTheBatchsOwnTemporariesLeftByAnInterruptedRun) {
  ImageBatchRun batch;
  ASSERT_EQ(batch.run(false)->statuses().back(), "已全部完成");
  const Json record = batch.batch_record();
  const fs::path images = path_from_text(record["batch_output_dir"].get<std::string>());
  const fs::path records = batch.dir / "out" / "VelmarAI任务记录";
  const std::string record_name =
      read_json_file(records / "最近一次任务.json")["active_file"].get<std::string>();
  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const auto left = [&](const fs::path& file, bool old = true) {
    write_file_bytes(file, "");
    fs::last_write_time(file,
                        old ? hour_ago : fs::file_time_type::clock::now() + std::chrono::hours(1));
    return file;
  };
  const std::vector<fs::path> removed = {
      left(images / "cup_1.jpg.4711.a1b2c3d4e5f6.part"),
      left(images / "mug_2_2.jpg.4711.a1b2c3d4e5f6.part"),  // the name taken instead
      left(records / (record_name + ".12.4711.0123456789az.tmp")),
      left(records / "最近一次任务.json.12.4711.0123456789az.tmp"),
  };
  const std::vector<fs::path> kept = {
      left(images / "holiday.jpg.4711.a1b2c3d4e5f6.part"),           // no output name of the batch
      left(images / "pot_1.jpg.4711.a1b2c3d4e5f6.part", false),      // newer than the run's start
      left(images / "cup_1.jpg.part"),                               // not the writer's form
      left(batch.dir / "out" / "cup_1.jpg.4711.a1b2c3d4e5f6.part"),  // not a task's folder
      left(records / "other.json.12.4711.0123456789az.tmp"),
  };
  fs::create_symlink(kept[0], images / "cup_2.jpg.4711.a1b2c3d4e5f6.part");

  const auto again = batch.run(true);
  EXPECT_EQ(again->run_lines_starting("断点续跑：已清理上次中断留下的临时文件 4 个。"), 1);
  for (const fs::path& file : removed) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::is_symlink(images / "cup_2.jpg.4711.a1b2c3d4e5f6.part")) << "a link stays";
  EXPECT_EQ(images_in(images), 6u) << "the images stay";

  // A plain start leaves what it finds.
  left(images / "cup_1.jpg.4711.a1b2c3d4e5f6.part");
  batch.run(false);
  EXPECT_TRUE(fs::exists(images / "cup_1.jpg.4711.a1b2c3d4e5f6.part"));
}

/// A save by the real image writer held right before its final rename, as a kill there
/// leaves it: its temporary file is on disk under the writer's own name.
class HeldSave {
 public:
  explicit HeldSave(const fs::path& target) {
    thread_ = std::thread([this, target] {
      ReservedOutputNames names;
      OutputNameLease lease(names);
      FakeClock clock;
      bool held = false;
      try {
        save_new_output_bytes(target, fake_png_bytes(16, 16), lease, {}, 1, clock,
                              [&](const fs::path&) {
                                if (held) return;
                                held = true;
                                at_rename_.set_value();
                                go_.get_future().wait();
                              });
      } catch (const std::exception&) {
        // Its temporary file was taken away meanwhile: the save fails, as it should.
      }
      // A save that ended before its rename lets the test go on to find no temporary file.
      if (!held) at_rename_.set_value();
    });
    at_rename_.get_future().wait();
  }
  ~HeldSave() { release(); }
  HeldSave(const HeldSave&) = delete;
  HeldSave& operator=(const HeldSave&) = delete;
  /// Lets the save go on and waits for its end.
  void release() {
    if (!thread_.joinable()) return;
    go_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> at_rename_;
  std::promise<void> go_;
  std::thread thread_;
};

TEST(ImageBatchRuns, AContinuationRemovesTheTemporaryOfAnInterruptedSaveOfAPhotoNamedInGbk) {
  ImageBatchRun batch({"cup.png", GBK_CUP});
  ASSERT_EQ(batch.run(false)->statuses().back(), "已全部完成");
  const fs::path images =
      path_from_text(batch.batch_record()["batch_output_dir"].get<std::string>());
  const std::string first = "\xB1\xAD\xD7\xD3_1.jpg";
  const std::string second = "\xB1\xAD\xD7\xD3_2.jpg";
  HeldSave held(images / fs::path(first));
  std::vector<fs::path> parts;
  for (const auto& entry : fs::directory_iterator(images)) {
    if (entry.path().extension() == ".part") parts.push_back(entry.path());
  }
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_TRUE(parts[0].filename().string().starts_with(first + "."))
      << "named by the target's own bytes: " << parts[0];
  // What an earlier version left: the name's escapes written out as text.
  const fs::path earlier =
      images / fs::path(path_text(fs::path(second)) + ".4711.a1b2c3d4e5f6.part");
  write_file_bytes(earlier, "");
  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const fs::path& file : {parts[0], earlier}) fs::last_write_time(file, hour_ago);

  const auto again = batch.run(true);
  EXPECT_EQ(again->run_lines_starting("断点续跑：已清理上次中断留下的临时文件 2 个。"), 1);
  EXPECT_FALSE(fs::exists(parts[0]));
  EXPECT_FALSE(fs::exists(earlier));
  held.release();
  EXPECT_EQ(images_in(images), 4u) << "the images stay, and the held save wrote none";
}

TEST(ImageBatchRuns, AnImageThatCannotBeReadIsNeitherPlannedNorSent) {
  ImageBatchRun batch;
  batch.dir.write(fs::path("in") / "空文件_1.jpg", "");
  batch.dir.write(fs::path("in") / "notes.png", "not an image");
  const auto events = batch.run(false);
  EXPECT_EQ(events->window_lines_starting("已跳过无法读取的图片：notes.png、空文件_1.jpg"), 1);
  EXPECT_EQ(events->window_lines_starting("发送任务："), 6);
  EXPECT_EQ(batch.batch_record()["task_keys"].size(), 6u);
  EXPECT_EQ(batch.service.tasks_created(), 6);
  EXPECT_EQ(events->statuses().back(), "已全部完成");
}

TEST(ImageBatchRuns, TheRunRemovesUploadFoldersLeftByEndedProcessesBeforeItsFirstRequest) {
  ImageBatchRun batch;
  const fs::path stale = batch.uploads() / "vmst_upload_left";
  batch.dir.write(fs::path("uploads") / "vmst_upload_left" / "ref_01_upload.jpg", "photo copy");
  const fs::path recent = batch.uploads() / "vmst_upload_recent";
  fs::create_directories(recent);
  // Recent, but its process ended without removing it (killed): its marker is not held.
  const fs::path killed = batch.uploads() / "vmst_upload_killed";
  fs::create_directories(killed);
  { const FolderInUseMark mark(killed); }
  batch.dir.write(fs::path("uploads") / "vmst_upload_killed" / "ref_01_upload.jpg", "photo copy");
  const auto two_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(stale / "ref_01_upload.jpg", two_days_ago);
  fs::last_write_time(stale, two_days_ago);
  // Held at its first request: by then the left folder must be gone.
  std::atomic<bool> stale_at_first_request{true};
  const ImageGeneratorFactory watching = [&](const ImageClientSettings& client) {
    stale_at_first_request = fs::exists(stale) || fs::exists(killed);
    EXPECT_EQ(client.upload_parent, batch.uploads());
    return make_client_image_generator(ImageBatchRun::for_tests(client));
  };
  const auto events = batch.run(false, watching);
  EXPECT_FALSE(stale_at_first_request.load());
  EXPECT_EQ(events->window_lines_starting("完成："), 6);
  // The run's own folders went with their requests; a recent one of another run stays.
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(batch.uploads())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{recent});
}

/// The real generator, except that every request whose prompt holds `part` fails.
class RefusingGenerator : public ImageGenerator {
 public:
  RefusingGenerator(std::unique_ptr<ImageGenerator> real, std::string part)
      : real_(std::move(real)), part_(std::move(part)) {}
  std::string generate_from_images(const std::vector<fs::path>& refs, const std::string& prompt,
                                   const ImageCallHooks& hooks) override {
    if (prompt.find(part_) != std::string::npos) throw Error("HTTP 502 Bad Gateway");
    return real_->generate_from_images(refs, prompt, hooks);
  }
  std::string generate_from_text(const std::string& prompt) override {
    return real_->generate_from_text(prompt);
  }
  std::string size() const override { return real_->size(); }

 private:
  std::unique_ptr<ImageGenerator> real_;
  std::string part_;
};

TEST(ImageBatchRuns, AContinuationRunsOnlyTheTasksWithoutASavedImage) {
  ImageBatchRun batch;
  const ImageGeneratorFactory refusing = [](const ImageClientSettings& client) {
    return std::make_unique<RefusingGenerator>(
        make_client_image_generator(ImageBatchRun::for_tests(client)), "场景图");
  };
  const auto first = batch.run(false, refusing);
  EXPECT_EQ(first->statuses().back(), "本轮已结束，仍有未完成任务");
  EXPECT_EQ(first->progress_values().back(), 3) << "the bar ends at the tasks with an image";
  EXPECT_EQ(batch.batch_record()["completed"].size(), 3u);

  const auto second = batch.run(true);
  EXPECT_EQ(second->window_lines_starting("断点续跑：已完成 3 张，待处理 3 张"), 1);
  EXPECT_EQ(second->window_lines_starting("发送任务："), 3);
  EXPECT_EQ(second->statuses().back(), "已全部完成");
  EXPECT_EQ(batch.batch_record()["completed"].size(), 6u);
  EXPECT_EQ(images_in(batch.dir / "out"), 6u);
  EXPECT_EQ(batch.service.tasks_created(), 6) << "no saved task was asked for again";
}

/// A generator whose every request is accepted as `id` at the fake service's address and
/// then ends as finished there but not downloaded.
class FinishedNotDownloaded : public ImageGenerator {
 public:
  FinishedNotDownloaded(std::string id, std::string endpoint)
      : id_(std::move(id)), endpoint_(std::move(endpoint)) {}
  std::string generate_from_images(const std::vector<fs::path>&, const std::string&,
                                   const ImageCallHooks& hooks) override {
    hooks.accepted(AcceptedTask{id_, "中转站", endpoint_});
    throw CompletedResultPending(id_, "服务端已完成100%，但结果图未能下载；已记为待下载", "");
  }
  std::string generate_from_text(const std::string&) override { return {}; }
  std::string size() const override { return "1024x1024"; }

 private:
  std::string id_;
  std::string endpoint_;
};

TEST(ImageBatchRuns, AContinuationPollsTheNewestPaidIdOfATask) {
  ImageBatchRun batch({"cup.png"});
  batch.settings["user_prompts"] = Json::array({"主图"});
  const std::string endpoint = batch.service.base_url() + "/images/edits";
  // Run 1: the service accepts old_77 and finishes it, but its image is not downloaded.
  const auto first = batch.run(false, [&](const ImageClientSettings&) {
    return std::make_unique<FinishedNotDownloaded>("old_77", endpoint);
  });
  ASSERT_EQ(get_list(batch.batch_record(), "pending_downloads").size(), 1u);

  // Run 2: old_77 is gone from the service (404, three times in a row: the service had reported
  // it finished, so one answer may come from a node that does not know it); the task is
  // created anew as task_1, and the
  // run is stopped while task_1 polls, which then fails before its image.
  batch.seams.after_accepted = [&](const GenerationTask&) {
    batch.service.script(FakeImageEndpoint::poll, {FakeReply::text("bad request", 400)});
    batch.control->stop();
  };
  const auto second = batch.run(true);
  batch.seams.after_accepted = nullptr;
  EXPECT_EQ(second->run_lines_starting("断点续跑：已付费任务 task_id=old_77 已失效，重新提交"), 1);
  EXPECT_EQ(batch.service.tasks_created(), 1);
  EXPECT_EQ(second->statuses().back(), "已中断，下次可继续");
  const Json record = batch.batch_record();
  ASSERT_EQ(get_list(record, "accepted_tasks").size(), 2u);
  EXPECT_TRUE(record["accepted_tasks"][0].contains("gone_at")) << "old_77 is marked gone";
  EXPECT_EQ(record["accepted_tasks"][1]["task_id"], "task_1");

  // Run 3: task_1 is polled and its image fetched; nothing is created a third time.
  const auto third = batch.run(true);
  EXPECT_EQ(third->run_lines_starting("断点续跑：继续查询已付费任务 task_id=task_1"), 1);
  EXPECT_EQ(third->run_lines_starting("断点续跑：继续查询已付费任务 task_id=old_77"), 0);
  EXPECT_EQ(batch.service.api().requests("GET", "/v1/images/edits/old_77").size(), 3u)
      << "three gone answers in run 2, none in run 3";
  EXPECT_EQ(batch.service.tasks_created(), 1) << "no third creation";
  EXPECT_EQ(third->statuses().back(), "已全部完成");
  EXPECT_EQ(batch.batch_record()["completed"].size(), 1u);
}

/// The real generator behind a failover: each request is first accepted as `gone_id` (a task
/// the service has since forgotten), then sent for real, when the record is in the way of
/// the real task's acceptance; the real task finishes, but its image is not downloaded.
class SecondAcceptanceUnwritten : public ImageGenerator {
 public:
  SecondAcceptanceUnwritten(std::unique_ptr<ImageGenerator> real, std::string endpoint,
                            fs::path record)
      : real_(std::move(real)), endpoint_(std::move(endpoint)), record_(std::move(record)) {}
  std::string generate_from_images(const std::vector<fs::path>& refs, const std::string& prompt,
                                   const ImageCallHooks& hooks) override {
    hooks.accepted(AcceptedTask{"gone_77", "中转站", endpoint_});
    std::string id;
    ImageCallHooks blocked;
    blocked.accepted = [&](const AcceptedTask& task) {
      id = task.task_id;
      // A folder with content in the record's place makes the write fail.
      const fs::path aside = fs::path(record_).concat(".aside");
      fs::rename(record_, aside);
      fs::create_directories(record_ / "blocker");
      const auto put_back = [&] {
        fs::remove_all(record_);
        fs::rename(aside, record_);
      };
      try {
        hooks.accepted(task);
      } catch (...) {
        put_back();
        throw;
      }
      put_back();
    };
    real_->generate_from_images(refs, prompt, blocked);
    throw CompletedResultPending(id, "服务端已完成100%，但结果图未能下载；已记为待下载", "");
  }
  std::string generate_from_text(const std::string&) override { return {}; }
  std::string size() const override { return real_->size(); }

 private:
  std::unique_ptr<ImageGenerator> real_;
  std::string endpoint_;
  fs::path record_;
};

/// Run 1 leaves task_1 as a pending download whose acceptance could not be written; run 2,
/// whose polls of task_1 begin with `polls`, fetches it without creating anything.
void continue_pending_download_of_an_unwritten_acceptance(const std::vector<FakeReply>& polls) {
  ImageBatchRun batch({"cup.png"});
  batch.settings["user_prompts"] = Json::array({"主图"});
  const std::string endpoint = batch.service.base_url() + "/images/edits";
  const fs::path records = batch.dir / "out" / "VelmarAI任务记录";
  // Run 1: gone_77 is accepted and recorded; task_1 is accepted while its record cannot be
  // written, finishes, and is left as a pending download.
  const auto first = batch.run(false, [&](const ImageClientSettings& client) {
    return std::make_unique<SecondAcceptanceUnwritten>(
        make_client_image_generator(ImageBatchRun::for_tests(client)), endpoint,
        records / read_json_file(records / "最近一次任务.json")["active_file"].get<std::string>());
  });
  ASSERT_EQ(batch.service.tasks_created(), 1);
  EXPECT_EQ(first->run_lines_starting("记录已受理任务失败，继续轮询：task_id=task_1"), 1);
  const Json record = batch.batch_record();
  ASSERT_EQ(get_list(record, "pending_downloads").size(), 1u);
  EXPECT_EQ(record["pending_downloads"][0]["task_id"], "task_1");

  // Run 2 polls task_1 and saves its image; gone_77 is never asked for, nothing is created.
  batch.service.script(FakeImageEndpoint::poll, polls);
  const auto second = batch.run(true);
  EXPECT_FALSE(second->run_log_has("已失效")) << "task_1 is not given up";
  EXPECT_EQ(second->run_lines_starting("图生图异步轮询暂时不可用 HTTP 404，保留原 task_id "
                                       "继续查询：task_id=task_1"),
            static_cast<int>(polls.size()));
  EXPECT_EQ(second->run_lines_starting("断点续跑：继续查询已付费任务 task_id=task_1"), 1);
  EXPECT_EQ(batch.service.api().requests("GET", "/v1/images/edits/gone_77").size(), 0u);
  EXPECT_EQ(batch.service.tasks_created(), 1) << "no second creation";
  EXPECT_EQ(second->statuses().back(), "已全部完成");
  EXPECT_EQ(images_in(batch.dir / "out"), 1u);
}

TEST(ImageBatchRuns, AContinuationPollsAPaidIdWhoseAcceptanceCouldNotBeWritten) {
  struct Case {
    const char* name;
    /// The continuation's first poll replies, before the service's own behaviour.
    std::vector<FakeReply> polls;
  };
  const Case cases[] = {
      {"answered at once", {}},
      {"answered 404 once by a node that does not know the finished task",
       {FakeReply::json(Json{{"error", "task not found"}}, 404)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    continue_pending_download_of_an_unwritten_acceptance(c.polls);
  }
}

/// What goes wrong with the task of `UnluckyTask` once the service has answered it.
enum class Mishap {
  /// The image came back, but a file stands where the batch's output folder should be.
  save_fails,
  /// The connection was reset (10054) after the image came back.
  connection_reset,
  /// The run is stopped while the task polls, and the poll is then refused (HTTP 400).
  stopped_then_refused,
  /// An ordinary failure (HTTP 502) after the image came back: the task is retried.
  failed_after_answer,
  /// The same, and the retry's first poll is answered 404 by a node that does not know the
  /// task.
  failed_then_unknown_to_a_node,
};

/// The real generator with one mishap after the service answered a new request (a stored
/// task is continued without one). With `record_blocked`,
/// the batch record cannot be written from the task's acceptance until its request returns
/// (a folder with content stands in the record's place), so that the acceptance and every
/// try to write it again while the task polls fail.
class UnluckyTask : public ImageGenerator {
 public:
  UnluckyTask(std::unique_ptr<ImageGenerator> real, ImageBatchRun& batch, Mishap mishap,
              bool record_blocked)
      : real_(std::move(real)), batch_(batch), mishap_(mishap), record_blocked_(record_blocked) {
    const fs::path records = batch.dir / "out" / "VelmarAI任务记录";
    record_ =
        records / read_json_file(records / "最近一次任务.json")["active_file"].get<std::string>();
    output_folder_ = path_from_text(read_json_file(record_)["batch_output_dir"].get<std::string>());
  }
  std::string generate_from_images(const std::vector<fs::path>& refs, const std::string& prompt,
                                   const ImageCallHooks& hooks) override {
    const fs::path aside = fs::path(record_).concat(".aside");
    bool blocked = false;
    bool first = true;
    ImageCallHooks watched;
    watched.accepted = [&](const AcceptedTask& task) {
      if (std::exchange(first, false)) {
        if (record_blocked_) {
          fs::rename(record_, aside);
          fs::create_directories(record_ / "blocker");
          blocked = true;
        }
        if (mishap_ == Mishap::stopped_then_refused) {
          batch_.service.script(FakeImageEndpoint::poll, {FakeReply::text("bad request", 400)});
          batch_.control->stop();
        }
      }
      hooks.accepted(task);
    };
    const auto put_back = [&] {
      if (!std::exchange(blocked, false)) return;
      fs::remove_all(record_);
      fs::rename(aside, record_);
    };
    std::string bytes;
    try {
      bytes = real_->generate_from_images(refs, prompt, watched);
    } catch (...) {
      put_back();
      throw;
    }
    put_back();
    if (mishap_ == Mishap::connection_reset) throw Error("Connection reset by peer (10054)");
    if (mishap_ == Mishap::failed_then_unknown_to_a_node) {
      batch_.service.script(FakeImageEndpoint::poll,
                            {FakeReply::json(Json{{"error", "task not found"}}, 404)});
    }
    if (mishap_ == Mishap::failed_after_answer ||
        mishap_ == Mishap::failed_then_unknown_to_a_node) {
      throw Error("HTTP 502 Bad Gateway");
    }
    fs::remove_all(output_folder_);
    write_file_bytes(output_folder_, "not a folder");
    return bytes;
  }
  std::string continue_task(const StoredTask& stored, const ImageCallHooks& hooks) override {
    return real_->continue_task(stored, hooks);
  }
  std::string generate_from_text(const std::string&) override { return {}; }
  std::string size() const override { return real_->size(); }

  /// Lets the batch's output folder be made again.
  static void clear_output_folder(const Json& record) {
    fs::remove(path_from_text(record["batch_output_dir"].get<std::string>()));
  }

 private:
  std::unique_ptr<ImageGenerator> real_;
  ImageBatchRun& batch_;
  Mishap mishap_;
  bool record_blocked_;
  fs::path record_;
  fs::path output_folder_;
};

/// Moves every acceptance in the batch record `seconds` into the past, as a continuation
/// that long after the run sees it.
void age_acceptances(const fs::path& record_file, double seconds) {
  Json record = read_json_file(record_file);
  for (Json& item : record["accepted_tasks"]) {
    const double time = item["accepted_time"].get<double>() - seconds;
    item["accepted_time"] = time;
    item["accepted_at"] = format_time(time, "%Y-%m-%d %H:%M:%S");
  }
  atomic_write_json(record_file, record);
}

TEST(ImageBatchRuns, APaidTaskWhoseSaveOrRecordFailedIsFetchedByTheContinuationWithoutPaying) {
  struct Case {
    const char* name;
    Mishap mishap;
    bool record_blocked;
    /// Seconds between the run and its continuation, as the record sees them.
    double later;
    /// The creation reply carries the image itself: there is no task to poll.
    bool direct_reply;
    /// What the continuation does: its polls of task_1 (the task created anew after a direct
    /// reply), and the creations of both runs.
    std::size_t polls;
    int creations;
  };
  const double hour = 3600;
  const Case cases[] = {
      {"acceptance written, save failed", Mishap::save_fails, false, 0, false, 1, 1},
      {"acceptance written, save failed (No space left on device), continued an hour later",
       Mishap::save_fails, false, hour, false, 1, 1},
      {"acceptance not written, save failed", Mishap::save_fails, true, 0, false, 1, 1},
      {"acceptance not written, connection reset (10054)", Mishap::connection_reset, true, 0, false,
       1, 1},
      {"acceptance not written, stopped while polling, then refused", Mishap::stopped_then_refused,
       true, 0, false, 1, 1},
      {"acceptance not written, retried after a failure: the retry polls the same task and the "
       "continuation finds nothing left",
       Mishap::failed_after_answer, true, 0, false, 0, 1},
      {"an image in the creation reply whose save failed is asked for again", Mishap::save_fails,
       false, 0, true, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBatchRun batch({"cup.png"});
    batch.settings["user_prompts"] = Json::array({"主图"});
    if (c.direct_reply) {
      batch.service.script(
          FakeImageEndpoint::edits,
          {FakeReply::json(
              Json{{"data",
                    Json::array({Json{{"b64_json", base64_encode(fake_png_bytes(16, 16))}}})}})});
    }
    const auto first = batch.run(false, [&](const ImageClientSettings& client) {
      return std::make_unique<UnluckyTask>(
          make_client_image_generator(ImageBatchRun::for_tests(client)), batch, c.mishap,
          c.record_blocked);
    });
    EXPECT_EQ(batch.service.tasks_created() + (c.direct_reply ? 1 : 0), 1);
    if (c.record_blocked) {
      EXPECT_EQ(first->run_lines_starting("记录已受理任务失败，继续轮询：task_id=task_1"), 1)
          << "logged once, however often it is tried again";
    }
    const Json record = batch.batch_record();
    if (c.mishap == Mishap::save_fails) {
      EXPECT_EQ(first->run_lines_starting("本地保存失败：cup 第 1 张；图片未重新生成。"), 1);
      const Json pending = get_list(record, "pending_downloads");
      if (c.direct_reply) {
        EXPECT_TRUE(pending.empty()) << "nothing at the service to fetch";
      } else {
        EXPECT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending.empty() ? Json() : pending[0]["task_id"], "task_1");
      }
      UnluckyTask::clear_output_folder(record);
    }
    if (c.later > 0) {
      const fs::path records = batch.dir / "out" / "VelmarAI任务记录";
      age_acceptances(
          records / read_json_file(records / "最近一次任务.json")["active_file"].get<std::string>(),
          c.later);
    }

    batch.service.api().clear_requests();
    const auto second = batch.run(true);
    EXPECT_EQ(batch.service.api().requests("GET", "/v1/images/edits/task_1").size(), c.polls);
    EXPECT_EQ(batch.service.tasks_created() + (c.direct_reply ? 1 : 0), c.creations);
    EXPECT_EQ(second->statuses().back(), "已全部完成");
    EXPECT_EQ(images_in(batch.dir / "out"), 1u);
  }
}

TEST(ImageBatchRuns, ARetryOfATaskWhoseStatusWasSeenIsNotGivenUpOnOneGoneAnswer) {
  ImageBatchRun batch({"cup.png"});
  batch.settings["user_prompts"] = Json::array({"主图"});
  const auto events = batch.run(false, [&](const ImageClientSettings& client) {
    return std::make_unique<UnluckyTask>(
        make_client_image_generator(ImageBatchRun::for_tests(client)), batch,
        Mishap::failed_then_unknown_to_a_node, false);
  });
  EXPECT_EQ(events->run_lines_starting("图生图异步轮询暂时不可用 HTTP 404，保留原 task_id "
                                       "继续查询：task_id=task_1"),
            1);
  EXPECT_EQ(batch.service.tasks_created(), 1) << "the retry polls the same task to its end";
  EXPECT_EQ(events->statuses().back(), "已全部完成");
  EXPECT_EQ(images_in(batch.dir / "out"), 1u);
}

TEST(ImageBatchRuns, AResetAfterTheAcceptanceNamesThePaidTaskInTheWindow) {
  ImageBatchRun batch({"cup.png"});
  batch.settings["user_prompts"] = Json::array({"主图"});
  const auto events = batch.run(false, [&](const ImageClientSettings& client) {
    return std::make_unique<UnluckyTask>(
        make_client_image_generator(ImageBatchRun::for_tests(client)), batch,
        Mishap::connection_reset, false);
  });
  EXPECT_EQ(events->window_lines_starting("已付费任务保留在服务端：cup 第 1 张，task_id=task_1；"),
            1);
  EXPECT_EQ(batch.service.tasks_created(), 1);
}

TEST(ImageBatchRuns, AnUnexpectedFailureIsReportedOnceAndLeavesTheBarAsItWas) {
  struct Case {
    const char* name;
    std::function<void(ImageBatchRun&)> change;
    bool records_open;
    std::string run_line;
  };
  const Case cases[] = {
      {"before the records: a missing key", [](ImageBatchRun& b) { b.settings.erase("max_refs"); },
       false, "批量任务异常：设置缺少必填项：max_refs"},
      {"after the records: the client cannot be made",
       [](ImageBatchRun& b) { b.settings["timeout"] = "soon"; }, true, "批量任务异常："},
  };
  for (const Case& c : cases) {
    ImageBatchRun batch;
    c.change(batch);
    const auto events = batch.run(false);
    EXPECT_EQ(events->run_lines_starting(c.run_line), 1) << c.name;
    EXPECT_EQ(events->window_lines_starting("批量任务异常中断："), 1) << c.name;
    EXPECT_TRUE(events->notices().empty()) << c.name;
    EXPECT_TRUE(events->owned_slot()) << c.name;
    if (c.records_open) {
      EXPECT_EQ(events->statuses().back(), "异常中断，下次可继续") << c.name;
      EXPECT_NE(events->progress_values().back(), 6) << c.name << ": the bar is not filled";
    } else {
      EXPECT_TRUE(events->statuses().empty()) << c.name;
      EXPECT_TRUE(events->progress_values().empty()) << c.name;
    }
  }
}

/// A generator whose every request waits until the test lets it go.
class HeldGenerator : public ImageGenerator {
 public:
  using Gate = HeldGate;
  explicit HeldGenerator(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  std::string generate_from_images(const std::vector<fs::path>&, const std::string&,
                                   const ImageCallHooks&) override {
    std::unique_lock lock(gate_->mutex);
    ++gate_->waiting;
    gate_->changed.wait(lock, [this] { return gate_->open; });
    return fake_png_bytes(8, 8);
  }
  std::string generate_from_text(const std::string&) override { return {}; }
  std::string size() const override { return "1024x1024"; }

 private:
  std::shared_ptr<Gate> gate_;
};

TEST(ImageBatchRuns, AContinuationRightAfterAStopOpensTheRecordsOnlyAfterTheOlderRunEnds) {
  ImageBatchRun batch;
  const std::shared_ptr<HeldGate> gate = batch.held;
  const ImageGeneratorFactory held = [gate](const ImageClientSettings&) {
    return std::make_unique<HeldGenerator>(gate);
  };
  auto older = std::make_shared<RecordingEvents>();
  const ImageStart first = batch.start(false, older, held);
  ASSERT_TRUE(RecordingEvents::eventually([&] {
    std::lock_guard lock(gate->mutex);
    return gate->waiting == 3;
  }));
  batch.control->stop();
  EXPECT_EQ(batch.control->check_slot(), SlotCheck::free) << "a stopping run does not block";

  auto newer = std::make_shared<RecordingEvents>();
  const ImageStart second = batch.start(true, newer, held);
  ASSERT_EQ(second.run_id, first.run_id + 1);
  ASSERT_TRUE(RecordingEvents::eventually(
      [&] { return newer->run_log_has(std::string(RECORDS_ROOT_WAIT_LOG)); }));
  EXPECT_TRUE(newer->statuses().empty()) << "the newer run waits before it opens the records";
  EXPECT_EQ(newer->window_lines_starting(std::string(RECORDS_ROOT_WAIT_LOG)), 1)
      << "the wait shows in the window log too";
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
  }
  ASSERT_TRUE(older->wait_ended());
  ASSERT_TRUE(newer->wait_ended());
  EXPECT_FALSE(older->owned_slot()) << "the older end leaves the newer run's buttons";
  EXPECT_TRUE(newer->owned_slot());
  EXPECT_EQ(older->statuses().back(), "已中断，下次可继续");
  EXPECT_EQ(older->background_count(), 0);
  // The three sent before the stop were saved by the older run; the newer run did the rest.
  EXPECT_EQ(older->window_lines_starting("后台完成："), 3);
  EXPECT_EQ(newer->window_lines_starting("断点续跑：已完成 3 张，待处理 3 张"), 1);
  EXPECT_EQ(newer->statuses().back(), "已全部完成");
  EXPECT_EQ(batch.batch_record()["completed"].size(), 6u);
}

TEST(ImageBatchRuns, AFixtureLeftWithAHeldRunStopsItAndEndsAfterItsThreads) {
  std::shared_ptr<WorkerLiveness> worker;
  const auto events = std::make_shared<RecordingEvents>();
  {
    ImageBatchRun batch;
    const std::shared_ptr<HeldGate> gate = batch.held;
    const ImageGeneratorFactory held = [gate](const ImageClientSettings&) {
      return std::make_unique<HeldGenerator>(gate);
    };
    worker = batch.start(false, events, held).worker;
    ASSERT_TRUE(RecordingEvents::eventually([&] {
      std::lock_guard lock(gate->mutex);
      return gate->waiting > 0;
    }));
    // The test gives up here, as after a failed wait: the fixture ends with its run held.
  }
  EXPECT_FALSE(worker->alive()) << "the run thread ended before the clock it sleeps on";
  ASSERT_TRUE(events->wait_ended(0));
  EXPECT_EQ(events->statuses().back(), "已中断，下次可继续");
}

}  // namespace
}  // namespace velmar::runs

namespace velmar::runs {
namespace {

/// Events that fail the scheduler at its first "完成：" line and keep the order of the
/// previews and the run's end.
class FailingAtFirstResult : public RecordingEvents {
 public:
  void log_line(const std::string& message) override {
    RecordingEvents::log_line(message);
    if (message.rfind("完成：", 0) == 0 && !thrown_.exchange(true)) throw Error("事件失败");
  }
  void preview_ready(const fs::path& path) override {
    RecordingEvents::preview_ready(path);
    add_order("preview");
  }
  void run_ended(bool owns_slot) override {
    add_order("ended");
    RecordingEvents::run_ended(owns_slot);
  }
  bool thrown() const { return thrown_.load(); }
  std::vector<std::string> order() const {
    std::lock_guard lock(order_mutex_);
    return order_;
  }

 private:
  void add_order(const std::string& what) {
    std::lock_guard lock(order_mutex_);
    order_.push_back(what);
  }
  std::atomic<bool> thrown_{false};
  mutable std::mutex order_mutex_;
  std::vector<std::string> order_;
};

/// The first request returns once the second is held; the second is held until released.
class FirstFreeSecondHeld : public ImageGenerator {
 public:
  explicit FirstFreeSecondHeld(std::shared_ptr<HeldGate> gate) : gate_(std::move(gate)) {}
  std::string generate_from_images(const std::vector<fs::path>&, const std::string&,
                                   const ImageCallHooks&) override {
    std::unique_lock lock(gate_->mutex);
    if (calls_++ == 0) {
      gate_->changed.wait(lock, [this] { return gate_->waiting == 1; });
      return fake_png_bytes(8, 8);
    }
    ++gate_->waiting;
    gate_->changed.notify_all();
    gate_->changed.wait(lock, [this] { return gate_->open; });
    return fake_png_bytes(8, 8);
  }
  std::string generate_from_text(const std::string&) override { return {}; }
  std::string size() const override { return "1024x1024"; }

 private:
  std::shared_ptr<HeldGate> gate_;
  int calls_ = 0;
};

TEST(ImageBatchRuns, ARunWhoseSchedulerFailsEndsOnlyAfterItsLastTaskHasReported) {
  ImageBatchRun batch;
  batch.settings["concurrency"] = 2;
  const std::shared_ptr<HeldGate> gate = batch.held;
  const ImageGeneratorFactory held = [gate](const ImageClientSettings&) {
    return std::make_unique<FirstFreeSecondHeld>(gate);
  };
  auto events = std::make_shared<FailingAtFirstResult>();
  const ImageStart started = batch.start(false, events, held);
  ASSERT_TRUE(RecordingEvents::eventually([&] { return events->thrown(); }));
  // The failed run waits for its held task: nothing of its end has happened yet.
  const std::shared_ptr<TaskThreads> threads = batch.latest_task_threads();
  ASSERT_TRUE(RecordingEvents::eventually([&] { return threads->waiting() == 1; }));
  EXPECT_EQ(events->order(), std::vector<std::string>{"preview"});
  EXPECT_EQ(events->run_lines_starting("批量任务异常："), 0);
  EXPECT_EQ(events->statuses().back(), "运行中");
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
  }
  ASSERT_TRUE(events->wait_ended());
  ASSERT_TRUE(RecordingEvents::eventually([&] { return !started.worker->alive(); }));
  EXPECT_EQ(events->order(), (std::vector<std::string>{"preview", "preview", "ended"}))
      << "the held task saved and reported before the run ended";
  EXPECT_EQ(events->run_lines_starting("批量任务异常：事件失败"), 1);
  EXPECT_EQ(events->statuses().back(), "异常中断，下次可继续");
  EXPECT_EQ(batch.batch_record()["completed"].size(), 2u) << "both entries kept";

  const auto again = batch.run(true);
  EXPECT_EQ(again->window_lines_starting("断点续跑：已完成 2 张，待处理 4 张"), 1);
  EXPECT_EQ(batch.batch_record()["completed"].size(), 6u);
}

/// The real generator on the run's own clock (the client's time limits pass with the run's
/// time), with one download request per result.
std::unique_ptr<ImageGenerator> generator_on_the_run_clock(const ImageClientSettings& client) {
  ImageClientSettings settings = client;
  settings.send_system = test_client::no_system_route;
  return make_client_image_generator(settings);
}

TEST(ImageBatchRuns, ATaskUnfinishedAtThePollsTimeLimitIsKeptAtTheServiceForTheContinuation) {
  // The run's time and the client's run a thousand times faster, on one clock, as both run on
  // the real clock in the program.
  ImageBatchRun batch({"cup.png"}, 1000, 1000);
  batch.settings["user_prompts"] = Json::array({"主图"});
  batch.service.keep_tasks_unfinished(true);
  const auto first = batch.run(false, generator_on_the_run_clock);
  EXPECT_EQ(batch.service.tasks_created(), 1) << "no new creation while the task may still finish";
  EXPECT_EQ(first->window_lines_starting("已付费任务保留在服务端：cup 第 1 张，task_id=task_1"), 1);
  EXPECT_TRUE(first->run_log_has("task_id=task_1"));
  EXPECT_EQ(first->run_lines_starting("失败："), 0) << "not an ordinary failure";
  EXPECT_EQ(first->statuses().back(), "本轮已结束，仍有未完成任务");
  EXPECT_EQ(images_in(batch.dir / "out"), 0u);

  // A continuation polls it for a whole limit of its own, and keeps it again.
  const auto second = batch.run(true, generator_on_the_run_clock);
  EXPECT_EQ(second->run_lines_starting("断点续跑：继续查询已付费任务 task_id=task_1"), 1);
  EXPECT_EQ(second->window_lines_starting("已付费任务保留在服务端：cup 第 1 张，task_id=task_1"),
            1);
  EXPECT_EQ(batch.service.tasks_created(), 1);

  // The service finishes the task; the next continuation polls it and saves its image.
  batch.service.keep_tasks_unfinished(false);
  const auto third = batch.run(true, generator_on_the_run_clock);
  EXPECT_EQ(third->run_lines_starting("断点续跑：继续查询已付费任务 task_id=task_1"), 1);
  EXPECT_EQ(batch.service.tasks_created(), 1) << "no continuation created anything";
  EXPECT_EQ(third->statuses().back(), "已全部完成");
  EXPECT_EQ(images_in(batch.dir / "out"), 1u);
}

TEST(ImageBatchRuns, APollAnsweredGoneOrRefusedAfterItsStatusCostsASecondTaskOnlyWhenGoneThrice) {
  struct Case {
    const char* name;
    /// The first poll replies, before the service's own behaviour (finished at once).
    std::vector<FakeReply> polls;
    int creations;
    std::size_t images;
    /// A window-log line beginning so must be there ("" for none).
    std::string window;
    /// A run-log line must contain this ("" for none).
    std::string run;
  };
  const FakeReply status =
      FakeReply::json(Json{{"id", "task_1"}, {"status", "in_progress"}, {"progress", "10%"}});
  const FakeReply not_found = FakeReply::json(Json{{"error", "task not found"}}, 404);
  const FakeReply forbidden = FakeReply::json(Json{{"error", "forbidden"}}, 403);
  const Case cases[] = {
      {"a status, then 404 twice: asked again, then finished",
       {status, not_found, not_found},
       1,
       1,
       "",
       ""},
      {"a status, then 404 three times in a row: gone, created anew",
       {status, not_found, not_found, not_found},
       2,
       1,
       "",
       "已不存在 HTTP 404、404、404（连续3次），task_id=task_1"},
      {"a status, then 403 twice: kept at the service",
       {status, forbidden, forbidden},
       1,
       0,
       "已付费任务保留在服务端：cup 第 1 张，task_id=task_1",
       "HTTP 403"},
  };
  for (const Case& c : cases) {
    ImageBatchRun batch({"cup.png"});
    batch.settings["user_prompts"] = Json::array({"主图"});
    batch.service.script(FakeImageEndpoint::poll, c.polls);
    const auto events = batch.run(false);
    EXPECT_EQ(batch.service.tasks_created(), c.creations) << c.name;
    EXPECT_EQ(images_in(batch.dir / "out"), c.images) << c.name;
    if (!c.window.empty()) {
      EXPECT_EQ(events->window_lines_starting(c.window), 1) << c.name;
    }
    if (!c.run.empty()) {
      EXPECT_TRUE(events->run_log_has(c.run)) << c.name;
    }
    if (c.creations == 2) {
      const Json record = batch.batch_record();
      ASSERT_EQ(get_list(record, "accepted_tasks").size(), 2u) << c.name;
      EXPECT_TRUE(record["accepted_tasks"][0].contains("gone_at"))
          << c.name << ": the gone task is never polled again";
    }
  }
}

}  // namespace
}  // namespace velmar::runs

/*
 * Drives real task bodies against a fake image service, on a fake clock and in a temporary folder,
 * and checks what each attempt leaves behind: requests, files, the batch record, the output
 * registry and the log and window lines. The harness plans a small batch, reserves its names and
 * wires one body; a test then scripts service replies or prepares the disk or the record, and runs
 * the first task. A second `run_one` on the same harness acts as a retry within the run, because
 * the body remembers audits and accepted ids. An acceptance written straight into the record acts
 * as one from an earlier run, because the body never saw it. Blocks that take `resume_lock` end
 * before the body is called, since the body guards its own record work with that lock.
 */
#include "runs/task_body.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/atomic_file.h"
#include "base/hash.h"
#include "base/path_text.h"
#include "base/values.h"
#include "image_client/test_support.h"
#include "images/test_support.h"
#include "records/failures.h"
#include "records/input_discovery.h"
#include "records/output_registry.h"
#include "records/path_keys.h"
#include "records/task_plan.h"
#include "runs/batch_preparation.h"
#include "runs/output_paths.h"
#include "runs/test_support.h"
#include "settings/run_options_parse.h"
#include "testing/fake_image_service.h"
#include "testing/temp_dir.h"

namespace velmar::runs {
namespace {

namespace fs = std::filesystem;

/// One task body of a batch on the fake image service: three images of one product, the
/// batch record made, the outputs reserved.
class TaskBodyHarness {
 public:
  // Builds in dependency order: images on disk, settings, parsed parameters, batch record, tasks,
  // reserved names, then the body. `change` runs before the parse, so a test's setting reaches the
  // plan, the naming, the client and the prompt rules alike.
  explicit TaskBodyHarness(const std::function<void(Json&)>& change = {}) {
    for (const char* name : {"cup_1.png", "cup_2.png", "cup_3.png"}) {
      dir.write(fs::path("in") / name, fake_png_bytes(16, 16));
    }
    settings = test::batch_settings(dir / "in", dir / "out", service.base_url());
    settings["max_refs"] = 3;
    settings["group_mode"] = "自动识别";
    if (change) change(settings);
    params = parse_image_run_options(settings);
    batch = std::make_shared<ResumeBatch>(params.output_dir, *control, *events, clock);
    BatchSetting setting;
    setting.settings = &settings;
    setting.input_dir = params.input_dir;
    setting.output_dir = params.output_dir;
    setting.storage_mode = params.storage_mode;
    // Automatic grouping puts the three cup files into one product, so each task can carry up to
    // three references (`max_refs` is 3). The record has to exist before `select_tasks` can choose
    // from it.
    batch->create_new(build_task_plan(discover_product_groups(params.input_dir, "自动识别", 3),
                                      params.prompts, params.max_refs),
                      setting);
    tasks = batch->select_tasks();
    OutputNaming naming{params.storage_mode, params.output_dir,  batch->batch_output_dir(),
                        params.input_dir,    params.prompt_mode, params.output_ext};
    // Reserves through the same lease the body receives below, so a name clash at the save picks
    // its replacement knowing what the whole batch has reserved.
    reserve_task_outputs(tasks, naming, *lease);

    // The client is given the harness clock too, so client, batch record and body all run on the
    // same fake time.
    ImageClientSettings client = batch_client_settings(params, {}, &clock);
    client.send_system = test_client::no_system_route;
    TaskBodySetup setup;
    setup.prompt = parse_task_prompt_options(settings);
    setup.generator = std::make_shared<ClientImageGenerator>(client);
    setup.events = events;
    setup.batch = batch;
    setup.control = control;
    setup.stop_event = stop;
    setup.lease = lease;
    setup.input_dir = params.input_dir;
    setup.reference_mode = params.reference_mode;
    setup.selected_format = params.selected_format;
    setup.background_mode = params.background_mode;
    setup.clock = &clock;
    body = std::make_unique<TaskBody>(std::move(setup));
  }

  // Counts submissions only: polls are GET requests and do not appear here, so the size tells how
  // often a task was really created or attempted.
  std::vector<FakeRequest> creations() const {
    return service.api().requests("POST", "/v1/images/edits");
  }
  std::string key() const { return tasks.at(0).resume_key; }

  // Members are destroyed in reverse order, so the body goes first and the clock, service and
  // folder it works with go last. Keep `clock` above `batch` and `body`, which are built with its
  // address or a reference to it.
  TempDir dir;
  FakeImageService service{{.polls_until_done = 1}};
  /// Runs freely (as a fake clock) unless a test holds it.
  test::SteppedClock clock{false};
  Json settings;
  BatchParams params;
  std::shared_ptr<RunControl> control = std::make_shared<RunControl>();
  std::shared_ptr<test::RecordingEvents> events = std::make_shared<test::RecordingEvents>();
  std::shared_ptr<StopEvent> stop = std::make_shared<StopEvent>();
  std::shared_ptr<ResumeBatch> batch;
  std::shared_ptr<OutputNameLease> lease = std::make_shared<OutputNameLease>();
  std::vector<GenerationTask> tasks;
  std::unique_ptr<TaskBody> body;
};

// The task holds three references, yet the default reference mode sends just the first. Both
// attempts go through one body, whose audit set outlives the failed attempt, so the retry adds no
// second audit line.
TEST(TaskBody, ManualSingleReferenceSendsTheFirstImageAndAuditsOncePerTask) {
  test_client::ServicesGuard services;
  TaskBodyHarness run;
  ASSERT_EQ(run.tasks[0].refs.size(), 3u);
  // The first attempt fails at the service; the run's retry of the same task succeeds.
  run.service.script(FakeImageEndpoint::edits, {FakeReply::text("upstream down", 502)});
  EXPECT_THROW(run.body->run_one(run.tasks[0]), Error);
  EXPECT_EQ(run.body->run_one(run.tasks[0]), "cup_1.jpg");
  const std::vector<FakeRequest> sent = run.creations();
  // One request per `run_one`: the 502 is passed up to the caller, not resent inside the attempt.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].parts_named("image").size(), 1u);
  EXPECT_EQ(sent[1].parts_named("image").size(), 1u);
  EXPECT_EQ(run.events->run_lines_starting("任务输入核对："), 1);
  EXPECT_TRUE(run.events->run_log_has(
      "任务输入核对：上传图片 1 张 "
      "[cup_1.png]；额外垫图：无；自定义通用规范：未加载；提示词来源：管理端/"
      "用户提示词＋可见生成参数。"));
}

// Checks the prompt assembly alone, without sending anything. The common rule and the product size
// are added only when the custom entry is on and the request is more than a plain single edit,
// that is with several references or with the optional reference on.
TEST(TaskBody, CustomEntryDecorationsApplyOnlyBeyondAPlainSingleEdit) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    bool decorated;
  };
  // Begins with the sentence of `COMMON_RULE_OPENING` and goes on with text of its own; the check
  // below looks for the opening sentence.
  const std::string rule = "通用生成规范：严格以用户提示词和参考图为准。保持产品外观。";
  const Case cases[] = {
      {"entry off", [](Json& s) { s["ref_mode"] = "多参考图"; }, false},
      {"entry on, plain single edit", [](Json& s) { s["custom_img2img_entry"] = true; }, false},
      {"entry on, several references",
       [](Json& s) {
         s["custom_img2img_entry"] = true;
         s["ref_mode"] = "多参考图";
       },
       true},
      {"entry on, optional reference",
       [](Json& s) {
         s["custom_img2img_entry"] = true;
         s["optional_reference_enabled"] = true;
       },
       true},
  };
  for (const Case& c : cases) {
    // The rule and the size are set in all cases, so their absence from a prompt comes from the
    // mode and not from missing settings.
    TaskBodyHarness run([&](Json& s) {
      s["custom_prompt_common_rule"] = rule;
      s["builtin_product_size"] = "长 30厘米";
      c.change(s);
    });
    const std::vector<fs::path> refs = run.body->references_of(run.tasks[0]);
    const std::string prompt = run.body->final_prompt(run.tasks[0], refs);
    EXPECT_EQ(prompt.find("通用生成规范：严格以用户提示词和参考图为准。") != std::string::npos,
              c.decorated)
        << c.name;
    EXPECT_EQ(prompt.find("长 30厘米") != std::string::npos, c.decorated) << c.name;
    // The second search starts one byte after the first hit, so finding nothing proves that the
    // size text occurs exactly once.
    const std::size_t first = prompt.find("长 30厘米");
    if (first != std::string::npos) {
      EXPECT_EQ(prompt.find("长 30厘米", first + 1), std::string::npos) << c.name << ": once";
    }
  }
}

// A reset leaves open whether the service took the request, so the failure needs a type of its own
// that callers can tell from an ordinary error, with the original reset kept as its cause.
TEST(TaskBody, AConnectionResetBecomesAChargedResetThatKeepsItsCause) {
  test_client::ServicesGuard services;
  TaskBodyHarness run;
  run.service.script(FakeImageEndpoint::edits, {FakeReply::connection_reset()});
  try {
    run.body->run_one(run.tasks[0]);
    FAIL() << "expected ChargedConnectionReset";
  } catch (const ChargedConnectionReset& error) {
    EXPECT_EQ(std::string(error.what()).rfind(std::string(CONNECTION_RESET_PREFIX), 0), 0u);
    ASSERT_TRUE(error.cause());
    // Entry 0 is the message of the charged reset itself and entry 1 that of its cause, hence at
    // least two entries before `chain[1]` is read.
    const std::vector<std::string> chain = error_chain_messages(error);
    ASSERT_GE(chain.size(), 2u);
    EXPECT_NE(chain[1].find("reset"), std::string::npos) << chain[1];
  }
  EXPECT_TRUE(run.batch->valid_completed_keys().empty());
}

// The reserved name ends in .jpg, and the automatic background decides the format only once the
// image is there. With an alpha of 128 the name becomes cup_1.png; the opaque image keeps
// cup_1.jpg.
TEST(TaskBody, TheAutomaticBackgroundSavesAnImageWithAlphaUnderItsPngTwin) {
  test_client::ServicesGuard services;
  for (const bool alpha : {true, false}) {
    TaskBodyHarness run([](Json& s) { s["background"] = "自动"; });
    if (alpha) {
      run.service.set_image(test_images::png_of(test_images::solid(32, 32, {200, 10, 10, 128})));
    } else {
      run.service.set_image(test_images::png_of(test_images::solid(32, 32, {200, 10, 10})));
    }
    const std::string name = run.body->run_one(run.tasks[0]);
    EXPECT_EQ(name, alpha ? "cup_1.png" : "cup_1.jpg") << alpha;
    const fs::path saved = run.batch->batch_output_dir().value() / name;
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_FALSE(fs::exists(saved.parent_path() / (alpha ? "cup_1.jpg" : "cup_1.png")))
        << "the other name stays unwritten";
    // Reads the record back from disk, so it checks what a later run would find and not the
    // batch's state in memory.
    const Json record = read_json_file(run.batch->resume_file());
    EXPECT_EQ(fs::path(record["completed"][run.key()]["output_path"].get<std::string>()).filename(),
              name);
    EXPECT_EQ(run.events->previews(), std::vector<fs::path>{saved});
    // Exactly one entry: when the PNG twin is written, the reserved .jpg name must not be
    // registered beside it.
    EXPECT_EQ(load_generated_output_registry(run.params.input_dir).size(), 1u);
    EXPECT_NE(
        read_file_bytes(run.params.output_dir / "VelmarAI_任务进度.txt").find("最后完成：" + name),
        std::string::npos);
  }
}

TEST(TaskBody, AFailedSaveLeavesNoRecordNoRegistryEntryAndNoPreview) {
  test_client::ServicesGuard services;
  TaskBodyHarness run;
  // A file where the output folder should be: every save attempt fails.
  const fs::path folder = run.batch->batch_output_dir().value();
  fs::remove_all(folder);
  write_file_bytes(folder, "not a folder");
  EXPECT_THROW(run.body->run_one(run.tasks[0]), GeneratedImageSaveError);
  // Three attempts have two pauses between them, so the list holds 1.0 twice and there is no wait
  // after the last failure.
  EXPECT_EQ(run.clock.sleeps(), (std::vector<double>{1.0, 1.0})) << "three attempts, 1 s apart";
  EXPECT_FALSE(read_json_file(run.batch->resume_file())["completed"].contains(run.key()));
  EXPECT_TRUE(load_generated_output_registry(run.params.input_dir).empty());
  EXPECT_TRUE(run.events->previews().empty());
}

// The id in a save failure has to be that of the service task this very image came from. An image
// delivered in the creation reply has no such task, so the id is then empty, even if an older
// stored id was polled first.
TEST(TaskBody, AFailedSaveNamesTheServiceTaskItsImageCameFrom) {
  // Scripts a creation reply that carries the image itself as base64 in place of a task id, so
  // nothing is left to poll.
  const auto direct_reply = [](TaskBodyHarness& run) {
    run.service.script(
        FakeImageEndpoint::edits,
        {FakeReply::json(Json{
            {"data", Json::array({Json{{"b64_json", base64_encode(fake_png_bytes(16, 16))}}})}})});
  };
  struct Case {
    const char* name;
    std::function<void(TaskBodyHarness&)> before;
    /// The id the failure names, and the service's tasks created in all.
    std::string task_id;
    int created;
  };
  const Case cases[] = {
      {"a task created now", {}, "task_1", 1},
      {"a stored task continued",
       [](TaskBodyHarness& run) {
         // The first attempt creates task_1 and fails at the save. The attempt under test then
         // continues the stored task_1, which is why the number of created tasks stays at 1.
         EXPECT_THROW(run.body->run_one(run.tasks[0]), GeneratedImageSaveError);
       },
       "task_1", 1},
      {"an image in the creation reply", direct_reply, "", 0},
      {"an image in the reply to a new request after the stored task was gone",
       [&](TaskBodyHarness& run) {
         {
           ResumeLock lock(run.batch->resume_lock);
           run.batch->record_accepted(lock, run.tasks[0], "task_77", "中转站",
                                      run.service.base_url() + "/images/edits");
         }
         // The poll of task_77 gets a 404 and the body submits anew; the image then comes in that
         // reply, so the failure must name no id instead of the abandoned task_77.
         run.service.script(FakeImageEndpoint::poll, {FakeReply::text("not found", 404)});
         direct_reply(run);
       },
       "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_client::ServicesGuard services;
    TaskBodyHarness run;
    // A file where the output folder should be: every save attempt fails.
    const fs::path folder = run.batch->batch_output_dir().value();
    fs::remove_all(folder);
    write_file_bytes(folder, "not a folder");
    if (c.before) c.before(run);
    // Stays unset when nothing is thrown, which differs from an empty id; a save that wrongly
    // succeeds therefore fails the comparison below, even where "" is expected.
    std::optional<std::string> named;
    try {
      run.body->run_one(run.tasks[0]);
    } catch (const GeneratedImageSaveError& failed) {
      named = failed.task_id();
      EXPECT_EQ(std::string(failed.what()).rfind("图片已生成，但本地保存失败", 0), 0u)
          << failed.what();
    }
    EXPECT_EQ(named, c.task_id);
    EXPECT_EQ(run.service.tasks_created(), c.created);
  }
}

// In this storage mode outputs lie among the inputs, and the registry is what keeps them from
// being read as inputs later. The reserved name is registered just before the rename, so after a
// clash it has to come out again, or the user's own photo would count as an output.
TEST(TaskBody, BesideTheInputsANameTakenBeforeTheSaveLeavesNoRegistryEntry) {
  test_client::ServicesGuard services;
  TaskBodyHarness run([](Json& s) { s["storage_mode"] = "无文件夹"; });
  const GenerationTask& task = run.tasks[0];
  ASSERT_EQ(task.out_path.parent_path(), run.params.input_dir);
  // A photo copied in under the reserved name during the run.
  write_file_bytes(task.out_path, "the user's photo");
  const std::string name = run.body->run_one(task);
  const fs::path saved = run.params.input_dir / name;
  EXPECT_NE(saved, task.out_path);
  EXPECT_EQ(read_file_bytes(task.out_path), "the user's photo");
  EXPECT_EQ(run.events->run_lines_starting("输出文件名已被占用："), 1);
  // Compares the whole set, so it fails both when the saved image is missing and when the name of
  // the photo is left in.
  EXPECT_EQ(load_generated_output_registry(run.params.input_dir),
            (PathKeySet{_normalized_path_key(saved)}))
      << "the photo is not taken for an output";
}

// The image is paid for and on disk by the time the record fails. Raising here would lead the run
// to retry and submit again, so the body logs the failure and returns the name as usual.
TEST(TaskBody, ARecordFailureAfterTheSaveStillCountsTheTaskAndNeverResubmits) {
  test_client::ServicesGuard services;
  TaskBodyHarness run;
  // A folder with content in the batch record's place: the record cannot be rewritten.
  fs::remove(run.batch->resume_file());
  // The folder is given content because a rename cannot replace a folder that is not empty with a
  // file.
  fs::create_directories(run.batch->resume_file() / "blocker");
  const std::string name = run.body->run_one(run.tasks[0]);
  EXPECT_EQ(name, "cup_1.jpg");
  EXPECT_EQ(run.creations().size(), 1u);
  EXPECT_TRUE(fs::exists(run.batch->batch_output_dir().value() / name)) << "the image stays";
  EXPECT_TRUE(run.batch->valid_completed_keys().empty());
  EXPECT_EQ(run.events->run_lines_starting("记录失败：cup_1.jpg 已保存，但断点记录未能写入"), 1);
  EXPECT_EQ(run.events->window_lines_starting("记录失败：cup_1.jpg 已保存，但断点记录未能写入"), 1);
  EXPECT_EQ(load_generated_output_registry(run.params.input_dir).size(), 1u)
      << "the registry still keeps the image from being taken as an input";
}

/// One `execute_task` on a thread of its own. Should the test end before the task did, the
/// run is stopped and the clock let go, so that the thread ends before the harness does.
class TaskThread {
 public:
  // The thread starts in the initializer list and may write `name` and `stopped` at once, so
  // `thread_` must stay the last member, after everything the lambda uses. Only `TaskStopped` is
  // caught; another exception leaving the lambda would end the whole test process.
  explicit TaskThread(TaskBodyHarness& run)
      : run_(run), thread_([this] {
          try {
            name = run_.body->execute_task(run_.tasks[0]);
          } catch (const TaskStopped&) {
            stopped = true;
          }
        }) {}
  // After `join` the thread is no longer joinable and nothing is left to do. Otherwise the stop is
  // set before the clock is let go, so a task woken from its sleep finds the run stopped.
  ~TaskThread() {
    if (!thread_.joinable()) return;
    run_.stop->set();
    run_.clock.run_freely();
    thread_.join();
  }
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  /// Waits for the task's end.
  void join() { thread_.join(); }

  // Written by the task thread without a lock; read `name` and `stopped` only after `join`.
  std::string name;
  bool stopped = false;

 private:
  TaskBodyHarness& run_;
  std::thread thread_;
};

TEST(TaskBody, AStoppedRunSendsNothingAndAPausedOneWaitsForTheStop) {
  test_client::ServicesGuard services;
  TaskBodyHarness run;
  run.control->set_worker(std::make_shared<WorkerLiveness>());
  ASSERT_EQ(run.control->toggle_pause(), PauseChange::paused);
  // From here a sleep lasts until the test finishes it, which lets the test look at the task in
  // the middle of its wait.
  run.clock.hold();
  {
    // Paused: the task polls the pause and sends nothing, however long the pause lasts.
    TaskThread task(run);
    // Each round waits until one more sleep has begun, then checks its length and that nothing was
    // sent. The fifth sleep is left unfinished, so the task is surely still waiting when the pause
    // is lifted.
    for (std::size_t polls = 1; polls <= 5; ++polls) {
      ASSERT_TRUE(run.clock.wait_for_sleeps(polls));
      EXPECT_EQ(run.clock.sleeps().back(), 0.2);
      EXPECT_TRUE(run.creations().empty()) << "sent during the pause";
      if (polls < 5) run.clock.finish_sleep();
    }
    // The pause lifted: the next poll ends the wait and the image is made.
    ASSERT_EQ(run.control->toggle_pause(), PauseChange::resumed);
    run.clock.run_freely();
    task.join();
    EXPECT_FALSE(task.stopped);
    EXPECT_EQ(task.name, "cup_1.jpg");
    EXPECT_EQ(run.creations().size(), 1u);
  }
  {
    // Paused again and then stopped: the waiting task ends without sending.
    ASSERT_EQ(run.control->toggle_pause(), PauseChange::paused);
    run.clock.hold();
    // The clock keeps its sleeps from the first block, so the wait below counts from here; a fixed
    // number could be met before this task has begun to wait.
    const std::size_t before = run.clock.sleeps().size();
    TaskThread task(run);
    ASSERT_TRUE(run.clock.wait_for_sleeps(before + 1));
    // No sleep is finished by hand here, so `join` can return only if the stop itself ends the
    // held wait.
    run.stop->set();
    task.join();
    EXPECT_TRUE(task.stopped);
    EXPECT_EQ(run.creations().size(), 1u);
  }
  // Stopped before the task begins: nothing is sent, paused or not.
  EXPECT_THROW(run.body->execute_task(run.tasks[0]), TaskStopped);
  EXPECT_EQ(run.creations().size(), 1u);
}

}  // namespace
}  // namespace velmar::runs

namespace velmar::runs {
namespace {

// Each case stores gone1 as an earlier run would and lets the continuation fail in its own way.
// The record marks the id as gone only when the service said so; a wrong key or another route
// proves nothing about the task, which may still live there, so it is given up for this run only.
TEST(TaskBody, AStoredTaskGivenUpIsCreatedAnewWithARunLogAndAWindowLineNamingItsId) {
  struct Case {
    const char* name;
    /// The first poll replies (the service itself answers 404: it does not know the id).
    std::vector<FakeReply> replies;
    // Empty stands for the harness's own service, whose address is known only once the harness
    // exists.
    std::string endpoint;
    double age;
    std::string reason;
    // How many status requests gone1 may get: a 404 or 410 must come three times in a row, a
    // failed status or a 401 decides at once, and an id of another route is not asked about at
    // all.
    std::size_t polls;
    /// The line that gives the task up, after "断点续跑：已付费任务 task_id=gone1 ".
    std::string line;
    /// Whether the record keeps that the service said the task is gone.
    bool marked;
  };
  const std::string gone = "已失效，重新提交";
  const FakeReply gone_reply = FakeReply::text("gone", 410);
  const Case cases[] = {
      {"unknown to the service (404 three times)",
       {},
       "",
       5,
       "已不存在 HTTP 404、404、404（连续3次）",
       3,
       gone,
       true},
      {"gone at the service (410 three times)", std::vector<FakeReply>(3, gone_reply), "", 5,
       "已不存在 HTTP 410、410、410（连续3次）", 3, gone, true},
      {"failed at the service",
       {FakeReply::json(
           Json{{"id", "gone1"}, {"status", "failed"}, {"error", {{"message", "x"}}}})},
       "",
       5,
       "gone1",
       1,
       gone,
       true},
      {"another key (401)",
       {FakeReply::text("no", 401)},
       "",
       5,
       "不属于当前密钥 HTTP 401",
       1,
       gone,
       false},
      {"accepted an hour ago, and polled although older than the generation limit",
       {},
       "",
       3600,
       "已不存在 HTTP 404、404、404（连续3次）",
       3,
       gone,
       true},
      {"another service",
       {},
       "https://elsewhere.example/v1/images/edits",
       5,
       "不属于当前线路",
       0,
       "属于其他线路，当前线路无法查询，重新提交",
       false},
  };
  for (const Case& c : cases) {
    test_client::ServicesGuard services;
    TaskBodyHarness run;
    const std::string endpoint =
        c.endpoint.empty() ? run.service.base_url() + "/images/edits" : c.endpoint;
    {
      ResumeLock lock(run.batch->resume_lock);
      run.batch->record_accepted(lock, run.tasks[0], "gone1", "中转站", endpoint);
    }
    // Ages the acceptance by `age` seconds on the fake clock; the 3600 case must still be polled
    // three times, as age alone does not give a task up.
    run.clock.advance(c.age);
    run.service.script(FakeImageEndpoint::poll, c.replies);
    EXPECT_FALSE(run.body->run_one(run.tasks[0]).empty()) << c.name;
    // Expected once in every case, even for the other route, where no poll request follows the
    // line.
    EXPECT_EQ(run.events->run_lines_starting("断点续跑：继续查询已付费任务 task_id=gone1"), 1)
        << c.name;
    EXPECT_EQ(run.events->run_lines_starting("断点续跑：已付费任务 task_id=gone1 " + c.line), 1)
        << c.name;
    EXPECT_TRUE(run.events->run_log_has(c.reason)) << c.name;
    EXPECT_EQ(run.events->window_lines_starting("断点续跑：cup 第 1 张的已付费任务 task_id=gone1 " +
                                                c.line + "。原因见运行日志。"),
              1)
        << c.name;
    EXPECT_EQ(run.creations().size(), 1u) << c.name << ": created anew once";
    const Json record = read_json_file(run.batch->resume_file());
    EXPECT_EQ(record["completed"].size(), 1u) << c.name;
    EXPECT_EQ(record["accepted_tasks"].size(), 2u) << c.name << ": the new acceptance is kept";
    // Entry 0 is the acceptance stored above and entry 1 that of the new request, so a gone mark
    // must never land on the new one.
    EXPECT_EQ(record["accepted_tasks"][0].contains("gone_at"), c.marked) << c.name;
    EXPECT_FALSE(record["accepted_tasks"][1].contains("gone_at")) << c.name;
    EXPECT_EQ(run.service.api().requests("GET", "/v1/images/edits/gone1").size(), c.polls)
        << c.name;
  }
}

}  // namespace
}  // namespace velmar::runs

namespace velmar::runs {
namespace {

// Both cases lose their stored task to three 404 replies and differ only in where the id came
// from. One that this body saw accepted is reported as a resubmission, without the continuation
// prefix.
TEST(TaskBody, OnlyAnIdOfAnEarlierRunIsGivenUpAsAContinuation) {
  struct Case {
    const char* name;
    /// Leaves a paid task stored for the task's next attempt.
    std::function<void(TaskBodyHarness&)> store;
    /// The service's tasks created in all.
    int created;
    /// The lines of the attempt that gives it up: the poll, the reason, the window's.
    std::string poll_line;
    // Matched as a beginning only, because the reason follows; `poll_line` and `window_line` have
    // to match in full.
    std::string run_line;
    std::string window_line;
  };
  const Case cases[] = {
      {"an id an earlier run stored",
       [](TaskBodyHarness& run) {
         ResumeLock lock(run.batch->resume_lock);
         run.batch->record_accepted(lock, run.tasks[0], "old_7", "中转站",
                                    run.service.base_url() + "/images/edits");
       },
       1, "断点续跑：继续查询已付费任务 task_id=old_7",
       "断点续跑：已付费任务 task_id=old_7 已失效，重新提交。原因：",
       "断点续跑：cup 第 1 张的已付费任务 task_id=old_7 已失效，重新提交。原因见运行日志。"},
      {"an id accepted in this run, whose image could not be saved",
       [](TaskBodyHarness& run) {
         // Breaks the output folder for the first attempt, so that task_1 is accepted but its
         // image is not saved, then restores it so that the second attempt can save. The service
         // thus creates two tasks in all.
         const fs::path folder = run.batch->batch_output_dir().value();
         fs::remove_all(folder);
         write_file_bytes(folder, "not a folder");
         EXPECT_THROW(run.body->run_one(run.tasks[0]), GeneratedImageSaveError);
         fs::remove(folder);
         fs::create_directories(folder);
       },
       2, "继续查询已付费任务 task_id=task_1", "重新提交：已付费任务 task_id=task_1 已失效。原因：",
       "重新提交：cup 第 1 张的已付费任务 task_id=task_1 已失效，原因见运行日志。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_client::ServicesGuard services;
    TaskBodyHarness run;
    c.store(run);
    // Needed for task_1, which the service created itself and would otherwise answer with its
    // image.
    run.service.script(FakeImageEndpoint::poll,
                       std::vector<FakeReply>(3, FakeReply::text("not found", 404)));
    // Marks where the logs stand before the attempt under test, so that lines of the failing first
    // attempt in the second case are not counted.
    const std::size_t run_lines = run.events->run_lines().size();
    const std::size_t window_lines = run.events->window_lines().size();
    EXPECT_FALSE(run.body->run_one(run.tasks[0]).empty());
    const std::vector<std::string> run_log = run.events->run_lines();
    const std::vector<std::string> window = run.events->window_lines();
    const std::vector<std::string> attempt(run_log.begin() + static_cast<long>(run_lines),
                                           run_log.end());
    EXPECT_EQ(std::count(attempt.begin(), attempt.end(), c.poll_line), 1);
    EXPECT_EQ(std::count_if(attempt.begin(), attempt.end(),
                            [&](const std::string& line) { return line.starts_with(c.run_line); }),
              1);
    // Compares everything the window got during this attempt, so an additional line would fail as
    // well.
    EXPECT_EQ(
        std::vector<std::string>(window.begin() + static_cast<long>(window_lines), window.end()),
        std::vector<std::string>{c.window_line});
    EXPECT_EQ(run.service.tasks_created(), c.created) << "created anew once";
  }
}

// The first case meets all conditions, and each later case breaks one: folder, time, content,
// image format, or not being another task's result. A refused file must lead to exactly one new
// request, an adopted one to none.
TEST(TaskBody, AnUnrecordedImageIsTakenOverOnlyWhenEveryConditionHolds) {
  struct Case {
    const char* name;
    std::function<fs::path(TaskBodyHarness&, const fs::path& own_folder)> place;
    bool adopted;
  };
  const auto write_image = [](const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    write_file_bytes(file, bytes);
    return file;
  };
  const Case cases[] = {
      {"all hold",
       [&](TaskBodyHarness&, const fs::path& own) {
         // Differs from the reserved cup_1.jpg, so the returned name shows whether the file was
         // taken over or a new image was made.
         return write_image(own / "cup_1_1.jpg", fake_png_bytes(16, 16));
       },
       true},
      {"outside the task's folder",
       [&](TaskBodyHarness& run, const fs::path&) {
         return write_image(run.dir / "out" / "elsewhere" / "cup_1_1.jpg", fake_png_bytes(16, 16));
       },
       false},
      {"written before the acceptance",
       [&](TaskBodyHarness&, const fs::path& own) {
         const fs::path file = write_image(own / "cup_1_1.jpg", fake_png_bytes(16, 16));
         // Sets both the access and the modification time far back, so that the file counts as
         // older than the acceptance.
         const timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
         ::utimensat(AT_FDCWD, file.c_str(), old, 0);
         return file;
       },
       false},
      {"empty",
       [&](TaskBodyHarness&, const fs::path& own) { return write_image(own / "cup_1_1.jpg", ""); },
       false},
      {"no image",
       [&](TaskBodyHarness&, const fs::path& own) {
         return write_image(own / "cup_1_1.jpg", "<html>not an image</html>");
       },
       false},
      {"another task's recorded image",
       [&](TaskBodyHarness& run, const fs::path& own) {
         const fs::path file = write_image(own / "cup_1_1.jpg", fake_png_bytes(16, 16));
         ResumeLock lock(run.batch->resume_lock);
         // Recorded under its canonical path, as the body has to recognise the file as belonging
         // to another key although it lies in the right folder and is a valid image.
         run.batch->record_completed(lock, "another key",
                                     Json{{"output_path", fs::canonical(file).string()}});
         return file;
       },
       false},
  };
  for (const Case& c : cases) {
    test_client::ServicesGuard services;
    TaskBodyHarness run;
    const GenerationTask& task = run.tasks[0];
    const fs::path own = task.out_path.parent_path();
    {
      ResumeLock lock(run.batch->resume_lock);
      // The acceptance comes before the file is placed; an image of this task cannot be older than
      // it.
      run.batch->record_accepted(lock, task, "t1", "中转站", run.service.base_url());
    }
    const fs::path file = c.place(run, own);
    {
      ResumeLock lock(run.batch->resume_lock);
      run.batch->record_output_name(lock, task, file, run.clock.now());
      run.batch->forget_accepted_id(lock, run.key());  // only the name is left to decide
    }
    const std::string name = run.body->run_one(task);
    EXPECT_EQ(run.creations().size(), c.adopted ? 0u : 1u) << c.name;
    // For the adopted case the expected name and the log line must come together. For a refused
    // case the left side is false whatever the name, so the line must not have been written.
    EXPECT_EQ(name == "cup_1_1.jpg" && c.adopted,
              run.events->run_lines_starting("断点续跑：找回上次已保存但未记录的图片") == 1)
        << c.name;
    const Json entry = read_json_file(run.batch->resume_file())["completed"][run.key()];
    // `canonical` throws for a missing path, so this also requires that a refused file was left on
    // disk.
    EXPECT_EQ(get_text(entry, "output_path") == fs::canonical(file).string(), c.adopted) << c.name;
  }
}

}  // namespace
}  // namespace velmar::runs

/*
 * Drives the start and query commands against a fake host and a scripted HTTP service, with real
 * worker threads. The fixtures set up a usable record; a case alters it, runs the command and
 * looks at the buttons, the slot, the log or the requests. Requests and final button states are
 * read after `finish_worker`, since the thread runs on its own. `HeldWorker` keeps a slot busy
 * until released, for the tests of a live worker.
 */
#include "batch_mode/commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/atomic_file.h"
#include "base/path_text.h"
#include "batch_mode/job_files.h"
#include "batch_mode/query_button.h"
#include "batch_mode/test_support.h"

namespace velmar::batch {
namespace {

namespace fs = std::filesystem;
using test::BatchTest;

/// A thread that holds the slot until released; the destructor releases it and waits for its end.
struct HeldWorker {
  // The thread uses this object's mutex and flag through `this`, so the object must outlive it,
  // which is why the destructor waits. The handle is kept because the slot may pass on to another
  // thread.
  explicit HeldWorker(runs::WorkerSlot& slot) {
    slot.start("held", [this] {
      std::unique_lock lock(mutex);
      // The predicate covers a release that comes before the thread waits, and spurious wake-ups.
      released.wait(lock, [this] { return done; });
    });
    liveness = slot.current();
  }
  ~HeldWorker() {
    release();
    liveness->wait_ended(std::chrono::seconds(30));
  }
  void release() {
    {
      // Set under the mutex, or the waiter could test `done`, miss the notification and sleep on.
      // The inner scope unlocks before notifying, so the woken thread need not wait for the lock.
      std::lock_guard lock(mutex);
      done = true;
    }
    released.notify_all();
  }
  std::mutex mutex;
  std::condition_variable released;
  bool done = false;
  std::shared_ptr<runs::WorkerLiveness> liveness;
};

TEST(WorkerSlot, AliveUntilTheThreadEndsAnErrorIncluded) {
  runs::WorkerSlot slot;
  EXPECT_FALSE(slot.alive());
  {
    HeldWorker held(slot);
    EXPECT_TRUE(slot.alive());
    held.release();
    ASSERT_TRUE(slot.current()->wait_ended(std::chrono::seconds(30)));
    EXPECT_FALSE(slot.alive());
  }
  // The body throws, and the liveness must end all the same, or the slot would stay busy for good.
  slot.start("failing", [] { throw Error("boom"); });
  ASSERT_TRUE(slot.current()->wait_ended(std::chrono::seconds(30)));
  EXPECT_FALSE(slot.alive());
  // A thread started elsewhere is held by its handle.
  auto liveness = std::make_shared<runs::WorkerLiveness>();
  slot.hold(liveness);
  EXPECT_TRUE(slot.alive());
  liveness->end();
  EXPECT_FALSE(slot.alive());
}

// Starts from a record and an input image that pass the checks, so a case is refused for what it
// changes.
class StartCommand : public BatchTest {
 protected:
  StartCommand() {
    image("cup.jpg", "abc");
    host.collected = openai_settings();
  }
  std::optional<BatchRefusal> start() {
    return start_batch_job(
        host, [this](const Settings& s) { text_runs.push_back(s); }, environment);
  }
  std::vector<Settings> text_runs;
};

TEST_F(StartCommand, RefusalsInTheirOrderChangeNothing) {
  struct Case {
    const char* name;
    Json changes;
    BatchRefusal refusal;
  };
  // The two-folder case pins the order: with both empty, the input folder is reported. The key
  // case uses the relay to show that the label goes into the text as written, and a prompt of one
  // blank counts as none.
  const std::vector<Case> cases = {
      {"another provider",
       {{"provider", "火山引擎"}},
       {"半价模式暂不支持", "当前半价省钱模式仅支持 Gemini、OpenAI 和兼容接口。"}},
      {"no key",
       {{"provider", "中转站"}, {"api_key", ""}},
       {"缺少API Key", "请先填写 中转站 API Key。"}},
      {"both folders empty",
       {{"input_dir", ""}, {"output_dir", ""}},
       {"输入错误", "输入文件夹不存在。"}},
      {"a missing input folder",
       {{"input_dir", path_text(temp / "nowhere")}},
       {"输入错误", "输入文件夹不存在。"}},
      {"no output folder", {{"output_dir", ""}}, {"输出错误", "请选择输出文件夹。"}},
      {"no manual prompt",
       {{"user_prompts", Json::array({" "})}},
       {"缺少提示词", "请先填写至少 1 条图片提示词。"}},
      {"no prompt from the reference source",
       {{"prompt_source_mode", "参考图出图"}, {"main_text_prompts", ""}},
       {"缺少内置提示词", "当前内置提示词组合没有生成出可用提示词，请检查一键出图选项。"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilt for each case, since `update` would carry one case's changes into the next.
    host.collected = openai_settings();
    host.collected.update(c.changes);
    EXPECT_EQ(start(), c.refusal);
    EXPECT_TRUE(host.buttons.empty());
    EXPECT_TRUE(host.saved.empty());
    EXPECT_EQ(host.slot.current(), nullptr);
    // The folder is created after the checks, so a refusal must leave none behind.
    EXPECT_FALSE(fs::exists(output()));
  }
}

TEST_F(StartCommand, ALiveWorkerThreadOrTextToImageStartsNoBatch) {
  {
    HeldWorker held(host.slot);
    EXPECT_EQ(start(), std::nullopt);
    // Zero collections show that the live worker is noticed before the settings are read.
    EXPECT_EQ(host.collections, 0);
  }
  ASSERT_TRUE(host.slot.current()->wait_ended(std::chrono::seconds(30)));
  host.collected["work_mode"] = "文生图";
  host.collected["provider"] = "火山引擎";  // no batch check runs
  EXPECT_EQ(start(), std::nullopt);
  ASSERT_EQ(text_runs.size(), 1u);
  EXPECT_EQ(text_runs[0], host.collected);
  EXPECT_TRUE(host.buttons.empty());
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(StartCommand, StartsTheSubmissionThreadOfTheProvidersRoute) {
  // An OpenAI-style submission uploads a file and then creates the batch from it, so the batch
  // request is the last one, which is what the path check below reads.
  service.on("POST", "/v1/files", FakeReply::json({{"id", "file-in"}}));
  service.on("POST", "/v1/batches", FakeReply::json({{"id", "batch_1"}}));
  service.on_regex("POST", R"(/v1beta/models/[^/]+:batchGenerateContent)",
                   FakeReply::json({{"name", "batches/b1"}}));
  struct Case {
    const char* provider;
    std::string path;
  };
  const Case cases[] = {{"中转站", "/v1/batches"},
                        {"OpenAI", "/v1/batches"},
                        {"Gemini", "/v1beta/models/gemini-2.5-flash-image:batchGenerateContent"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    service.clear_requests();
    host.saved.clear();
    host.collected = std::string(c.provider) == "Gemini" ? gemini_settings() : openai_settings();
    host.collected["provider"] = c.provider;
    host.link->stop = true;  // a stop from an earlier run is cleared
    EXPECT_EQ(start(), std::nullopt);
    EXPECT_EQ(host.button(BatchButton::start), ButtonState::disabled);
    EXPECT_EQ(host.button(BatchButton::query), ButtonState::normal);
    EXPECT_EQ(host.button(BatchButton::stop), ButtonState::normal);
    ASSERT_EQ(host.saved.size(), 1u);
    EXPECT_EQ(host.saved[0], host.collected);
    EXPECT_TRUE(fs::is_directory(output()));
    ASSERT_TRUE(host.finish_worker());
    EXPECT_EQ(service.requests().back().path, c.path);
    // `finish_worker` has brought the end of the run: start and stop have swapped back, and the
    // host's memory holds the job file for a later query.
    EXPECT_EQ(host.button(BatchButton::start), ButtonState::normal);
    EXPECT_EQ(host.button(BatchButton::stop), ButtonState::disabled);
    EXPECT_TRUE(host.memory.current_batch_job_file.has_value());
  }
}

TEST_F(StartCommand, AFailingSettingsSaveEndsTheCommandBeforeAnyChange) {
  // The output folder is made before the save and is not checked here; buttons and slot come after
  // it and must be untouched.
  host.fail_save = true;
  EXPECT_THROW(start(), std::exception);
  EXPECT_TRUE(host.buttons.empty());
  EXPECT_EQ(host.slot.current(), nullptr);
}

// No input image is written, as a query does not check the input folder. The jobs folder exists
// but stays empty until a test writes a record.
class QueryCommand : public BatchTest {
 protected:
  QueryCommand() {
    host.collected = openai_settings();
    host.mode = "半价省钱模式";
    fs::create_directories(jobs());
  }
  void query() { query_batch_result_now(host, environment); }
};

TEST_F(QueryCommand, RefusesInTheLogWhileAWorkerThreadIsAlive) {
  // With a job record in place, the live worker is the one reason left to refuse.
  write_job_file(jobs() / "J_job.json", Json{{"id", "batch_1"}});
  HeldWorker held(host.slot);
  const auto running = host.slot.current();
  query();
  EXPECT_EQ(host.link->lines(), (std::vector<std::string>{std::string(QUERY_WHILE_RUNNING_TEXT)}));
  EXPECT_EQ(host.slot.current(), running);  // the running thread keeps the slot
  EXPECT_TRUE(host.buttons.empty());
  EXPECT_EQ(host.collections, 0);
}

TEST_F(QueryCommand, RefusalsLeaveTheButtonAsItWas) {
  struct Case {
    const char* name;
    Json changes;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"another provider",
       {{"provider", "火山引擎"}},
       {"查询结果失败：当前半价省钱模式仅支持 Gemini、OpenAI 和兼容接口。"}},
      {"no key", {{"api_key", ""}}, {"查询结果失败：缺少 中转站 API Key。"}},
      {"no output folder", {{"output_dir", ""}}, {"查询结果失败：请先选择输出文件夹。"}},
      {"no job",
       Json::object(),
       {"查询结果失败：没有找到本次提交的任务。请先使用半价省钱模式提交任务。",
        "提示：提交成功后软件会自动记录任务，后续直接点“查询结果”即可。"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new link per case, so `lines` holds that case's lines alone.
    host.link = std::make_shared<test::FakeLink>();
    host.collected = openai_settings();
    host.collected.update(c.changes);
    query();
    EXPECT_EQ(host.link->lines(), c.lines);
    EXPECT_TRUE(host.buttons.empty());
    EXPECT_EQ(host.slot.current(), nullptr);
  }
}

TEST_F(QueryCommand, TheCurrentProviderChoosesTheQueryThread) {
  const fs::path job_file = jobs() / "J_job.json";
  // One record serves both cases: the OpenAI-style query takes "id" into its path, the Gemini
  // query takes "name".
  write_job_file(job_file, Json{{"id", "batch_1"}, {"name", "batches/b1"}});
  // Both replies describe an unfinished job, so the worker stops after one request instead of
  // going on to results.
  service.on("GET", "/v1/batches/batch_1", FakeReply::json({{"status", "in_progress"}}));
  service.on("GET", "/v1beta/batches/b1", FakeReply::json({{"done", false}}));
  struct Case {
    const char* provider;
    const char* path;
  };
  const Case cases[] = {{"中转站", "/v1/batches/batch_1"}, {"Gemini", "/v1beta/batches/b1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    service.clear_requests();
    host.link = std::make_shared<test::FakeLink>();
    host.collected = std::string(c.provider) == "Gemini" ? gemini_settings() : openai_settings();
    query_batch_result_dialog(host, environment);
    EXPECT_EQ(host.button(BatchButton::query), ButtonState::disabled);
    ASSERT_TRUE(host.finish_worker());
    EXPECT_EQ(host.link->lines().front(), "准备查询最近的任务文件：" + display_path_text(job_file));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].path, c.path);
    EXPECT_EQ(host.button(BatchButton::query), ButtonState::normal);
  }
}

TEST(QueryButton, FollowsTheGenerationMode) {
  struct Case {
    const char* mode;
    ButtonState state;
  };
  // Blanks around the mode are ignored, a trailing letter is not: the trimmed text must match in
  // full.
  const Case cases[] = {{"半价省钱模式", ButtonState::normal},
                        {"  半价省钱模式\n", ButtonState::normal},
                        {"实时生成", ButtonState::disabled},
                        {"", ButtonState::disabled},
                        {"半价省钱模式x", ButtonState::disabled}};
  for (const Case& c : cases) EXPECT_EQ(batch_query_button_state(c.mode), c.state) << c.mode;

  // The refresh never fails: a button that cannot be set keeps its state.
  struct Throwing : test::FakeHost {
    void set_button_state(BatchButton, ButtonState) override { throw Error("gone"); }
  } host;
  EXPECT_NO_THROW(_refresh_batch_query_button_state(host));
}

}  // namespace
}  // namespace velmar::batch

/*
 * Drives `ResumeBatch` and `close_latest_resume_task` against real files in a temporary folder and
 * checks both the state in memory and the JSON left on disk. The usual path is that one batch
 * object creates a record and writes to it, then a second object over the same output folder calls
 * `open_latest`, then `select_tasks`, and is asked what it knows. That order matters, since stored
 * task ids are read back by `select_tasks`. A test's batches share the fixture's fake clock, so
 * time stamps can be compared exactly. Failing writes are provoked by putting a non-empty folder
 * where the record file belongs. The closing test covers the records-root gate with a real second
 * thread.
 */
#include "runs/resume_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/time_format.h"
#include "base/values.h"
#include "records/atomic_writes.h"
#include "records/input_discovery.h"
#include "records/resume_identity.h"
#include "records/task_plan.h"
#include "runs/records_root_gate.h"
#include "runs/test_support.h"
#include "settings/run_options_parse.h"
#include "testing/temp_dir.h"

namespace velmar::runs {
namespace {

namespace fs = std::filesystem;

// The keys come back in the order the record holds them. The tests compare this with an ordered
// list, so a key written in another position fails just as a missing or extra one does.
std::vector<std::string> keys_of(const Json& record) {
  std::vector<std::string> keys;
  for (const auto& item : record.items()) keys.push_back(item.key());
  return keys;
}

/// An input folder with three product images, an output folder and the batch settings.
class ResumeRecordsTest : public ::testing::Test {
 protected:
  // The images hold plain text rather than picture data, so nothing these tests call may depend on
  // decoding them. The output folder is not made here: it comes into being with the records folder
  // that the `ResumeBatch` constructor creates under it.
  ResumeRecordsTest() {
    fs::create_directories(input);
    for (const char* name : {"cup.jpg", "mug.jpg", "pot.jpg"})
      dir.write(fs::path("in") / name, "image");
    settings = test::batch_settings(input, output, "http://127.0.0.1:9/v1", {"主图", "场景图"});
  }

  // Builds what a run would pass to `create_new` and `open_latest`. Tests that need a variation
  // take a copy and change one field, so the defaults here decide the behaviour of nearly all the
  // others.
  BatchSetting setting() {
    BatchSetting s;
    // This is a pointer to the fixture's `settings`, not a copy, so the returned value must not
    // outlive the fixture, and a change to `settings` shows through it.
    s.settings = &settings;
    s.input_dir = input;
    s.output_dir = output;
    // Several tests rely on this storage mode: it is the one in which `create_new` makes a batch
    // output folder and in which the records root is the output folder.
    s.storage_mode = get_text(settings, "storage_mode", "总文件夹");
    s.prompts = {"主图", "场景图"};
    s.max_refs = 1;
    s.prompt_mode = "每组跑全部提示词";
    // These two values are parsed from the same settings instead of being written out, because the
    // legacy upgrade uses them to find the products again. An unset `group_mode` would raise
    // there.
    const ImageRunOptions options = parse_image_run_options(settings);
    s.root_images_only = options.root_images_only;
    s.group_mode = options.group_mode;
    return s;
  }

  // Three one-image products times two prompts give the six tasks that the counts below start
  // from. The tasks have no resume key yet: `create_new` sets the keys on its own copy, so tests
  // read them from `all_tasks()` afterwards and not from this plan.
  std::vector<GenerationTask> plan() {
    return build_task_plan(discover_product_groups(input, "每张图片一个产品", 1),
                           {"主图", "场景图"}, 1);
  }

  // Each call gives a separate object over the same output folder, with no memory of earlier ones,
  // which is how the tests imitate a restarted program. Letting go of the object does not close
  // the batch on disk. It is handed out by pointer because a `ResumeBatch` cannot be copied.
  std::unique_ptr<ResumeBatch> new_batch() {
    auto batch = std::make_unique<ResumeBatch>(output, control, events, clock);
    return batch;
  }

  // Must stay the first member: `input` and `output` are initialised from it, and members are
  // initialised in the order of their declaration.
  TempDir dir;
  fs::path input = dir / "in";
  fs::path output = dir / "out";
  Json settings;
  // Shared by a test's batches, so the active batch id set by one object is seen by the next and
  // by a close.
  RunControl control;
  test::RecordingEvents events;
  // Stands still until a test advances it, so `clock.now()` in an expectation is exactly the time
  // a record was written with.
  FakeClock clock;
};

// The key lists of the record and the index are checked whole and in order, so adding a key to
// either file means extending the list here as well.
TEST_F(ResumeRecordsTest, ANewBatchWritesItsRecordIndexAndOutputFolder) {
  auto batch = new_batch();
  batch->create_new(plan(), setting());
  const ResumePaths& paths = batch->paths();
  const std::string batch_id = batch->batch_id();
  // Groups of eight, six and six digits are the form `is_batch_record_name` demands. An id of
  // another form would give a file that the index is not allowed to name, and the batch could not
  // be continued.
  EXPECT_TRUE(std::regex_match(batch_id, std::regex(R"(\d{8}_\d{6}_\d{6})"))) << batch_id;
  EXPECT_EQ(batch->resume_file(), paths.folder / ("任务_" + batch_id + ".json"));

  const Json record = read_json_file(batch->resume_file());
  EXPECT_EQ(
      keys_of(record),
      (std::vector<std::string>{"version", "batch_id", "created_at", "task_keys", "task_snapshot",
                                "storage_mode", "batch_output_dir", "completed", "reference_dir"}));
  EXPECT_EQ(record["reference_dir"], "");
  EXPECT_EQ(record["version"], 3);
  ASSERT_EQ(record["task_keys"].size(), 6u);
  // The snapshot and `task_keys` run in parallel: the item at one position of each describes the
  // same task.
  EXPECT_EQ(record["task_snapshot"][0]["resume_key"], record["task_keys"][0]);
  // The folder name carries the clock's time down to the second, so the fake clock lets the test
  // work it out beforehand.
  const fs::path stamped = output / ("生成图片_" + format_time(clock.now(), "%Y%m%d_%H%M%S"));
  EXPECT_TRUE(fs::is_directory(stamped));
  // The record stores the resolved path, hence `canonical` here. Without it the test would fail
  // wherever the temporary folder is reached through a link.
  EXPECT_EQ(record["batch_output_dir"], fs::canonical(stamped).string());

  const Json index = read_json_file(paths.index_file);
  EXPECT_EQ(keys_of(index),
            (std::vector<std::string>{"version", "active_file", "batch_id", "completed"}));
  EXPECT_EQ(index["active_file"], "任务_" + batch_id + ".json");
  // `write_resume_status` compares this id with its own batch before touching the progress text,
  // so creating a batch has to make it the active one.
  EXPECT_EQ(control.active_resume_batch_id(), batch_id);
  EXPECT_EQ(events.window_lines(), std::vector<std::string>{"已建立全新批次，不跳过旧图片"});
  EXPECT_EQ(batch->select_tasks().size(), 6u) << "a new batch runs every task";
}

// Four of six tasks get a completed entry, but only one of them counts: task 0 has four bytes on
// disk, task 1 an empty file, task 2 no path and task 3 a path without a file. That leaves 6 - 1 =
// 5 tasks to run.
TEST_F(ResumeRecordsTest, AContinuationSkipsOnlyEntriesWhoseImageIsThereAndNotEmpty) {
  {
    auto first = new_batch();
    first->create_new(plan(), setting());
    // Called before anything is recorded because it sets up the task keys and the completed count
    // that the later calls keep up to date.
    first->select_tasks();
    const std::vector<GenerationTask>& all = first->all_tasks();
    struct Entry {
      std::size_t task;
      std::string image;  // "" leaves "output_path" empty
      std::string bytes;
    };
    for (const Entry& e : {Entry{0, "a.jpg", "jpeg"}, Entry{1, "empty.jpg", ""}, Entry{2, "", ""},
                           Entry{3, "gone.jpg", ""}}) {
      std::string path;
      if (!e.image.empty()) {
        path = (output / e.image).string();
        // For "gone.jpg" the path is recorded but the file is left out on purpose, as if the image
        // had been deleted after the run.
        if (e.image != "gone.jpg") dir.write(fs::path("out") / e.image, e.bytes);
      }
      // Taken anew for each entry and released at the end of the loop body. `record_completed`
      // demands the lock as an argument even though no other thread exists here.
      ResumeLock lock(first->resume_lock);
      first->record_completed(lock, all[e.task].resume_key,
                              Json{{"output_path", path}, {"base_name", "x"}, {"prompt_index", 1}});
    }
  }
  // The first object is gone by now, so everything this one knows comes from the files.
  auto again = new_batch();
  ASSERT_TRUE(again->open_latest(setting()));
  const std::vector<GenerationTask> tasks = again->select_tasks();
  EXPECT_EQ(tasks.size(), 5u) << "only the entry with a non-empty image counts";
  EXPECT_EQ(again->valid_completed_keys().size(), 1u);
  EXPECT_EQ(again->storage_mode(), "总文件夹");
  EXPECT_TRUE(again->batch_output_dir().has_value());
}

// A version 1 record holds only task keys, not the tasks themselves. The upgrade has to discover
// the products again, compute a key for each task and match it with the stored ones, which works
// only while images and settings are still the same.
TEST_F(ResumeRecordsTest, TheLegacyFileIsUpgradedInPlaceWhenEveryStoredKeyIsFound) {
  std::vector<GenerationTask> tasks = plan();
  // The keys are computed with the same input folder and settings that the upgrade will use. Other
  // values would give other keys, and the upgrade would be refused.
  Json keys = Json::array();
  for (const GenerationTask& task : tasks)
    keys.push_back(generation_resume_key(task, input, settings));
  const fs::path legacy = output / "VelmarAI_断点续跑记录.json";
  atomic_write_json(legacy,
                    Json{{"version", 1}, {"task_keys", keys}, {"completed", Json::object()}});
  // An index naming a file that is gone leads to the legacy file.
  atomic_write_json(output / "VelmarAI任务记录" / "最近一次任务.json",
                    Json{{"version", 2},
                         {"active_file", "任务_20250101_000000_000000.json"},
                         {"completed", Json::object()}});

  auto batch = new_batch();
  ASSERT_TRUE(batch->open_latest(setting()));
  EXPECT_EQ(batch->resume_file(), legacy);
  // The old record brings no batch id of its own, so it gets this fixed name instead of one made
  // from the time.
  EXPECT_EQ(batch->batch_id(), "历史任务");
  EXPECT_EQ(batch->all_tasks().size(), 6u);
  const Json upgraded = read_json_file(legacy);
  EXPECT_EQ(upgraded["version"], 3);
  EXPECT_EQ(upgraded["task_snapshot"].size(), 6u);
  EXPECT_TRUE(events.run_log_has("旧版断点记录已自动升级为固定任务清单。"));
  EXPECT_EQ(read_json_file(output / "VelmarAI任务记录" / "最近一次任务.json")["active_file"],
            "任务_20250101_000000_000000.json")
      << "the index is not changed";
}

// Runs one refusal per case and checks the run-log line, the single box and what is on disk
// afterwards. A refusal may leave the records folder behind, but no progress text and no change to
// a legacy file.
TEST_F(ResumeRecordsTest, RefusedContinuationsSayWhyAndWriteNothing) {
  struct Case {
    const char* name;
    // Builds the state on disk that the continuation then meets. It runs after the output folder
    // has been emptied, so a case cannot lean on the one before it.
    std::function<void()> prepare;
    std::string run_log;
    std::string box_text;
  };
  const fs::path legacy = output / "VelmarAI_断点续跑记录.json";
  const Case cases[] = {
      {"nothing to continue", [] {}, "没有找到可继续的未完成任务。",
       "当前输出文件夹没有可继续的任务。"},
      {"legacy file without task keys",
       [&] {
         atomic_write_json(legacy, Json{{"version", 1}, {"completed", Json::object()}});
       },
       "旧任务记录缺少固定任务清单", "这是旧版任务记录"},
      {"one deleted image used by both tasks of its product counts twice",
       [&] {
         // Two prompts use mug.jpg as their product image, so removing the one file gives a count
         // of 2: the count runs over the references of the tasks, not over distinct files.
         auto batch = new_batch();
         batch->create_new(plan(), setting());
         fs::remove(input / "mug.jpg");
       },
       "无法继续：有 2 张原始图片已移动或删除。",
       "有 2 张原始图片已移动或删除，请恢复到原位置后重试。"},
      {"images outside the input folder",
       [&] {
         auto batch = new_batch();
         std::vector<GenerationTask> tasks = plan();
         // The image is replaced before `create_new`, so the outside path gets into the stored
         // snapshot. The file is really created on the next line, which makes its place the only
         // reason for the refusal, not its absence.
         tasks[0].refs = {(dir / "elsewhere.jpg").string()};
         dir.write("elsewhere.jpg", "x");
         batch->create_new(tasks, setting());
       },
       "无法继续：任务记录中有 1 张图片不在输入文件夹或参考图文件夹内。", "不在当前输入文件夹"},
  };
  for (const Case& c : cases) {
    // Without this the batch record or legacy file of the previous case would be found first and
    // decide the outcome.
    fs::remove_all(output);
    fs::create_directories(output);
    c.prepare();
    // Stays empty when the case has no legacy file; the comparison further down is then skipped.
    const auto before = fs::exists(legacy) ? read_file_bytes(legacy) : std::string();
    // A recorder of its own, because `events` also receives the lines of the `create_new` calls in
    // `prepare`, and the count of exactly one box must cover the refusal alone.
    test::RecordingEvents seen;
    ResumeBatch batch(output, control, seen, clock);
    EXPECT_FALSE(batch.open_latest(setting())) << c.name;
    EXPECT_TRUE(seen.run_log_has(c.run_log)) << c.name;
    ASSERT_EQ(seen.notices().size(), 1u) << c.name;
    EXPECT_NE(seen.notices()[0].text.find(c.box_text), std::string::npos) << c.name;
    // The progress text belongs to a batch that runs. Writing it on a refusal would tell the user
    // of a run that never began.
    EXPECT_FALSE(fs::exists(output / "VelmarAI_任务进度.txt")) << c.name;
    if (fs::exists(legacy)) {
      EXPECT_EQ(read_file_bytes(legacy), before) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(output / "VelmarAI任务记录")) << c.name;
    // Puts back the images a case may have deleted; otherwise the next plan would hold only two
    // products and four tasks.
    fs::create_directories(input);
    for (const char* name : {"cup.jpg", "mug.jpg", "pot.jpg"})
      dir.write(fs::path("in") / name, "image");
  }
}

// Covers the exception for leading references: a task's first image may lie outside the input
// folder if one of the named roots holds it, while its product image still comes from the input
// folder.
TEST_F(ResumeRecordsTest, ALeadingReferenceMayLieInTheReferenceFolderOrAnAssetRoot) {
  const fs::path reference = dir.write("refs/style.jpg", "x");
  const fs::path asset = dir.write("assets/entry.jpg", "x");
  std::vector<GenerationTask> tasks = plan();
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    // The extra image goes in front, since only a leading reference has this freedom. Tasks 0, 2
    // and 4 get the one from "refs", tasks 1, 3 and 5 the one from "assets", so leaving out the
    // "assets" root later puts exactly three images outside.
    tasks[i].refs.insert(tasks[i].refs.begin(), (i % 2 == 0 ? reference : asset).string());
  }
  // Creating the batch with plain `setting()` raises no objection to the outside images; the roots
  // are checked when the batch is continued.
  new_batch()->create_new(tasks, setting());
  BatchSetting allowed = setting();
  allowed.reference_roots = {dir / "refs", dir / "assets"};
  EXPECT_TRUE(new_batch()->open_latest(allowed));
  // One root missing is enough to refuse the whole continuation: the three tasks whose references
  // are allowed do not run either.
  BatchSetting only_references = setting();
  only_references.reference_roots = {dir / "refs"};
  test::RecordingEvents seen;
  ResumeBatch again(output, control, seen, clock);
  EXPECT_FALSE(again.open_latest(only_references));
  EXPECT_TRUE(seen.run_log_has("无法继续：任务记录中有 3 张图片不在输入文件夹或参考图文件夹内。"));
}

TEST_F(ResumeRecordsTest, AnIndexNamingAnythingButABatchRecordOfTheFolderIsIgnored) {
  auto batch = new_batch();
  batch->create_new(plan(), setting());
  // This record stays readable in its folder throughout the test, which shows that a bad index is
  // not answered by searching the folder for some other record.
  const fs::path real = batch->resume_file();
  // The same record reached through other names: only the bare batch-record name counts.
  dir.write("outside/任务_20250101_000000_000000.json", read_file_bytes(real));
  // The link has a correct batch-record name and sits in the right folder, but leads out of it. A
  // check of the name alone would let it pass.
  fs::create_symlink(dir / "outside" / "任务_20250101_000000_000000.json",
                     output / "VelmarAI任务记录" / "任务_20250101_000000_000001.json");
  // Four ways to get out of the folder or past the name rule: a relative path that climbs up, an
  // absolute path, a name without the digit groups, and the well-named link.
  for (const std::string& name :
       {std::string("../../outside/任务_20250101_000000_000000.json"),
        (dir / "outside" / "任务_20250101_000000_000000.json").string(), std::string("任务_x.json"),
        std::string("任务_20250101_000000_000001.json")}) {
    atomic_write_json(batch->paths().index_file,
                      Json{{"version", 2}, {"active_file", name}, {"completed", Json::object()}});
    test::RecordingEvents seen;
    ResumeBatch again(output, control, seen, clock);
    EXPECT_FALSE(again.open_latest(setting())) << name;
    EXPECT_TRUE(seen.run_log_has("任务索引所指的记录不是本文件夹的任务记录")) << name;
  }
}

// A stored folder outside the output folder does not refuse the batch as outside images do. Only
// that value is dropped and reported in the run log, and the tasks can still be continued.
TEST_F(ResumeRecordsTest, AStoredBatchFolderOutsideTheOutputFolderFallsBackToTheOutputFolder) {
  auto batch = new_batch();
  batch->create_new(plan(), setting());
  Json record = read_json_file(batch->resume_file());
  record["batch_output_dir"] = (dir / "elsewhere").string();
  atomic_write_json(batch->resume_file(), record);
  test::RecordingEvents seen;
  ResumeBatch again(output, control, seen, clock);
  ASSERT_TRUE(again.open_latest(setting()));
  // An empty optional tells the caller that there is no batch folder to use, so images go to the
  // output folder itself.
  EXPECT_FALSE(again.batch_output_dir().has_value());
  EXPECT_TRUE(seen.run_log_has("任务记录中的批次输出文件夹不在输出文件夹内，已改用输出文件夹"));
}

// Follows a batch through its close and then tries to reach it again by every route: a second
// close, a continuation, and a close without a folder.
TEST_F(ResumeRecordsTest, CloseMarksTheRecordClosedBlanksTheIndexAndIsThenSkipped) {
  auto batch = new_batch();
  batch->create_new(plan(), setting());
  // The batch object is still alive here and does not hinder the close. What would hinder it is a
  // run holding the records root in the gate, and this test takes no such hold.
  const CloseOutcome closed =
      close_latest_resume_task("总文件夹", "", output.string(), control, clock);
  EXPECT_EQ(closed.box.title, "任务已关闭");
  // The record itself stays in place with its tasks and gains a status; closing deletes nothing.
  EXPECT_EQ(read_json_file(batch->resume_file())["status"], "closed");
  const Json index = read_json_file(batch->paths().index_file);
  EXPECT_EQ(keys_of(index), (std::vector<std::string>{"version", "active_file", "batch_id",
                                                      "status", "completed"}));
  EXPECT_EQ(index["active_file"], "");
  EXPECT_EQ(control.active_resume_batch_id(), "");
  EXPECT_EQ(read_file_bytes(output / "VelmarAI_任务进度.txt"),
            closed_progress_text(format_time(clock.now(), "%Y-%m-%d %H:%M:%S")));

  // A closed record is not opened again, even when an index still names it.
  atomic_write_json(batch->paths().index_file,
                    Json{{"version", 2},
                         {"active_file", batch->resume_file().filename().string()},
                         {"completed", Json::object()}});
  // The index has just been pointed at the closed record again, so this answer must come from the
  // record's own "closed" status and not from the blanked index.
  EXPECT_EQ(close_latest_resume_task("总文件夹", "", output.string(), control, clock).box.text,
            "当前输出文件夹没有可关闭的未完成任务。");
  test::RecordingEvents seen;
  ResumeBatch again(output, control, seen, clock);
  EXPECT_FALSE(again.open_latest(setting()));
  // A folder text of a single space counts as no folder chosen, so the user is asked for one and
  // no records root is looked up.
  EXPECT_EQ(close_latest_resume_task("总文件夹", "", " ", control, clock).box.text,
            "请先选择上次任务使用的图片或输出文件夹。");
}

// Runs once with a damaged batch record and once with a damaged legacy file. In both cases the
// close must get the file out of the way without losing its bytes, or the next start would stumble
// over it again.
TEST_F(ResumeRecordsTest, ClosingAnUnreadableRecordMovesItAsideAndReallyClosesIt) {
  for (const bool legacy : {false, true}) {
    fs::remove_all(output);
    fs::path file;
    if (legacy) {
      file = output / "VelmarAI_断点续跑记录.json";
      dir.write("out/VelmarAI_断点续跑记录.json", "{not json");
    } else {
      auto batch = new_batch();
      batch->create_new(plan(), setting());
      file = batch->resume_file();
      // These bytes are neither valid UTF-8 nor JSON, so reading the record fails at its very
      // beginning.
      write_file_bytes(file, "\xff\xfe garbage");
    }
    // Read before the close, because afterwards the file is no longer under its old name.
    const std::string bytes = read_file_bytes(file);
    const CloseOutcome closed =
        close_latest_resume_task("总文件夹", "", output.string(), control, clock);
    EXPECT_EQ(closed.box.title, "任务已关闭") << legacy;
    EXPECT_FALSE(fs::exists(file)) << legacy;
    // `concat` adds to the file name without a separator, giving a name that ends in
    // ".json.damaged_" and the stamp. It works in place, hence the copy of `file`, which is still
    // needed. The stamp has a hyphen between date and time, unlike the underscore of the batch
    // output folder.
    const fs::path aside =
        fs::path(file).concat(".damaged_" + format_time(clock.now(), "%Y%m%d-%H%M%S"));
    ASSERT_TRUE(fs::exists(aside)) << legacy;
    EXPECT_EQ(read_file_bytes(aside), bytes) << "the damaged record is kept, never overwritten";
    ASSERT_FALSE(closed.log_lines.empty());
    EXPECT_NE(closed.log_lines[0].find("已移到一旁保存"), std::string::npos);
    // "否" really closed it: a continuation finds nothing.
    test::RecordingEvents seen;
    ResumeBatch again(output, control, seen, clock);
    EXPECT_FALSE(again.open_latest(setting())) << legacy;
    EXPECT_TRUE(seen.run_log_has("没有找到可继续的未完成任务。")) << legacy;
  }
}

TEST_F(ResumeRecordsTest, TheProgressTextHasItsExactBytesAndOnlyForTheActiveBatch) {
  // With 6 tasks and 2 completed, 6 - 2 = 4 are open. The name of the last image adds the seventh
  // line, which is left out when no name is given.
  EXPECT_EQ(resume_progress_text("运行中", 6, 2, "2026-03-10 14:05:09", "cup_1.jpg"),
            "VelmarAI 断点续跑任务进度\n状态：运行中\n总任务：6\n已完成：2\n未完成：4\n"
            "最后更新：2026-03-10 14:05:09\n最后完成：cup_1.jpg\n");
  // More completed than total must show 0 open tasks. The counts are unsigned, so a plain 1 - 3
  // would wrap round to a huge number.
  EXPECT_EQ(resume_progress_text("已全部完成", 1, 3, "t"),
            "VelmarAI "
            "断点续跑任务进度\n状态：已全部完成\n总任务：1\n已完成：3\n未完成：0\n最后更新：t\n");

  auto batch = new_batch();
  batch->create_new(plan(), setting());
  batch->select_tasks();
  const fs::path status = output / "VelmarAI_任务进度.txt";
  {
    ResumeLock lock(batch->resume_lock);
    batch->write_resume_status(lock, STATUS_RUNNING);
  }
  EXPECT_NE(read_file_bytes(status).find("状态：运行中\n总任务：6\n已完成：0\n"),
            std::string::npos);
  // Stands for a newer batch that has taken over the same records root while the older one is
  // still finishing.
  control.set_active_resume_batch_id("another");
  {
    ResumeLock lock(batch->resume_lock);
    batch->write_resume_status(lock, STATUS_STOPPED);
  }
  EXPECT_EQ(read_file_bytes(status).find("已中断"), std::string::npos)
      << "a batch that is no longer the active one leaves the text alone";
  // One status for two calls: when the batch is no longer the active one, the report to the window
  // is left out along with the file.
  EXPECT_EQ(events.statuses(), std::vector<std::string>{"运行中"});
}

// Checks that a failed write is undone in memory. If the key stayed valid, the task would count as
// done in this run although the file knows nothing of it, and a continuation would run it again.
TEST_F(ResumeRecordsTest, AFailedRecordWriteLeavesTheKeyInvalidAndTheRecordAsTheFileHasIt) {
  auto batch = new_batch();
  batch->create_new(plan(), setting());
  batch->select_tasks();
  const std::string key = batch->all_tasks()[0].resume_key;
  const std::string before = read_file_bytes(batch->resume_file());
  // A folder with content in the record's place makes the replace fail.
  fs::remove(batch->resume_file());
  // A plain file, or an empty folder, might simply be replaced; a folder with something in it
  // cannot be, so the write is certain to fail.
  fs::create_directories(batch->resume_file() / "blocker");
  ResumeLock lock(batch->resume_lock);
  EXPECT_THROW(batch->record_completed(lock, key, Json{{"output_path", "x"}}), Error);
  EXPECT_TRUE(batch->valid_completed_keys().empty());
  EXPECT_FALSE(batch->resume_data()["completed"].contains(key));
  // "updated_at" is set by the same change as the completed entry, so it has to be taken back as
  // well. This record has not had one before, so putting it back means removing the key.
  EXPECT_FALSE(batch->resume_data().contains("updated_at"));
}

// Gives each of the six tasks a different history in one record and then checks which id a
// continuation would poll. The expected ids are t0b, t1b, none, t3, none and none for tasks 0 to
// 5.
TEST_F(ResumeRecordsTest, AcceptedTasksAndPendingDownloadsAreReadBackAndACompletedEntryWins) {
  const std::string endpoint = "http://127.0.0.1:9/v1/images/edits";
  std::vector<std::string> keys;
  {
    auto first = new_batch();
    first->create_new(plan(), setting());
    first->select_tasks();
    const std::vector<GenerationTask>& all = first->all_tasks();
    // Copied out, because `all` refers into a batch that is gone once this block ends.
    for (const GenerationTask& task : all) keys.push_back(task.resume_key);
    ResumeLock lock(first->resume_lock);
    // Task 0: finished but not downloaded, then created anew (the first id was gone).
    first->record_accepted(lock, all[0], "t0", "中转站", endpoint);
    first->record_pending_download(lock, all[0], "t0", "http://127.0.0.1:9/r/t0.png");
    first->record_accepted(lock, all[0], "t0b", "中转站", endpoint);
    first->record_accepted(lock, all[2], "t2", "中转站", endpoint);
    dir.write(fs::path("out") / "done.jpg", "jpeg");
    // Comes after the acceptance of t2, and the image exists with content, so task 2 is done and
    // its paid id must no longer be offered for polling.
    first->record_completed(lock, keys[2], Json{{"output_path", (output / "done.jpg").string()}});
    first->record_accepted(lock, all[3], "t3", "中转站", endpoint);
    first->record_pending_download(lock, all[3], "t3", "http://127.0.0.1:9/r/t3.png");
    // Writing does not judge the form of an id. The slash is caught when the record is read back,
    // where the id is dropped with a run-log line.
    first->record_accepted(lock, all[4], "a/b", "中转站", endpoint);
  }
  // Items of an older version: pending downloads without a resume key.
  const fs::path folder = output / "VelmarAI任务记录";
  const fs::path file =
      folder / read_json_file(folder / "最近一次任务.json")["active_file"].get<std::string>();
  Json record = read_json_file(file);
  // A copy on purpose: the snapshot inside `record` is changed below, and the old values are still
  // needed.
  const Json snapshot = record["task_snapshot"];
  // Makes a pending item without "resume_key", so the reader can find its task only through base
  // name and prompt index.
  const auto old_item = [](const Json& task, const std::string& id) {
    return Json{{"task_id", id},
                {"result_url", ""},
                {"base_name", task["base_name"]},
                {"prompt_index", task["prompt_index"]},
                {"recorded_at", "2026-01-01 00:00:00"},
                {"status", "generated_waiting_for_download"}};
  };
  record["pending_downloads"].push_back(old_item(snapshot[1], "t1b"));
  // Tasks 4 and 5 share their name and index: an old item matches neither.
  record["task_snapshot"][5]["base_name"] = snapshot[4]["base_name"];
  // After this, tasks 4 and 5 have the same name and index. The item t45 fits both, and guessing
  // could fetch one task's image for the other, so it has to be ignored.
  record["task_snapshot"][5]["prompt_index"] = snapshot[4]["prompt_index"];
  record["pending_downloads"].push_back(old_item(snapshot[4], "t45"));
  atomic_write_json(file, record);
  EXPECT_EQ(read_file_bytes(file).find("sk-test"), std::string::npos) << "no key in a record";
  const Json first_accepted = record["accepted_tasks"][0];
  EXPECT_EQ(keys_of(first_accepted),
            (std::vector<std::string>{"resume_key", "task_id", "provider", "endpoint",
                                      "accepted_at", "accepted_time"}));
  // A pending item written now also carries the route of its acceptance, with "endpoint" as its
  // last key; the older items added above have none.
  EXPECT_EQ(keys_of(record["pending_downloads"][0]).back(), "endpoint");

  test::RecordingEvents seen;
  ResumeBatch again(output, control, seen, clock);
  ASSERT_TRUE(again.open_latest(setting()));
  // Six tasks less the completed task 2. Tasks with an accepted or finished id remain in the list,
  // since their images still have to be fetched.
  EXPECT_EQ(again.select_tasks().size(), 5u);
  ResumeLock lock(again.resume_lock);
  // Folds the answer into one text: "none" when nothing is known of the task, otherwise the id,
  // with "+finished" when a pending item names that same id.
  const auto id_of = [&](std::size_t task) {
    const std::optional<AcceptedRecord> found = again.accepted_for(lock, keys[task]);
    return found ? found->task_id + (found->finished ? "+finished" : "") : std::string("none");
  };
  EXPECT_EQ(id_of(0), "t0b") << "the newest acceptance is polled, not an older finished id";
  EXPECT_EQ(again.accepted_for(lock, keys[0])->endpoint, endpoint);
  EXPECT_EQ(again.accepted_for(lock, keys[0])->accepted_time, clock.now());
  EXPECT_EQ(id_of(1), "t1b+finished")
      << "an old pending item of a task never accepted, matched by its unique name";
  EXPECT_EQ(id_of(2), "none") << "a valid completed entry wins";
  EXPECT_EQ(id_of(3), "t3+finished") << "a pending item finishes its own acceptance";
  EXPECT_EQ(id_of(4), "none") << "an id with a slash is ignored";
  EXPECT_EQ(id_of(5), "none");
  EXPECT_EQ(seen.run_lines_starting("断点续跑：任务记录中的任务 ID 不可用，已忽略：a/b"), 1);
}

// The first continuation learns that ids are gone and marks them, the second only reads. What the
// second one sees must therefore have been written to disk by the first.
TEST_F(ResumeRecordsTest, AnIdTheServiceSaidIsGoneIsMarkedAndNeverPolledAgain) {
  const std::string endpoint = "http://127.0.0.1:9/v1/images/edits";
  std::vector<std::string> keys;
  {
    auto first = new_batch();
    first->create_new(plan(), setting());
    first->select_tasks();
    const std::vector<GenerationTask>& all = first->all_tasks();
    for (const GenerationTask& task : all) keys.push_back(task.resume_key);
    ResumeLock lock(first->resume_lock);
    // Task 0: finished, gone; task 1: finished, gone, created anew; task 2: from an older
    // version, only a pending item, gone.
    first->record_accepted(lock, all[0], "t0", "中转站", endpoint);
    first->record_pending_download(lock, all[0], "t0", "");
    first->record_accepted(lock, all[1], "t1", "中转站", endpoint);
    first->record_pending_download(lock, all[1], "t1", "");
  }
  {
    // Task 2's pending item as an older version wrote it: without an accepted item.
    const fs::path file =
        new_batch()->paths().folder /
        read_json_file(new_batch()->paths().index_file)["active_file"].get<std::string>();
    Json record = read_json_file(file);
    const Json& task = record["task_snapshot"][2];
    record["pending_downloads"].push_back(Json{{"task_id", "t2"},
                                               {"result_url", ""},
                                               {"base_name", task["base_name"]},
                                               {"prompt_index", task["prompt_index"]},
                                               {"recorded_at", "2026-01-01 00:00:00"},
                                               {"status", "generated_waiting_for_download"}});
    atomic_write_json(file, record);
  }
  for (int run = 0; run < 2; ++run) {
    // Made anew in each round, so the second round cannot profit from ids forgotten in memory
    // during the first.
    ResumeBatch again(output, control, events, clock);
    ASSERT_TRUE(again.open_latest(setting()));
    again.select_tasks();
    ResumeLock lock(again.resume_lock);
    const auto id_of = [&](std::size_t task) {
      const std::optional<AcceptedRecord> found = again.accepted_for(lock, keys[task]);
      return found ? found->task_id : std::string("none");
    };
    if (run == 0) {
      EXPECT_EQ(id_of(0), "t0");
      EXPECT_EQ(id_of(2), "t2");
      again.mark_accepted_gone(lock, keys[0]);
      again.mark_accepted_gone(lock, keys[1]);
      // Follows the marking of t1, because the mark goes to the id the task has at that moment. In
      // the other order t1b would be marked and lost.
      again.record_accepted(lock, again.all_tasks()[1], "t1b", "中转站", endpoint);
      again.mark_accepted_gone(lock, keys[2]);
      // Within this run the task keeps a record with an empty id, because a known output name
      // would have to survive. The next continuation builds no record for it at all and reports
      // "none".
      EXPECT_EQ(id_of(0), "") << "forgotten for this run too";
      continue;
    }
    EXPECT_EQ(id_of(0), "none") << "the gone id is not polled, though its pending item follows";
    EXPECT_EQ(id_of(1), "t1b");
    EXPECT_EQ(id_of(2), "none");
  }
  const Json record = read_json_file(
      new_batch()->paths().folder /
      read_json_file(new_batch()->paths().index_file)["active_file"].get<std::string>());
  const Json accepted = record["accepted_tasks"];
  // These are t0, t1 and t1b. Task 2 never had an accepted item, so its mark can only go to its
  // pending item, as checked below.
  ASSERT_EQ(accepted.size(), 3u);
  EXPECT_TRUE(accepted[0].contains("gone_at"));
  EXPECT_TRUE(accepted[1].contains("gone_at"));
  EXPECT_FALSE(accepted[2].contains("gone_at"));
  const Json pending = record["pending_downloads"];
  ASSERT_EQ(pending.size(), 3u);
  // A reader must therefore not trust a pending item by itself: t0 still looks ready for download
  // here, and only the mark on its accepted item says otherwise.
  EXPECT_FALSE(pending[0].contains("gone_at"))
      << "the accepted item is marked, not its pending one";
  EXPECT_TRUE(pending[2].contains("gone_at"));
  EXPECT_EQ(pending[0]["status"], "generated_waiting_for_download") << "no key is changed";
  // Only the task still accepted counts as paid and left behind.
  const CloseOutcome closed =
      close_latest_resume_task("总文件夹", "", output.string(), control, clock);
  // Of the three tasks once accepted, 0 and 2 are marked gone, so only task 1 with t1b is counted
  // as paid and not fetched.
  EXPECT_EQ(closed.log_lines.back(), "已关闭的任务中有 1 个已付费任务尚未取回图片，今后不再查询。");
}

// Writes small item lists by hand, one per case, and checks which id wins. Time stamps decide
// between an accepted item and a pending one of another id, whatever their order in the file,
// because the two kinds stand in separate lists.
TEST_F(ResumeRecordsTest, APendingIdWithoutItsAcceptanceDecidesOnlyWhenItIsTheNewest) {
  // The items of one task as the record holds them, in their order: accepted ("acc") or
  // pending ("pend"), with their id and stamp; a pending one may be marked gone.
  struct Item {
    const char* list;
    std::string id;
    std::string stamp;
    bool gone = false;
  };
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::string expected;
  };
  const std::string a = "2026-03-01 10:00:00";
  const std::string later = "2026-03-01 10:20:00";
  const std::string latest = "2026-03-01 10:40:00";
  // For example, B pending at 10:20 beats A accepted at 10:00, but loses to C accepted at 10:40.
  // At equal seconds the acceptance wins, and a stamp that cannot be read never proves a pending
  // id newer.
  const Case cases[] = {
      {"accepted A, pending B without an accepted item: B",
       {{"acc", "A", a}, {"pend", "B", later}},
       "B+finished"},
      {"pending B gone, then C accepted: C",
       {{"acc", "A", a}, {"pend", "B", later, true}, {"acc", "C", latest}},
       "C"},
      {"pending B not marked gone, then C accepted: C",
       {{"acc", "A", a}, {"pend", "B", later}, {"acc", "C", latest}},
       "C"},
      {"pending B gone and nothing newer: A", {{"acc", "A", a}, {"pend", "B", later, true}}, "A"},
      {"pending B in the second of A's acceptance: A counts as the later",
       {{"acc", "A", a}, {"pend", "B", a}},
       "A"},
      {"pending B recorded before A was accepted: A", {{"pend", "B", a}, {"acc", "A", later}}, "A"},
      {"pending B with an unreadable stamp: A", {{"acc", "A", a}, {"pend", "B", "soon"}}, "A"},
      {"an acceptance without an id hides no pending id",
       {{"acc", "A", a}, {"pend", "B", later}, {"acc", "", latest}},
       "B+finished"},
      {"of two pending ids without acceptance the later: D",
       {{"acc", "A", a}, {"pend", "B", later}, {"pend", "D", latest}},
       "D+finished"},
      {"a pending item finishes its own acceptance",
       {{"acc", "A", a}, {"pend", "A", later}},
       "A+finished"},
      {"older records without acceptances: the latest pending item",
       {{"pend", "B", a}, {"pend", "D", later}},
       "D+finished"},
      {"older records whose latest pending item is gone: none",
       {{"pend", "B", a}, {"pend", "D", later, true}},
       "none"},
  };
  {
    auto first = new_batch();
    first->create_new(plan(), setting());
  }
  // Only works out the places, so the record can be found without another batch object.
  const ResumePaths paths = resume_paths(output);
  const fs::path file =
      paths.folder / read_json_file(paths.index_file)["active_file"].get<std::string>();
  // The unchanged record serves as the template: each case starts from a copy, so items of one
  // case cannot leak into the next.
  const Json stored = read_json_file(file);
  const Json task = stored["task_snapshot"][0];
  const std::string key = task["resume_key"];
  for (const Case& c : cases) {
    Json record = stored;
    record["accepted_tasks"] = Json::array();
    record["pending_downloads"] = Json::array();
    for (const Item& item : c.items) {
      Json written;
      if (std::string(item.list) == "acc") {
        // "accepted_time" is 0 in each accepted item, so the outcome can rest only on the readable
        // stamps in "accepted_at" and "recorded_at".
        written = Json{{"resume_key", key}, {"task_id", item.id},        {"provider", "中转站"},
                       {"endpoint", ""},    {"accepted_at", item.stamp}, {"accepted_time", 0}};
      } else {
        written = Json{{"task_id", item.id},
                       {"result_url", ""},
                       {"base_name", task["base_name"]},
                       {"prompt_index", task["prompt_index"]},
                       {"recorded_at", item.stamp},
                       {"status", "generated_waiting_for_download"},
                       {"resume_key", key}};
        if (item.gone) written["gone_at"] = later;
      }
      record[std::string(item.list) == "acc" ? "accepted_tasks" : "pending_downloads"].push_back(
          written);
    }
    atomic_write_json(file, record);
    ResumeBatch again(output, control, events, clock);
    ASSERT_TRUE(again.open_latest(setting())) << c.name;
    again.select_tasks();
    ResumeLock lock(again.resume_lock);
    const std::optional<AcceptedRecord> found = again.accepted_for(lock, key);
    // A missing record and one with an empty id are treated alike, since neither gives a
    // continuation anything to poll.
    const std::string id = found && !found->task_id.empty()
                               ? found->task_id + (found->finished ? "+finished" : "")
                               : std::string("none");
    EXPECT_EQ(id, c.expected) << c.name;
  }
}

// Covers the case where the service accepted a task, the note of it could not be written, and the
// image was then finished but not saved. The later write has to make up for the lost one, or a
// continuation would poll the older tA.
TEST_F(ResumeRecordsTest, APendingIdWhoseAcceptanceWasNotWrittenGetsItsAcceptedItemInTheSameWrite) {
  const std::string first_route = "http://127.0.0.1:9/v1/images/edits";
  const std::string second_route = "http://127.0.0.1:9/v1/images/generations";
  auto batch = new_batch();
  batch->create_new(plan(), setting());
  batch->select_tasks();
  const std::vector<GenerationTask>& all = batch->all_tasks();
  {
    ResumeLock lock(batch->resume_lock);
    batch->record_accepted(lock, all[0], "tA", "中转站", first_route);
    // A folder with content in the record's place makes the write of tB's acceptance fail.
    const std::string before = read_file_bytes(batch->resume_file());
    fs::remove(batch->resume_file());
    fs::create_directories(batch->resume_file() / "blocker");
    // The call throws, yet tB and its route are kept in memory as unwritten. The pending download
    // below takes them from there.
    EXPECT_THROW(batch->record_accepted(lock, all[0], "tB", "中转站", second_route), Error);
    fs::remove_all(batch->resume_file());
    // Puts the old bytes back, so the next write starts from a normal file that knows tA but not
    // tB.
    write_file_bytes(batch->resume_file(), before);
    // Adds two items in a single write: the pending download and the missing accepted item. Were
    // they written one after the other, a crash in between could leave the pending item alone.
    batch->record_pending_download(lock, all[0], "tB", "");
    // An id with its own accepted item gets no second one.
    batch->record_accepted(lock, all[1], "t1", "中转站", first_route);
    batch->record_pending_download(lock, all[1], "t1", "");
    EXPECT_EQ(batch->accepted_for(lock, all[0].resume_key)->task_id, "tB");
    EXPECT_EQ(batch->accepted_for(lock, all[0].resume_key)->endpoint, second_route);
  }
  const Json record = read_json_file(batch->resume_file());
  const Json accepted = get_list(record, "accepted_tasks");
  // The items are tA, tB and t1. A fourth would mean that the pending download of t1 had repeated
  // an acceptance that was already on disk.
  ASSERT_EQ(accepted.size(), 3u);
  EXPECT_EQ(accepted[1]["task_id"], "tB") << "appended with its pending item";
  EXPECT_EQ(keys_of(accepted[1]), keys_of(accepted[0])) << "an item of the existing form";
  EXPECT_EQ(accepted[1]["endpoint"], second_route) << "the route of the unwritten acceptance";
  EXPECT_EQ(accepted[2]["task_id"], "t1");
  EXPECT_EQ(record["pending_downloads"][0]["endpoint"], second_route);

  ResumeBatch again(output, control, events, clock);
  ASSERT_TRUE(again.open_latest(setting()));
  again.select_tasks();
  ResumeLock lock(again.resume_lock);
  const std::optional<AcceptedRecord> newest = again.accepted_for(lock, all[0].resume_key);
  ASSERT_TRUE(newest.has_value());
  EXPECT_EQ(newest->task_id, "tB");
  // The pending item names the same id as the newest accepted item, which is what makes the task
  // count as finished.
  EXPECT_TRUE(newest->finished);
  EXPECT_EQ(newest->endpoint, second_route);
  EXPECT_EQ(again.accepted_for(lock, all[1].resume_key)->task_id, "t1");
}

// Each case starts with the same failed note of tA and then takes a different way on. The
// acceptance must reach the file exactly once where it is still of use, and not at all once the
// image is recorded or the id is gone.
TEST_F(ResumeRecordsTest, AnAcceptanceWhoseWriteFailedIsWrittenLaterAsTheSameItem) {
  const std::string route = "http://127.0.0.1:9/v1/images/edits";
  struct Case {
    const char* name;
    /// What happens once the record can be written again.
    std::function<void(ResumeBatch&, const ResumeLock&, const GenerationTask&)> later;
    /// The accepted items of the task afterwards, and whether tA is left unwritten.
    std::size_t items;
    bool left_unwritten;
  };
  const Case cases[] = {
      {"the task ends",
       [](ResumeBatch& batch, const ResumeLock& lock, const GenerationTask& task) {
         batch.write_unwritten_acceptance(lock, task.resume_key);
         // With nothing left unwritten this call does nothing. A second item would turn the
         // expected count of 1 into 2.
         batch.write_unwritten_acceptance(lock, task.resume_key);  // once only
       },
       1, false},
      {"the note is tried again while the task polls",
       [&](ResumeBatch& batch, const ResumeLock& lock, const GenerationTask& task) {
         // A repeated note with the same id keeps the time of the first attempt, so it writes the
         // item the failed call would have written.
         batch.record_accepted(lock, task, "tA", "中转站", route);
         batch.write_unwritten_acceptance(lock, task.resume_key);
       },
       1, false},
      {"its image is recorded",
       [](ResumeBatch& batch, const ResumeLock& lock, const GenerationTask& task) {
         // A recorded image settles the task, so its unwritten acceptance is dropped; writing it
         // later would only add a stale item.
         batch.record_completed(lock, task.resume_key, Json{{"output_path", "cup_1.jpg"}});
         batch.write_unwritten_acceptance(lock, task.resume_key);
       },
       0, false},
      {"the service says it is gone",
       [](ResumeBatch& batch, const ResumeLock& lock, const GenerationTask& task) {
         // No record item names tA, so there is nothing to mark on disk. The unwritten acceptance
         // is dropped, which keeps the next call from bringing the id back.
         batch.mark_accepted_gone(lock, task.resume_key);
         batch.write_unwritten_acceptance(lock, task.resume_key);
       },
       0, false},
      {"nothing yet", [](ResumeBatch&, const ResumeLock&, const GenerationTask&) {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(output);
    auto batch = new_batch();
    batch->create_new(plan(), setting());
    batch->select_tasks();
    const GenerationTask& task = batch->all_tasks()[0];
    // Taken before the clock moves, as the time the item must carry however late it is written.
    const double accepted_time = clock.now();
    // Declared after `batch`, so it is destroyed first at the end of each round. The mutex it
    // holds is a member of the batch and must not go away while locked.
    ResumeLock lock(batch->resume_lock);
    // A folder with content in the record's place makes the write of tA's acceptance fail.
    const std::string before = read_file_bytes(batch->resume_file());
    fs::remove(batch->resume_file());
    fs::create_directories(batch->resume_file() / "blocker");
    EXPECT_THROW(batch->record_accepted(lock, task, "tA", "中转站", route), Error);
    // A failed attempt at the end of the task must not lose the acceptance either: the id is still
    // reported as unwritten on the next line.
    EXPECT_THROW(batch->write_unwritten_acceptance(lock, task.resume_key), Error);
    EXPECT_EQ(batch->unwritten_task_id(lock, task.resume_key), "tA");
    const std::optional<AcceptedRecord> known = batch->accepted_for(lock, task.resume_key);
    EXPECT_EQ(known ? known->task_id : "", "tA") << "a retry in this run continues it";
    fs::remove_all(batch->resume_file());
    write_file_bytes(batch->resume_file(), before);
    // Moves the clock so that an item stamped at the time of writing would differ by 90 seconds
    // from the expected one and be noticed.
    clock.advance(90);

    c.later(*batch, lock, task);
    EXPECT_EQ(batch->unwritten_task_id(lock, task.resume_key), c.left_unwritten ? "tA" : "");
    const Json accepted = get_list(read_json_file(batch->resume_file()), "accepted_tasks");
    ASSERT_EQ(accepted.size(), c.items);
    if (c.items == 0) continue;
    const Json expected = {{"resume_key", task.resume_key},
                           {"task_id", "tA"},
                           {"provider", "中转站"},
                           {"endpoint", route},
                           {"accepted_at", format_time(accepted_time, "%Y-%m-%d %H:%M:%S")},
                           {"accepted_time", accepted_time}};
    EXPECT_EQ(accepted[0], expected) << "the item of its acceptance, at the time of it";
    // Checks the order of the keys too, so a delayed item cannot be told from one written at once.
    EXPECT_EQ(keys_of(accepted[0]), keys_of(expected));
    EXPECT_EQ(batch->accepted_for(lock, task.resume_key)->task_id, "tA");
  }
}

// Task 0 has an accepted item that can take the name; task 1 was answered without an id and needs
// an item made for it. The name is stored before the image is renamed, so a continuation can find
// an image that was saved but not recorded.
TEST_F(ResumeRecordsTest, TheFinalNameGoesBesideTheAcceptedItemOrIntoAnItemOfItsOwn) {
  auto batch = new_batch();
  batch->create_new(plan(), setting());
  batch->select_tasks();
  const std::vector<GenerationTask>& all = batch->all_tasks();
  ResumeLock lock(batch->resume_lock);
  batch->record_accepted(lock, all[0], "t0", "中转站", "http://127.0.0.1:9/v1/images/edits");
  // The time passed here has no effect, because t0 already has an item with its own time of
  // acceptance. It matters for task 1 on the next line.
  batch->record_output_name(lock, all[0], output / "cup_1.jpg", clock.now() - 5);
  batch->record_output_name(lock, all[1], output / "cup_2.jpg", clock.now() - 5);
  const Json accepted = read_json_file(batch->resume_file())["accepted_tasks"];
  ASSERT_EQ(accepted.size(), 2u);
  EXPECT_EQ(accepted[0]["task_id"], "t0");
  // Only the folder is resolved, since no file of that name exists yet and `canonical` fails on a
  // missing path.
  EXPECT_EQ(accepted[0]["output_path"], (fs::canonical(output) / "cup_1.jpg").string());
  EXPECT_EQ(accepted[1]["task_id"], "");
  EXPECT_EQ(accepted[1]["accepted_time"], clock.now() - 5);
  EXPECT_EQ(batch->accepted_for(lock, all[1].resume_key)->output_path,
            (fs::canonical(output) / "cup_2.jpg").string());
}

// The name must end up beside the id that made the image. If tA is unwritten and the name went to
// the older t0, a continuation would connect the image with the wrong paid task.
TEST_F(ResumeRecordsTest, TheFinalNameOfATaskWhoseAcceptanceWasNotWrittenCarriesThatAcceptance) {
  const std::string route = "http://127.0.0.1:9/v1/images/edits";
  struct Case {
    const char* name;
    /// An earlier acceptance of the task, written ("" for none).
    const char* earlier;
  };
  const Case cases[] = {
      {"the task's only acceptance", ""},
      {"a newer acceptance than the written one", "t0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(output);
    auto batch = new_batch();
    batch->create_new(plan(), setting());
    batch->select_tasks();
    const GenerationTask& task = batch->all_tasks()[0];
    const fs::path name = output / "cup_1.jpg";
    const std::string name_text = (fs::canonical(output) / "cup_1.jpg").string();
    {
      ResumeLock lock(batch->resume_lock);
      // In the second case this write succeeds, so the file holds t0 while memory already knows
      // the newer tA.
      if (*c.earlier != '\0') batch->record_accepted(lock, task, c.earlier, "中转站", route);
      const double accepted_time = clock.now();
      // A folder with content in the record's place makes the write of tA's acceptance fail.
      const std::string before = read_file_bytes(batch->resume_file());
      fs::remove(batch->resume_file());
      fs::create_directories(batch->resume_file() / "blocker");
      EXPECT_THROW(batch->record_accepted(lock, task, "tA", "中转站", route), Error);
      // The name's own write fails too: the acceptance stays unwritten.
      EXPECT_THROW(batch->record_output_name(lock, task, name, clock.now()), Error);
      EXPECT_EQ(batch->unwritten_task_id(lock, task.resume_key), "tA");
      fs::remove_all(batch->resume_file());
      write_file_bytes(batch->resume_file(), before);
      // Separates the time of acceptance from the time passed with the name, so the check below
      // can tell which of them was stored.
      clock.advance(30);

      batch->record_output_name(lock, task, name, clock.now());
      EXPECT_EQ(batch->unwritten_task_id(lock, task.resume_key), "") << "written with the name";
      const Json accepted = get_list(read_json_file(batch->resume_file()), "accepted_tasks");
      // One item for tA, plus the one for t0 where there was an earlier acceptance. The name must
      // not bring a further item without an id.
      ASSERT_EQ(accepted.size(), *c.earlier != '\0' ? 2u : 1u);
      const Json& item = accepted.back();
      EXPECT_EQ(item["task_id"], "tA");
      EXPECT_EQ(item["endpoint"], route);
      EXPECT_EQ(item["accepted_time"], accepted_time) << "the time of its acceptance";
      EXPECT_EQ(item["output_path"], name_text);
      if (*c.earlier != '\0') {
        EXPECT_FALSE(accepted[0].contains("output_path")) << "not beside the older id";
      }
    }
    // A process killed inside the save leaves this record: its continuation polls tA.
    ResumeBatch again(output, control, events, clock);
    // Reads the file in the state before any completed entry exists, so both the id to poll and
    // the name to look for have to come from the accepted item.
    ASSERT_TRUE(again.open_latest(setting()));
    again.select_tasks();
    ResumeLock lock(again.resume_lock);
    const std::optional<AcceptedRecord> found = again.accepted_for(lock, task.resume_key);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->task_id, "tA");
    EXPECT_EQ(found->output_path, name_text);
  }
}

// The lock argument is checked at run time in two respects: it must belong to this batch's mutex,
// and it must actually be held. `foreign` fails the first, `deferred` the second.
TEST_F(ResumeRecordsTest, MethodsThatNeedTheRecordLockRefuseACallerWithoutIt) {
  auto batch = new_batch();
  batch->create_new(plan(), setting());
  batch->select_tasks();
  std::mutex other;
  ResumeLock foreign(other);
  // `defer_lock` ties the object to the right mutex without locking it, so comparing the mutex
  // alone would let this caller through.
  ResumeLock deferred(batch->resume_lock, std::defer_lock);
  for (const ResumeLock* lock : {&foreign, &deferred}) {
    EXPECT_THROW(batch->write_resume_status(*lock, STATUS_RUNNING), Error);
    // The key does not exist in the batch; the refusal has to come before the key is looked at or
    // anything is changed.
    EXPECT_THROW(batch->record_completed(*lock, "k", Json::object()), Error);
    EXPECT_THROW(batch->record_pending_download(*lock, batch->all_tasks()[0], "t", ""), Error);
    EXPECT_THROW(batch->record_accepted(*lock, batch->all_tasks()[0], "t", "中转站", ""), Error);
    EXPECT_THROW(batch->completed_count(*lock), Error);
    EXPECT_THROW(batch->unwritten_task_id(*lock, "k"), Error);
    EXPECT_THROW(batch->write_unwritten_acceptance(*lock, "k"), Error);
  }
  // The list is created with the first accepted item, so its absence shows that the refused calls
  // wrote nothing.
  EXPECT_FALSE(read_json_file(batch->resume_file()).contains("accepted_tasks"));
}

TEST_F(ResumeRecordsTest, ClosingSaysHowManyPaidTasksAreLeftBehind) {
  auto batch = new_batch();
  batch->create_new(plan(), setting());
  batch->select_tasks();
  {
    const std::vector<GenerationTask>& all = batch->all_tasks();
    ResumeLock lock(batch->resume_lock);
    // Three tasks are accepted and the first then gets its image, so 3 - 1 = 2 paid tasks are left
    // for the closing message.
    for (std::size_t i = 0; i < 3; ++i) {
      batch->record_accepted(lock, all[i], "t" + std::to_string(i), "中转站", "");
    }
    dir.write(fs::path("out") / "done.jpg", "jpeg");
    batch->record_completed(lock, all[0].resume_key,
                            Json{{"output_path", (output / "done.jpg").string()}});
  }
  const CloseOutcome closed =
      close_latest_resume_task("总文件夹", "", output.string(), control, clock);
  EXPECT_EQ(closed.log_lines.back(), "已关闭的任务中有 2 个已付费任务尚未取回图片，今后不再查询。");
}

// A stepped clock makes the waiting visible: each sleep of the waiting thread stops until the test
// lets it go on, so the order of events does not depend on real time.
TEST(RecordsRootGateThread, ANewerRunOnTheSameRootWaitsForTheOlderOne) {
  TempDir dir;
  // A gate of its own, so holds taken here do not show up in the shared one that
  // `close_latest_resume_task` uses by default.
  RecordsRootGate gate;
  test::SteppedClock clock;
  StopEvent stop;
  RecordsRootGate::Hold older = gate.acquire(dir.path(), clock, &stop);
  ASSERT_TRUE(older.held());
  // Another root is free at once.
  EXPECT_TRUE(gate.acquire(dir / "other", clock, &stop).held());

  // Both values are written by the second thread and read here, the second one while that thread
  // is still running, so they have to be atomic.
  std::atomic<int> waits_told{0};
  std::atomic<bool> newer_held{false};
  std::thread newer([&] {
    // The hold lives only inside the thread function and is given back when the function returns,
    // which leaves the root free for the last part of the test.
    RecordsRootGate::Hold hold = gate.acquire(dir.path(), clock, &stop, [&] { ++waits_told; });
    newer_held = hold.held();
  });
  // The newer run has looked at the root twice and waits for a third look.
  ASSERT_TRUE(clock.wait_for_sleeps(1));
  clock.finish_sleep();
  // A second sleep can begin only after the first has ended and the root was found taken again, so
  // the check that follows cannot pass merely because the thread had not looked yet.
  ASSERT_TRUE(clock.wait_for_sleeps(2));
  EXPECT_FALSE(newer_held.load());
  EXPECT_TRUE(gate.is_held(dir.path()));
  // Assigning an empty hold gives up the root that `older` had.
  older = RecordsRootGate::Hold();  // the older run ends
  // Needed before the join: the thread is still inside a sleep that waits for the test, and
  // without this it would never wake.
  clock.run_freely();
  newer.join();
  EXPECT_TRUE(newer_held.load());
  // The callback runs once per wait and not once per look, so a long wait does not fill the log.
  EXPECT_EQ(waits_told.load(), 1) << "one line while waiting";

  // A stop ends the wait without the root.
  RecordsRootGate::Hold busy = gate.acquire(dir.path(), clock, &stop);
  // Set before the call, so the attempt ends on the first chance instead of sleeping on a root
  // that `busy` keeps. The caller gets an empty hold and must check `held()`.
  stop.set();
  EXPECT_FALSE(gate.acquire(dir.path(), clock, &stop).held());
}

}  // namespace
}  // namespace velmar::runs

// What a continuation does with values read back from a batch record that no longer fit:
// hostile task names, and a reference folder the user has changed since the batch began.

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/path_text.h"
#include "base/values.h"
#include "records/atomic_writes.h"
#include "records/input_discovery.h"
#include "records/reserved_output_names.h"
#include "records/task_plan.h"
#include "runs/confinement.h"
#include "runs/output_paths.h"
#include "runs/resume_records.h"
#include "runs/test_support.h"
#include "testing/temp_dir.h"

namespace velmar::runs {
namespace {

namespace fs = std::filesystem;

// Two product images and one prompt give a plan of two tasks, so a test can spoil one and still
// have one left. Tests write a record through `create`, change the JSON where needed and open it
// again with a new `ResumeBatch` on the same output folder. A separate `RecordingEvents` for the
// reopening keeps its log lines and notices apart from those of the creation.
class ResumeChecksTest : public ::testing::Test {
 protected:
  ResumeChecksTest() {
    for (const char* name : {"cup.jpg", "mug.jpg"}) dir.write(fs::path("in") / name, "image");
    settings = test::batch_settings(input, output, "http://127.0.0.1:9/v1", {"主图"});
  }

  // `s.settings` points at the fixture's own settings, so the result must not outlive the fixture.
  // The default empty path means that no reference folder is chosen.
  BatchSetting setting(const fs::path& reference_dir = {}) {
    BatchSetting s;
    s.settings = &settings;
    s.input_dir = input;
    s.output_dir = output;
    s.storage_mode = "总文件夹";
    s.prompts = {"主图"};
    s.prompt_mode = "每组跑全部提示词";
    s.reference_dir = reference_dir;
    return s;
  }

  std::vector<GenerationTask> plan() {
    return build_task_plan(discover_product_groups(input, "每张图片一个产品", 1), {"主图"}, 1);
  }

  /// The plan with `reference` in front of every task's references.
  std::vector<GenerationTask> plan_led_by(const fs::path& reference) {
    // The reference goes in front of the product image, the same order in which the output path
    // tests list a fixed reference.
    std::vector<GenerationTask> tasks = plan();
    for (GenerationTask& task : tasks) {
      task.refs.insert(task.refs.begin(), path_text(reference));
    }
    return tasks;
  }

  /// Creates a batch and returns its record file.
  fs::path create(std::vector<GenerationTask> tasks, const BatchSetting& s) {
    // The batch object ends with this function, so what a test opens later comes from the record
    // on disk.
    ResumeBatch batch(output, control, events, clock);
    batch.create_new(std::move(tasks), s);
    return batch.resume_file();
  }

  // `dir` must stay above `input` and `output`: members are initialised in the order of
  // declaration, and both paths are built from it.
  TempDir dir;
  fs::path input = dir / "in";
  fs::path output = dir / "out";
  Json settings;
  RunControl control;
  test::RecordingEvents events;
  FakeClock clock;
};

TEST_F(ResumeChecksTest, AHostileTaskNameIsLeftOutAndNoOutputLeavesItsFolder) {
  const fs::path file = create(plan(), setting());
  Json record = read_json_file(file);
  // Seen from the output folder this name climbs out of the temporary folder altogether and ends
  // beside it, the place checked at the end of the test. Task 0 keeps its name and must still be
  // offered.
  record["task_snapshot"][1]["base_name"] = "../../escaped";
  atomic_write_json(file, record);

  // The first mode makes a folder from the base name, while the second uses it only within the
  // file name, so a bad name would act differently in each.
  for (const char* mode : {"单独文件夹", "总文件夹"}) {
    test::RecordingEvents seen;
    ResumeBatch batch(output, control, seen, clock);
    ASSERT_TRUE(batch.open_latest(setting())) << mode;
    EXPECT_TRUE(seen.run_log_has("任务记录中有一项任务无法安全使用，已跳过：名称")) << mode;
    std::vector<GenerationTask> tasks = batch.select_tasks();
    ASSERT_EQ(tasks.size(), 1u) << mode;
    OutputNaming naming;
    naming.storage_mode = mode;
    naming.output_dir = output;
    naming.batch_output_dir = batch.batch_output_dir();
    naming.input_dir = input;
    naming.prompt_mode = "每组跑全部提示词";
    naming.output_ext = "jpg";
    ReservedOutputNames names;
    OutputNameLease lease(names);
    reserve_task_outputs(tasks, naming, lease);
    EXPECT_TRUE(lies_within(tasks[0].out_path, output)) << mode;
  }
  // The reservation creates folders, so an escape would leave a trace here even though no image is
  // ever written.
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escaped"));
}

TEST_F(ResumeChecksTest, ARecordWhoseEveryTaskIsRefusedIsNotContinued) {
  const fs::path file = create(plan(), setting());
  Json record = read_json_file(file);
  // A text that begins with a digit but is not a number: reading only its leading 1 would let the
  // task through.
  for (Json& task : record["task_snapshot"]) task["prompt_index"] = "1; rm";
  atomic_write_json(file, record);
  // Read after the test's own change, so the comparison at the end sees only what opening the
  // batch did to the file.
  const std::string before = read_file_bytes(file);

  test::RecordingEvents seen;
  ResumeBatch batch(output, control, seen, clock);
  EXPECT_FALSE(batch.open_latest(setting()));
  EXPECT_TRUE(seen.run_log_has("无法继续：任务记录中的任务均无法安全使用。"));
  ASSERT_EQ(seen.notices().size(), 1u);
  // Not taken for an old record without a task list: nothing is rebuilt or rewritten.
  EXPECT_EQ(read_file_bytes(file), before);
}

TEST_F(ResumeChecksTest, TheBatchReferenceFolderIsStoredAndMustStillBeTheChosenOne) {
  const fs::path reference = dir.write("refs/style.jpg", "x");
  // This file also makes `other` exist, which the dot-dot case needs for its path to be resolved
  // through the file system.
  dir.write("other/style.jpg", "x");
  const std::vector<GenerationTask> tasks = plan_led_by(reference);
  // Given with a trailing separator; stored resolved.
  const fs::path file = create(tasks, setting(path_from_text(path_text(dir / "refs") + "/")));
  const Json record = read_json_file(file);
  EXPECT_EQ(get_text(record, BATCH_REFERENCE_DIR_KEY), path_text(fs::canonical(dir / "refs")));

  struct Case {
    const char* name;
    fs::path chosen;
    bool continues;
  };
  // The folder above contains the reference image and is still refused, so the rule is the same
  // folder after resolving, not just one that holds the images. Choosing no folder is refused as
  // well.
  const Case cases[] = {
      {"the same folder", dir / "refs", true},
      {"the same folder through a dot-dot", dir / "other" / ".." / "refs", true},
      {"another folder", dir / "other", false},
      {"a folder above it", dir.path(), false},
      {"no folder", fs::path(), false},
  };
  for (const Case& c : cases) {
    test::RecordingEvents seen;
    ResumeBatch batch(output, control, seen, clock);
    EXPECT_EQ(batch.open_latest(setting(c.chosen)), c.continues) << c.name;
    // The cases that continue have no hint to check; the refused ones must give it both in the run
    // log and in exactly one notice.
    if (c.continues) continue;
    const std::string hint =
        "请将参考图文件夹改回：" + display_path_text(fs::canonical(dir / "refs"));
    EXPECT_TRUE(seen.run_log_has(hint)) << c.name;
    ASSERT_EQ(seen.notices().size(), 1u) << c.name;
    EXPECT_NE(seen.notices()[0].text.find(hint), std::string::npos) << c.name;
  }
}

TEST_F(ResumeChecksTest, AnOlderRecordWithoutTheFolderTakesTheChosenOneAndHintsWithoutAName) {
  const fs::path reference = dir.write("refs/style.jpg", "x");
  dir.write("other/style.jpg", "x");
  const std::vector<GenerationTask> tasks = plan_led_by(reference);
  const fs::path file = create(tasks, setting(dir / "refs"));
  Json record = read_json_file(file);
  // Without this key the record looks like one from before the folder was stored.
  record.erase(BATCH_REFERENCE_DIR_KEY);
  atomic_write_json(file, record);

  // The chosen folder holds the leading reference of every task, so the record can be continued
  // although it names no folder.
  EXPECT_TRUE(ResumeBatch(output, control, events, clock).open_latest(setting(dir / "refs")));
  test::RecordingEvents seen;
  ResumeBatch batch(output, control, seen, clock);
  // The references now lie outside both the input folder and the chosen one. The record has no
  // folder to name, so the hint must be the general sentence and not the form that ends in a path.
  EXPECT_FALSE(batch.open_latest(setting(dir / "other")));
  EXPECT_TRUE(seen.run_log_has("请将参考图文件夹改回上次任务使用的文件夹。"));
  EXPECT_FALSE(seen.run_log_has("请将参考图文件夹改回："));
}

TEST_F(ResumeChecksTest, AProductImageOutsideTheInputFolderGivesNoReferenceHint) {
  std::vector<GenerationTask> tasks = plan();
  const fs::path elsewhere = dir.write("elsewhere/cup.jpg", "x");
  // The foreign image stands second, behind an image from the input folder, whereas in the tests
  // above the foreign image leads the list. Only this one path is outside, which gives the count
  // of 1 in the message.
  tasks[0].refs = {path_text(input / "cup.jpg"), path_text(elsewhere)};
  create(tasks, setting(dir / "refs"));
  test::RecordingEvents seen;
  ResumeBatch batch(output, control, seen, clock);
  EXPECT_FALSE(batch.open_latest(setting(dir / "other")));
  EXPECT_TRUE(seen.run_log_has("无法继续：任务记录中有 1 张图片不在输入文件夹或参考图文件夹内。"));
  // The chosen folder differs from the one given at creation, yet changing it back would not bring
  // this image inside, so the hint would mislead the user.
  EXPECT_FALSE(seen.run_log_has("请将参考图文件夹改回"));
}

}  // namespace
}  // namespace velmar::runs

#include "runs/task_snapshot_check.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/path_text.h"
#include "records/file_names.h"
#include "records/resume_identity.h"
#include "runs/output_paths.h"

namespace velmar::runs {
namespace {

const std::string KEY(64, 'a');

/// A snapshot item as `serialize_generation_tasks` writes it.
Json stored_task() {
  const GenerationTask task{.group_index = 1,
                            .group_total = 2,
                            .refs = {"/data/in/cup.jpg"},
                            .base_name = "cup",
                            .prompt_index = 1,
                            .prompt_total = 2,
                            .base_prompt = "白底主图",
                            .resume_key = KEY};
  return serialize_generation_tasks({task})[0];
}

TEST(TaskSnapshotCheck, HostileItemsAreRefusedWithAReason) {
  struct Case {
    const char* name;
    const char* key;
    Json value;
    const char* reason;
  };
  const Case cases[] = {
      {"dot-dot", "base_name", "..", "不是安全的文件名"},
      {"climbing out", "base_name", "../../escaped", "不是安全的文件名"},
      {"a slash", "base_name", "a/b", "不是安全的文件名"},
      {"a bare slash", "base_name", "/", "不是安全的文件名"},
      {"an absolute name", "base_name", "/etc/passwd", "不是安全的文件名"},
      {"a backslash", "base_name", "..\\up", "不是安全的文件名"},
      {"an empty name", "base_name", "", "不是安全的文件名"},
      {"a leading dot", "base_name", ".hidden", "不是安全的文件名"},
      {"a line break", "base_name", "a\nb", "不是安全的文件名"},
      {"not UTF-8", "base_name", std::string("\xff\xfe"), "不是安全的文件名"},
      {"a NUL", "base_name", std::string("cup\0/x", 6), "不是安全的文件名"},
      {"a NUL alone", "base_name", std::string("a\0b", 3), "不是安全的文件名"},
      {"a name that is a number", "base_name", 7, "不是安全的文件名"},
      {"a text prompt index", "prompt_index", "1/../x", "prompt_index"},
      {"a fractional prompt index", "prompt_index", 1.5, "prompt_index"},
      {"a negative prompt index", "prompt_index", -1, "prompt_index"},
      {"a true prompt index", "prompt_index", true, "prompt_index"},
      {"a huge prompt count", "prompt_total", 1e300, "prompt_total"},
      {"a huge group count", "group_total", 18446744073709551615ull, "group_total"},
      {"a count just above the limit", "group_index", MAX_SNAPSHOT_COUNT + 1, "group_index"},
      {"a key with a slash", "resume_key", std::string(31, 'a') + "/" + std::string(32, 'a'),
       "任务标识"},
      {"a short key", "resume_key", "k1", "任务标识"},
      {"an upper-case key", "resume_key", std::string(64, 'A'), "任务标识"},
      {"references that are no list", "refs", "a.jpg", "refs"},
      {"a reference that is no text", "refs", Json::array({5}), "refs"},
      {"a prompt that is no text", "base_prompt", Json::array(), "base_prompt"},
      {"a flag that is a text", "multi_style_selection", "yes", "multi_style_selection"},
  };
  for (const Case& c : cases) {
    Json item = stored_task();
    item[c.key] = c.value;
    const SnapshotTaskCheck check = check_snapshot_task(item);
    EXPECT_FALSE(check.task.has_value()) << c.name;
    EXPECT_NE(check.refusal.find(c.reason), std::string::npos) << c.name << ": " << check.refusal;
  }
}

TEST(TaskSnapshotCheck, AStoredTaskComesBackAsWrittenWithNothingElse) {
  Json item = stored_task();
  item["out_path"] = "/etc/passwd";
  item["retry_count"] = 3;
  const SnapshotTaskCheck check = check_snapshot_task(item);
  ASSERT_TRUE(check.task.has_value()) << check.refusal;
  EXPECT_EQ(generation_task_json(*check.task), stored_task());
  EXPECT_TRUE(check.task->out_path.empty());
  EXPECT_TRUE(check.task->png_out_path.empty());

  // The writer's defaults stand for missing keys.
  const SnapshotTaskCheck bare =
      check_snapshot_task(Json{{"base_name", "cup"}, {"resume_key", KEY}});
  ASSERT_TRUE(bare.task.has_value()) << bare.refusal;
  EXPECT_EQ(*bare.task, (GenerationTask{.base_name = "cup", .resume_key = KEY}));
}

TEST(TaskSnapshotCheck, EveryNameThePlannerMakesIsAccepted) {
  // The planner's base names are `safe_name` of a file stem, also where the cut to 80
  // characters ends in a dot or blank that a second pass would strip.
  // A stem that is not UTF-8 (GBK "杯子") keeps its bytes as escapes; control characters
  // other than CR, LF and TAB pass `safe_name` unchanged.
  const std::string gbk = text_from_bytes("\xB1\xAD\xD7\xD3");
  for (const std::string& stem :
       {std::string("帽子"), std::string("a.b c"), std::string(79, 'x') + ". tail",
        std::string(79, 'x') + "_", std::string("..x"), std::string("../../escaped"), gbk,
        gbk + "_红", gbk + std::string(90, 'x'), std::string("a\x01") + "b"}) {
    const std::string name = safe_name(stem);
    EXPECT_TRUE(is_safe_base_name(name)) << display_text(name);
  }
}

TEST(TaskSnapshotCheck, RefusedItemsAreLoggedAndLeftOut) {
  Json hostile = stored_task();
  hostile["base_name"] = "../../escaped";
  const Json snapshot = Json::array({stored_task(), hostile, Json{{"resume_key", ""}}, 5});
  std::vector<std::string> lines;
  const std::vector<GenerationTask> tasks =
      checked_snapshot_tasks(snapshot, [&](const std::string& line) { lines.push_back(line); });
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].base_name, "cup");
  ASSERT_EQ(lines.size(), 1u);  // items the reader always passed over stay silent
  EXPECT_NE(lines[0].find("../../escaped"), std::string::npos) << lines[0];
}

TEST(TaskSnapshotCheck, AReferenceThatIsNoTextIsReadInItsTextFormBeforeTheCheck) {
  // The stored reader takes the text form of every reference, so only the item itself,
  // checked alone, is refused for it.
  Json item = stored_task();
  item["refs"] = Json::array({5});
  EXPECT_FALSE(check_snapshot_task(item).task.has_value());
  std::vector<std::string> lines;
  const std::vector<GenerationTask> tasks = checked_snapshot_tasks(
      Json::array({item}), [&](const std::string& line) { lines.push_back(line); });
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].refs, std::vector<std::string>{"5"});
  EXPECT_TRUE(lines.empty());
}

TEST(TaskSnapshotCheck, OutputNamesRefuseAnUncheckedName) {
  OutputNaming naming;
  naming.storage_mode = "总文件夹";
  naming.output_dir = "/data/out";
  naming.output_ext = "jpg";
  GenerationTask task = generation_task_from_json(stored_task());
  EXPECT_EQ(task_output_names(task, naming).first, "cup_1.jpg");
  task.base_name = "../../escaped";
  EXPECT_THROW(task_output_names(task, naming), Error);
}

}  // namespace
}  // namespace velmar::runs

/*
 * Checks the task plan of the half-price mode, from options to output names. Each plan test turns
 * a settings record into run options, derives the preparation from them and plans the groups, so
 * `prepare_batch` comes before `plan_batch_tasks`. Planning leaves names unreserved; the last test
 * feeds a plan to `walk_batch_plan` with a real folder to see how clashes are resolved. Refusals
 * and start log lines are table-driven, each case building its own record.
 */
#include "batch_mode/batch_plan.h"

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "batch_mode/submission.h"
#include "batch_mode/test_support.h"
#include "settings/batch_options_parse.h"
#include "testing/temp_dir.h"

namespace velmar::batch {
namespace {

namespace fs = std::filesystem;

// A record with every key `prepare_batch` requires, so a test can erase or replace one and know
// that this key caused the result. The limit of 2 is below the three images of the first test's
// group, which makes the cut visible.
Settings plan_settings(const fs::path& output, const char* background = "正常") {
  return {{"input_dir", "in"},        {"output_dir", path_text(output)},
          {"group_mode", "自动识别"}, {"max_refs", 2},
          {"format", "jpg"},          {"background", background},
          {"prompt_source_mode", ""}, {"prompt_rule_entry", ""}};
}

ProductGroup group(const std::string& stem, std::vector<fs::path> images) {
  return {stem, std::move(images), stem};
}

TEST(BatchPlan, GroupsTimesPromptsInOrderWithPlannedNames) {
  const fs::path out = "/o";
  const BatchPreparation preparation = prepare_batch(parse_batch_run_options(plan_settings(out)));
  const BatchPlan plan = plan_batch_tasks(
      preparation,
      {group("a", {"a1.jpg", "a2.jpg", "a3.jpg"}), group("b:c", {}), group("d", {"d.png"})},
      {"一", "二"}, parse_batch_run_options(plan_settings(out)), BatchRoute::openai);
  EXPECT_EQ(plan.total, 6u);
  ASSERT_EQ(plan.groups.size(), 3u);
  EXPECT_EQ(plan.groups[0].images, (std::vector<fs::path>{"a1.jpg", "a2.jpg"}));  // max_refs 2
  // The planned names use the cleaned stem: "b:c" becomes "b_c" for the product, the folder and
  // both files. A group without images still gets its tasks.
  EXPECT_EQ(plan.groups[1].product, "b_c");
  EXPECT_TRUE(plan.groups[1].images.empty());
  EXPECT_EQ(plan.groups[1].folder, out / "b_c");
  std::vector<std::string> names;
  for (const PlannedGroup& g : plan.groups) {
    for (const PlannedTask& t : g.tasks)
      names.push_back(path_text(t.planned_path) + " " + t.prompt);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"/o/a/a_1.jpg 一", "/o/a/a_2.jpg 二",
                                             "/o/b_c/b_c_1.jpg 一", "/o/b_c/b_c_2.jpg 二",
                                             "/o/d/d_1.jpg 一", "/o/d/d_2.jpg 二"}));
}

TEST(BatchPlan, OnlyTheGeminiRouteAddsTheTransparentSentenceToThePrompt) {
  const BatchRunOptions settings = parse_batch_run_options(plan_settings("/o", "透明背景"));
  const BatchPreparation preparation = prepare_batch(settings);
  // The record says "jpg", but a transparent background forces "png".
  EXPECT_EQ(preparation.extension, "png");
  const auto prompt = [&](BatchRoute route) {
    return plan_batch_tasks(preparation, {group("a", {"a.jpg"})}, {"杯子"}, settings, route)
        .groups[0]
        .tasks[0]
        .prompt;
  };
  // `find` gives a byte offset, so this pins the sentence to exactly two bytes after the end of
  // the OpenAI-style prompt. The next check, a prefix test by `rfind` at 0, shows that the bytes
  // before it are that same prompt.
  EXPECT_EQ(prompt(BatchRoute::gemini).find("强制输出要求：只保留主体"),
            prompt(BatchRoute::openai).size() + 2);
  EXPECT_EQ(prompt(BatchRoute::gemini).rfind(prompt(BatchRoute::openai), 0), 0u);
}

TEST(BatchPlan, RequiredSettingsAndNumbers) {
  struct Case {
    const char* name;
    const char* drop;
    Json max_refs;
    std::string error;
  };
  const Case cases[] = {
      {"no input folder", "input_dir", 1, "设置缺少必填项：input_dir"},
      {"no format", "format", 1, "设置缺少必填项：format"},
      {"no max_refs", "max_refs", nullptr, "设置缺少必填项：max_refs"},
      {"max_refs no number", "", "two", "设置项 max_refs 不是整数：two"},
  };
  for (const Case& c : cases) {
    Settings settings = plan_settings("/o");
    if (*c.drop) settings.erase(c.drop);
    // A null `max_refs` leaves the record as it is: the third case has just erased the key, and
    // writing null back would put it there again.
    if (!c.max_refs.is_null()) settings["max_refs"] = c.max_refs;
    try {
      prepare_batch(parse_batch_run_options(settings));
      ADD_FAILURE() << c.name;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), c.error) << c.name;
    }
  }
  Settings zero = plan_settings("/o");
  zero["max_refs"] = "0";
  // The text "0" parses as a whole number, then max(1, 0) raises the limit to 1.
  EXPECT_EQ(prepare_batch(parse_batch_run_options(zero)).reference_limit, 1);
  zero.erase("background");
  EXPECT_EQ(prepare_batch(parse_batch_run_options(zero)).background, "正常");
}

TEST(BatchPlan, StartLinesWithTheHintsOfTheOpenAiRoute) {
  struct Case {
    const char* name;
    Json base_url;
    Json size;
    bool media;
    bool ratio;
  };
  // " 1024X1536 " differs from a pixel size just in outer blanks and letter case, so no ratio hint
  // is due; "1024 x 1024" and "auto" are changed beyond that clean-up and get it.
  const Case cases[] = {
      {"plain", "https://r.example/v1/images/edits", "1024x1536", false, false},
      {"cleaned only", "https://r.example/v1", " 1024X1536 ", false, false},
      {"media endpoint", "https://r.example/v1/media/generate", "1024x1024", true, false},
      {"media is case-sensitive", "https://r.example/v1/Media/Generate", "1024x1024", false, false},
      {"ratio", "", "3:4", false, true},
      {"auto", "", "auto", false, true},
      {"blanks inside", "", "1024 x 1024", false, true},
      {"absent size", nullptr, nullptr, false, false},
  };
  for (const Case& c : cases) {
    Settings settings = Json::object();
    if (!c.base_url.is_null()) settings["base_url"] = c.base_url;
    if (!c.size.is_null()) settings["size"] = c.size;
    std::vector<std::string> expected{"准备 OpenAI 半价省钱任务：3 组产品，共 6 张。"};
    if (c.media) expected.emplace_back(MEDIA_GENERATE_HINT);
    if (c.ratio) expected.emplace_back(RATIO_SIZE_HINT);
    EXPECT_EQ(batch_start_lines(BatchRoute::openai, 3, 6, parse_batch_run_options(settings)),
              expected)
        << c.name;
    EXPECT_EQ(batch_start_lines(BatchRoute::gemini, 3, 6, parse_batch_run_options(settings)),
              (std::vector<std::string>{"准备 Gemini 半价省钱任务：3 组产品，共 6 张。"}))
        << c.name;
  }
}

TEST(BatchPlanWalk, SharedNamesAndFilesOnDiskMoveToTheNextFreeName) {
  TempDir temp;
  const fs::path out = temp / "out";
  temp.write("out/cup/cup_2.jpg", "there");
  const BatchRunOptions settings = parse_batch_run_options(plan_settings(out));
  const BatchPlan plan =
      plan_batch_tasks(prepare_batch(settings), {group("cup", {}), group("cup", {})}, {"一", "二"},
                       settings, BatchRoute::openai);
  test::FakeLink link;
  std::vector<std::string> paths;
  std::vector<int> numbers;
  EXPECT_TRUE(walk_batch_plan(
      plan, link, [&](const PlannedGroup&, const PlannedTask&, const fs::path& path, int number) {
        paths.push_back(fs::relative(path, out).string());
        numbers.push_back(number);
      }));
  // Traced: cup_1 is free; cup_2 is on disk, so cup_2_2; the second group finds cup_1 reserved and
  // takes cup_1_2; its second task finds cup_2 on disk and cup_2_2 reserved, so cup_2_3.
  EXPECT_EQ(paths, (std::vector<std::string>{"cup/cup_1.jpg", "cup/cup_2_2.jpg", "cup/cup_1_2.jpg",
                                             "cup/cup_2_3.jpg"}));
  // The walk's number runs on over both groups, while `PlannedTask::index` starts again at 1 in
  // the second.
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(link.posted_count(), 4u);
  // Nothing is written at a reserved path.
  EXPECT_FALSE(fs::exists(out / "cup" / "cup_1.jpg"));
}

}  // namespace
}  // namespace velmar::batch

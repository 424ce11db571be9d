/*
 * Checks the task plan for both prompt assignments and for the contents of single tasks. Small
 * helpers build numbered groups and reduce a plan to pairs of group and prompt numbers, so the
 * order of a whole plan can be compared at once.
 */
#include "records/task_plan.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

namespace fs = std::filesystem;

// Group g gets image paths such as /in/g2_1.jpg, numbered from 1, so an expected reference can be
// read off the group and image numbers.
std::vector<ProductGroup> groups_of(int count, int images_each) {
  std::vector<ProductGroup> groups;
  for (int g = 1; g <= count; ++g) {
    ProductGroup group{"g" + std::to_string(g), {}, "g" + std::to_string(g)};
    for (int i = 1; i <= images_each; ++i)
      group.images.push_back("/in/g" + std::to_string(g) + "_" + std::to_string(i) + ".jpg");
    groups.push_back(group);
  }
  return groups;
}

std::vector<std::pair<long long, long long>> group_and_prompt(
    const std::vector<GenerationTask>& tasks) {
  std::vector<std::pair<long long, long long>> out;
  for (const auto& task : tasks) out.emplace_back(task.group_index, task.prompt_index);
  return out;
}

TEST(BuildTaskPlan, BothAssignmentModes) {
  const auto groups = groups_of(5, 1);
  const std::vector<std::string> prompts = {"p1", "p2"};
  const auto all = build_task_plan(groups, prompts, 1, "");
  EXPECT_EQ(group_and_prompt(all),
            (std::vector<std::pair<long long, long long>>{
                {1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {4, 1}, {4, 2}, {5, 1}, {5, 2}}));
  // The second spelling has blanks and a tab around it, which are stripped before the comparison.
  for (const char* mode : {"按顺序分配提示词", "  按顺序分配提示词\t"}) {
    EXPECT_EQ(
        group_and_prompt(build_task_plan(groups, prompts, 1, mode)),
        (std::vector<std::pair<long long, long long>>{{1, 1}, {2, 2}, {3, 1}, {4, 2}, {5, 1}}));
  }
  // Text that is not the in-turn mode falls back to all prompts, even an unknown word: 5 groups
  // times 2 prompts make 10 tasks.
  for (const char* mode : {"", "每组跑全部提示词", "other"}) {
    EXPECT_EQ(build_task_plan(groups, prompts, 1, mode).size(), 10u) << mode;
  }
  // With more prompts than groups, the surplus prompts go unused, yet prompt_total still reports
  // all 5.
  const auto in_turn =
      build_task_plan(groups_of(3, 1), {"a", "b", "c", "d", "e"}, 1, "按顺序分配提示词");
  EXPECT_EQ(group_and_prompt(in_turn),
            (std::vector<std::pair<long long, long long>>{{1, 1}, {2, 2}, {3, 3}}));
  EXPECT_EQ(in_turn[2].prompt_total, 5);
  EXPECT_TRUE(build_task_plan({}, prompts, 1, "").empty());
  EXPECT_TRUE(build_task_plan(groups, {}, 1, "按顺序分配提示词").empty());
}

TEST(BuildTaskPlan, TaskRecordFields) {
  std::vector<ProductGroup> groups = groups_of(2, 3);
  // The colon must not reach base_name, where safe_name puts an underscore in its place.
  groups[1].base_stem = "杯子:红";
  const std::vector<std::string> prompts = {"  keep blanks ", ""};
  const auto tasks = build_task_plan(groups, prompts, 2, "");
  ASSERT_EQ(tasks.size(), 4u);
  // Index 3 is the second group with its second prompt. Its third image is cut off by the limit of
  // 2, and the empty prompt still yields a task.
  EXPECT_EQ(tasks[3], (GenerationTask{.group_index = 2,
                                      .group_total = 2,
                                      .refs = {"/in/g2_1.jpg", "/in/g2_2.jpg"},
                                      .base_name = "杯子_红",
                                      .prompt_index = 2,
                                      .prompt_total = 2,
                                      .base_prompt = ""}));
  EXPECT_EQ(tasks[0].base_prompt, "  keep blanks ");
  EXPECT_EQ(build_task_plan(groups_of(1, 1), prompts, 5, "")[0].refs.size(), 1u);
  EXPECT_EQ(build_task_plan(groups, prompts, 2, ""), tasks) << "planning is repeatable";
}

}  // namespace
}  // namespace velmar

/*
 * Exercises the planner through its public functions, with a test catalog and real temporary
 * folders in place of the application. Each test starts from inputs that would succeed, changes
 * the few fields it is about, and looks at the refusal or the writes that come back. The tables
 * carry a case's name or values into the failure message, so a broken row can be told from its
 * neighbours.
 */
#include "workspace_logic/task_bridge.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "workspace_logic/test_support.h"

namespace velmar {
namespace {

using testing::TaskTestCatalog;

// Holds the catalog and folders that the inputs refer to. The resolver made by `inputs` captures
// `this`, so those inputs must not be used after the fixture is gone.
class TaskBridgeTest : public ::testing::Test {
 protected:
  TaskBridgeTest() {
    // Backs the picture of style 1, 梵高, which is the default selection. That style also has a
    // single prompt, so an unchanged start ends in reference mode.
    assets.write("style/vg.png", "png");
    catalog.maps->CATALOG_STYLE_PROMPTS.set({"style_transfer", "油画", "莫奈"}, {"m1", "m2"});
    catalog.maps->CATALOG_STYLE_PROMPTS.set({"style_transfer", "油画", "外部"}, {"o1", "o2"});
    catalog.maps->CATALOG_STYLE_PROMPTS.set({"style_transfer", "油画", "梵高"}, {"vg1"});
    input.write("a.jpg", "jpg");
  }

  /// Inputs of a start of playbook `playbook` in the category of `key`.
  TaskRunInputs inputs(const std::string& key, int playbook_index, const std::string& playbook) {
    TaskRunInputs in;
    in.entry = catalog.entry(key, playbook_index, playbook);
    in.input_dir = input.path().string();
    // The padded name of a folder nobody creates: the planner wants non-blank text here, not an
    // existing folder.
    in.output_dir = " out ";
    in.storage_mode = "按日期";
    in.select_mode = "单选";
    in.style_var = 1;
    in.ref_mode = "单参考图";
    in.max_refs_text = "3";
    // One prompt is requested while two custom rows are filled in, so a custom start uses just 行一,
    // and asking for 3 is one row short.
    in.prompts = {"1", {"行一", "行二"}, std::string(kMultiPromptKind), {}};
    in.asset_path = [this](std::string_view name) -> std::filesystem::path {
      // Nothing can exist below /dev/null, since it is not a directory, so a name that climbs out
      // of the assets resolves to a path that is never found.
      if (name.find("..") != std::string_view::npos) return "/dev/null/refused";
      return assets / std::string(name);
    };
    return in;
  }

  // Reduces the jobs to their style indices, which shows both the order of the styles and the
  // number of prompts taken from each.
  static std::vector<int> job_styles(const TaskRunWrites& w) {
    std::vector<int> out;
    for (const PromptJob& job : w.jobs) out.push_back(job.style_index);
    return out;
  }

  TaskTestCatalog catalog;
  TempDir assets;
  TempDir input;
};

// Every row spoils the same valid start in one way. The row with fallback 7 needs both values out
// of range: 9 is filtered out of the selection, then 7 is taken in its place and fails the range
// check.
TEST_F(TaskBridgeTest, Refusals) {
  struct Case {
    const char* name;
    std::function<void(TaskRunInputs&)> change;
    std::string title;
  };
  const Case cases[] = {
      {"no input folder", [](TaskRunInputs& in) { in.input_dir = " "; }, "缺少图片文件夹"},
      {"input folder missing", [](TaskRunInputs& in) { in.input_dir += "/none"; },
       "缺少图片文件夹"},
      {"no output folder", [](TaskRunInputs& in) { in.output_dir = ""; }, "缺少保存文件夹"},
      {"custom with others",
       [](TaskRunInputs& in) {
         in.select_mode = "多选";
         in.selected_indices = {0, 3};
       },
       "入口选择冲突"},
      {"fallback index out of the list",
       [](TaskRunInputs& in) {
         in.select_mode = "多选";
         in.selected_indices = {9};
         in.style_var = 7;
       },
       "风格不存在"},
      {"too few custom rows",
       [](TaskRunInputs& in) {
         in.style_var = 0;
         in.prompts.count_text = "3";
       },
       "提示词数量不足"},
      {"a catalog style without prompts",
       [](TaskRunInputs& in) {
         in.entry.category_index = 0;  // detail_page
         in.entry.playbook_name = "主图";
         in.style_var = 3;
       },
       "缺少提示词"},
  };
  for (const Case& c : cases) {
    TaskRunInputs in = inputs("style_transfer", 1, "油画");
    c.change(in);
    const TaskRunPlan plan = plan_task_run(in);
    ASSERT_TRUE(plan.refusal) << c.name;
    EXPECT_EQ(plan.refusal->title, c.title) << c.name;
    // These refusals come before the writes are created, unlike those for the optional reference
    // folder.
    EXPECT_FALSE(plan.writes) << c.name;
  }
  TaskRunInputs none = inputs("style_transfer", 1, "油画");
  // Without a storage folder mode the blank output folder is no longer an obstacle.
  none.storage_mode = "无文件夹";
  none.output_dir = "";
  EXPECT_FALSE(plan_task_run(none).refusal);
  TaskRunInputs count = inputs("style_transfer", 1, "油画");
  count.style_var = 0;
  count.prompts.count_text = "3";
  // The first line of the text is the exception's message and the second is the planner's advice,
  // so this pins both halves.
  EXPECT_EQ(plan_task_run(count).refusal->text,
            "当前选择生成 3 条，但只填写了 2 条有效提示词。\n请补充提示词或调小“提示词数量”。");
}

TEST_F(TaskBridgeTest, SmartMockupNeedsNameAndASize) {
  struct Case {
    std::string name, length, width, height;
    bool refused;
  };
  // A name without sizes and a size without a name are both refused. In the last row the blank
  // width counts as empty, and the height of 5 alone is enough.
  const Case cases[] = {
      {"杯子", "", "", "", true}, {"", "10", "", "", true}, {"杯子", "", " ", "5", false}};
  for (const Case& c : cases) {
    TaskRunInputs in = inputs("smart_mockup", 0, "x");
    in.style_var = 0;
    in.product_name = c.name;
    in.product_length = c.length;
    in.product_width = c.width;
    in.product_height = c.height;
    const TaskRunPlan plan = plan_task_run(in);
    EXPECT_EQ(plan.refusal.has_value(), c.refused) << c.name << c.height;
    if (plan.refusal) {
      EXPECT_EQ(plan.refusal->title, "缺少产品信息");
    }
  }
}

// The count applies per style: 2 prompts from each of styles 2 and 4 make four jobs, grouped by
// style in selection order.
TEST_F(TaskBridgeTest, MultiSelectionMakesJobsStyleByStyle) {
  TaskRunInputs in = inputs("style_transfer", 1, "油画");
  in.select_mode = "多选";
  in.selected_indices = {2, 4};
  in.prompts.count_text = "2";
  const TaskRunPlan plan = plan_task_run(in);
  ASSERT_FALSE(plan.refusal);
  const TaskRunWrites& w = *plan.writes;
  EXPECT_EQ(job_styles(w), (std::vector<int>{2, 2, 4, 4}));
  EXPECT_EQ(w.prompt_values, (std::vector<std::string>{"m1", "m2", "o1", "o2"}));
  EXPECT_EQ(w.tertiary_prompt_jobs, w.jobs);
  EXPECT_TRUE(w.multi_style_selection_active);
  EXPECT_FALSE(w.custom_img2img_entry_active);
  // 莫奈's picture is a folder and 外部's lies outside the assets: neither is a reference.
  for (const PromptJob& job : w.jobs) EXPECT_EQ(job.style_reference, "") << job.style_name;
  EXPECT_EQ(w.prompt_source_mode, "手动10条提示词");
  EXPECT_EQ(w.prompt_text, "m1\nm2\no1\no2");
  // Compares the dumped text exactly, so the order in which the record's keys are set matters too.
  EXPECT_EQ(
      prompt_job_record(w.jobs[0]).dump(),
      R"({"prompt":"m1","style_index":2,"style_name":"莫奈","style_reference":"","custom":false})");
}

TEST_F(TaskBridgeTest, ReferenceModeOnlyForExactlyOneJobWithAReference) {
  TaskRunInputs one = inputs("style_transfer", 1, "油画");
  // Taken by value because the plan is a temporary; a reference into it would dangle after this
  // statement.
  const TaskRunWrites w = *plan_task_run(one).writes;
  EXPECT_EQ(w.prompt_source_mode, "参考图出图");
  EXPECT_EQ(w.tertiary_style_reference_path, (assets / "style/vg.png").string());
  EXPECT_EQ(w.reference_dir, (assets / "style").string());
  EXPECT_FALSE(w.optional_reference_enabled);
  EXPECT_TRUE(w.tertiary_prompt_jobs.empty());

  // Gives the same style three prompts. All three jobs now share the picture, yet reference mode
  // is off, and the tertiary job list stays empty because only one style is selected.
  catalog.maps->CATALOG_STYLE_PROMPTS.set({"style_transfer", "油画", "梵高"}, {"a", "b", "c"});
  TaskRunInputs three = inputs("style_transfer", 1, "油画");
  three.prompts.count_text = "3";
  const TaskRunWrites w3 = *plan_task_run(three).writes;
  EXPECT_EQ(w3.jobs.size(), 3u);
  EXPECT_EQ(w3.prompt_source_mode, "手动10条提示词");
  EXPECT_EQ(w3.tertiary_style_reference_path, "");
  EXPECT_TRUE(w3.tertiary_prompt_jobs.empty());
}

// Index 12 is filtered out, so style 3 runs alone. The multi-style flag follows the number of
// styles left, not the selection mode, and is therefore false.
TEST_F(TaskBridgeTest, FallsBackToTheStyleVariable) {
  TaskRunInputs in = inputs("style_transfer", 1, "油画");
  in.select_mode = "多选";
  in.selected_indices = {12};
  in.style_var = 3;
  in.prompts.count_text = "1";
  const TaskRunWrites w = *plan_task_run(in).writes;
  EXPECT_EQ(job_styles(w), std::vector<int>{3});
  EXPECT_FALSE(w.multi_style_selection_active);
}

// Style 0 passes the row's own prompt through, so the result shows the edits and nothing else.
// Outfit and visible text are stripped before use, and a blank one leaves the prompt as it was.
TEST_F(TaskBridgeTest, PromptRewrites) {
  struct Case {
    const char* name;
    std::string key;
    std::string prompt;
    std::string outfit;
    bool hot;
    std::string text;
    std::string expected;
  };
  const std::string rule_head = "\n\n文字强制要求：最终成图中必须清晰、准确、完整地显示文字“";
  const Case cases[] = {
      {"double placeholder", "pet_outfit", "穿{{换装要求}}和{{换装要求}}", " 红裙 ", false, "",
       "穿红裙和红裙"},
      {"single placeholder", "pet_outfit", "穿{换装要求}", "红裙", false, "", "穿红裙"},
      {"appended", "pet_outfit", "宠物", "红裙", false, "", "宠物\n\n本次换装要求：红裙。"},
      {"blank outfit changes nothing", "pet_outfit", "宠物", "  ", false, "", "宠物"},
      {"outfit only in its category", "style_transfer", "宠物", "红裙", false, "", "宠物"},
      {"hot element rule", "style_transfer", "图", "", true, " SALE ", ""},
      {"hot element with empty text", "style_transfer", "图", "", true, "  ", "图"},
  };
  for (const Case& c : cases) {
    TaskRunInputs in = inputs(c.key, 0, "x");
    in.style_var = 0;
    in.prompts.custom_prompts = {c.prompt};
    in.pet_outfit_requirement = c.outfit;
    in.hot_element = c.hot;
    in.hot_element_text = c.text;
    const TaskRunPlan plan = plan_task_run(in);
    ASSERT_FALSE(plan.refusal) << c.name;
    const std::string got = plan.writes->prompt_values.at(0);
    // An empty expectation marks the visible-text row, where only the start is compared: the
    // prompt, the head of the rule and the stripped word SALE.
    if (c.expected.empty()) {
      EXPECT_EQ(got.rfind(c.prompt + rule_head + "SALE”。", 0), 0u) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
}

// The sub-folder case shows that the search is not recursive, and A.BMP that the suffix is
// compared in lower case.
TEST_F(TaskBridgeTest, OptionalReferenceFolder) {
  TempDir only_sub;
  only_sub.write("inner/a.png", "png");
  TempDir only_bmp;
  only_bmp.write("A.BMP", "bmp");
  struct Case {
    const char* name;
    std::string folder;
    std::string refusal;
  };
  const Case cases[] = {
      {"missing folder", (only_sub / "none").string(), "参考图文件夹不存在"},
      {"only a sub-folder", only_sub.path().string(), "缺少参考图"},
      {"only BMP is accepted", only_bmp.path().string(), ""},
  };
  for (const Case& c : cases) {
    TaskRunInputs in = inputs("reference_render", 0, "x");
    in.style_var = 0;
    in.reference_dir = c.folder;
    const TaskRunPlan plan = plan_task_run(in);
    // Writes are present in all three cases, refused or not; `complete` tells whether the rest was
    // worked out.
    ASSERT_TRUE(plan.writes) << c.name;
    EXPECT_EQ(plan.writes->work_mode, "图生图") << c.name;
    EXPECT_TRUE(plan.writes->root_images_only) << c.name;
    if (!c.refusal.empty()) {
      ASSERT_TRUE(plan.refusal) << c.name;
      EXPECT_EQ(plan.refusal->title, c.refusal) << c.name;
      EXPECT_FALSE(plan.writes->complete) << c.name;
      continue;
    }
    ASSERT_FALSE(plan.refusal) << c.name;
    EXPECT_TRUE(plan.writes->optional_reference_enabled);
    EXPECT_EQ(plan.writes->reference_dir, c.folder);
    EXPECT_EQ(plan.writes->prompt_values[0].rfind("参考图使用规则：第1张图片", 0), 0u);
    // The rule ends in a blank line, so the user's prompt follows as a paragraph of its own.
    EXPECT_TRUE(plan.writes->prompt_values[0].ends_with("\n\n行一"));
  }
}

// Multi-reference counts are held to 2 through 9, with 3 for unreadable text. Single mode ignores
// the 7 and writes 1, and an unknown mode is treated as single.
TEST_F(TaskBridgeTest, ReferenceCount) {
  struct Case {
    std::string mode;
    std::string value;
    std::string written_mode;
    int max_refs;
  };
  const Case cases[] = {{"多参考图", "12", "多参考图", 9}, {"多参考图", "1", "多参考图", 2},
                        {"多参考图", "", "多参考图", 3},   {"多参考图", "x", "多参考图", 3},
                        {"单参考图", "7", "单参考图", 1},  {" 其他 ", "7", "单参考图", 1}};
  for (const Case& c : cases) {
    TaskRunInputs in = inputs("style_transfer", 1, "油画");
    in.ref_mode = c.mode;
    in.max_refs_text = c.value;
    const TaskRunWrites w = *plan_task_run(in).writes;
    EXPECT_EQ(w.ref_mode, c.written_mode) << c.mode << c.value;
    EXPECT_EQ(w.max_refs, c.max_refs) << c.mode << c.value;
  }
}

TEST_F(TaskBridgeTest, OneClickPreparesCatalogPromptsOnly) {
  // Puts the framework in brackets before the prompt, which reveals whether the preparation ran
  // and which style name it was given.
  const auto prepare = [](std::string_view value, std::string_view framework) {
    return "[" + std::string(framework) + "]" + std::string(value);
  };
  TaskRunInputs custom = inputs("detail_page", 1, "主图");
  custom.style_var = 0;
  custom.prepare_builtin_entry_prompt = prepare;
  const TaskRunWrites wc = *plan_task_run(custom).writes;
  // The custom row is left unprepared although a function is set, while the one-click mode and
  // framework are still written.
  EXPECT_EQ(wc.prompt_values, std::vector<std::string>{"行一"});
  EXPECT_TRUE(wc.custom_img2img_entry_active);
  EXPECT_EQ(wc.custom_prompt_common_rule, "主图通用规则");
  EXPECT_EQ(wc.builtin_generation_mode, "标准商品模式");
  EXPECT_EQ(wc.builtin_framework, "自定义主图");

  TaskRunInputs style = inputs("detail_page", 1, "主图");
  style.style_var = 2;
  style.prompts.count_text = "2";
  style.prepare_builtin_entry_prompt = prepare;
  const TaskRunWrites ws = *plan_task_run(style).writes;
  EXPECT_EQ(ws.prompt_values, (std::vector<std::string>{"[场景]p1", "[场景]p2"}));
  EXPECT_FALSE(ws.custom_img2img_entry_active);
  EXPECT_EQ(ws.custom_prompt_common_rule, "");
  EXPECT_EQ(ws.builtin_style, "主图");
  EXPECT_EQ(ws.active_prompt_rule_entry, "详情页套图");
  EXPECT_EQ(ws.active_entry_category_key, "detail_page");
}

}  // namespace
}  // namespace velmar

/*
 * Tests the cost presets and the task estimate through a real main window whose dialogs and log
 * are recorded. The preset tests set the mode variable, apply it and read the linked variables and
 * the log back. The estimate tests set work mode, prompts and folder, open the dialog and compare
 * the recorded call, while the last test calls the text helpers directly.
 */
#include "app/cost_modes.h"

#include <gtest/gtest.h>

#include <string>

#include "app/main_window_test_support.h"

namespace velmar {
namespace {

using testing::MainWindowFixture;

TEST(CostModes, ApplyingARowSetsSizeQualityReferencesRetriesAndDelay) {
  struct Case {
    const char* label;
    const char* level;
    const char* size;
    const char* quality;
    std::int64_t max_refs, retries;
    double delay;
    const char* note;
  };
  // The first label carries blanks around it, so it is found only if it is stripped before the
  // exact lookup.
  const Case cases[] = {
      {"  高质量精选模式 ", "2K", "2048x2048", "high", 2, 1, 1.5,
       "高质量：更贵，只建议用于爆款主图、广告图。"},
      {"省钱测试模式", "1K", "1024x1024", "low", 1, 0, 0.5,
       "最低成本：1K图、每组1张参考图、不重试，适合先看构图。"},
      {"标准批量模式", "1K", "1024x1024", "medium", 1, 1, 1.0,
       "常规批量：1024图、1张参考图、重试1次，适合正式跑货。"},
  };
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  MainWindowVariables& v = app.main_window().vars();
  // Remembered before the loop because a preset names a provider and a model that must not reach
  // the window.
  const std::string provider = v.provider_var.get();
  const std::string model = v.model_var.get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each round starts from a different ratio, so the 1:1 expected below can only come from
    // applying the row.
    v.image_ratio_var.set("16:9 · 横");
    v.cost_mode_var.set(c.label);
    app.apply_cost_mode();
    EXPECT_EQ(v.image_ratio_var.get(), "1:1 · 方");
    EXPECT_EQ(v.image_size_level_var.get(), c.level);
    EXPECT_EQ(v.size_var.get(), c.size);
    EXPECT_EQ(v.quality_var.get(), c.quality);
    EXPECT_EQ(v.max_refs_var.get(), c.max_refs);
    EXPECT_EQ(v.retries_var.get(), c.retries);
    EXPECT_DOUBLE_EQ(v.delay_var.get(), c.delay);
    // The log holds the stripped label, so the padded case is mapped back to its plain name; the
    // others are used as they are.
    const std::string label =
        std::string(c.label).find("高质量") != std::string::npos ? "高质量精选模式" : c.label;
    EXPECT_NE(f.logged().find("已应用成本模式：" + label + "。" + c.note), std::string::npos);
  }
  EXPECT_EQ(v.provider_var.get(), provider);
  EXPECT_EQ(v.model_var.get(), model);
}

TEST(CostModes, AnUnknownOrEmptyLabelChangesNothing) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  MainWindowVariables& v = app.main_window().vars();
  for (const char* label : {"", "   ", "不存在的模式"}) {
    // Values that no preset row holds, so any write by the call would show.
    v.quality_var.set("原样");
    v.retries_var.set(7);
    v.cost_mode_var.set(label);
    app.apply_cost_mode();
    EXPECT_EQ(v.quality_var.get(), "原样");
    EXPECT_EQ(v.retries_var.get(), 7);
  }
  EXPECT_EQ(f.logged().find("已应用成本模式"), std::string::npos);
}

TEST(TaskEstimate, TextToImageCountsLinesNotParagraphs) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  app.main_window().vars().work_mode_var.set("文生图");
  app.main_window().vars().input_dir_var.set("");
  tk::Text& box = app.main_window().panels().materials().text_prompt_text();
  // A disabled Tk text widget ignores insert and delete, so it is made editable before the cases
  // fill it.
  box.configure({{"-state", "normal"}});
  // The first text has two paragraphs but four filled lines and must give 4. Lines of blanks or
  // tabs alone count as none.
  for (const auto& [text, lines] : std::vector<std::pair<std::string, int>>{
           {"甲一\n甲二\n\n乙一\n乙二", 4}, {"", 0}, {" \n\t\n", 0}}) {
    box.erase("1.0", "end");
    box.insert("1.0", text);
    f.dialogs.calls.clear();
    app.estimate_tasks_dialog();
    ASSERT_EQ(f.dialogs.calls.size(), 1u);
    EXPECT_EQ(f.dialogs.calls[0].title, "任务预估");
    EXPECT_EQ(f.dialogs.calls[0].kind, tk::MessageKind::info);
    const std::string n = std::to_string(lines);
    EXPECT_EQ(f.dialogs.calls[0].text, "模式：文生图\n提示词：" + n + " 条\n预计生成图片：" + n +
                                           " 张\n\n分辨率：1K\n尺寸：1024x1024");
  }
}

TEST(TaskEstimate, ProductGroupsTimesPromptsWithRetriesShownAsZero) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  MainWindowVariables& v = app.main_window().vars();
  v.work_mode_var.set("图生图");
  v.retries_var.set(3);
  TempDir dir;
  // Each call starts with an empty record and expects exactly one dialog. If none was recorded, a
  // blank call is returned so that the checks after it fail without reading past the end.
  const auto box = [&] {
    f.dialogs.calls.clear();
    app.estimate_tasks_dialog();
    EXPECT_EQ(f.dialogs.calls.size(), 1u);
    return f.dialogs.calls.empty() ? tk::RecordingDialogs::Call{} : f.dialogs.calls[0];
  };
  // An empty field and a path that does not exist lead to the same warning.
  for (const std::string& missing : {std::string(""), (dir / "没有").string()}) {
    v.input_dir_var.set(missing);
    const auto call = box();
    EXPECT_EQ(call.title, "提示");
    EXPECT_EQ(call.text, "请先选择正确的输入文件夹。");
  }
  // An existing folder without pictures is no error: zero groups times any number of prompts gives
  // zero images. The retries show as 0 although the variable was set to 3.
  v.input_dir_var.set(dir.path().string());  // exists, holds no picture
  auto call = box();
  EXPECT_EQ(call.title, "任务预估");
  EXPECT_EQ(call.text.substr(0, call.text.find('\n')), "产品组：0");
  EXPECT_NE(call.text.find("预计生成图片：0 张"), std::string::npos);
  EXPECT_NE(call.text.find("\n失败重试次数：0"), std::string::npos);
  // A file where the folder should be: the listing fails and says so.
  v.input_dir_var.set(dir.write("不是文件夹.txt", "x").string());
  call = box();
  EXPECT_EQ(call.title, "预估失败");
  EXPECT_EQ(call.kind, tk::MessageKind::error);
  EXPECT_FALSE(call.text.empty());
}

// Three groups of four prompts make 12 images. In the counted text the line with only a carriage
// return's end and the empty line add nothing beyond "a", "b" and the indented "c", hence 3.
TEST(TaskEstimate, MessagesOfBothKinds) {
  EXPECT_EQ(product_group_estimate(3, 4, "2048x2048", "2", "0"),
            "产品组：3\n每组提示词：4\n预计生成图片：12 张\n\n尺寸：2048x2048\n每组最多参考图：2\n"
            "失败重试次数：0");
  EXPECT_EQ(count_prompt_lines("a\r\n\nb\n  c  "), 3u);
}

}  // namespace
}  // namespace velmar

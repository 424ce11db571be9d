/*
 * Compares summary lines for hand-written inputs, with a lambda in place of the count box. The
 * tests cover the three forms of the line, the count limits and default texts, and which forms let
 * a throwing count reader through. Each starts from the same set of filled-in values and changes
 * the few fields under test.
 */
#include "main_window/prompt_source_summary.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmar {
namespace {

// Leaves `source` empty, so each test must pick one; otherwise it would get the manual line.
PromptSummaryInputs start_values() {
  PromptSummaryInputs in;
  in.prompt_values = std::vector<std::string>(10);
  in.language = "English";
  in.generation_mode = "标准商品模式";
  in.style = "亚马逊风格";
  in.framework = "常用极简风格";
  in.ref_mode = "单参考图";
  in.prompt_kind = "轮播图提示词";
  return in;
}

std::string summary(const PromptSummaryInputs& in, std::int64_t count) {
  return prompt_source_summary(in, [count] { return count; });
}

TEST(PromptSourceSummary, Examples) {
  PromptSummaryInputs in = start_values();
  in.source = "一键出图";
  EXPECT_EQ(summary(in, 6),
            "当前使用：English / 一键出图 / 标准商品模式 / 亚马逊风格 / 常用极简风格 / 单参考图 / "
            "轮播图提示词 / 共 6 条");
  in.source = "内置一键出图";
  in.prompt_kind = "Amazon A+ 提示词";
  EXPECT_EQ(summary(in, 6),
            "当前使用：English / 一键出图 / 标准商品模式 / 亚马逊风格 / 常用极简风格 / 单参考图 / "
            "Amazon A+ 提示词 / 共 1 条");

  in = start_values();
  in.source = "手动10条提示词";
  // The blank in the middle is skipped, not treated as the end: a, b and c give 3.
  in.prompt_values = {"a", " ", "b", "c", "", "", "", "", "", ""};
  EXPECT_EQ(summary(in, 6), "当前使用：English / 手动提示词 3 / 3 条，最多运行 6 条");
  // Eight filled prompts exceed the count of 6, so the used number is cut while the total stays 8.
  in.prompt_values = {"1", "2", "3", "4", "5", "6", "7", "8", "", ""};
  EXPECT_EQ(summary(in, 6), "当前使用：English / 手动提示词 6 / 8 条，最多运行 6 条");
  in.prompt_values = std::vector<std::string>(10, "  ");
  EXPECT_EQ(summary(in, 6), "当前使用：English / 手动提示词 0 / 0 条，最多运行 6 条");

  in = start_values();
  in.source = "参考图出图";
  in.editor_text = " \n\n ";
  in.reference_dir = "/refs";
  EXPECT_EQ(summary(in, 6), "当前使用：参考图出图 / 未填写提示词 / 已选择参考图文件夹");
  in.editor_text = "画一只猫";
  in.reference_dir = "   ";
  EXPECT_EQ(summary(in, 6), "当前使用：参考图出图 / 已填写提示词 / 未选择参考图文件夹");
}

TEST(PromptSourceSummary, CountsDefaultsAndBlanks) {
  PromptSummaryInputs in = start_values();
  in.source = "一键出图";
  const auto quantity = [&](std::int64_t count) {
    const std::string line = summary(in, count);
    // Cuts the line from the last "共 ", leaving just the quantity to compare.
    return line.substr(line.rfind("共 "));
  };
  EXPECT_EQ(quantity(0), "共 6 条");
  EXPECT_EQ(quantity(-3), "共 1 条");
  EXPECT_EQ(quantity(42), "共 10 条");

  in.source = "手动10条提示词";
  // The manual form takes 10 for a count of 0, where one-click takes 6.
  EXPECT_EQ(summary(in, 0), "当前使用：English / 手动提示词 0 / 0 条，最多运行 10 条");

  in = start_values();
  in.source = "一键出图";
  in.language = " ";
  in.generation_mode = "";
  in.style = "  ";
  in.framework = "";
  in.ref_mode = "";
  in.prompt_kind = " ";
  EXPECT_EQ(summary(in, 2),
            "当前使用：English / 一键出图 / 标准商品模式 / 亚马逊风格 / 品牌封面横幅 / 单参考图 / "
            "轮播图提示词 / 共 2 条");
  in.language = "日本語";
  EXPECT_EQ(summary(in, 2).substr(0, std::string("当前使用：日本語").size()), "当前使用：日本語");
}

TEST(PromptSourceSummary, UnreadableCountReachesTheCallerOnlyWhereItMatters) {
  const auto failing = []() -> std::int64_t { throw std::runtime_error("expected integer"); };
  PromptSummaryInputs in = start_values();
  in.source = "手动10条提示词";
  EXPECT_THROW(prompt_source_summary(in, failing), std::runtime_error);
  in.source = "一键出图";
  EXPECT_THROW(prompt_source_summary(in, failing), std::runtime_error);
  // This kind has a fixed quantity of 1, so the reader is not called and cannot throw.
  in.prompt_kind = "Amazon A+ 提示词";
  EXPECT_NO_THROW(prompt_source_summary(in, failing));
  in.source = "参考图出图";
  EXPECT_NO_THROW(prompt_source_summary(in, failing));
}

}  // namespace
}  // namespace velmar

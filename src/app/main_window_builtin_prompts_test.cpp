#include "app/main_window_builtin_prompts.h"

#include <gtest/gtest.h>

#include "app/main_window_test_support.h"
#include "base/text.h"
#include "prompts/framework.h"
#include "prompts/library.h"
#include "prompts/tokens.h"

namespace velmar {
namespace {

using testing::MainWindowFixture;

TEST(BuiltinPromptCallbacks, FollowTheWindowAtEachCall) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  ASSERT_TRUE(app.prepare_builtin_entry_prompt);
  ASSERT_TRUE(app.get_builtin_single_prompt);

  // All product fields blank: an empty name and size reach the token step.
  BuiltinTokenOptions blank;
  blank.generation_mode = "标准商品模式";
  blank.style = "亚马逊风格";
  blank.output_language = "English";
  EXPECT_EQ(app.prepare_builtin_entry_prompt("为[产品]做一张主图", "不是框架"),
            apply_builtin_prompt_tokens("为[产品]做一张主图", blank));

  app.vars().builtin_product_name_var.set("  保温杯 ");
  app.vars().builtin_product_length_var.set(" 12.5 ");
  app.vars().builtin_product_height_var.set("20");
  app.vars().output_language_var.set("中文");
  BuiltinTokenOptions filled = blank;
  const std::string size = format_product_dimension_text("12.5", "", "20", "中文");
  filled.product_name = "保温杯";
  filled.custom_size = size;
  filled.output_language = "中文";
  const std::string framed =
      app.prepare_builtin_entry_prompt("为[产品]做一张主图", "多卡片信息矩阵");
  EXPECT_EQ(framed,
            apply_framework_instruction(apply_builtin_prompt_tokens("为[产品]做一张主图", filled),
                                        Json("多卡片信息矩阵")));
  EXPECT_TRUE(contains(framed, "框架要求：本次版式必须采用“多卡片信息矩阵”"));

  // A language of blanks counts as English for both callbacks.
  app.vars().output_language_var.set("   ");
  const std::vector<std::string> expected = build_builtin_prompt_list(
      Json("标准商品模式"), Json("亚马逊风格"), Json("Amazon A+ 提示词"), Json(1), Json(""),
      Json(""), Json("English"), true, Json("常用极简风格"));
  EXPECT_EQ(app.get_builtin_single_prompt("常用极简风格"),
            expected.empty() ? std::string() : expected.front());
  // The single prompt never carries the product name.
  EXPECT_FALSE(contains(app.get_builtin_single_prompt("品牌封面横幅"), "保温杯"));

  app.vars().builtin_generation_mode_var.set("印花图模式");
  const std::vector<std::string> print_mode = build_builtin_prompt_list(
      Json("印花图模式"), Json("亚马逊风格"), Json("Amazon A+ 提示词"), Json(1), Json(""), Json(""),
      Json("English"), true, Json("品牌封面横幅"));
  EXPECT_EQ(app.get_builtin_single_prompt("品牌封面横幅"),
            print_mode.empty() ? std::string() : print_mode.front());
}

}  // namespace
}  // namespace velmar

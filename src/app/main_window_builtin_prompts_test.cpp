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
  ASSERT_TRUE(app.entry_prompt_completer());
  ASSERT_TRUE(app.single_prompt_maker());

  // All product fields blank: an empty name and size reach the token step.
  BuiltinTokenOptions blank;
  blank.generation_mode = "标准商品模式";
  blank.style = "亚马逊风格";
  blank.output_language = "English";
  EXPECT_EQ(app.entry_prompt_completer()("为[产品]做一张主图", "不是框架"),
            apply_builtin_prompt_tokens("为[产品]做一张主图", blank));

  app.main_window().vars().builtin_product_name_var.set("  保温杯 ");
  app.main_window().vars().builtin_product_length_var.set(" 12.5 ");
  app.main_window().vars().builtin_product_height_var.set("20");
  app.main_window().vars().output_language_var.set("中文");
  BuiltinTokenOptions filled = blank;
  const std::string size = format_product_dimension_text("12.5", "", "20", "中文");
  filled.product_name = "保温杯";
  filled.custom_size = size;
  filled.output_language = "中文";
  const std::string framed = app.entry_prompt_completer()("为[产品]做一张主图", "多卡片信息矩阵");
  EXPECT_EQ(framed,
            apply_framework_instruction(apply_builtin_prompt_tokens("为[产品]做一张主图", filled),
                                        Json("多卡片信息矩阵")));
  EXPECT_TRUE(contains(framed, "框架要求：本次版式必须采用“多卡片信息矩阵”"));

  // The entry prompt carries the trimmed name, read at each call.
  EXPECT_TRUE(contains(framed, "保温杯")) << framed;
  EXPECT_FALSE(contains(framed, "  保温杯 ")) << framed;
  app.main_window().vars().builtin_product_name_var.set("咖啡杯");
  EXPECT_TRUE(contains(app.entry_prompt_completer()("为[产品]做一张主图", ""), "咖啡杯"));

  // The single prompt: the library's first "Amazon A+ 提示词" prompt for the window's
  // mode, style and language at the moment of the call, without the product.
  app.main_window().vars().output_language_var.set("   ");  // blanks count as English
  const std::string english = app.single_prompt_maker()("常用极简风格");
  ASSERT_FALSE(english.empty());
  EXPECT_EQ(english, build_builtin_prompt_list(
                         Json("标准商品模式"), Json("亚马逊风格"), Json("Amazon A+ 提示词"),
                         Json(1), Json(""), Json(""), Json("English"), true, Json("常用极简风格"))
                         .at(0));
  EXPECT_FALSE(contains(english, "咖啡杯")) << english;
  EXPECT_FALSE(contains(english, "12.5")) << english;

  app.main_window().vars().output_language_var.set("中文");
  const std::string chinese = app.single_prompt_maker()("常用极简风格");
  ASSERT_FALSE(chinese.empty());
  EXPECT_NE(chinese, english);

  app.main_window().vars().builtin_generation_mode_var.set("印花图模式");
  const std::string print_mode = app.single_prompt_maker()("常用极简风格");
  ASSERT_FALSE(print_mode.empty());
  EXPECT_NE(print_mode, chinese);
  EXPECT_EQ(print_mode, build_builtin_prompt_list(
                            Json("印花图模式"), Json("亚马逊风格"), Json("Amazon A+ 提示词"),
                            Json(1), Json(""), Json(""), Json("中文"), true, Json("常用极简风格"))
                            .at(0));
  // A framework other than the default one adds its paragraph.
  EXPECT_TRUE(contains(app.single_prompt_maker()("多卡片信息矩阵"),
                       "框架要求：本次版式必须采用“多卡片信息矩阵”"));
}

}  // namespace
}  // namespace velmar

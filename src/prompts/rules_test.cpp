/*
 * Pins the exact text of the product prompts and the behaviour of the two smaller rule functions.
 * The expected prompts are put together from a header constant and two note builders that repeat
 * the wording on purpose, so an edit to the production text has to be made here as well. The
 * remaining tests cover a count that cannot be converted, the entry names that carry the rules,
 * and the appending of a common rule.
 */
#include "prompts/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prompts/values.h"

namespace velmar {
namespace {

// Ends with the newline after requirement 5. Without a note, the two newlines before the base
// prompt therefore make two empty lines; with a note, which has no final newline, they make one.
const std::string kHeader =
    "你是一名专业Amazon产品摄影和电商视觉设计师。请根据上传的产品参考图生成一张新的产品图。\n"
    "\n"
    "硬性要求：\n"
    "1. 必须保留参考图中产品的主体外观、颜色、形状、结构、材质比例和关键细节。\n"
    "2. 不要改变产品类型，不要把产品变成其他物品。\n"
    "3. 不要加入任何真实品牌Logo、平台Logo、版权角色、名人、虚假认证标识。\n"
    "4. 不要生成低清、变形、错位、奇怪文字、水印、二维码。\n"
    "5. 画面要适合Amazon、Temu、独立站产品页面使用，清晰、商业、干净。\n";

// Expected note for the two set entries, where each reference is a separate product. The count
// appears twice, so both places must follow n.
std::string several_products(int n) {
  const std::string count = std::to_string(n);
  return "6. 这次提供了 " + count + " 张不同参考图，请把这 " + count +
         " 个不同产品/图案自然地同时呈现在同一张场景图中。\n"
         "7. "
         "不要把多张参考图融合成一个产品；要展示多个独立产品，适合套装展示、组合展示或场景陈列图。";
}

// Expected note for the other product entries, where the references are views of a single product
// and the count appears once.
std::string one_product(int n) {
  return "6. 这次提供了 " + std::to_string(n) +
         " 张同一产品的参考图；它们用于补充产品的不同角度、结构和细节。\n"
         "7. "
         "必须将多张参考图理解为同一个产品，不得生成多个不同产品，不得把不同角度错误拼接或融合成畸"
         "形主体。";
}

TEST(BuildPrompt, GoldenTexts) {
  struct Case {
    const char* label;
    std::string base;
    Json ref_count;
    std::string entry;
    std::string expected;
  };
  // The rows for zero and for an absent count show only that no note is added, since any count
  // below two gives that result. The text "2" must act like the number 2. For an empty base
  // without a note, the expected text is the header minus its final newline, because the result is
  // trimmed.
  const std::vector<Case> cases = {
      {"set entry, three references", "BASE", 3, "AI一键套图",
       kHeader + several_products(3) + "\n\nBASE"},
      {"POD set entry, text count", "BASE", "2", "POD产品一键套图",
       kHeader + several_products(2) + "\n\nBASE"},
      {"detail entry, two references", "BASE", 2, "标品一键生成详情图",
       kHeader + one_product(2) + "\n\nBASE"},
      {"one reference", "BASE", 1, "AI一键生成详情图", kHeader + "\n\nBASE"},
      {"zero references count as one", "BASE", 0, "AI一键生成详情图", kHeader + "\n\nBASE"},
      {"absent count", "BASE", nullptr, "AI一键生成详情图", kHeader + "\n\nBASE"},
      {"entry name trimmed", "BASE", 2, "  AI一键套图\u3000",
       kHeader + several_products(2) + "\n\nBASE"},
      {"other entry: untouched", "  BASE \n", 3, "自定义入口", "  BASE \n"},
      {"empty entry: untouched", " BASE ", 3, "", " BASE "},
      {"base ends in blank lines", "  BASE\n\n", 1, "AI一键套图", kHeader + "\n\n  BASE"},
      {"empty base ends with requirement 5", "", 1, "AI一键套图",
       kHeader.substr(0, kHeader.size() - 1)},
      {"empty base ends with note line 7", "", 2, "AI一键套图", kHeader + several_products(2)},
  };
  for (const Case& c : cases) {
    // The scene index, total, canvas size and source mode are arbitrary here; none of them may
    // show up in the result.
    EXPECT_EQ(build_prompt(c.base, 1, 10, c.ref_count, "1024x1024", "一键出图", c.entry),
              c.expected)
        << c.label;
  }
}

TEST(BuildPrompt, ReferenceCountThatIsNoNumberFails) {
  // The entry has to be one with built-in rules, because for other entries the count is never
  // converted and nothing would be thrown.
  EXPECT_THROW(build_prompt("B", 1, 1, "drei", "", "", "AI一键套图"), ValueConversionError);
}

TEST(ShouldLoadBuiltinProductRules, Table) {
  EXPECT_TRUE(should_load_builtin_product_rules("AI一键生成详情图"));
  EXPECT_TRUE(should_load_builtin_product_rules("POD产品一键套图"));
  EXPECT_TRUE(should_load_builtin_product_rules(" AI一键套图 "));
  EXPECT_TRUE(should_load_builtin_product_rules("标品一键生成详情图"));
  EXPECT_FALSE(should_load_builtin_product_rules("ai一键套图"));
  EXPECT_FALSE(should_load_builtin_product_rules(""));
}

TEST(ApplyCustomPromptCommonRules, Table) {
  // The last row has the rule in the middle of a word: being contained anywhere is enough to
  // suppress appending, and the rule is trimmed before the comparison.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {" P ", "", "P"},
      {"", "RULE", ""},
      {" P ", "\n RULE \n", "P\n\nRULE"},
      {"P\n\nRULE", "RULE", "P\n\nRULE"},
      {"xxRULExx", " RULE", "xxRULExx"},
  };
  for (const auto& [text, rule, expected] : cases) {
    EXPECT_EQ(apply_custom_prompt_common_rules(text, rule), expected) << text << "|" << rule;
  }
  // Applying the function to its own output must change nothing, so a prompt that passes through
  // it twice does not collect the rule twice.
  const std::string once = apply_custom_prompt_common_rules("P", "R");
  EXPECT_EQ(apply_custom_prompt_common_rules(once, "R"), once);
}

}  // namespace
}  // namespace velmar

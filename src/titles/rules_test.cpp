/*
 * Checks the title rules mostly with tables of cases, each carrying a name that is printed when
 * its expectation fails. The inputs sit at the edges of the rules: the 40-character window, the
 * 150-character stem, the 200-byte copy name and the 45-character Amazon title. The functions are
 * called directly, without files or shared state, so the tests do not depend on their order.
 */
#include "titles/rules.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace velmar::titles {
namespace {

TEST(TitleRules, RiskLevelReadsTheLabelThenTheWordingInTheFirstFortyCharacters) {
  struct Case {
    const char* name;
    std::string risk;
    std::string level;
  };
  // The filler takes up the whole 40-character window, so the label behind it is not seen and the
  // level stays empty.
  const std::string forty_blanks_later = std::string(40, 'x') + "风险等级：高";
  // Mixed statements fix the order of the tests: a low label beats a later 中风险 because labels come
  // before wording, and 中高风险 is high because 高风险 is looked for before 中风险.
  const Case cases[] = {
      {"label low before a later medium word", "风险等级：低，但提到中风险", "low"},
      {"high bracket tried first wherever it is", "【中】说明【高】", "high"},
      {"label spaced out", "风 险 等 级 ： 高", "high"},
      {"ASCII colon", "风险等级:中", "medium"},
      {"no colon", "风险等级低", "low"},
      {"starts with 中风险", "中风险，注意", "medium"},
      {"中高风险 contains 高风险", "中高风险", "high"},
      {"label 较高 through the wording", "风险等级：较高", "high"},
      {"中等风险 wording", "存在中等风险", "medium"},
      {"较低 wording", "侵权可能较低", "low"},
      {"English only", "Low risk", ""},
      {"empty", "", ""},
      {"label after forty characters is ignored", forty_blanks_later, ""},
      {"full-width spaces are removed too", "\u3000风险等级\u3000：\u3000中", "medium"},
  };
  for (const Case& c : cases) EXPECT_EQ(_risk_level(c.risk), c.level) << c.name;
  // Null and false both count as a missing statement, while a JSON string is judged by its own
  // text.
  EXPECT_EQ(risk_level_of_value(Json()), "");
  EXPECT_EQ(risk_level_of_value(Json(false)), "");
  EXPECT_EQ(risk_level_of_value(Json("风险等级：高")), "high");
}

TEST(TitleRules, SafeFilenameCleansCutsAndFallsBack) {
  struct Case {
    const char* name;
    std::string title;
    std::string expected;
  };
  // With 149 letters, the cut at 150 keeps the blank and drops the b, and the second trim removes
  // the blank. The title starting with 杯 has 201 characters and keeps 150, which are 152 bytes, so
  // a cut counted in bytes would fail here.
  const Case cases[] = {
      {"forbidden characters become blanks", "Mug: Red / Blue?", "Mug Red Blue"},
      {"three dots give the fallback", "...", "fallback"},
      {"blanks and dots trimmed", " .Title. ", "Title"},
      {"line break becomes one blank", "Red\nMug", "Red Mug"},
      {"control characters and quotes", "a\x01\"b\"<c>|d*", "a b c d"},
      {"cut to 150 then trailing blank stripped", std::string(149, 'a') + " b",
       std::string(149, 'a')},
      {"characters, not bytes", std::string("杯") + std::string(200, 'x'),
       "杯" + std::string(149, 'x')},
      {"letters of every script pass", "Tasse – 赤い杯 (2)", "Tasse – 赤い杯 (2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_filename(c.title, "fallback"), c.expected) << c.name;
}

TEST(TitleRules, CopyNamesKeepToTheirByteBudgetAtACodePoint) {
  std::string long_stem;
  for (int i = 0; i < 150; ++i) long_stem += "杯";  // 450 bytes
  struct Case {
    const char* name;
    std::string base;
    int serial;
    std::string expected;
  };
  // The suffix takes 4 of the 200 bytes and leaves 196: 65 characters of 3 bytes make 195, and one
  // more would need 198. In the last case 195 letters and the blank fill the 196 bytes, and the
  // blank is then stripped.
  const Case cases[] = {
      {"short name unchanged", "Red Mug", 1, "Red Mug.jpg"},
      {"serial before the suffix", "Red Mug", 3, "Red Mug_3.jpg"},
      {"Chinese stem cut at a character", long_stem, 1, utf8_substr(long_stem, 0, 65) + ".jpg"},
      {"cut leaves a trailing blank: stripped", std::string(195, 'a') + " 杯杯", 1,
       std::string(195, 'a') + ".jpg"},
  };
  for (const Case& c : cases) {
    const std::string name = numbered_name(c.base, c.serial, ".jpg", "stem", COPY_NAME_MAX_BYTES);
    EXPECT_EQ(name, c.expected) << c.name;
    EXPECT_LE(name.size(), COPY_NAME_MAX_BYTES) << c.name;
    EXPECT_TRUE(is_valid_utf8(name)) << c.name;
  }
  // A base of dots strips to nothing, so the fallback becomes the stem.
  EXPECT_EQ(numbered_name("...", 1, ".png", "IMG_1", 200), "IMG_1.png");
}

TEST(TitleRules, FinalTitleJoinsTrimmedPartsAndAmazonCutsTo45) {
  struct Case {
    const char* name;
    std::string prefix, title, suffix, expected;
  };
  const Case cases[] = {
      {"prefix and padded title", "New", "  Red Mug  ", "", "New Red Mug"},
      {"blank prefix dropped", "   ", "Mug", " XL ", "Mug XL"},
      {"inner blanks stay", "", "Red   Mug", "", "Red   Mug"},
      {"all empty", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compose_title(c.prefix, c.title, c.suffix), c.expected) << c.name;
  }
  // With the b, the title fills the 45 characters and the suffix is cut off whole. Without it, the
  // 45th character is the joining blank, which is trimmed and leaves 44.
  const std::string forty_four = std::string(44, 'a');
  EXPECT_EQ(cut_amazon_title(compose_title("", forty_four + "b", "Suffix")), forty_four + "b");
  EXPECT_EQ(cut_amazon_title(compose_title("", forty_four, "Suffix")), forty_four);
  EXPECT_EQ(utf8_length(cut_amazon_title(std::string(60, 'x'))), 45u);
}

TEST(TitleRules, FailureListHasItsMarkHeaderBlankLineAndCrLfLines) {
  EXPECT_EQ(failure_list_line(3, "a.png", "接口连接失败"), "3. a.png | 接口连接失败");
  EXPECT_EQ(
      failure_list_text({{1, "a.png", "任务已停止"}, {2, "b.png", "任务停止，尚未处理"}}),
      "\xEF\xBB\xBF以下图片已保留原始序号和表格位置，可单独补跑：\r\n\r\n1. a.png | 任务已停止\r\n"
      "2. b.png | 任务停止，尚未处理");
}

}  // namespace
}  // namespace velmar::titles

/*
 * Checks the prompt token step and its number helpers against complete expected strings, so a
 * change to a single character of the prompt wording fails. The constants repeat the wording
 * instead of sharing it with the implementation, which means a deliberate edit has to be made in
 * both places. Each test walks a table of cases and prints the input or a label on failure, since
 * the loop alone would not tell which row broke.
 */
#include "prompts/tokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velmar {
namespace {

// Fixed texts of the token step, written out as the image model must receive them.
const std::string kNameRulePrefix = "本次产品名字是“";
// Where a literal is split has no effect, as adjacent literals join into one string; the breaks
// need not match those of the implementation.
const std::string kNameRuleSuffix =
    "”。请把参考图中的主体明确识别并展示为该产品，不要误识别成其他产品；标题、文案、卖点和场景展示"
    "都必须围绕这个产品展开。";
// Starts with its own blank line, so expected texts append it directly. The empty-text case cuts
// those two characters with `substr(2)`, because the language step trims the front of the whole
// prompt.
const std::string kSizeRule =
    "\n\n尺寸防混淆规则：图片像素画布尺寸只用于控制最终图片宽高比例，不能作为产品实物尺寸显示在画面"
    "里；只有用户在“产品实物尺寸”输入框里填写的尺寸，才允许出现在产品尺寸标注中。";
const std::string kChineseRule =
    "最终成图中的所有可见文字必须全部使用简体中文，包括标题、副标题、标签、卖点、尺寸、标注、按钮、"
    "徽章、说明和注释。禁止混入英文或其他任何语言。如果原始模板里提到英文文案或其他语言文案，全部覆"
    "盖为简体中文。";
const std::string kEnglishRule =
    "Final output language rule: all visible text in the generated image must be English only. Use "
    "English for all titles, subtitles, badges, labels, bullet points, annotations, dimensions, "
    "captions, and callouts. Do not mix Chinese or any other language. If the base prompt mentions "
    "Chinese or any other language, override it and output English only.";
// Begins with a space, as it follows the language rule without a new paragraph.
const std::string kStrict =
    " 严格单语言模式：最终成图中所有可见文字只允许使用这一种目标语言，禁止中英文混排、双语混排、局"
    "部夹杂外语、自动保留原文、多语言副标题或任何其他语言残留。即使原图、原模板或模型习惯倾向于混合"
    "语言，也必须强制统一为所选语言。";
const std::string kDimensionSentencePrefix = "产品实物尺寸请只按用户输入标注：";
const std::string kDimensionSentenceSuffix =
    "。这是产品实物尺寸，不是图片像素尺寸；必须让尺寸线分别关联产品本体对应的长、宽、高方向。数字、"
    "单位和维度名称必须保持准确，不要调换长宽高，不要估算，不要改写，不要新增其他尺寸数字。";
const std::string kNoDimensionSentence =
    "用户没有填写产品实物尺寸：禁止编造产品尺寸、规格数字、尺寸线数字、长宽数字或市场常规尺寸；可做"
    "无数字的场景比例展示。";
const std::string kFullSizeSentence =
    "尺寸大小如果用户有输入，按用户输入的，如果没有则选择市场常规尺寸";
const std::string kMinimalSizeSentence =
    "尺寸大小如果用户有输入，按用户输入；如果没有输入，则选择市场常规尺寸，必须准确。";
// Differs from `kMinimalSizeSentence` only in the mark before "如果没有输入", a comma instead of a
// semicolon. The search is literal, so each variant needs its own entry.
const std::string kThirdSizeSentence =
    "尺寸大小如果用户有输入，按用户输入，如果没有输入，则选择市场常规尺寸，必须准确。";

struct TokenCase {
  const char* label;
  std::string text;
  // Fields a case does not set keep their defaults. `strict_language` defaults to true, so cases
  // that leave it out must expect `kStrict` at the end.
  BuiltinTokenOptions options;
  std::string expected;
};

TEST(ApplyBuiltinPromptTokens, GoldenTexts) {
  // The name case also pins the trimming of the typed name and the order of the parts: name
  // paragraph, template, size guard, language rule. " 中文" with a leading space has to fall back to
  // English, so the language key is matched here without trimming.
  const std::vector<TokenCase> cases = {
      {"name trimmed, every token replaced, Chinese",
       "做一张[产品]图，[产品名称]与【产品名称】。",
       {.product_name = "  马克杯  ", .output_language = "中文", .strict_language = false},
       (kNameRulePrefix + "马克杯" + kNameRuleSuffix) + "\n\n做一张马克杯图，马克杯与马克杯。" +
           kSizeRule + "\n\n" + kChineseRule},
      {"no name: generic word of the language, strict sentence",
       "[产品] 海报",
       {.product_name = "   ", .output_language = "Deutsch"},
       "Produkt 海报" + kSizeRule +
           "\n\n最终成图中的所有可见文字必须全部使用德语（Deutsch / "
           "German），包括标题、副标题、标签、卖点、尺寸、标注、按钮、徽章、说明和注释。禁止混入中"
           "文、英文或其他任何语言。如果原始模板里提到英文或中文文案，全部覆盖为德语。" +
           kStrict},
      {"unknown language uses the English entry",
       "[产品]",
       {.output_language = " 中文"},
       "product" + kSizeRule + "\n\n" + kEnglishRule + kStrict},
      {"minimal size sentence with dimensions",
       "尺寸图：" + kMinimalSizeSentence + "结束",
       {.custom_size = " 长 30厘米，宽 20厘米 ",
        .output_language = "中文",
        .strict_language = false},
       "尺寸图：" + kDimensionSentencePrefix + "长 30厘米，宽 20厘米" + kDimensionSentenceSuffix +
           "结束" + kSizeRule + "\n\n" + kChineseRule},
      {"every size sentence without dimensions",
       kFullSizeSentence + "；" + kMinimalSizeSentence + kThirdSizeSentence,
       {.output_language = "中文", .strict_language = false},
       kNoDimensionSentence + "；" + kNoDimensionSentence + kNoDimensionSentence + kSizeRule +
           "\n\n" + kChineseRule},
      {"no size sentence: dimensions do not appear",
       "普通提示词",
       {.custom_size = "长 30厘米", .output_language = "中文", .strict_language = false},
       "普通提示词" + kSizeRule + "\n\n" + kChineseRule},
      {"empty text without a name",
       "",
       {.output_language = "English", .strict_language = false},
       kSizeRule.substr(2) + "\n\n" + kEnglishRule},
  };
  for (const TokenCase& c : cases) {
    EXPECT_EQ(apply_builtin_prompt_tokens(c.text, c.options), c.expected) << c.label;
  }
}

TEST(ApplyOutputLanguageInstruction, GoldenTexts) {
  struct Case {
    std::string text, language;
    bool strict;
    std::string expected;
  };
  // The text is trimmed before the blank line is added, not after. An empty text therefore gives a
  // result that still begins with two line breaks.
  const std::vector<Case> cases = {
      {"  提示  ", "中文", false, "提示\n\n" + kChineseRule},
      {"提示", "English", true, "提示\n\n" + kEnglishRule + kStrict},
      {"", "日本語", false,
       "\n\n最终成图中的所有可见文字必须全部使用日本語（Japanese），包括标题、副标题、标签、卖点、"
       "尺寸、标注、按钮、徽章、说明和注释。禁止混入中文、英文或其他任何语言。如果原始模板里提到英"
       "文或中文文案，全部覆盖为日本語。"},
      {"p", "klingon", false, "p\n\n" + kEnglishRule},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply_output_language_instruction(c.text, c.language, c.strict), c.expected)
        << c.language;
  }
}

TEST(FormatProductDimensionText, Table) {
  struct Case {
    const char *length, *width, *height, *language, *expected;
  };
  // Fields that do not parse, such as "abc" or "30cm", drop out without an error, while "0" is a
  // real value and stays. Inches appear for English only, which is also what an empty language
  // means. Unlike the prompt step, " 中文 " is recognised here, because this function strips the
  // language first.
  const Case cases[] = {
      {"30", "20", "10", "中文", "长 30厘米，宽 20厘米，高 10厘米"},
      {"30", "20", "10", "English",
       "Length 30 cm (11.8 in), Width 20 cm (7.9 in), Height 10 cm (3.9 in)"},
      {"30", "20", "10", "العربية", "الطول 30 سم، العرض 20 سم، الارتفاع 10 سم"},
      {"30", "20", "10", "Deutsch", "Length 30 cm, Width 20 cm, Height 10 cm"},
      {"30", "", "abc", "中文", "长 30厘米"},
      {"", "", "", "中文", ""},
      {"0", "", "", "English", "Length 0 cm (0 in)"},
      {"12，5", "8", "3", "Français", "Length 12.5 cm, Width 8 cm, Height 3 cm"},
      {"12，5", "8", "3", "", "Length 12.5 cm (4.9 in), Width 8 cm (3.1 in), Height 3 cm (1.2 in)"},
      {"30", "", "", " 中文 ", "长 30厘米"},
      {"", "12.25", "12.35", "中文", "宽 12.2厘米，高 12.3厘米"},
      {"30cm", "20", "", "中文", "宽 20厘米"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_product_dimension_text(c.length, c.width, c.height, c.language), c.expected)
        << c.length << "|" << c.width << "|" << c.height << "|" << c.language;
  }
}

TEST(FormatNum, RoundsHalfEvenFromTheExactValue) {
  // 12.25 is exact in binary, so it is a true tie and goes to the even digit, 12.2. 12.35 is
  // stored slightly below its decimal value and gives 12.3; 0.05 is stored slightly above and
  // gives 0.1.
  const std::pair<double, const char*> cases[] = {
      {30, "30"},      {30 / 2.54, "11.8"}, {20 / 2.54, "7.9"}, {10 / 2.54, "3.9"},
      {0.04, "0"},     {12.5, "12.5"},      {100, "100"},       {12.25, "12.2"},
      {12.35, "12.3"}, {0.05, "0.1"},       {0.0, "0"},         {2.0, "2"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(_format_num(value), expected) << value;
  // Not a tie either: 1.2345 is stored just below that value, so three decimals give 1.234.
  EXPECT_EQ(_format_num(1.2345, 3), "1.234");
}

TEST(ToFloat, ReadsOnlyPlainDecimalNumbers) {
  // The accepted values are all exact in binary, which lets the loop compare doubles with plain
  // equality. The ideographic spaces around 7 and the full-width "１２" check that trimming and
  // digits go beyond ASCII; "1e" and "." check that an exponent and a mantissa each need a digit.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"12，5", 12.5},
      {" 30 ", 30.0},
      {"-2.5", -2.5},
      {"+4", 4.0},
      {"1e3", 1000.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"\u30007\u3000", 7.0},
      {"１２", 12.0},
      {"12,5", std::nullopt},
      {"30cm", std::nullopt},
      {"30 厘米", std::nullopt},
      {"", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"-Infinity", std::nullopt},
      {"0x1A", std::nullopt},
      {"1e", std::nullopt},
      {".", std::nullopt},
      {"1e999", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(_to_float(text), expected) << text;
}

}  // namespace
}  // namespace velmar

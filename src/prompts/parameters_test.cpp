/*
 * Compares complete output strings, so a changed character, a missing line or a different order in
 * the appended text makes a row fail. A row starts as a stored settings record, passes through
 * parse_prompt_parameters and then apply_generation_parameter_instructions, which tests the
 * reading of the settings together with the wording. The constants hold the expected lines; the
 * rows join them as prompt, empty line, then parameter lines separated by single newlines.
 */
#include "prompts/parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/run_options_parse.h"

namespace velmar {
namespace {

// The stored value is quoted unchanged inside the sentence, including the part after the dot:
// "16:9 · 横" in the record gives 使用16:9 · 横 here.
const std::string kRatio16x9 = "输出构图：使用16:9 · 横，主体完整，不得因画布比例被错误裁断。";
const std::string kRatio1x1 = "输出构图：使用1:1 · 方，主体完整，不得因画布比例被错误裁断。";
const std::string kWatercolor = "艺术风格：严格采用“现代水彩”的视觉语言、材质、色彩与表现方式。";
// The record for this line stores the name with a space on both sides. The spaces must go, and a
// style outside the table still gets the same sentence as a listed one.
const std::string kCustomArt = "艺术风格：严格采用“自定义风格”的视觉语言、材质、色彩与表现方式。";
const std::string kArtist =
    "艺术家风格：采用“梵高风格”所代表的创作特征，但不要在画面中出现艺术家姓名或签名。";
const std::string kLayout = "图案排列：画面元素严格采用“四方连续”的组织和重复方式。";
const std::string kOrnament = "装饰纹样：在不改变主体识别的前提下，采用“曼陀罗”纹样语言进行装饰。";
// Each similarity level has a sentence of its own instead of a shared one with the value filled
// in, so an unlisted level such as 很高 has no line to add.
const std::string kHigh =
    "相似度：高。生成结果应与参考图保持较高相似度，重点保留主体识别、核心元素、主要构图和视觉特征，"
    "仅按用户要求进行变化。";
const std::string kMiddle =
    "相似度：中。保留参考图的主体识别和主要视觉关系，同时允许对造型、构图和细节进行适度变化。";
const std::string kLow =
    "相似度：低。只保留参考图的主题方向和必要识别特征，允许对造型、构图、配色和细节进行明显重构。";
const std::string kTransparent =
    "透明底强制规则：主体以外区域必须为真实透明 Alpha "
    "通道，不得使用白色、灰色、黑色或棋盘格模拟透明背景。";

// A settings record on the parameter path (multi-reference edit) with `extra` merged in.
Json parameter_path(Json extra) {
  // In image-to-image mode the multiple-reference setting is enough to have parameters added. The
  // entries of extra are assigned afterwards, so one that names either of these keys replaces it.
  Json settings = {{"work_mode", "图生图"}, {"ref_mode", "多参考图"}};
  for (auto& [key, value] : extra.items()) settings[key] = value;
  return settings;
}

TEST(ApplyGenerationParameterInstructions, GoldenTexts) {
  struct Case {
    const char* label;
    std::string text;
    Json settings;
    std::string expected;
  };
  // The first rows fix when parameters are dropped: text-to-image ignores even a
  // multiple-reference setting, and a style reference of blanks does not count as one. The later
  // rows fix order and spacing. The order follows the output, not the record, whose keys are given
  // in reverse in the fixed-order row. Trimming depends on the result: without parameter lines
  // both ends are trimmed, with them only the trailing end, so "\n\nP \n\n" keeps its two leading
  // newlines.
  const std::vector<Case> cases = {
      {"text-to-image stays plain",
       " P \n",
       {{"work_mode", "文生图"},
        {"art_style", "油画厚涂"},
        {"background", "透明背景"},
        {"ref_mode", "多参考图"}},
       "P"},
      {"plain single-reference edit",
       " P ",
       {{"work_mode", "图生图"},
        {"prompt_rule_entry", "自定义入口"},
        {"optional_reference_enabled", false},
        {"tertiary_style_reference", "  "},
        {"ref_mode", "单参考图"},
        {"image_ratio", "16:9 · 横"},
        {"similarity", "高"}},
       "P"},
      {"multi reference adds the parameters", "P",
       parameter_path({{"image_ratio", "16:9 · 横"}, {"similarity", "高"}}),
       "P\n\n" + kRatio16x9 + "\n" + kHigh},
      {"style reference image",
       "P",
       {{"work_mode", "图生图"}, {"tertiary_style_reference", "C:/a.png"}, {"similarity", "中"}},
       "P\n\n" + kMiddle},
      {"optional reference",
       "P",
       {{"work_mode", "图生图"}, {"optional_reference_enabled", 1}, {"similarity", "低"}},
       "P\n\n" + kLow},
      {"product-rule entry (name trimmed)",
       "P",
       {{"work_mode", "图生图"},
        {"prompt_rule_entry", " AI一键套图 "},
        {"image_ratio", "1:1 · 方"}},
       "P\n\n" + kRatio1x1},
      {"empty work mode takes the parameter path",
       "P",
       {{"pattern_layout", "四方连续"}},
       "P\n\n" + kLayout},
      {"all defaults: trimmed, no paragraphs", "\n P \n", parameter_path({}), "P"},
      {"three lines in order", "P",
       parameter_path(
           {{"image_ratio", "1:1 · 方"}, {"art_style", "现代水彩"}, {"background", "透明"}}),
       "P\n\n" + kRatio1x1 + "\n" + kWatercolor + "\n" + kTransparent},
      {"layout before ornament", "P",
       parameter_path({{"ornament_pattern", "曼陀罗"}, {"pattern_layout", "四方连续"}}),
       "P\n\n" + kLayout + "\n" + kOrnament},
      {"every paragraph in the fixed order", "P",
       parameter_path({{"background", "transparent"},
                       {"similarity", "高"},
                       {"ornament_pattern", "曼陀罗"},
                       {"pattern_layout", "四方连续"},
                       {"artist_style", "梵高风格"},
                       {"art_style", "现代水彩"},
                       {"image_ratio", "16:9 · 横"}}),
       "P\n\n" + kRatio16x9 + "\n" + kWatercolor + "\n" + kArtist + "\n" + kLayout + "\n" +
           kOrnament + "\n" + kHigh + "\n" + kTransparent},
      {"an art style outside the table", "P", parameter_path({{"art_style", " 自定义风格 "}}),
       "P\n\n" + kCustomArt},
      {"empty art style counts as none", "P",
       parameter_path({{"art_style", ""}, {"similarity", "无"}}), "P"},
      {"unknown similarity adds nothing", "P", parameter_path({{"similarity", "很高"}}), "P"},
      {"leading lines stay, trailing ones go", "\n\nP \n\n",
       parameter_path({{"background", "透明背景"}}), "\n\nP\n\n" + kTransparent},
      {"empty prompt with a paragraph", "", parameter_path({{"background", "TRANSPARENT"}}),
       "\n\n" + kTransparent},
      {"automatic background adds nothing", "P", parameter_path({{"background", "自动"}}), "P"},
  };
  for (const Case& c : cases) {
    // The label is printed on failure because the long Chinese texts alone do not tell which row
    // broke.
    EXPECT_EQ(apply_generation_parameter_instructions(c.text, parse_prompt_parameters(c.settings)),
              c.expected)
        << c.label;
  }
}

}  // namespace
}  // namespace velmar

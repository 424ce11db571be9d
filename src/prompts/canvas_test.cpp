/*
 * Compares whole outputs of apply_canvas_size_instruction with expected texts. The paragraphs are
 * spelled out again here instead of being shared with the implementation, so a change of wording
 * has to be made in both places.
 */
#include "prompts/canvas.h"

#include <gtest/gtest.h>

#include <string>

namespace velmar {
namespace {

std::string paragraph(const std::string& ratio, const std::string& orientation,
                      const std::string& level) {
  return "输出画布构图要求：使用 " + ratio + " 宽高比、" + orientation + "构图、" + level +
         " 分辨率级别。这只是输出图片的画布规格，像素由接口参数控制；禁止在成图中显示画布像素或把画"
         "布规格当成产品实物尺寸。";
}

const std::string kFallback =
    "输出画布像素仅由接口参数控制，禁止在成图中显示任何画布像素数值，也禁止把画布尺寸当成产品尺寸"
    "。";

TEST(ApplyCanvasSizeInstruction, GoldenTexts) {
  struct Case {
    std::string text, size, expected;
  };
  // "AUTO" gets the fallback because "auto" is matched case-sensitively, while "1024X1024" works
  // because the size is lowered before it is split. The split is at the first x, so "1024x1024x2"
  // leaves "1024x2", which is no integer. "1536x1024" pairs 1:1 with landscape: orientation
  // compares the sides, the ratio comes from the size presets.
  const Case cases[] = {
      {" P \n", "", "P"},
      {" P \n", "auto", "P"},
      {"P", " auto ", "P"},
      {"P", "AUTO", "P\n\n" + kFallback},
      {"P", "Auto", "P\n\n" + kFallback},
      {"P", "2048x1152", "P\n\n" + paragraph("16:9", "横版", "2K")},
      {"P", "3840x2160", "P\n\n" + paragraph("16:9", "横版", "4K")},
      {"P", "1024X1024", "P\n\n" + paragraph("1:1", "方版", "1K")},
      {"P", "1008x336", "P\n\n" + paragraph("3:1", "横版", "1K")},
      {"P", "1152x2048", "P\n\n" + paragraph("9:16", "竖版", "2K")},
      {"P", "1536x1024", "P\n\n" + paragraph("1:1", "横版", "1K")},
      {"P", "1024 x 1024", "P\n\n" + paragraph("1:1", "方版", "1K")},
      {"P", "2048×1152", "P\n\n" + paragraph("16:9", "横版", "2K")},
      {"P", "16:9", "P\n\n" + kFallback},
      {"P", "1024", "P\n\n" + kFallback},
      {"P", "1024x1024x2", "P\n\n" + kFallback},
      {"P", "abcxdef", "P\n\n" + kFallback},
      {"", "1024x1024", "\n\n" + paragraph("1:1", "方版", "1K")},
      {"\n P \n", "1024x1024", "P\n\n" + paragraph("1:1", "方版", "1K")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(apply_canvas_size_instruction(c.text, c.size), c.expected) << c.size;
}

}  // namespace
}  // namespace velmar

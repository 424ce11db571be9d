/*
 * Checks framework names and the complete prompts built from them, with the instruction texts
 * repeated here, so editing an instruction in the table means editing its copy too.
 */
#include "prompts/framework.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar {
namespace {

const std::string kHead = "\n\n框架要求：本次版式必须采用“";
const std::string kTail =
    " 不要照搬其他框架；所有模块、场景、卖点、尺寸和文字信息都要围绕该框架重新组织。";

TEST(NormalizeFrameworkName, Table) {
  // The first row ends in an ideographic space, which has to be trimmed like an ASCII one. Null
  // and 0 are falsy and count as empty text, so they reach the default the same way as an unknown
  // name.
  const std::vector<std::pair<Json, std::string>> cases = {
      {" 中心主视觉辐射\u3000", "中心主视觉辐射"},
      {"常用极简风格", "常用极简风格"},
      {"对比评测说明", "对比评测说明"},
      {"", "品牌封面横幅"},
      {nullptr, "品牌封面横幅"},
      {"不存在的框架", "品牌封面横幅"},
      {0, "品牌封面横幅"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(normalize_framework_name(input), expected) << input.dump();
}

TEST(ApplyFrameworkInstruction, GoldenTexts) {
  // The default framework has an empty instruction, so an unknown name, which falls back to it,
  // also leaves the prompt unchanged. The prompt itself is not trimmed: " P \n" keeps its white
  // space.
  const std::vector<std::tuple<std::string, Json, std::string>> cases = {
      {"P", "品牌封面横幅", "P"},
      {"P", "不存在", "P"},
      {" P \n", "流程步骤引导",
       " P \n" + kHead + "流程步骤引导”。" +
           "用步骤、箭头、时间线和流程节点组织内容，引导用户理解使用方法、适用场景或购买理由。适合"
           "需要说明使用过程的产品。" +
           kTail},
      {"P", "  常用极简风格  ",
       "P" + kHead + "常用极简风格”。" +
           "采用高级极简商业设计风格。整体以留白、清晰层级、少量高质量信息展示为核心。根据产品类型"
           "自动选择适合的极简版式：主视觉突出产品主体，辅助区域展示核心卖点、使用场景、材质特点和"
           "品牌信息。避免复杂装饰、过度元素堆叠和低质量拼贴。使用统一字体、统一色彩体系、精简英文"
           "或中文文案，整体视觉接近高端品牌官网、电商旗舰店和专业产品详情页。适用于标准商品模式和"
           "印花图模式，可根据产品自动匹配简洁封面、卖点卡片、场景展示、尺寸说明、功能介绍等结构"
           "。" +
           kTail},
      {"", "中心主视觉辐射",
       kHead + "中心主视觉辐射”。" +
           "以一个大面积主视觉为核心，围绕产品向四周辐射卖点、场景、尺寸和信任信息。视觉集中、层级"
           "清楚，适合突出单个核心产品或单个主印花。产品风格、场景气质和颜色搭配由参考图中的产品或"
           "印花本身决定。" +
           kTail},
  };
  for (const auto& [text, framework, expected] : cases) {
    EXPECT_EQ(apply_framework_instruction(text, framework), expected) << framework.dump();
  }
  EXPECT_EQ(apply_framework_instruction("P"), "P");
}

}  // namespace
}  // namespace velmar

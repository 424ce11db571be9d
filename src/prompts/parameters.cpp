/*
 * Appends the chosen generation parameters to a prompt as rule lines, set off by one blank line.
 * Work modes that take no parameters, and option sets that yield no rule, return the trimmed text
 * alone.
 */
#include "prompts/parameters.h"

#include <vector>

#include "base/text.h"
#include "images/format.h"
#include "prompts/library.h"
#include "prompts/rules.h"

namespace velmar {
namespace {

// Keyed by the exact similarity label; another value finds no row and adds no rule.
const LabeledRows<std::string> kSimilarityRules = {
    {"高",
     "相似度：高。生成结果应与参考图保持较高相似度，重点保留主体识别、核心元素、主要构图和视觉特征"
     "，仅按用户要求进行变化。"},
    {"中",
     "相似度：中。保留参考图的主体识别和主要视觉关系，同时允许对造型、构图和细节进行适度变化。"},
    {"低",
     "相似度：低。只保留参考图的主题方向和必要识别特征，允许对造型、构图、配色和细节进行明显重构"
     "。"},
};

}  // namespace

std::string apply_generation_parameter_instructions(std::string_view text,
                                                    const PromptParameterOptions& options) {
  const bool ecommerce = should_load_builtin_product_rules(options.prompt_rule_entry);
  if (options.work_mode == WorkMode::text_to_image) return strip(text);
  // Plain image-to-image work takes no parameters. A shop entry or any one of the three reference
  // flags is enough to let them through.
  if (options.work_mode == WorkMode::image_to_image && !ecommerce && !options.optional_reference &&
      !options.style_reference && !options.multiple_references) {
    return strip(text);
  }

  const std::string& ratio = options.image_ratio;
  const std::string& art_style = options.art_style;
  const std::string& artist_style = options.artist_style;
  const std::string& pattern_layout = options.pattern_layout;
  const std::string& ornament_pattern = options.ornament_pattern;

  std::vector<std::string> rules;
  if (!ratio.empty())
    rules.push_back("输出构图：使用" + ratio + "，主体完整，不得因画布比例被错误裁断。");
  // Each choice is tested on its own, so the rules keep this fixed order whichever of them are
  // set.
  if (art_style != NO_CHOICE)
    rules.push_back("艺术风格：严格采用“" + art_style + "”的视觉语言、材质、色彩与表现方式。");
  if (artist_style != NO_CHOICE) {
    rules.push_back("艺术家风格：采用“" + artist_style +
                    "”所代表的创作特征，但不要在画面中出现艺术家姓名或签名。");
  }
  if (pattern_layout != NO_CHOICE)
    rules.push_back("图案排列：画面元素严格采用“" + pattern_layout + "”的组织和重复方式。");
  if (ornament_pattern != NO_CHOICE) {
    rules.push_back("装饰纹样：在不改变主体识别的前提下，采用“" + ornament_pattern +
                    "”纹样语言进行装饰。");
  }
  if (const std::string* rule = find_row(kSimilarityRules, options.similarity))
    rules.push_back(*rule);
  // Normalized first, so the comparison needs just one spelling.
  if (normalize_image_background(options.background) == "transparent") {
    rules.push_back(
        "透明底强制规则：主体以外区域必须为真实透明 Alpha "
        "通道，不得使用白色、灰色、黑色或棋盘格模拟透明背景。");
  }

  if (rules.empty()) return strip(text);
  // Trims the end alone, so exactly one blank line precedes the rules.
  return rstrip(text) + "\n\n" + join(rules, "\n");
}

}  // namespace velmar

#include "prompts/parameters.h"

#include <vector>

#include "base/text.h"
#include "base/values.h"
#include "images/format.h"
#include "prompts/options.h"
#include "prompts/rules.h"

namespace velmar {
namespace {

// A settings text: the stored value, or `fallback` when absent or falsy; trimmed.
std::string setting_text(const Json& settings, std::string_view key, std::string_view fallback) {
  return strip(get_text_or(settings, key, fallback));
}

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

std::string apply_generation_parameter_instructions(std::string_view text, const Json& settings) {
  const std::string work_mode = setting_text(settings, "work_mode", "");
  const std::string entry = setting_text(settings, "prompt_rule_entry", "");
  const bool optional_reference = get_bool(settings, "optional_reference_enabled", false);
  const bool tertiary_reference = !setting_text(settings, "tertiary_style_reference", "").empty();
  const bool multi_reference = setting_text(settings, "ref_mode", "单参考图") == "多参考图";
  const bool ecommerce = should_load_builtin_product_rules(entry);

  if (work_mode == "文生图") return strip(text);
  if (work_mode == "图生图" && !ecommerce && !optional_reference && !tertiary_reference &&
      !multi_reference) {
    return strip(text);
  }

  const std::string ratio = setting_text(settings, "image_ratio", "");
  const std::string background = setting_text(settings, "background", "正常");
  const std::string art_style = setting_text(settings, "art_style", ART_STYLE_OPTIONS.front());
  const std::string artist_style =
      setting_text(settings, "artist_style", ARTIST_STYLE_OPTIONS.front());
  const std::string pattern_layout = setting_text(settings, "pattern_layout", "无");
  const std::string ornament_pattern = setting_text(settings, "ornament_pattern", "无");
  const std::string similarity = setting_text(settings, "similarity", "无");

  std::vector<std::string> rules;
  if (!ratio.empty())
    rules.push_back("输出构图：使用" + ratio + "，主体完整，不得因画布比例被错误裁断。");
  if (art_style != "无")
    rules.push_back("艺术风格：严格采用“" + art_style + "”的视觉语言、材质、色彩与表现方式。");
  if (artist_style != "无") {
    rules.push_back("艺术家风格：采用“" + artist_style +
                    "”所代表的创作特征，但不要在画面中出现艺术家姓名或签名。");
  }
  if (pattern_layout != "无")
    rules.push_back("图案排列：画面元素严格采用“" + pattern_layout + "”的组织和重复方式。");
  if (ornament_pattern != "无") {
    rules.push_back("装饰纹样：在不改变主体识别的前提下，采用“" + ornament_pattern +
                    "”纹样语言进行装饰。");
  }
  if (const std::string* rule = find_row(kSimilarityRules, similarity)) rules.push_back(*rule);
  if (normalize_image_background(background) == "transparent") {
    rules.push_back(
        "透明底强制规则：主体以外区域必须为真实透明 Alpha "
        "通道，不得使用白色、灰色、黑色或棋盘格模拟透明背景。");
  }

  if (rules.empty()) return strip(text);
  return rstrip(text) + "\n\n" + join(rules, "\n");
}

}  // namespace velmar

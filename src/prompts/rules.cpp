/*
 * Wraps the prompts of certain product entries in a fixed header of hard requirements, and appends
 * a user-configured rule to custom prompts. build_prompt asks should_load_builtin_product_rules
 * first and hands back other entries' prompts untouched; otherwise it joins header, requirements,
 * an optional note on the references and the base prompt. The functions share no mutable state.
 */
#include "prompts/rules.h"

#include "base/text.h"
#include "prompts/library.h"
#include "prompts/values.h"

namespace velmar {
namespace {

constexpr std::string_view kProductHeaderTop =
    "你是一名专业Amazon产品摄影和电商视觉设计师。请根据上传的产品参考图生成一张新的产品图。";

// The numbers are part of the text, and reference_note continues with 6 and 7, so adding or
// removing a line here means renumbering there.
constexpr std::string_view kProductRequirements[] = {
    "1. 必须保留参考图中产品的主体外观、颜色、形状、结构、材质比例和关键细节。",
    "2. 不要改变产品类型，不要把产品变成其他物品。",
    "3. 不要加入任何真实品牌Logo、平台Logo、版权角色、名人、虚假认证标识。",
    "4. 不要生成低清、变形、错位、奇怪文字、水印、二维码。",
    "5. 画面要适合Amazon、Temu、独立站产品页面使用，清晰、商业、干净。",
};

// Entries whose several references are several different products.
bool is_set_image_entry(const std::string& entry) {
  return entry == "POD产品一键套图" || entry == "AI一键套图";
}

std::string reference_note(std::int64_t count, const std::string& entry) {
  // A single reference needs no explanation of how several relate, so the list then ends at
  // requirement 5.
  if (count < 2) return "";
  const std::string n = std::to_string(count);
  if (is_set_image_entry(entry)) {
    return "6. 这次提供了 " + n + " 张不同参考图，请把这 " + n +
           " 个不同产品/图案自然地同时呈现在同一张场景图中。\n" +
           "7. "
           "不要把多张参考图融合成一个产品；要展示多个独立产品，适合套装展示、组合展示或场景陈列图"
           "。";
  }
  return "6. 这次提供了 " + n + " 张同一产品的参考图；它们用于补充产品的不同角度、结构和细节。\n" +
         "7. "
         "必须将多张参考图理解为同一个产品，不得生成多个不同产品，不得把不同角度错误拼接或融合成畸"
         "形主体。";
}

}  // namespace

bool should_load_builtin_product_rules(std::string_view entry_name) {
  // The lookup is exact after trimming, so letter case matters: "ai一键套图" does not match "AI一键套图".
  return BUILTIN_PRODUCT_RULE_ENTRIES.count(strip(entry_name)) > 0;
}

std::string build_prompt(std::string_view base_prompt, int /*scene_index*/, int /*total*/,
                         const Json& ref_count, std::string_view /*canvas_size*/,
                         std::string_view /*source_mode*/, std::string_view rule_entry) {
  // Returning before the count is converted means that a bad ref_count cannot throw for other
  // entries, and that their prompt keeps its surrounding white space.
  if (!should_load_builtin_product_rules(rule_entry)) return std::string(base_prompt);
  const std::string note = reference_note(prompt_count_of(ref_count, 1), strip(rule_entry));
  std::string prompt = "\n";
  prompt += kProductHeaderTop;
  prompt += "\n\n硬性要求：\n";
  for (std::string_view requirement : kProductRequirements) {
    prompt += requirement;
    prompt += "\n";
  }
  prompt += note;
  prompt += "\n\n";
  prompt += base_prompt;
  prompt += "\n";
  // Removes the leading newline and whatever trails, so an empty base prompt leaves no blank lines
  // at the end. Leading spaces of the base survive because they lie inside the text by now.
  return strip(prompt);
}

std::string apply_custom_prompt_common_rules(std::string_view text,
                                             std::string_view configured_rule) {
  const std::string prompt = strip(text);
  const std::string rule = strip(configured_rule);
  // The substring test makes a second application a no-op: "P\n\nR" already contains "R" and comes
  // back as it is.
  if (prompt.empty() || rule.empty() || contains(prompt, rule)) return prompt;
  return prompt + "\n\n" + rule;
}

}  // namespace velmar

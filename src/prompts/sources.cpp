#include "prompts/sources.h"

#include <algorithm>

#include "base/text.h"
#include "base/values.h"
#include "prompts/canvas.h"
#include "prompts/framework.h"
#include "prompts/library.h"
#include "prompts/tokens.h"
#include "prompts/values.h"
#include "run_options/defaults.h"

namespace velmar {
namespace {

constexpr std::string_view kStyleReferenceRule =
    "图片角色规则：第1张图片只作为艺术风格、绘制方法、线条语言、配色方式和材质表现的参考；"
    "第2张及后续图片是本次必须处理的目标原图。不得把第1张图片中的人物、动物、商品、文字、图案或构图"
    "复制到结果中。"
    "最终内容必须来自目标原图，只转换用户提示词要求的艺术表现方式。\n\n";

constexpr std::string_view kFunctionalReferenceRule =
    "参考图使用规则：第1张图片是用户选择的功能参考图；第2张及后续图片是本次必须处理的目标原图。"
    "第1张图片只用于参考用户提示词明确要求的构图、风格、姿态、服装、场景、材质或其他特征。"
    "必须以目标原图中的主体为主要处理对象，不得用第1张图片的主体替代目标主体，不得忽略目标原图。\n"
    "\n";

// The text of a settings value read "as stored": absent gives `fallback`.
std::string stored_text(const Json& settings, std::string_view key, std::string_view fallback) {
  const Json* value = find_member(settings, key);
  return value == nullptr ? std::string(fallback) : prompt_text_of(*value);
}

std::vector<std::string> reference_image_prompts(const Json& settings) {
  const std::string prompt = strip(prompt_text_of(get_value(settings, "main_text_prompts", "")));
  if (prompt.empty()) return {};
  if (is_truthy(get_value(settings, "tertiary_style_reference")))
    return {std::string(kStyleReferenceRule) + prompt};
  if (is_truthy(get_value(settings, "optional_reference_enabled"))) {
    return {std::string(kFunctionalReferenceRule) + prompt};
  }
  return {prompt};
}

std::vector<std::string> manual_prompts(const Json& settings) {
  const auto count =
      clamp_count(prompt_count_of(get_value(settings, "builtin_prompt_count", 10), 10), 1, 999);
  std::vector<std::string> slots;
  for (const Json& item : get_list(settings, "user_prompts")) slots.push_back(prompt_text_of(item));
  std::vector<std::string> prompts = active_prompts(slots);
  if (prompts.size() > static_cast<std::size_t>(count))
    prompts.resize(static_cast<std::size_t>(count));
  return prompts;
}

// The templates of the common minimal library for the settings, before any step.
std::vector<std::string> minimal_templates(const Json& settings,
                                           const std::string& generation_mode) {
  const std::string style = stored_text(settings, "builtin_style", DEFAULT_BUILTIN_STYLE);
  const std::string ref_mode = stored_text(settings, "ref_mode", SINGLE_REFERENCE_MODE);
  const std::string_view multiple = label(ReferenceMode::multiple);
  const std::string ref_key(
      generation_mode == "印花图模式" && ref_mode == multiple ? multiple : SINGLE_REFERENCE_MODE);

  const PromptTemplates* prompts = nullptr;
  if (const auto* style_map = find_row(COMMON_MINIMAL_PROMPT_LIBRARY, generation_mode)) {
    if (const auto* ref_map = find_row(*style_map, style)) {
      prompts = find_row(*ref_map, ref_key);
      if (prompts == nullptr) prompts = find_row(*ref_map, SINGLE_REFERENCE_MODE);
    }
  }

  const std::string kind = normalize_builtin_prompt_kind(
      get_value(settings, "builtin_prompt_kind", DEFAULT_BUILTIN_PROMPT_KIND));
  if (kind == "轮播图提示词") {
    // The count is read (and may fail) even when the library has no such style.
    const auto count = static_cast<std::size_t>(
        clamp_count(prompt_count_of(get_value(settings, "builtin_prompt_count", 6), 6), 1, 10));
    if (prompts == nullptr) return {};
    return {prompts->multi.begin(), prompts->multi.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                 count, prompts->multi.size()))};
  }
  if (prompts == nullptr) return {};
  return {strip(prompts->single)};
}

std::vector<std::string> minimal_library_prompts(const Json& settings, const std::string& framework,
                                                 const std::string& output_language,
                                                 bool strict_language) {
  std::string mode = strip(prompt_text_of(
      get_value(settings, "builtin_generation_mode", DEFAULT_BUILTIN_GENERATION_MODE)));
  mode = (mode == "标准商品模式" || mode == "标品产品模式") ? "标品产品模式" : "印花图模式";
  const std::string style = stored_text(settings, "builtin_style", DEFAULT_BUILTIN_STYLE);
  const std::string product_name = stored_text(settings, "builtin_product_name", "");
  const std::string product_size = stored_text(settings, "builtin_product_size", "");
  const std::string canvas_size = stored_text(settings, "size", "");

  std::vector<std::string> result;
  for (const std::string& tmpl : minimal_templates(settings, mode)) {
    if (strip(tmpl).empty()) continue;
    std::string text = apply_builtin_prompt_tokens(tmpl, {.product_name = product_name,
                                                          .custom_size = product_size,
                                                          .generation_mode = mode,
                                                          .style = style,
                                                          .output_language = output_language,
                                                          .strict_language = strict_language});
    text = apply_framework_instruction(text, framework);
    result.push_back(apply_canvas_size_instruction(text, canvas_size));
  }
  return result;
}

}  // namespace

std::vector<std::string> resolve_prompts_from_settings(const Json& settings) {
  const std::string output_language = stored_text(settings, "output_language", "English");
  const bool strict_language = is_truthy(get_value(settings, "strict_language", true));
  const Json source_mode = get_value(settings, "prompt_source_mode", DEFAULT_PROMPT_SOURCE_MODE);
  const bool reference_source = source_mode == label(PromptSource::reference_image);
  const bool manual_source = source_mode == label(PromptSource::manual);

  if (reference_source) return reference_image_prompts(settings);

  const std::string framework =
      normalize_framework_name(get_value(settings, "builtin_framework", "品牌封面横幅"));
  if (!manual_source && framework == "常用极简风格") {
    return minimal_library_prompts(settings, framework, output_language, strict_language);
  }
  if (manual_source) return manual_prompts(settings);

  return build_builtin_prompt_list(
      get_value(settings, "builtin_generation_mode", DEFAULT_BUILTIN_GENERATION_MODE),
      get_value(settings, "builtin_style", DEFAULT_BUILTIN_STYLE),
      get_value(settings, "builtin_prompt_kind", DEFAULT_BUILTIN_PROMPT_KIND),
      prompt_count_of(get_value(settings, "builtin_prompt_count", 6), 6),
      get_value(settings, "builtin_product_name", ""),
      get_value(settings, "builtin_product_size", ""), output_language, strict_language, framework);
}

std::vector<std::string> active_prompts(const std::vector<std::string>& items) {
  std::vector<std::string> result;
  for (const std::string& item : items) {
    std::string text = strip(item);
    if (!text.empty()) result.push_back(std::move(text));
  }
  return result;
}

std::vector<std::string> normalize_prompt_list(const std::vector<std::string>& items) {
  std::vector<std::string> result;
  result.reserve(std::max(items.size(), MAX_PROMPTS));
  for (const std::string& item : items) result.push_back(strip(item));
  while (result.size() < MAX_PROMPTS) result.emplace_back();
  return result;
}

}  // namespace velmar

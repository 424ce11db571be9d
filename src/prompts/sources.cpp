/*
 * Turns parsed options into the ordered list of base prompts. resolve_prompts picks one of four
 * paths: the reference-image text, the manual slots, the common minimal library or the full
 * library. The minimal path is assembled here, from template lookup through product tokens and
 * framework to canvas size, while the full library is delegated to build_builtin_prompt_list.
 * Counts are converted only on a path that uses them, so an invalid stored count stays harmless
 * elsewhere.
 */
#include "prompts/sources.h"

#include <algorithm>

#include "base/text.h"
#include "prompts/canvas.h"
#include "prompts/framework.h"
#include "prompts/library.h"
#include "prompts/tokens.h"
#include "prompts/values.h"
#include "run_options/defaults.h"

namespace velmar {
namespace {

// Ends with an empty line because the user's prompt is appended directly behind it.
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

/// The count of one use; throws `ValueConversionError` when the stored value was no whole
/// number.
std::int64_t count_of(const PromptCount& count) {
  // The parser keeps a failed conversion as a message instead of throwing, and the error surfaces
  // here, at the first real use of the count.
  if (!count.value) throw ValueConversionError(count.failure);
  return *count.value;
}

std::vector<std::string> reference_image_prompts(const PromptSourceOptions& options) {
  if (options.reference_prompt.empty()) return {};
  // Checked before the optional reference, so with both set only the style rule is used: the two
  // rules give the first image conflicting roles.
  if (options.style_reference) return {std::string(kStyleReferenceRule) + options.reference_prompt};
  if (options.optional_reference) {
    return {std::string(kFunctionalReferenceRule) + options.reference_prompt};
  }
  return {options.reference_prompt};
}

std::vector<std::string> manual_prompts(const PromptSourceOptions& options) {
  // Taken before the slots are looked at, so an invalid count fails even when every slot is blank.
  const auto count = count_of(options.manual_count);
  std::vector<std::string> prompts = active_prompts(options.manual_prompts);
  // The limit applies to the prompts left after blanks are dropped, not to slots: "A", " ", "B"
  // with a count of 2 gives A and B. The cast expects a count that is not negative.
  if (prompts.size() > static_cast<std::size_t>(count))
    prompts.resize(static_cast<std::size_t>(count));
  return prompts;
}

// The templates of the common minimal library for the options, before any step.
std::vector<std::string> minimal_templates(const PromptSourceOptions& options,
                                           const std::string& generation_mode) {
  // Only the print mode distinguishes several references; the other mode always uses the
  // single-reference row.
  const std::string_view multiple = label(ReferenceMode::multiple);
  const std::string ref_key(generation_mode == "印花图模式" && options.multiple_reference_mode
                                ? multiple
                                : SINGLE_REFERENCE_MODE);

  const PromptTemplates* prompts = nullptr;
  if (const auto* style_map = find_row(COMMON_MINIMAL_PROMPT_LIBRARY, generation_mode)) {
    if (const auto* ref_map = find_row(*style_map, options.minimal_style)) {
      prompts = find_row(*ref_map, ref_key);
      // A style without a row for several references falls back to its single-reference texts.
      if (prompts == nullptr) prompts = find_row(*ref_map, SINGLE_REFERENCE_MODE);
    }
  }

  if (options.prompt_kind == "轮播图提示词") {
    // The count is taken (and may fail) even when the library has no such style.
    const auto count = static_cast<std::size_t>(count_of(options.minimal_count));
    if (prompts == nullptr) return {};
    // Capped at the number of templates, so a larger count returns them all and never reads past
    // the end.
    return {prompts->multi.begin(), prompts->multi.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                 count, prompts->multi.size()))};
  }
  if (prompts == nullptr) return {};
  // This kind has one text and never reads the count.
  return {strip(prompts->single)};
}

std::vector<std::string> minimal_library_prompts(const PromptSourceOptions& options) {
  const std::string& mode = options.generation_mode;
  // Both names of the standard mode map to one library key, and any other value, even an empty
  // one, is treated as print mode. The mapped name is also what the token step receives.
  const std::string library_mode =
      (mode == "标准商品模式" || mode == "标品产品模式") ? "标品产品模式" : "印花图模式";

  std::vector<std::string> result;
  for (const std::string& tmpl : minimal_templates(options, library_mode)) {
    // A blank template must not become a prompt made of nothing but added instructions, so the
    // result can be shorter than the count.
    if (strip(tmpl).empty()) continue;
    std::string text =
        apply_builtin_prompt_tokens(tmpl, {.product_name = options.product_name,
                                           .custom_size = options.product_size,
                                           .generation_mode = library_mode,
                                           .style = options.minimal_style,
                                           .output_language = options.output_language,
                                           .strict_language = options.strict_language});
    // Each step works on the previous result, which puts the framework paragraph behind the
    // product text and the canvas paragraph last.
    text = apply_framework_instruction(text, options.framework);
    result.push_back(apply_canvas_size_instruction(text, options.canvas_size));
  }
  return result;
}

}  // namespace

std::vector<std::string> resolve_prompts(const PromptSourceOptions& options) {
  if (options.source.is(PromptSource::reference_image)) return reference_image_prompts(options);
  const bool manual_source = options.source.is(PromptSource::manual);
  // The manual source wins over this framework, which only selects between the two built-in
  // libraries.
  if (!manual_source && options.framework == "常用极简风格") {
    return minimal_library_prompts(options);
  }
  if (manual_source) return manual_prompts(options);

  // The canvas size is not passed on, so it has no effect on prompts of the full library.
  return build_builtin_prompt_list(
      options.generation_mode, options.library_style, options.prompt_kind,
      count_of(options.library_count), options.product_name, options.product_size,
      options.output_language, options.strict_language, options.framework);
}

std::vector<std::string> active_prompts(const std::vector<std::string>& items) {
  std::vector<std::string> result;
  for (const std::string& item : items) {
    std::string text = strip(item);
    if (!text.empty()) result.push_back(std::move(text));
  }
  return result;
}

// Unlike active_prompts this keeps blanks, so an item's index still tells its slot. Lists longer
// than MAX_PROMPTS are not cut: 12 items stay 12.
std::vector<std::string> normalize_prompt_list(const std::vector<std::string>& items) {
  std::vector<std::string> result;
  result.reserve(std::max(items.size(), MAX_PROMPTS));
  for (const std::string& item : items) result.push_back(strip(item));
  while (result.size() < MAX_PROMPTS) result.emplace_back();
  return result;
}

}  // namespace velmar

/*
 * Turns the one-click choices into finished prompts. Mode, style and kind are first resolved to
 * keys of BUILTIN_PROMPT_LIBRARY, with defaults for unknown values; the templates found there then
 * have their tokens filled in and the framework paragraph added. The two prompt-kind tables
 * translate between the labels users see and the library's storage keys.
 */
#include "prompts/library.h"

#include <algorithm>
#include <cstddef>

#include "base/text.h"
#include "prompts/framework.h"
#include "prompts/tokens.h"
#include "prompts/values.h"

namespace velmar {
namespace {

LabeledRows<std::string> invert_rows(const LabeledRows<std::string>& rows) {
  LabeledRows<std::string> inverse;
  for (const auto& [label, key] : rows) inverse.emplace_back(key, label);
  return inverse;
}

// "标准商品模式" is how the window names the library's "标品产品模式".
std::string fold_standard_mode(const std::string& mode) {
  return (mode == "标准商品模式" || mode == "标品产品模式") ? "标品产品模式" : mode;
}

}  // namespace

const LabeledRows<std::string> BUILTIN_PROMPT_KIND_DISPLAY_TO_KEY = {
    {"Amazon A+ 提示词", std::string(SINGLE_PROMPT_KIND_KEY)},
    {"轮播图提示词", std::string(MULTI_PROMPT_KIND_KEY)},
};

// Built from the table above during static initialisation, which runs from top to bottom within a
// source file, so it must stay below that table.
const LabeledRows<std::string> BUILTIN_PROMPT_KIND_KEY_TO_DISPLAY =
    invert_rows(BUILTIN_PROMPT_KIND_DISPLAY_TO_KEY);

const std::set<std::string, std::less<>> BUILTIN_PRODUCT_RULE_ENTRIES = {
    "AI一键生成详情图",
    "POD产品一键套图",
    "AI一键套图",
    "标品一键生成详情图",
};

std::string normalize_builtin_prompt_kind(const Json& value) {
  std::string text = strip(prompt_text_of(value));
  // Short names become labels first, so the label lookup below accepts them as well; storage keys
  // are tried last.
  if (text == "单条提示词") {
    text = "Amazon A+ 提示词";
  } else if (text == "多条提示词") {
    text = "轮播图提示词";
  }
  if (find_row(BUILTIN_PROMPT_KIND_DISPLAY_TO_KEY, text) != nullptr) return text;
  if (const std::string* display = find_row(BUILTIN_PROMPT_KIND_KEY_TO_DISPLAY, text))
    return *display;
  return std::string(DEFAULT_BUILTIN_PROMPT_KIND);
}

std::string builtin_prompt_kind_storage_key(const Json& display_value) {
  const std::string display = normalize_builtin_prompt_kind(display_value);
  if (const std::string* key = find_row(BUILTIN_PROMPT_KIND_DISPLAY_TO_KEY, display)) return *key;
  // Dereferenced without a check, so DEFAULT_BUILTIN_PROMPT_KIND must remain a label in the table.
  return *find_row(BUILTIN_PROMPT_KIND_DISPLAY_TO_KEY, DEFAULT_BUILTIN_PROMPT_KIND);
}

std::vector<std::string> build_builtin_prompt_list(
    const Json& generation_mode, const Json& style, const Json& prompt_kind,
    const Json& prompt_count, const Json& product_name, const Json& custom_size,
    const Json& output_language, bool strict_language, const Json& framework) {
  std::string mode = fold_standard_mode(strip(prompt_text_of(generation_mode)));
  // The fallback mode must exist in the library, because the next lookup is dereferenced
  // unchecked.
  if (find_row(BUILTIN_PROMPT_LIBRARY, mode) == nullptr) mode = "标品产品模式";
  const LabeledRows<PromptTemplates>& style_map = *find_row(BUILTIN_PROMPT_LIBRARY, mode);

  std::string style_name(DEFAULT_BUILTIN_STYLE);
  // Unlike the mode, the style is matched without trimming, and a value that is not a string
  // selects the default.
  if (style.is_string() && find_row(style_map, style.get<std::string>()) != nullptr) {
    style_name = style.get<std::string>();
  }
  const PromptTemplates* prompts = find_row(style_map, style_name);

  // The two storage keys of a prompt kind name the two forms of a library leaf.
  const std::string kind_key = builtin_prompt_kind_storage_key(prompt_kind);
  std::vector<std::string> templates;
  if (prompts != nullptr) {
    if (kind_key == MULTI_PROMPT_KIND_KEY) {
      // The count is read for this kind only. A request for 25 is clamped to 10, and the minimum
      // below keeps the copy inside a leaf that holds fewer templates.
      const auto count =
          static_cast<std::size_t>(clamp_count(prompt_count_of(prompt_count, 6), 1, 10));
      templates.assign(prompts->multi.begin(),
                       prompts->multi.begin() +
                           static_cast<std::ptrdiff_t>(std::min(count, prompts->multi.size())));
    } else {
      templates.push_back(strip(prompts->single));
    }
  }

  const std::string name = prompt_text_of(product_name);
  const std::string size = prompt_text_of(custom_size);
  const std::string language = prompt_text_of(output_language);
  std::vector<std::string> result;
  for (const std::string& tmpl : templates) {
    // Blank templates are dropped, so the result can be shorter than the count, or empty.
    if (strip(tmpl).empty()) continue;
    // Tokens are filled in before the framework paragraph is added, so that paragraph never goes
    // through token replacement. The mode passed on is the library's name, not the window's.
    const std::string text =
        apply_builtin_prompt_tokens(tmpl, {.product_name = name,
                                           .custom_size = size,
                                           .generation_mode = mode,
                                           .style = style_name,
                                           .output_language = language,
                                           .strict_language = strict_language});
    result.push_back(apply_framework_instruction(text, framework));
  }
  return result;
}

}  // namespace velmar

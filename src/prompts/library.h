#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "run_options/labels.h"

namespace velmar {

/// Rows of a constant table keyed by a label, in the order in which they were written.
template <typename Value>
using LabeledRows = std::vector<std::pair<std::string, Value>>;

/// The value of the row labelled `key` (exact comparison), or null.
template <typename Value>
const Value* find_row(const LabeledRows<Value>& rows, std::string_view key) {
  for (const auto& row : rows) {
    if (row.first == key) return &row.second;
  }
  return nullptr;
}

/// The prompt templates of one library leaf: one text for a whole detail page as a
/// single long image, and ten texts for ten carousel images.
struct PromptTemplates {
  std::string single;
  std::vector<std::string> multi;
};

/// The full library: generation mode → marketplace style → templates.
using BuiltinPromptLibrary = LabeledRows<LabeledRows<PromptTemplates>>;
/// The common minimal library: generation mode → marketplace style → reference kind
/// ("单参考图", "多参考图") → templates.
using MinimalPromptLibrary = LabeledRows<LabeledRows<LabeledRows<PromptTemplates>>>;

/// The four example prompts that the default-prompt command loads into the manual slots.
extern const std::vector<std::string> DEFAULT_USER_PROMPTS;
/// Prompts of the one-click source for every layout framework but "常用极简风格".
extern const BuiltinPromptLibrary BUILTIN_PROMPT_LIBRARY;
/// Prompts of the one-click source for the framework "常用极简风格".
extern const MinimalPromptLibrary COMMON_MINIMAL_PROMPT_LIBRARY;

/// Storage keys of the prompt kinds inside `BUILTIN_PROMPT_LIBRARY`.
inline constexpr std::string_view SINGLE_PROMPT_KIND_KEY = "单参考图单条提示词";
inline constexpr std::string_view MULTI_PROMPT_KIND_KEY = "单参考图多条提示词";

/// Defaults of the one-click prompt choices.
inline constexpr std::string_view DEFAULT_PROMPT_SOURCE_MODE = label(PromptSource::one_click);
inline constexpr std::string_view DEFAULT_BUILTIN_GENERATION_MODE = "标准商品模式";
inline constexpr std::string_view DEFAULT_BUILTIN_STYLE = "亚马逊风格";
inline constexpr std::string_view DEFAULT_BUILTIN_PROMPT_KIND = "轮播图提示词";
/// The one-click generation modes and marketplace styles in the order the window offers
/// them ("标准商品模式" is the window's name of the library's "标品产品模式").
inline constexpr std::array<std::string_view, 2> BUILTIN_GENERATION_MODE_OPTIONS = {
    DEFAULT_BUILTIN_GENERATION_MODE, "印花图模式"};
inline constexpr std::array<std::string_view, 2> BUILTIN_STYLE_OPTIONS = {DEFAULT_BUILTIN_STYLE,
                                                                          "淘宝风格"};

/// Prompt-kind label shown to the user → storage key of the library.
extern const LabeledRows<std::string> BUILTIN_PROMPT_KIND_DISPLAY_TO_KEY;
/// Storage key → prompt-kind label (the inverse of the table above).
extern const LabeledRows<std::string> BUILTIN_PROMPT_KIND_KEY_TO_DISPLAY;

/// Catalog entries whose tasks carry the built-in product rules.
extern const std::set<std::string, std::less<>> BUILTIN_PRODUCT_RULE_ENTRIES;

/// Any accepted name of a prompt kind (label, short name "单条提示词"/"多条提示词" or
/// storage key) → its label, "Amazon A+ 提示词" or "轮播图提示词"; anything else gives
/// `DEFAULT_BUILTIN_PROMPT_KIND`. A falsy value counts as the empty text.
std::string normalize_builtin_prompt_kind(const Json& value);

/// The storage key of a prompt kind given by any accepted name.
std::string builtin_prompt_kind_storage_key(const Json& display_value);

/// The one-click prompts of the full library for a generation mode, style, prompt kind
/// and count, each with the product tokens, the language rule and the framework
/// paragraph applied. Unknown modes, styles and kinds fall back to the defaults; the
/// count is clamped to 1..10. Throws `ValueConversionError` for a count that is no
/// whole number.
std::vector<std::string> build_builtin_prompt_list(
    const Json& generation_mode, const Json& style, const Json& prompt_kind,
    const Json& prompt_count = 6, const Json& product_name = "", const Json& custom_size = "",
    const Json& output_language = "English", bool strict_language = true,
    const Json& framework = "品牌封面横幅");

}  // namespace velmar

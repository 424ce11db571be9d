#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace velmar {

/// Whether `entry_name` (trimmed) is one of the catalog entries that carry the built-in
/// product rules (`BUILTIN_PRODUCT_RULE_ENTRIES`).
bool should_load_builtin_product_rules(std::string_view entry_name);

/// For tasks of the built-in product entries: `base_prompt` under the header of hard
/// requirements for product photography, with two rules on how the references relate
/// when there are two or more; for every other entry `base_prompt` unchanged.
/// `scene_index`, `total`, `canvas_size` and `source_mode` are accepted and unused.
/// Throws `ValueConversionError` when `ref_count` is no whole number.
std::string build_prompt(std::string_view base_prompt, int scene_index, int total,
                         const Json& ref_count = 1, std::string_view canvas_size = "",
                         std::string_view source_mode = "", std::string_view rule_entry = "");

/// `text` trimmed with the configured common rule (trimmed) appended after an empty
/// line, unless either is empty or the rule is already part of the text.
std::string apply_custom_prompt_common_rules(std::string_view text,
                                             std::string_view configured_rule = "");

}  // namespace velmar

/*
 * Turns loosely typed JSON values into prompt text and counts, with falsy values giving empty text
 * or the caller's fallback.
 */
#include "app_core/prompt_values.h"

#include <algorithm>

#include "base/values.h"

namespace velmar {

std::string prompt_text_of(const Json& value) {
  if (!is_truthy(value)) return "";
  if (value.is_string()) return value.get<std::string>();
  return text_form(value);
}

std::int64_t prompt_count_of(const Json& value, std::int64_t fallback) {
  if (!is_truthy(value)) return fallback;
  if (value.is_boolean() || value.is_number() || value.is_string()) {
    // A value that yields no integer falls through to the error that truthy arrays and objects
    // get.
    if (auto number = try_to_int(value)) return *number;
  }
  throw ValueConversionError("数量不是有效的整数：" + text_form(value));
}

std::int64_t clamp_count(std::int64_t value, std::int64_t low, std::int64_t high) {
  return std::clamp(value, low, high);
}

}  // namespace velmar

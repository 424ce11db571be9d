/*
 * Converts loosely typed JSON settings into prompt text and counts. A count goes through the
 * normal integer conversion first, and only when that yields nothing is it tried as a whole number
 * too large for 64 bits; what fails both raises an error.
 */
#include "prompts/values.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base/text.h"
#include "base/values.h"

namespace velmar {
namespace {

// A whole number beyond 64 bits (a float such as 1e20, a long run of digits) as the
// nearest 64-bit bound: every caller clamps the count to a small range afterwards.
std::optional<std::int64_t> saturated_whole_number(const Json& value) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Valid only after `try_to_int` has failed: nothing here checks the size, so even a small number
  // would become a bound.
  if (value.is_number_unsigned()) return kMax;
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return number < 0 ? kMin : kMax;
  }
  if (!value.is_string()) return std::nullopt;
  const std::u32string text = utf8_decode(strip(value.get_ref<const std::string&>()));
  std::size_t pos = 0;
  const bool negative = !text.empty() && text[0] == U'-';
  if (!text.empty() && (text[0] == U'+' || text[0] == U'-')) ++pos;
  if (pos == text.size()) return std::nullopt;
  for (; pos < text.size(); ++pos) {
    if (!is_digit(text[pos])) return std::nullopt;
  }
  return negative ? kMin : kMax;
}

}  // namespace

std::string prompt_text_of(const Json& value) {
  if (!is_truthy(value)) return "";
  if (value.is_string()) return value.get<std::string>();
  return text_form(value);
}

std::int64_t prompt_count_of(const Json& value, std::int64_t fallback) {
  // A numeric 0 is falsy too, so it gives the fallback and not a count of zero.
  if (!is_truthy(value)) return fallback;
  if (value.is_boolean() || value.is_number() || value.is_string()) {
    if (auto number = try_to_int(value)) return *number;
    if (auto bound = saturated_whole_number(value)) return *bound;
  }
  throw ValueConversionError("数量不是有效的整数：" + text_form(value));
}

// `low` must not exceed `high`; `std::clamp` is undefined otherwise.
std::int64_t clamp_count(std::int64_t value, std::int64_t low, std::int64_t high) {
  return std::clamp(value, low, high);
}

}  // namespace velmar

#pragma once

#include <cstdint>
#include <string>

#include "base/errors.h"
#include "base/json.h"

namespace velmar {

/// A settings value that had to be a whole number and is not (for example a prompt
/// count of "7.5" or "abc").
class ValueConversionError : public Error {
 public:
  using Error::Error;
};

/// The text of a settings value for prompt assembly: a falsy value (null, false, 0,
/// "", [] or {}) gives the empty text, a text stays itself, anything else is its text
/// form. Not trimmed.
std::string prompt_text_of(const Json& value);

/// A whole number from a settings value: a falsy value gives `fallback`; integers stay,
/// numbers with a fraction are cut toward zero, texts must hold a whole number
/// (white space around it allowed). A whole number beyond 64 bits gives the nearest
/// 64-bit bound. Throws `ValueConversionError` otherwise.
std::int64_t prompt_count_of(const Json& value, std::int64_t fallback);

/// `value` limited to the range `low` .. `high`.
std::int64_t clamp_count(std::int64_t value, std::int64_t low, std::int64_t high);

}  // namespace velmar

#pragma once

// Reading JSON that comes from a service or a model's answer: a depth limit and a size
// cap, so that a hostile reply neither overflows the stack nor fills the memory. The check
// is one iterative scan before the (iterative) parser runs.

#include <cstddef>
#include <string_view>

#include "base/json.h"

namespace velmar::titles {

/// The deepest nesting of lists and records a service reply may have.
inline constexpr std::size_t REPLY_MAX_DEPTH = 64;
/// The largest service reply body read, in bytes.
inline constexpr std::size_t REPLY_MAX_BYTES = 8 * 1024 * 1024;

/// The deepest nesting of "[" and "{" outside JSON strings in `text`, found by one scan.
std::size_t json_nesting_depth(std::string_view text);

/// Parses `text` as JSON. Throws Error with the JSON reader's message when it is not JSON,
/// and Error "JSON 嵌套过深：超过 64 层。" when it nests deeper than REPLY_MAX_DEPTH.
Json parse_reply_json(std::string_view text);

}  // namespace velmar::titles

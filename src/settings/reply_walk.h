#pragma once

// Reading a service reply that may be hostile: the JSON text parsed with a depth limit
// (values nested deeper are dropped while parsing, so neither the parser nor the walk
// nor the value's destruction recurses deeply) and an iterative depth-first walk.
//
// A small self-contained walker for the settings model's relay reply; it can give way to
// a shared depth-limited walker of the base folder once there is one.
//
// Pure; any thread.

#include <cstddef>
#include <functional>
#include <string_view>

#include "base/json.h"

namespace velmar {

/// The deepest level of a reply that is read (the top value is level 1).
inline constexpr int REPLY_DEPTH_LIMIT = 64;

/// `text` parsed as JSON, every value below level `max_depth` dropped (a record or list at
/// the limit keeps only its members at the limit). Throws Error with the parser's message
/// when `text` is no JSON.
Json parse_reply_json(std::string_view text, int max_depth = REPLY_DEPTH_LIMIT);

/// Calls `visit(value, level)` for `value` and every value inside it down to level
/// `max_depth`, depth first in document order, a record or list before its members (the
/// members of a record in the record's order). Stops at once when `visit` returns false.
/// Iterative: a deep value costs heap, never stack.
void walk_reply_json(const Json& value, const std::function<bool(const Json&, int)>& visit,
                     int max_depth = REPLY_DEPTH_LIMIT);

}  // namespace velmar

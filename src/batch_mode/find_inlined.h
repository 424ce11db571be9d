#pragma once

// Finding the inlined responses in a Gemini batch status answer: a depth-first search in
// document order for the first list under one of the four names, without recursion and
// within the reply walk's depth limit (64) and node budget. A list deeper than the limit, or
// beyond the budget, is not found.
//
// Pure; any thread.

#include <array>
#include <string_view>

#include "base/json.h"

namespace velmar::batch {

/// The member names of the inlined responses, in the order they are tried in a record.
inline constexpr std::array<std::string_view, 4> INLINED_RESPONSE_KEYS = {
    "inlinedResponses", "inlined_responses", "inlineResponses", "inline_responses"};

/// `_find_inlined`: the first non-empty inlined-response list in `obj`, or null for none.
/// In a record the four names are tried in order, and the first whose value is a list ends
/// the search of that record: a non-empty one is the result, an empty one leaves the record's
/// other members unsearched and the search goes on after the record. Otherwise the record's
/// members, and a list's elements, are searched in order. The result points into `obj`.
const Json* _find_inlined(const Json& obj);

}  // namespace velmar::batch

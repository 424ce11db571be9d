#pragma once

// The text forms in which the half-price mode writes parsed values into its log lines and
// failure texts: the JSON text (one line, ", " and ": ", non-ASCII kept), the printed form (a
// text bare, anything else as its JSON text), the reply detail of a failed request, and cuts
// by code point.
//
// Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/http.h"
#include "base/json.h"

namespace velmar::batch {

/// `value` as one line of JSON with ", " between items, ": " after keys and non-ASCII kept.
std::string json_text(const Json& value);

/// A text value as itself, without quotes; every other value as its `json_text`.
std::string printed_form(const Json& value);

/// The detail of a failed reply: its body parsed as JSON in the printed form, or the body
/// text unchanged when it is no JSON; either as valid UTF-8 (an invalid byte, or a byte
/// escape of the reply, as U+FFFD).
std::string reply_detail(const HttpResponse& response);

/// The first `count` code points of `text`.
std::string first_chars(std::string_view text, std::size_t count);

/// The first `count` code points of `text` after every occurrence of the non-blank `secret`
/// became "***": a cut never keeps the start of a key that a service echoed.
std::string first_chars_scrubbed(std::string_view text, std::size_t count, std::string_view secret);

/// "<prefix><status>: <reply detail>", the failure text of a reply with status 400 or above.
std::string http_failure_text(std::string_view prefix, const HttpResponse& response);

}  // namespace velmar::batch

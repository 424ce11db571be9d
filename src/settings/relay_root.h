#pragma once

// The root address of an OpenAI-compatible relay service, from the endpoint address the
// settings hold (often the full address of one interface, such as the image edits).
//
// Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace velmar {

/// `_relay_root`: `base_url` trimmed and without trailing "/"; then, at the first of
/// "/v1/media/generate", "/v1/images/edits", "/v1/images/generations", "/v1/responses"
/// that it ends with, the text before that path (nothing more removed); else, when it
/// contains "/v1/", the text before the first "/v1/"; else the trimmed text. None or
/// blank gives "". Comparisons are exact and case-sensitive. Never fails.
std::string _relay_root(std::optional<std::string_view> base_url);

}  // namespace velmar

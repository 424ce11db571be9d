#pragma once

// How the settings model reads single values of a record: as stored text, or as text
// where a false value counts as empty.

#include <string>

#include "base/json.h"

namespace velmar {

/// A stored value as a window variable shows it: a text itself, null the empty text, any
/// other value its plain text form ("5", "True").
std::string stored_text(const Json& value);

/// A value "made text" with a false value (absent, null, false, 0, "", [] or {}) counting
/// as the empty text: a text itself, any other true value its plain text form.
std::string text_or_empty(const Json* value);

/// The member `key` of `record` as `text_or_empty` reads it.
std::string member_text_or_empty(const Json& record, std::string_view key);

}  // namespace velmar

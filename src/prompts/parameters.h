#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace velmar {

/// `text` followed by one line per chosen generation parameter of `settings` (aspect
/// ratio, art style, artist style, pattern layout, ornament pattern, similarity,
/// transparent background). Plain text-to-image prompts and ordinary single-reference
/// edits outside the built-in product entries come back trimmed, without parameters.
std::string apply_generation_parameter_instructions(std::string_view text, const Json& settings);

}  // namespace velmar

#pragma once

#include <string>
#include <string_view>

#include "run_options/prompt_options.h"

namespace velmar {

/// `text` followed by one line per chosen generation parameter of `options` (aspect
/// ratio, art style, artist style, pattern layout, ornament pattern, similarity,
/// transparent background). Plain text-to-image prompts and ordinary single-reference
/// edits outside the built-in product entries come back trimmed, without parameters.
std::string apply_generation_parameter_instructions(std::string_view text,
                                                    const PromptParameterOptions& options);

}  // namespace velmar

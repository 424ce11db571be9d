#pragma once

// How a multi-line prompt box is cut into prompts, one per paragraph or line. Pure; any
// thread.

#include <string>
#include <string_view>
#include <vector>

namespace velmar {

/// The prompts of a pasted or typed multi-line text: when the text has a blank line
/// (a line of only spaces and tabs counts as blank), every blank-line separated
/// paragraph is one prompt with its lines joined by single blanks; otherwise every
/// non-empty line is one prompt. Each prompt is trimmed and free of line breaks.
std::vector<std::string> parse_text_prompt_paragraphs(std::string_view raw);

}  // namespace velmar

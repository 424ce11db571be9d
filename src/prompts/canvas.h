#pragma once

#include <string>
#include <string_view>

namespace velmar {

/// `text` trimmed, then an empty line and a paragraph that tells the image model the
/// canvas composition of `canvas_size` (ratio, orientation, resolution level) and
/// forbids drawing canvas numbers or taking them for the product's size. Nothing is
/// appended when the size is empty or "auto"; a size that is not two whole numbers
/// gets a paragraph that only forbids canvas numbers.
std::string apply_canvas_size_instruction(std::string_view text, std::string_view canvas_size = "");

}  // namespace velmar

#pragma once

#include <string>
#include <string_view>

namespace velmar {

// The size field of an image request, derived from the settings' size text (a pixel
// size WxH, a ratio a:b or a/b, or "auto") for each kind of image service.

/// General rule for OpenAI-style image interfaces: a pixel size is sent as given (each
/// side at least 1); a ratio becomes a size whose short side is 1024 (the long side
/// rounded half to even); everything else, an empty text included, gives "1024x1024".
std::string normalize_openai_image_size(std::string_view size_text);

/// Rule for the "gpt-image" models: the general rule's size reduced (never enlarged)
/// into the pixel budget and longest edge of the model's level (name ending in "-4k":
/// "4K", "-2k": "2K", otherwise "1K"; any case), sides floored to multiples of 16.
std::string normalize_gpt_image_fixed_size(std::string_view size_text, std::string_view model);

/// The general rule's size scaled into the published limits (longest edge 3840, 655360
/// to 8294400 pixels) keeping its aspect ratio, sides rounded to multiples of 16.
std::string normalize_openai_official_size(std::string_view size_text);

}  // namespace velmar

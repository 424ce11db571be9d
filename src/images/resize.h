#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmar {

/// A target pixel size, width then height, both at least 1.
using PixelSize = std::pair<long long, long long>;

/// The target size of a size text (cleaned like `normalize_size_text`): a pixel size
/// WxH gives its numbers (each at least 1); a ratio a:b or a/b gives 1024x1024 for a =
/// b, 1024x1536 for a < b and 1536x1024 for a > b; "auto", the empty text and anything
/// else (also numbers too long to read) give nullopt.
std::optional<PixelSize> resolve_output_resize_size(std::string_view size_text);

/// A generated image made ready to save: turned upright, resized to exactly the target
/// of `target_size_text` (stretched, Lanczos; not resampled when it already has that
/// size) and encoded anew in the save format of `output_format` (JPEG quality 95 over
/// white, WEBP quality 95 method 6, or PNG; transparency is kept in PNG and WEBP).
/// Bytes that cannot be decoded, resized or encoded come back unchanged.
std::string resize_generated_image_bytes(const std::string& image_bytes,
                                         std::string_view target_size_text,
                                         std::string_view output_format);

}  // namespace velmar

#pragma once

#include <string>

namespace velmar {

/// A generated image as an 8-bit RGBA PNG (optimised encoding). An image that already
/// has a pixel below full opacity keeps its alpha; a fully opaque one has the backdrop
/// keyed out: the backdrop colour is the mean of four samples 1 % inside the corners,
/// and each pixel's alpha follows its ITU-R 601 grey distance from it (≤ 18
/// transparent, ≥ 54 opaque, a linear ramp between). Bytes that cannot be decoded or
/// encoded come back unchanged.
std::string ensure_transparent_png_bytes(const std::string& image_bytes);

/// The alpha value the keying gives a grey distance `v` (0 to 255) from the backdrop.
int backdrop_key_alpha(int v);

}  // namespace velmar

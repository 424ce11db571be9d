#pragma once

// The product image as the title model receives it: upright, flattened onto white, at
// most 1600 pixels on its longer side, as a progressive optimised JPEG within a byte
// budget. Runs on the title run's worker thread; keeps nothing between calls and writes
// nothing to disk.

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>

namespace velmar::titles {

/// The byte budget of the image of a title request (decimal, not 102400).
inline constexpr std::size_t TITLE_IMAGE_MAX_BYTES = 100000;
/// The longer side the image is capped to before the search.
inline constexpr int TITLE_IMAGE_MAX_SIDE = 1600;
/// The longer-side steps of the search, in order.
inline constexpr std::array<int, 7> TITLE_IMAGE_SIDES = {1600, 1400, 1200, 1000, 800, 640, 512};
/// The JPEG qualities tried at each step, in order.
inline constexpr std::array<int, 7> TITLE_IMAGE_QUALITIES = {82, 72, 62, 52, 42, 34, 26};
/// The failure when no step and quality fits the budget.
inline constexpr std::string_view TITLE_IMAGE_TOO_LARGE =
    "图片压缩到 100K 以内后清晰度仍不符合要求。";

/// The size an image of `width` × `height` is scaled to so that its longer side becomes
/// `side`: each side times side / longer side in double precision, cut toward zero, at
/// least 1 (2156 × 1000 to 1600 gives 1599 × 742). The size itself when the longer side
/// is not above `side`.
std::pair<int, int> scaled_size(int width, int height, int side);

/// The JPEG bytes and their media type "image/jpeg": the file's first frame turned
/// upright by its EXIF orientation, composited over opaque white, capped to 1600 pixels,
/// then the first of the 7 × 7 side steps and qualities whose progressive, optimised
/// encoding (no metadata) is at most `max_bytes` bytes. Throws Error
/// "图片压缩到 100K 以内后清晰度仍不符合要求。" when none fits, and the image codec's error when
/// the file cannot be read as an image.
std::pair<std::string, std::string> compress_image_for_model(
    const std::filesystem::path& path, std::size_t max_bytes = TITLE_IMAGE_MAX_BYTES);

}  // namespace velmar::titles

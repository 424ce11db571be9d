#include "images/transparency.h"

#include <algorithm>
#include <array>
#include <vector>

#include "images/vips_image.h"

namespace velmar {
namespace {

using vips::VImage;

constexpr int kInsetDivisor = 100;
constexpr int kTransparentAtOrBelow = 18;
constexpr int kOpaqueAtOrAbove = 54;
constexpr int kRampWidth = 36;

VImage key_lookup_table() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> values{};
    for (int v = 0; v < 256; ++v)
      values[static_cast<std::size_t>(v)] = static_cast<unsigned char>(backdrop_key_alpha(v));
    return values;
  }();
  return VImage::new_from_memory(const_cast<unsigned char*>(table.data()), table.size(), 256, 1, 1,
                                 VIPS_FORMAT_UCHAR);
}

/// The mean colour (floored per channel) of the four corner samples of `rgb`.
std::array<double, 3> backdrop_colour(const VImage& rgb) {
  const int width = rgb.width();
  const int height = rgb.height();
  const int inset_x = std::max(0, std::min(width - 1, width / kInsetDivisor));
  const int inset_y = std::max(0, std::min(height - 1, height / kInsetDivisor));
  const std::array<std::pair<int, int>, 4> points = {{
      {inset_x, inset_y},
      {width - 1 - inset_x, inset_y},
      {inset_x, height - 1 - inset_y},
      {width - 1 - inset_x, height - 1 - inset_y},
  }};
  std::array<long, 3> sums{};
  for (const auto& [x, y] : points) {
    const std::vector<double> pixel = rgb.getpoint(x, y);
    for (std::size_t c = 0; c < 3; ++c) sums[c] += static_cast<long>(pixel[c]);
  }
  return {static_cast<double>(sums[0] / 4), static_cast<double>(sums[1] / 4),
          static_cast<double>(sums[2] / 4)};
}

/// The alpha that keys the backdrop out of the opaque colour image `rgb`.
VImage keyed_alpha(const VImage& rgb) {
  const std::array<double, 3> bg = backdrop_colour(rgb);
  const VImage difference = (rgb - std::vector<double>(bg.begin(), bg.end())).abs();
  // Grey with the integer ITU-R 601 weights, rounded: (R*19595 + G*38470 + B*7471 +
  // 32768) >> 16. Every intermediate stays below 2^24, so float arithmetic is exact.
  const VImage weighted =
      difference[0] * 19595.0 + difference[1] * 38470.0 + difference[2] * 7471.0 + 32768.0;
  const VImage grey = (weighted / 65536.0).floor().cast(VIPS_FORMAT_UCHAR);
  return grey.maplut(key_lookup_table());
}

}  // namespace

int backdrop_key_alpha(int v) {
  if (v <= kTransparentAtOrBelow) return 0;
  if (v >= kOpaqueAtOrAbove) return 255;
  return (v - kTransparentAtOrBelow) * 255 / kRampWidth;
}

std::string ensure_transparent_png_bytes(const std::string& image_bytes) {
  try {
    const DecodedImage decoded = decode_image_bytes(image_bytes, ReadOrder::random);
    ColourAndAlpha parts = split_colour_alpha(decoded.image);
    const bool opaque = !parts.alpha || parts.alpha->min() >= 255;
    if (opaque) {
      parts.colour = parts.colour.copy_memory();
      parts.alpha = keyed_alpha(parts.colour);
    }
    return encode_png(rgba_of(parts), true);
  } catch (const std::exception&) {
    vips_error_clear();
    return image_bytes;
  }
}

}  // namespace velmar

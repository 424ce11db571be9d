#include "images/transparency.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "images/vips_image.h"

namespace velmar {
namespace {

using vips::VImage;

constexpr int kInsetDivisor = 100;
constexpr int kTransparentAtOrBelow = 18;
constexpr int kOpaqueAtOrAbove = 54;
constexpr int kRampWidth = 36;

/// The alpha of every grey difference 0 to 255.
const std::array<unsigned char, 256>& key_table() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> values{};
    for (int v = 0; v < 256; ++v)
      values[static_cast<std::size_t>(v)] = static_cast<unsigned char>(backdrop_key_alpha(v));
    return values;
  }();
  return table;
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

/// The opaque colour image `rgb` (8-bit, three bands) with the alpha that keys its
/// backdrop out, as one RGBA image in memory, made in a single pass over `rgb`. The grey
/// of the per-channel difference from the backdrop uses the integer ITU-R 601 weights,
/// rounded: (R*19595 + G*38470 + B*7471 + 32768) >> 16.
VImage keyed_rgba(const VImage& rgb) {
  const std::array<double, 3> bg = backdrop_colour(rgb);
  const int r0 = static_cast<int>(bg[0]);
  const int g0 = static_cast<int>(bg[1]);
  const int b0 = static_cast<int>(bg[2]);
  const std::array<unsigned char, 256>& table = key_table();
  const int width = rgb.width();
  const WritableImage out = new_writable_image(width, rgb.height(), 4, VIPS_INTERPRETATION_sRGB);
  for_each_strip(rgb, [&](const unsigned char* rows, std::size_t stride, int top, int count) {
    for (int y = 0; y < count; ++y) {
      const unsigned char* in = rows + static_cast<std::size_t>(y) * stride;
      unsigned char* dst = out.pixels + static_cast<std::size_t>(top + y) * width * 4;
      for (int x = 0; x < width; ++x, in += 3, dst += 4) {
        const int dr = std::abs(in[0] - r0);
        const int dg = std::abs(in[1] - g0);
        const int db = std::abs(in[2] - b0);
        const int grey = (dr * 19595 + dg * 38470 + db * 7471 + 32768) >> 16;
        dst[0] = in[0];
        dst[1] = in[1];
        dst[2] = in[2];
        dst[3] = table[static_cast<std::size_t>(grey)];
      }
    }
  });
  return out.image;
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
    const ColourAndAlpha parts = split_colour_alpha(decoded.image);
    const bool opaque = !parts.alpha || parts.alpha->min() >= 255;
    return encode_png(opaque ? keyed_rgba(parts.colour) : rgba_of(parts), true);
  } catch (const std::exception&) {
    return image_bytes;
  }
}

}  // namespace velmar

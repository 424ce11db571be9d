#include "images/thumbnail.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "images/vips_image.h"

namespace velmar {

namespace {

using vips::VImage;

/// `numerator` / `denominator` rounded half to even (both positive).
long long divide_half_even(long long numerator, long long denominator) {
  const long long quotient = numerator / denominator;
  const long long twice_rest = 2 * (numerator % denominator);
  if (twice_rest > denominator) return quotient + 1;
  if (twice_rest == denominator) return quotient + (quotient % 2);
  return quotient;
}

/// The pixels of an 8-bit image computed into a buffer of its own.
PixelBuffer buffer_of(const VImage& image) {
  PixelBuffer out;
  out.width = image.width();
  out.height = image.height();
  out.bands = image.bands();
  std::size_t size = 0;
  void* memory = image.write_to_memory(&size);
  const auto* bytes = static_cast<const std::uint8_t*>(memory);
  out.pixels.assign(bytes, bytes + size);
  g_free(memory);
  return out;
}

/// An RGB canvas to draw the tile on.
struct Painter {
  PixelBuffer& buffer;

  void put(int x, int y, std::array<std::uint8_t, 3> colour) {
    if (x < 0 || y < 0 || x >= buffer.width || y >= buffer.height) return;
    std::uint8_t* at = &buffer.pixels[(static_cast<std::size_t>(y) * buffer.width + x) * 3];
    std::copy(colour.begin(), colour.end(), at);
  }

  /// The ellipse inscribed in the box (x0,y0)–(x1,y1), both corners included, filled:
  /// the pixels whose centre lies inside it.
  void disc(int x0, int y0, int x1, int y1, std::array<std::uint8_t, 3> colour) {
    const double cx = (x0 + x1 + 1) / 2.0;
    const double cy = (y0 + y1 + 1) / 2.0;
    const double rx = (x1 - x0 + 1) / 2.0;
    const double ry = (y1 - y0 + 1) / 2.0;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const double dx = (x + 0.5 - cx) / rx;
        const double dy = (y + 0.5 - cy) / ry;
        if (dx * dx + dy * dy <= 1.0) put(x, y, colour);
      }
    }
  }

  /// The triangle with a vertical left edge from (x0,top) to (x0,bottom) and its tip at
  /// (tip_x, (top + bottom) / 2), filled, edges included.
  void play_triangle(int x0, int top, int bottom, int tip_x, std::array<std::uint8_t, 3> colour) {
    const double middle = (top + bottom) / 2.0;
    const double half = (bottom - top) / 2.0;
    for (int x = x0; x <= tip_x; ++x) {
      const double reach = half * (1.0 - static_cast<double>(x - x0) / (tip_x - x0));
      for (int y = top; y <= bottom; ++y) {
        if (std::abs(y - middle) <= reach + 1e-9) put(x, y, colour);
      }
    }
  }
};

/// Five-by-seven glyphs of the letters of the caption, one text row per pixel row.
struct Glyph {
  char letter;
  std::array<std::string_view, 7> rows;
};

constexpr std::array<Glyph, 5> kGlyphs = {{
    {'V', {"X...X", "X...X", "X...X", "X...X", "X...X", ".X.X.", "..X.."}},
    {'I', {"XXX", ".X.", ".X.", ".X.", ".X.", ".X.", "XXX"}},
    {'D', {"XXXX.", "X...X", "X...X", "X...X", "X...X", "X...X", "XXXX."}},
    {'E', {"XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"}},
    {'O', {".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."}},
}};

/// Draws `text` (letters of the glyph table) with its top-left corner at (x, y), one
/// blank column between letters; returns the x after the last letter.
int draw_caption(Painter& painter, std::string_view text, int x, int y,
                 std::array<std::uint8_t, 3> colour) {
  for (char letter : text) {
    const auto glyph = std::find_if(kGlyphs.begin(), kGlyphs.end(),
                                    [letter](const Glyph& g) { return g.letter == letter; });
    if (glyph == kGlyphs.end()) continue;
    for (int row = 0; row < 7; ++row) {
      const std::string_view line = glyph->rows[static_cast<std::size_t>(row)];
      for (std::size_t col = 0; col < line.size(); ++col)
        if (line[col] == 'X') painter.put(x + static_cast<int>(col), y + row, colour);
    }
    x += static_cast<int>(glyph->rows[0].size()) + 1;
  }
  return x;
}

}  // namespace

PixelSize fit_within(PixelSize size, PixelSize box, FitRule rule) {
  if (rule == FitRule::shrink_only) {
    if (size.width <= 0 || size.height <= 0) return {0, 0};
    if (size.width <= box.width && size.height <= box.height) return size;
  }
  const long long w = std::max(1, size.width);
  const long long h = std::max(1, size.height);
  // The side that reaches the box first decides the scale.
  if (w * box.height >= h * box.width) {
    const long long height = divide_half_even(h * box.width, w);
    return {box.width, static_cast<int>(std::max(1LL, height))};
  }
  const long long width = divide_half_even(w * box.height, h);
  return {static_cast<int>(std::max(1LL, width)), box.height};
}

PixelBuffer rgba_of_buffer(const PixelBuffer& buffer) {
  if (buffer.bands == 4) return buffer;
  PixelBuffer out{buffer.width, buffer.height, 4, {}};
  const std::size_t count = static_cast<std::size_t>(buffer.width) * buffer.height;
  out.pixels.resize(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(&out.pixels[i * 4], &buffer.pixels[i * 3], 3);
    out.pixels[i * 4 + 3] = 255;
  }
  return out;
}

PixelBuffer centre_crop(const PixelBuffer& buffer, PixelSize size) {
  const int width = std::clamp(size.width, 0, buffer.width);
  const int height = std::clamp(size.height, 0, buffer.height);
  const int left = (buffer.width - width) / 2;
  const int top = (buffer.height - height) / 2;
  PixelBuffer out{width, height, buffer.bands, {}};
  const std::size_t row_bytes = static_cast<std::size_t>(width) * buffer.bands;
  out.pixels.resize(row_bytes * height);
  for (int y = 0; y < height; ++y) {
    const std::size_t from =
        (static_cast<std::size_t>(top + y) * buffer.width + left) * buffer.bands;
    std::memcpy(&out.pixels[static_cast<std::size_t>(y) * row_bytes], &buffer.pixels[from],
                row_bytes);
  }
  return out;
}

PixelBuffer image_thumbnail(const std::filesystem::path& file, PixelSize box,
                            ThumbnailOptions options) {
  try {
    // The header check (format, pixel limit) and the orientation; no pixel is read.
    const DecodedImage header = decode_image_file(file, ReadOrder::sequential);
    PixelSize stored{header.image.width(), header.image.height()};
    const bool turn = options.upright && orientation_swaps_sides(header.orientation);
    if (turn) std::swap(stored.width, stored.height);
    const PixelSize target = fit_within(stored, box);
    if (split_colour_alpha(header.image).alpha) {
      // The loader's own thumbnail weighs colours by their alpha, which would blacken the
      // transparent areas of an RGB thumbnail: drop the alpha band first and scale the
      // colour alone, or keep the alpha band when asked.
      const DecodedImage source =
          decode_image_file(file, turn ? ReadOrder::random : ReadOrder::sequential);
      const ColourAndAlpha parts = split_colour_alpha(turn ? upright(source) : source.image);
      const VImage pixels = options.keep_alpha ? rgba_of(parts) : parts.colour;
      if (pixels.width() == target.width && pixels.height() == target.height)
        return buffer_of(pixels);
      return buffer_of(resize_exact(pixels, target.width, target.height));
    }
    // Shrink-on-load, then Lanczos to the exact fitted size.
    const VImage small = VImage::thumbnail(file.string().c_str(), target.width,
                                           VImage::option()
                                               ->set("height", target.height)
                                               ->set("size", VIPS_SIZE_FORCE)
                                               ->set("no_rotate", !options.upright));
    return buffer_of(split_colour_alpha(small).colour);
  } catch (const std::exception& error) {
    throw ImageError("图片无法读取：" + file.filename().string() + "（" + error.what() + "）");
  }
}

PixelBuffer video_tile() {
  PixelBuffer tile{kVideoTileSize.width, kVideoTileSize.height, 3, {}};
  tile.pixels.resize(static_cast<std::size_t>(tile.width) * tile.height * 3);
  for (std::size_t i = 0; i < tile.pixels.size(); i += 3) {
    tile.pixels[i] = 0x20;
    tile.pixels[i + 1] = 0x29;
    tile.pixels[i + 2] = 0x38;
  }
  Painter painter{tile};
  painter.disc(43, 34, 102, 93, {0x16, 0x77, 0xff});
  painter.play_triangle(66, 49, 79, 90, {0xff, 0xff, 0xff});
  draw_caption(painter, "VIDEO", 42, 105, {0xdb, 0xea, 0xfe});
  return tile;
}

const std::shared_ptr<const PixelBuffer>& shared_video_tile() {
  static const std::shared_ptr<const PixelBuffer> tile =
      std::make_shared<const PixelBuffer>(video_tile());
  return tile;
}

}  // namespace velmar

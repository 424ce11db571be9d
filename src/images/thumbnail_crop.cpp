/*
 * Turns picture files into four-band buffers, either fitted into a box, cut to a centred square,
 * or laid over a backdrop with rounded corners. Whole and fitted pictures try the PNG reader first
 * and fall back to libvips, while the square cuts go through libvips for any format. On the
 * libvips side, `pixels_of` is the usual last step, packing three or four bands into RGBA.
 * `rounded_thumbnail` builds on `fitted_picture` and does its blending itself in integer
 * arithmetic.
 */
#include "images/thumbnail_crop.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "images/png_rgba.h"
#include "images/rgba_resize.h"
#include "images/vips_image.h"

namespace velmar {

namespace {

/// The picture at `file` as 8-bit RGBA.
vips::VImage rgba_file(const std::filesystem::path& file) {
  ensure_vips_started();
  // Random access suits the later steps, which may cut an area from the middle or read colour and
  // alpha as separate images.
  const DecodedImage decoded = decode_image_file(file, ReadOrder::random);
  return rgba_of(split_colour_alpha(decoded.image));
}

/// The pixels of an 8-bit image of `bands` bands as RGBA (three bands get alpha 255).
PixelBuffer pixels_of(const vips::VImage& image) {
  PixelBuffer out;
  out.width = image.width();
  out.height = image.height();
  out.bands = 4;
  // Source pixels are `bands` bytes apart but target pixels are always four, so the two offsets
  // are computed separately.
  const int bands = image.bands();
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for_each_strip(computed_in_memory(image), [&](const unsigned char* rows, std::size_t stride,
                                                int top, int count) {
    for (int y = 0; y < count; ++y) {
      const unsigned char* row = rows + stride * static_cast<std::size_t>(y);
      // `top` is the strip's first row in the whole image and `y` counts within the strip. With
      // `top` 64, `y` 2 and width 100, row 66 starts at byte 26400.
      std::uint8_t* target = out.pixels.data() + static_cast<std::size_t>(top + y) * out.width * 4;
      for (int x = 0; x < out.width; ++x) {
        for (int band = 0; band < 3; ++band) target[x * 4 + band] = row[x * bands + band];
        target[x * 4 + 3] = bands >= 4 ? row[x * bands + 3] : 255;
      }
    }
  });
  return out;
}

}  // namespace

// Moves the point to the nearest corner centre and compares squared distances, so points away from
// the corners get a zero offset on at least one axis. With side 100 and radius 9, (1, 2) is
// measured from (9, 9): 64 + 49 = 113 exceeds 81, so it is outside; (3, 3) gives 72 and is inside.
bool inside_rounded_square(int x, int y, int side, int radius) {
  const int last = side - 1;
  const int cx = x < radius ? radius : (x > last - radius ? last - radius : x);
  const int cy = y < radius ? radius : (y > last - radius ? last - radius : y);
  const long long dx = x - cx;
  const long long dy = y - cy;
  return dx * dx + dy * dy <= static_cast<long long>(radius) * radius;
}

PixelBuffer picture_rgba(const std::filesystem::path& file) {
  if (std::optional<PixelBuffer> png = read_if_png(file)) return std::move(*png);
  try {
    return pixels_of(rgba_file(file));
  } catch (const vips::VError&) {
    throw ImageError("图片数据不可读");
  }
}

PixelBuffer fitted_picture(const std::filesystem::path& file, int box_width, int box_height,
                           int trim) {
  // `size` less `trim` on each edge when it is wider and taller than 2 × `trim`.
  const auto trimmed = [trim](PixelSize size) {
    // Both sides must exceed twice the trim, so at least one pixel is left each way: with trim 1,
    // 300 × 120 becomes 298 × 118 but 2 × 40 stays whole.
    return trim > 0 && size.width > 2 * trim && size.height > 2 * trim
               ? PixelSize{size.width - 2 * trim, size.height - 2 * trim}
               : size;
  };
  const auto fitted = [&](PixelSize size) {
    return fit_within(size, {std::max(1, box_width), std::max(1, box_height)}, FitRule::fill_box);
  };
  if (std::optional<PixelBuffer> png = read_if_png(file)) {
    PixelBuffer picture = std::move(*png);
    const PixelSize cut = trimmed({picture.width, picture.height});
    // Comparing widths is enough, because a trim changes both sides or neither.
    if (cut.width != picture.width) picture = centre_crop(picture, cut);
    const PixelSize size = fitted(cut);
    return resize_rgba(picture, size.width, size.height);
  }
  vips::VImage image = rgba_file(file);
  try {
    const PixelSize cut = trimmed({image.width(), image.height()});
    if (cut.width != image.width()) image = image.extract_area(trim, trim, cut.width, cut.height);
    const PixelSize size = fitted(cut);
    // libvips computes lazily, so a damaged file may fail only here, when the pixels are pulled;
    // this is why the call sits inside the try.
    return pixels_of(resize_exact(image, size.width, size.height));
  } catch (const vips::VError&) {
    throw ImageError("图片数据不可读");
  }
}

PixelBuffer centre_square(const std::filesystem::path& file, int side) {
  ensure_vips_started();
  const DecodedImage decoded = decode_image_file(file, ReadOrder::random);
  // Only the colour goes on, so a transparent pixel shows its stored colour and alpha plays no
  // part in the scaling.
  const vips::VImage colour = split_colour_alpha(decoded.image).colour;
  try {
    const int square = std::min(colour.width(), colour.height());
    // For 90 × 30 the square is 30 wide and starts at column 30, row 0. An odd remainder leaves
    // the extra pixel on the right or bottom.
    const vips::VImage cut = colour.extract_area((colour.width() - square) / 2,
                                                 (colour.height() - square) / 2, square, square);
    return pixels_of(resize_exact(cut, side, side));
  } catch (const vips::VError&) {
    throw ImageError("图片数据不可读");
  }
}

PixelBuffer preview_square(const std::filesystem::path& file, int side) {
  try {
    ensure_vips_started();
    // The loader's own thumbnail weighs colours by their alpha, which blackens the
    // transparent areas: a picture with alpha is cut and scaled from its colour alone.
    if (split_colour_alpha(decode_image_file(file, ReadOrder::sequential).image).alpha)
      return centre_square(file, side);
    // Width and height together with the centre crop make libvips cover the square and cut off the
    // excess; without the crop the result would keep its aspect and miss the size check below.
    vips::VImage image = vips::VImage::thumbnail(file.c_str(), side,
                                                 vips::VImage::option()
                                                     ->set("height", side)
                                                     ->set("crop", VIPS_INTERESTING_CENTRE)
                                                     ->set("no_rotate", true));
    image = image.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR);
    // Grey is repeated into three bands and extra bands are cut before the 255 is appended, so the
    // result has exactly the four bands the length check expects.
    if (image.bands() == 2 || image.bands() == 1)
      image = image.extract_band(0).bandjoin({image.extract_band(0), image.extract_band(0)});
    if (image.bands() > 3) image = image.extract_band(0, vips::VImage::option()->set("n", 3));
    image = image.bandjoin_const({255});
    if (image.width() != side || image.height() != side) throw ImageError("缩略图尺寸不对");
    std::size_t length = 0;
    // libvips hands over a GLib allocation; the owner frees it on the throw below too, and the
    // returned vector holds its own copy.
    const std::unique_ptr<void, decltype(&g_free)> pixels(image.write_to_memory(&length), &g_free);
    if (length != static_cast<std::size_t>(side) * side * 4)
      throw ImageError("缩略图像素数据不完整");
    const auto* bytes = static_cast<const std::uint8_t*>(pixels.get());
    return PixelBuffer{side, side, 4, std::vector<std::uint8_t>(bytes, bytes + length)};
  } catch (const Error&) {
    // This handler must come before the general one, so that the program's own errors keep their
    // text without the added prefix.
    throw;
  } catch (const std::exception& error) {
    throw ImageError(std::string("无法读取图片：") + error.what());
  }
}

PixelBuffer rounded_thumbnail(const std::filesystem::path& file, int side, Rgb backdrop,
                              int radius) {
  PixelBuffer picture = fitted_picture(file, side, side);
  PixelBuffer out;
  out.width = side;
  out.height = side;
  out.bands = 4;
  out.pixels.resize(static_cast<std::size_t>(side) * side * 4);
  // The fitted picture is no larger than the square, so the offsets are not negative. A 400 × 200
  // picture in side 100 becomes 100 × 50 and covers rows 25 to 74.
  const int left = (side - picture.width) / 2;
  const int top = (side - picture.height) / 2;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      std::uint8_t* target = out.pixels.data() + (static_cast<std::size_t>(y) * side + x) * 4;
      int colour[3] = {backdrop.r, backdrop.g, backdrop.b};
      const int px = x - left;
      const int py = y - top;
      if (px >= 0 && py >= 0 && px < picture.width && py < picture.height) {
        const std::uint8_t* source =
            picture.pixels.data() + (static_cast<std::size_t>(py) * picture.width + px) * 4;
        const int alpha = source[3];
        // Adding 127 rounds the division to nearest. Source 200 at alpha 128 over backdrop 100
        // gives (25600 + 12700 + 127) / 255 = 150.
        for (int band = 0; band < 3; ++band)
          colour[band] = (source[band] * alpha + colour[band] * (255 - alpha) + 127) / 255;
      }
      for (int band = 0; band < 3; ++band) target[band] = static_cast<std::uint8_t>(colour[band]);
      // The blended colour is opaque by now, so alpha carries only the corner mask, with no
      // partial values along the curve.
      target[3] = inside_rounded_square(x, y, side, radius) ? 255 : 0;
    }
  }
  return out;
}

}  // namespace velmar

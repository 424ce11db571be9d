/*
 * Decodes an image file, turns it upright, drops its alpha and shrinks it to fit the box if either
 * side is too long, then copies the result into a `PixelBuffer`. Width and height are taken after
 * the turn, so the box applies to the picture as seen.
 */
#include "images/preview_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "images/vips_image.h"

namespace velmar {

PixelBuffer preview_thumbnail(const std::filesystem::path& path, int box) {
  ensure_vips_started();
  const DecodedImage decoded = decode_image_file(path, ReadOrder::random);
  // The colour alone: transparent pixels show the colour values they carry.
  vips::VImage colour = split_colour_alpha(upright(decoded)).colour;
  const int width = colour.width();
  const int height = colour.height();
  if (width > box || height > box) {
    // The tighter side decides: 400 x 200 in a box of 190 gives min(0.475, 0.95) = 0.475, hence
    // 190 x 95.
    const double scale =
        std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
    const int fitted_width = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int fitted_height = std::max(1, static_cast<int>(std::lround(height * scale)));
    colour = lanczos_shrink(colour, fitted_width, fitted_height);
  }
  const vips::VImage rgba = rgba_of(ColourAndAlpha{colour, std::nullopt});
  std::size_t size = 0;
  void* memory = rgba.write_to_memory(&size);
  PixelBuffer picture;
  picture.width = rgba.width();
  picture.height = rgba.height();
  picture.bands = 4;
  picture.pixels.resize(size);
  std::memcpy(picture.pixels.data(), memory, size);
  g_free(memory);
  return picture;
}

}  // namespace velmar

/*
 * Turns an image file into JPEG bytes within a byte budget by searching sizes and qualities from
 * large to small. The file is decoded, turned upright and flattened once, and the capped result
 * stays in memory. Each side step is scaled from that capped image, not from the step before, so
 * resampling losses do not build up.
 */
#include "titles/compress.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <vips/vips8>

#include "images/vips_image.h"

namespace velmar::titles {

namespace {

using vips::VImage;

/// Progressive JPEG with optimised Huffman tables and no metadata.
std::string encode_progressive_jpeg(const VImage& image, int quality) {
  try {
    void* data = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(".jpg", &data, &size,
                          VImage::option()
                              ->set("Q", quality)
                              ->set("optimize_coding", true)
                              ->set("interlace", true)
                              ->set("strip", true));
    // libvips hands over a GLib allocation, so g_free has to release it, even when building the
    // string throws.
    std::unique_ptr<void, decltype(&g_free)> owner(data, &g_free);
    return std::string(static_cast<const char*>(data), size);
  } catch (const vips::VError& error) {
    // libvips collects messages in a shared buffer; without clearing, this text would turn up in a
    // later error.
    vips_error_clear();
    throw ImageError(std::string("图片编码失败：") + error.what());
  }
}

/// `image` scaled with Lanczos so that its longer side becomes `side` (unchanged when it
/// is not longer), held in memory for the encodings that follow.
VImage scaled_to(const VImage& image, int side) {
  const auto [width, height] = scaled_size(image.width(), image.height(), side);
  if (width == image.width() && height == image.height()) return image;
  try {
    return resize_exact(image, width, height).copy_memory();
  } catch (const vips::VError& error) {
    vips_error_clear();
    throw ImageError(std::string("图片缩放失败：") + error.what());
  }
}

/// The decoded file upright and flattened onto white as 8-bit RGB in memory.
VImage flattened_image(const std::filesystem::path& path) {
  const DecodedImage decoded = decode_image_file(path, ReadOrder::random);
  try {
    // libvips works lazily: copy_memory runs the whole pipeline here, so decoding failures surface
    // inside this try.
    return composite_on_white(split_colour_alpha(upright(decoded))).copy_memory();
  } catch (const vips::VError& error) {
    vips_error_clear();
    throw ImageError(std::string("图片解码失败：") + error.what());
  }
}

}  // namespace

std::pair<int, int> scaled_size(int width, int height, int side) {
  const int longer = std::max(width, height);
  if (longer <= side) return {width, height};
  const double factor = static_cast<double>(side) / static_cast<double>(longer);
  const auto scale = [factor](int length) {
    // For 5000 × 2 at 1600 the height is 2 × 0.32 = 0.64, cut to 0 and raised to 1.
    return std::max(1, static_cast<int>(static_cast<double>(length) * factor));
  };
  return {scale(width), scale(height)};
}

std::pair<std::string, std::string> compress_image_for_model(const std::filesystem::path& path,
                                                             std::size_t max_bytes) {
  const VImage working = scaled_to(flattened_image(path), TITLE_IMAGE_MAX_SIDE);
  for (const int side : TITLE_IMAGE_SIDES) {
    const VImage candidate = scaled_to(working, side);
    // Quality is given up before size: all qualities are tried at one side before the next smaller
    // side.
    for (const int quality : TITLE_IMAGE_QUALITIES) {
      std::string bytes = encode_progressive_jpeg(candidate, quality);
      if (bytes.size() <= max_bytes) return {std::move(bytes), "image/jpeg"};
    }
  }
  throw Error(std::string(TITLE_IMAGE_TOO_LARGE));
}

}  // namespace velmar::titles

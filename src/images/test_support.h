#pragma once

// Test images for the image rules: the PNG kinds that encoders do not produce on request
// (palettes with transparent entries, colour keys) from the minimal PNG writer, and
// helpers over libvips for the rest. Used by the tests and the image benchmark.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <vips/vips8>

#include "base/atomic_file.h"
#include "images/vips_image.h"
#include "testing/png_writer.h"

namespace velmar::test_images {

using velmar::stored_png_bytes;

/// A palette PNG: 3 entries red, green, blue; entry 2 (blue) fully transparent. Every
/// pixel is red (index 0) except (1, 1), which has `special_index`.
inline std::string palette_png(int width, int height, unsigned char special_index) {
  std::string samples(static_cast<std::size_t>(width * height), '\0');
  samples[static_cast<std::size_t>(width + 1)] = static_cast<char>(special_index);
  const std::string palette = {'\xff', 0, 0, 0, '\xff', 0, 0, 0, '\xff'};
  return stored_png_bytes(width, height, 3, samples, palette, std::string{'\xff', '\xff', '\0'});
}

/// An RGB PNG of colour (10, 20, 30) with a tRNS colour key (1, 2, 3) used by pixel (1, 1).
inline std::string colour_key_png() {
  std::string samples;
  for (int i = 0; i < 16; ++i) samples += (i == 5) ? std::string{1, 2, 3} : std::string{10, 20, 30};
  return stored_png_bytes(4, 4, 2, samples, "", std::string{0, 1, 0, 2, 0, 3});
}

/// An image of `bands` bands with every pixel `value` (8-bit).
inline vips::VImage solid(int width, int height, std::vector<double> value) {
  ensure_vips_started();
  return (vips::VImage::black(
              width, height, vips::VImage::option()->set("bands", static_cast<int>(value.size()))) +
          value)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", value.size() >= 3
                                                              ? VIPS_INTERPRETATION_sRGB
                                                              : VIPS_INTERPRETATION_B_W));
}

/// Colour noise: uniform in 128 ± `spread` per channel (deterministic for a given seed).
inline vips::VImage noise_rgb(int width, int height, int spread = 60, std::uint32_t seed = 1) {
  ensure_vips_started();
  std::vector<unsigned char> data(static_cast<std::size_t>(width) * height * 3);
  std::uint32_t state = seed * 2654435761u + 1;
  for (unsigned char& value : data) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const int v =
        128 - spread + static_cast<int>(state % static_cast<std::uint32_t>(2 * spread + 1));
    value = static_cast<unsigned char>(std::clamp(v, 0, 255));
  }
  VipsImage* copy = vips_image_new_from_memory_copy(data.data(), data.size(), width, height, 3,
                                                    VIPS_FORMAT_UCHAR);
  if (copy == nullptr) throw vips::VError();
  return vips::VImage(copy).copy(
      vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

inline std::string encode(const vips::VImage& image, const char* suffix,
                          vips::VOption* options = nullptr) {
  void* data = nullptr;
  std::size_t size = 0;
  image.write_to_buffer(suffix, &data, &size, options);
  const std::unique_ptr<void, decltype(&g_free)> owner(data, &g_free);
  return std::string(static_cast<const char*>(data), size);
}

inline std::string png_of(const vips::VImage& image) { return encode(image, ".png"); }

/// A JPEG at quality 95 whose EXIF orientation tag is `orientation`.
inline std::string jpeg_with_orientation(const vips::VImage& image, int orientation) {
  vips::VImage tagged = image.copy();
  tagged.set(VIPS_META_ORIENTATION, orientation);
  return encode(tagged, ".jpg", vips::VImage::option()->set("Q", 95));
}

/// Decodes bytes fully (for checking results).
inline vips::VImage decode(const std::string& bytes) {
  ensure_vips_started();
  return vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "").copy_memory();
}

inline std::string loader_of(const std::string& bytes) {
  return decode(bytes).get_string("vips-loader");
}

inline std::filesystem::path write_temp(const std::filesystem::path& dir, const std::string& name,
                                        const std::string& bytes) {
  const std::filesystem::path path = dir / name;
  write_file_bytes(path, bytes);
  return path;
}

}  // namespace velmar::test_images

#pragma once

// The input pictures of the image benchmarks (image_bench, image_throughput_bench), made
// once into a folder they share: a 4000 × 3000 photo-like JPEG, a 2048 × 2048 product on
// white and a 2048 × 2048 generated picture (PNG).

#include <cstdint>
#include <filesystem>
#include <vips/vips8>

#include "base/atomic_file.h"
#include "images/test_support.h"
#include "images/vips_image.h"

namespace velmar::bench {

using vips::VImage;

inline VImage blend(const VImage& a, const VImage& b, double weight) {
  return a * (1.0 - weight) + b * weight;
}

/// A photo-like picture: smooth colour areas, a texture and fine sensor noise.
inline VImage photo_like(int width, int height, std::uint32_t seed) {
  const VImage low =
      resize_exact(test_images::noise_rgb(width / 100, height / 100, 110, seed), width, height);
  const VImage mid =
      resize_exact(test_images::noise_rgb(width / 5, height / 5, 70, seed + 7), width, height);
  const VImage fine = test_images::noise_rgb(width, height, 10, seed + 13);
  const VImage mixed = blend(low, mid, 0.35) + (fine - 128.0);
  return mixed.cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

/// A generated product picture: a textured subject with soft edges on a white backdrop.
inline VImage product_on_white(int size) {
  const VImage subject = photo_like(size, size, 5);
  VImage mask = VImage::black(size, size).copy_memory();
  mask.draw_circle({255}, size / 2, size / 2, size / 3, VImage::option()->set("fill", true));
  mask = mask.gaussblur(6.0);
  const VImage weight = mask / 255.0;
  const VImage white = VImage::black(size, size, VImage::option()->set("bands", 3)) + 255.0;
  return (subject * weight + white * (1.0 - weight))
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

/// Writes the inputs into `dir` (those already there are kept).
inline void make_inputs(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const auto make = [&](const char* name, auto build) {
    if (!std::filesystem::exists(dir / name)) write_file_bytes(dir / name, build());
  };
  make("photo_4000x3000.jpg", [] {
    return test_images::encode(photo_like(4000, 3000, 1), ".jpg", VImage::option()->set("Q", 92));
  });
  make("product_2048.png", [] { return test_images::png_of(product_on_white(2048)); });
  make("generated_2048.png", [] { return test_images::png_of(photo_like(2048, 2048, 3)); });
}

}  // namespace velmar::bench

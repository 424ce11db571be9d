#pragma once

// The sample pictures of the image benchmarks and of the test that keeps their outputs'
// bytes: a photo-like picture (smooth colour areas, a texture and fine sensor noise), a
// product with soft edges on white, and their encoded forms, each the same bytes on every
// run (the noise is seeded).

#include <cstdint>
#include <string>
#include <vips/vips8>

#include "images/test_support.h"
#include "images/vips_image.h"

namespace velmar::test_images {

inline vips::VImage blend(const vips::VImage& a, const vips::VImage& b, double weight) {
  return a * (1.0 - weight) + b * weight;
}

/// A photo-like picture of `width` × `height`: smooth colour areas, a texture and fine noise.
inline vips::VImage photo_like(int width, int height, std::uint32_t seed) {
  const vips::VImage low =
      resize_exact(noise_rgb(width / 100, height / 100, 110, seed), width, height);
  const vips::VImage mid =
      resize_exact(noise_rgb(width / 5, height / 5, 70, seed + 7), width, height);
  const vips::VImage fine = noise_rgb(width, height, 10, seed + 13);
  const vips::VImage mixed = blend(low, mid, 0.35) + (fine - 128.0);
  return mixed.cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

/// A generated product picture of `size` × `size`: a textured subject with soft edges on white.
inline vips::VImage product_on_white(int size) {
  const vips::VImage subject = photo_like(size, size, 5);
  vips::VImage mask = vips::VImage::black(size, size).copy_memory();
  mask.draw_circle({255}, size / 2, size / 2, size / 3, vips::VImage::option()->set("fill", true));
  mask = mask.gaussblur(6.0);
  const vips::VImage weight = mask / 255.0;
  const vips::VImage white =
      vips::VImage::black(size, size, vips::VImage::option()->set("bands", 3)) + 255.0;
  return (subject * weight + white * (1.0 - weight))
      .cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

/// The benchmarks' 4000 × 3000 photo, a JPEG of quality 92.
inline std::string sample_photo_jpeg() {
  return encode(photo_like(4000, 3000, 1), ".jpg", vips::VImage::option()->set("Q", 92));
}

/// The benchmarks' 2048 × 2048 product on white, a PNG.
inline std::string sample_product_png() { return png_of(product_on_white(2048)); }

/// The benchmarks' 2048 × 2048 generated picture, a PNG.
inline std::string sample_generated_png() { return png_of(photo_like(2048, 2048, 3)); }

}  // namespace velmar::test_images

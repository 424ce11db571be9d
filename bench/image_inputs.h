#pragma once

// The input pictures of the image benchmarks (image_bench, image_throughput_bench), made
// once into a folder they share: a 4000 × 3000 photo-like JPEG, a 2048 × 2048 product on
// white and a 2048 × 2048 generated picture (PNG).

#include <filesystem>

#include "base/atomic_file.h"
#include "images/sample_pictures.h"

namespace velmar::bench {

/// Writes the inputs into `dir` (those already there are kept).
inline void make_inputs(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const auto make = [&](const char* name, auto build) {
    if (!std::filesystem::exists(dir / name)) write_file_bytes(dir / name, build());
  };
  make("photo_4000x3000.jpg", test_images::sample_photo_jpeg);
  make("product_2048.png", test_images::sample_product_png);
  make("generated_2048.png", test_images::sample_generated_png);
}

}  // namespace velmar::bench

// The image rules run on many task threads at once.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "images/format.h"
#include "images/resize.h"
#include "images/test_support.h"
#include "images/transparency.h"
#include "images/upload.h"
#include "images/vips_image.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
namespace ti = test_images;

TEST(ImageThreads, ConcurrentCallsGiveTheSameResultsAsSerialOnes) {
  const fs::path dir =
      fs::temp_directory_path() / ("vmst_upload_threads_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string photo = ti::encode(ti::noise_rgb(700, 500, 50), ".jpg");
  const fs::path src = ti::write_temp(dir, "photo.jpg", photo);
  const std::string keyed_input = ti::png_of(ti::solid(300, 200, {250, 250, 250}));
  const std::string palette = ti::palette_png(16, 16, 2);

  const std::string resized = resize_generated_image_bytes(photo, "320x480", "webp");
  const std::string keyed = ensure_transparent_png_bytes(keyed_input);
  fs::create_directories(dir / "serial");
  const std::string copy =
      read_file_bytes(compress_image_to_jpg_within(src, dir / "serial", 1, 60000));

  constexpr int kThreads = 12;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const fs::path own = dir / ("t" + std::to_string(t));
      fs::create_directories(own);
      for (int round = 0; round < 3; ++round) {
        failures[t] += resize_generated_image_bytes(photo, "320x480", "webp") != resized;
        failures[t] += ensure_transparent_png_bytes(keyed_input) != keyed;
        failures[t] += !image_bytes_has_transparency(palette);
        failures[t] +=
            read_file_bytes(compress_image_to_jpg_within(src, own, round + 1, 60000)) != copy;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
  fs::remove_all(dir);
}

// Each Lanczos shrink builds its libvips operations and disposes of them when its result
// is dropped; tiny images on many threads make those builds and disposals overlap all
// the time (with run-time compiled loops they corrupted the shared code memory and
// crashed within a few hundred shrinks). No crash, and the pixels of a shrink on its own.
TEST(ImageThreads, ManySmallShrinksAtOnceGiveTheSerialPixels) {
  const vips::VImage source = computed_in_memory(ti::noise_rgb(16, 12, 90));
  const auto pixels = [](const vips::VImage& image) {
    std::size_t size = 0;
    void* data = image.write_to_memory(&size);
    const std::unique_ptr<void, decltype(&g_free)> owner(data, &g_free);
    return std::string(static_cast<const char*>(data), size);
  };
  const std::string serial = pixels(lanczos_shrink(source, 6, 5));

  constexpr int kThreads = 12;
  constexpr int kRounds = 300;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        failures[t] += pixels(lanczos_shrink(source, 6, 5)) != serial;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
}

}  // namespace
}  // namespace velmar

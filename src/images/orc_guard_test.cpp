// libvips' run-time compiled loops, on behind the guard of liborc's code memory.

#include "images/orc_guard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "images/test_support.h"
#include "images/vips_image.h"

namespace velmar {
namespace {

namespace ti = test_images;

// This test program links libvips at its start; the program loads it at its first picture
// (test_programs/delay_loaded_guard_test.cpp checks that way).
TEST(OrcGuard, TheLoopsAreOnAndEveryShrinkCompilesThroughTheGuard) {
  ASSERT_TRUE(compiled_loops_on());
  const std::uint64_t before = orc_guarded_compiles();
  EXPECT_GT(before, 0u) << "the start-up probe's compiles";
  const vips::VImage source = computed_in_memory(ti::noise_rgb(16, 12, 90));
  (void)lanczos_shrink(source, 6, 5);
  EXPECT_GT(orc_guarded_compiles(), before);
}

std::string pixels_of(const vips::VImage& image) {
  std::size_t size = 0;
  void* data = image.write_to_memory(&size);
  const std::unique_ptr<void, decltype(&g_free)> owner(data, &g_free);
  return std::string(static_cast<const char*>(data), size);
}

// Every shrink builds its own resamplers, so each one compiles at least once, wherever it
// runs; the pixels are those of a shrink on its own. (Short enough for the thread-sanitizer
// pass, which sees the guard's lock; the long crash test is in threads_test.cpp.)
TEST(OrcGuard, ConcurrentShrinksAllCompileThroughTheGuard) {
  ASSERT_TRUE(compiled_loops_on());
  const vips::VImage source = computed_in_memory(ti::noise_rgb(16, 12, 90));
  const std::string serial = pixels_of(lanczos_shrink(source, 6, 5));
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  const std::uint64_t before = orc_guarded_compiles();
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        failures[t] += pixels_of(lanczos_shrink(source, 6, 5)) != serial;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
  EXPECT_GE(orc_guarded_compiles() - before, static_cast<std::uint64_t>(kThreads * kRounds));
}

}  // namespace
}  // namespace velmar

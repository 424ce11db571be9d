// libvips' run-time compiled loops, on behind the guard of liborc's code memory.

#include "images/orc_guard.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmar

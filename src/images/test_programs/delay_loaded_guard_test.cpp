// The guard of liborc's code memory in a program that loads libvips at its first picture,
// through the delay-load stubs with RTLD_GLOBAL, as the program does: this test program is
// not linked with libvips (the build checks it), and libvips' calls of liborc must still
// reach the executable's own definitions first.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "images/orc_guard.h"
#include "images/vips_image.h"

namespace velmar {
namespace {

bool libvips_loaded() {
  void* handle = dlopen(VELMAR_LIBVIPS_SONAME, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(DelayLoadedOrcGuard, TheLoopsAreOnAndEveryShrinkCompilesThroughTheGuard) {
  ASSERT_FALSE(libvips_loaded());
  ASSERT_TRUE(compiled_loops_on());
  EXPECT_TRUE(libvips_loaded());
  const std::uint64_t before = orc_guarded_compiles();
  EXPECT_GT(before, 0u) << "the start-up probe's compiles";
  const WritableImage source = new_writable_image(16, 12, 3, VIPS_INTERPRETATION_sRGB);
  std::memset(source.pixels, 90, 16 * 12 * 3);
  (void)lanczos_shrink(source.image, 6, 5);
  EXPECT_GT(orc_guarded_compiles(), before);
}

}  // namespace
}  // namespace velmar

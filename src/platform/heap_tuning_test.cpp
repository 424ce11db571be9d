#include "platform/heap_tuning.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmar::platform {
namespace {

#if defined(__GLIBC__)
/// The bytes of blocks that have pages of their own now.
std::size_t own_page_bytes() { return mallinfo2().hblkhd; }

TEST(HeapTuning, ALargeBlockGetsItsOwnPagesAndGivesThemBack) {
  // A large block freed first raises the C library's own threshold above a photo's size.
  void* large = std::malloc(8u << 20);
  ASSERT_NE(large, nullptr);
  std::free(large);
  give_large_blocks_their_own_pages();
  const std::size_t before = own_page_bytes();
  void* photo = std::malloc(180 * 180 * 4);  // one gallery photo's pixels
  ASSERT_NE(photo, nullptr);
  EXPECT_GE(own_page_bytes(), before + 180 * 180 * 4);
  std::free(photo);
  EXPECT_EQ(own_page_bytes(), before) << "its pages went back to the system";
}
#endif

}  // namespace
}  // namespace velmar::platform

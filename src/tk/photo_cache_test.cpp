/*
 * Checks that the cache's evictions, replacements and clearing really delete images inside Tk, by
 * asking the interpreter for its image names. It also covers photos made from RGB bytes.
 */
#include "tk/photo_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tk/test_interp.h"

namespace velmar::tk {
namespace {

using testing::shared_interp;

// The padding spaces make this match whole names, so "velmar_img1" is not found inside
// "velmar_img10".
bool image_exists(Interp& interp, const std::string& name) {
  const std::string names = interp.call({"image", "names"}).str();
  return (" " + names + " ").find(" " + name + " ") != std::string::npos;
}

TEST(PhotoCacheTest, EvictingTheLeastRecentlyUsedDeletesItsImage) {
  Interp& interp = shared_interp();
  PhotoCache cache(2);
  // The name is copied, since the returned photo may be gone by the time it is checked.
  const std::string a = cache.insert("a", PhotoImage(interp, 1, 1)).name();
  const std::string b = cache.insert("b", PhotoImage(interp, 1, 1)).name();
  ASSERT_NE(cache.find("a"), nullptr);  // "a" is now the most recent, "b" the oldest
  const std::string c = cache.insert("c", PhotoImage(interp, 1, 1)).name();
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.find("b"), nullptr);
  EXPECT_FALSE(image_exists(interp, b));
  EXPECT_TRUE(image_exists(interp, a));
  EXPECT_TRUE(image_exists(interp, c));
  // Replacing a key deletes the photo it held.
  cache.insert("a", PhotoImage(interp, 1, 1));
  // The replacement has a serial name of its own, so the old name must have vanished.
  EXPECT_FALSE(image_exists(interp, a));
  cache.clear();
  EXPECT_FALSE(image_exists(interp, c));
}

TEST(PhotoCacheTest, RgbPixelsBecomeAnOpaquePhoto) {
  Interp& interp = shared_interp();
  // Each row takes 6 bytes, so pixel (0, 1) starts at byte 6 with 1, 2, 3.
  const std::vector<std::uint8_t> rgb = {255, 0, 0, 0, 255, 0, 1, 2, 3, 9, 8, 7};
  PhotoImage image = PhotoImage::from_rgb(interp, 2, 2, rgb.data());
  EXPECT_EQ(image.pixel(0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(image.pixel(1, 0), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(image.pixel(0, 1), (Rgba{1, 2, 3, 255}));
  EXPECT_EQ(image.pixel(1, 1), (Rgba{9, 8, 7, 255}));
}

}  // namespace
}  // namespace velmar::tk

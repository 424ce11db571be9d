#include "images/vips_image.h"

#include <gtest/gtest.h>

#include "images/test_fixtures.h"

namespace velmar {
namespace {

namespace ti = test_images;

// A shrink factor above a side of the image used to reach libvips as it was, which
// aborted the whole process ("bad dimensions"); now each side keeps at least one pixel.
TEST(DecodeImageBytes, JpegShrinkNeverShrinksASideToNothing) {
  struct Case {
    const char* name;
    int width, height, shrink;
    int expected_width, expected_height;
  };
  const Case cases[] = {
      {"a shrink that fits is kept", 64, 32, 8, 8, 4},
      {"a shrink above both sides falls to one that fits", 2, 2, 8, 1, 1},
      {"the shorter side decides", 7, 3, 8, 3, 1},
      {"a one-pixel side decodes at full size", 40, 1, 4, 40, 1},
  };
  for (const Case& c : cases) {
    ensure_vips_started();
    const std::string jpeg = ti::encode(ti::solid(c.width, c.height, {90, 120, 150}), ".jpg");
    const DecodedImage decoded = decode_image_bytes(jpeg, ReadOrder::sequential, c.shrink);
    const vips::VImage pixels = decoded.image.copy_memory();
    EXPECT_EQ(pixels.width(), c.expected_width) << c.name;
    EXPECT_EQ(pixels.height(), c.expected_height) << c.name;
  }
}

}  // namespace
}  // namespace velmar

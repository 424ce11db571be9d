/*
 * Exercises resize_rgba on small generated pictures, comparing pixels exactly where the result is
 * known and by mean difference where libvips serves as the yardstick. Each test builds its source
 * from a function of the coordinates, resizes it and reads the result back by pixel or by byte.
 * Only the libvips comparison needs the library started first.
 */
#include "images/rgba_resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "images/vips_image.h"

namespace velmar {
namespace {

// Calls colour_at row by row with x running fastest, which is the order the index in at() relies
// on. Channel values are narrowed to bytes, so results outside 0 to 255 would wrap.
PixelBuffer picture(int width, int height, auto colour_at) {
  PixelBuffer out{width, height, 4, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::array<int, 4> c = colour_at(x, y);
      for (int k = 0; k < 4; ++k) out.pixels.push_back(static_cast<std::uint8_t>(c[k]));
    }
  return out;
}

// Returns ints so that differences and failure messages are numeric. There is no bounds check; in
// a picture 40 wide, pixel (3, 2) starts at byte (2 * 40 + 3) * 4 = 332.
std::array<int, 4> at(const PixelBuffer& buffer, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * buffer.width + x) * 4;
  return {buffer.pixels[i], buffer.pixels[i + 1], buffer.pixels[i + 2], buffer.pixels[i + 3]};
}

TEST(RgbaResize, TheSameSizeKeepsEveryPixelAndAFlatPictureStaysFlat) {
  const PixelBuffer ramp = picture(17, 9, [](int x, int y) {
    return std::array<int, 4>{x * 15, y * 28, 7, 255 - x};
  });
  EXPECT_EQ(resize_rgba(ramp, 17, 9).pixels, ramp.pixels);
  const PixelBuffer flat = picture(300, 120, [](int, int) {
    return std::array<int, 4>{10, 200, 30, 255};
  });
  // None of these sizes equals 300x120, so each one runs the filter: shrinking, enlarging,
  // collapsing to one pixel, and changing the height alone.
  for (const auto& [width, height] :
       {std::pair{37, 15}, std::pair{600, 240}, std::pair{1, 1}, std::pair{300, 7}}) {
    const PixelBuffer out = resize_rgba(flat, width, height);
    ASSERT_EQ(std::make_pair(out.width, out.height), std::make_pair(width, height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(at(out, x, y), (std::array<int, 4>{10, 200, 30, 255}))
            << width << "x" << height << " at " << x << "," << y;
  }
}

TEST(RgbaResize, APictureOfTheAskedSizeComesBackAsItIsTransparentPixelsWithTheirOwnColour) {
  // Every alpha from 0 to 255 beside colours that differ from their neighbours.
  const PixelBuffer mixed = picture(64, 12, [](int x, int y) {
    return std::array<int, 4>{(x * 37 + y * 11) % 256, (x * y * 13) % 256, (255 - x * 3) % 256,
                              (x + 64 * y) % 256 == 0 ? 0 : (x * 5 + y * 64) % 256};
  });
  // Equal sizes take the early return. Filtering instead would write black wherever alpha is 0 and
  // lose those colours.
  const PixelBuffer out = resize_rgba(mixed, 64, 12);
  ASSERT_EQ(std::make_pair(out.width, out.height), std::make_pair(64, 12));
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(at(out, x, y), at(mixed, x, y)) << x << "," << y;
}

TEST(RgbaResize, TheColourOfTransparentPixelsDoesNotBleedIntoTheirNeighbours) {
  // Opaque red on the left, fully transparent green on the right.
  const PixelBuffer half = picture(40, 10, [](int x, int) {
    return x < 20 ? std::array<int, 4>{255, 0, 0, 255} : std::array<int, 4>{0, 255, 0, 0};
  });
  const PixelBuffer out = resize_rgba(half, 13, 4);
  for (int x = 0; x < out.width; ++x) {
    const std::array<int, 4> pixel = at(out, x, 2);
    if (pixel[3] > 0) {
      EXPECT_LT(pixel[1], 2) << "green at " << x << " alpha " << pixel[3];
    }
  }
  // Columns are 40 / 13, about 3.08, source pixels apart and the kernel reaches about 9.2 to each
  // side. Column 0 therefore reads sources up to 10, all opaque, and column 12 reads from 29 on,
  // all transparent.
  EXPECT_EQ(at(out, 0, 2)[3], 255);
  EXPECT_EQ(at(out, 12, 2)[3], 0);
}

TEST(RgbaResize, ItShrinksAsLibvipsDoesWithinAFewLevels) {
  ensure_vips_started();
  const PixelBuffer source = picture(376, 151, [](int x, int y) {
    return std::array<int, 4>{(x * 7 + y * 3) % 256, (x ^ y) & 255, (x / 8 % 2) * 255, 255};
  });
  // libvips refers to this memory without copying it, so source must outlive image and whatever is
  // computed from it.
  vips::VImage image = vips::VImage::new_from_memory(
      const_cast<std::uint8_t*>(source.pixels.data()), source.pixels.size(), source.width,
      source.height, 4, VIPS_FORMAT_UCHAR);
  for (const auto& [width, height] : {std::pair{296, 119}, std::pair{64, 26}, std::pair{375, 40}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const vips::VImage expected = resize_exact(image, width, height);
    std::size_t length = 0;
    void* data = expected.write_to_memory(&length);
    const std::vector<std::uint8_t> theirs(static_cast<std::uint8_t*>(data),
                                           static_cast<std::uint8_t*>(data) + length);
    // write_to_memory hands over a buffer allocated by GLib, so it is released with g_free once
    // copied.
    g_free(data);
    const PixelBuffer ours = resize_rgba(source, width, height);
    // Stops before the loop below, which indexes both buffers by the same i.
    ASSERT_EQ(theirs.size(), ours.pixels.size());
    long total = 0;
    int worst = 0;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
      const int difference = std::abs(theirs[i] - ours.pixels[i]);
      total += difference;
      worst = std::max(worst, difference);
    }
    const double mean = static_cast<double>(total) / static_cast<double>(theirs.size());
    // Only the mean over all channel bytes is bounded; the largest single difference is just
    // reported.
    EXPECT_LT(mean, 1.5) << "worst " << worst;
  }
}

}  // namespace
}  // namespace velmar

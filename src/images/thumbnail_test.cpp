/*
 * Checks the sizes, bytes and errors of picture thumbnails, the video tile and the pixel buffer
 * helpers. The size rule is tested alone with plain numbers; the thumbnail tests then write
 * generated pictures to a temporary directory, run them through `image_thumbnail` and read single
 * pixels of the result. Flat colours make the expected bytes known without reference pictures. The
 * tests share no state, and those that need files have a directory of their own.
 */
#include "images/thumbnail.h"

#include <gtest/gtest.h>

#include <array>

#include "images/test_support.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

// Rows follow each other without padding: in a 145 wide RGB buffer the pixel 72, 54 starts at byte
// (54 * 145 + 72) * 3 = 23706. Nothing checks the range, so the point must lie inside the picture.
std::array<int, 3> rgb_at(const PixelBuffer& buffer, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * buffer.width + x) * buffer.bands;
  return {buffer.pixels[at], buffer.pixels[at + 1], buffer.pixels[at + 2]};
}

TEST(FitWithinTest, ScalesDownKeepingTheRatioWithHalfEvenRounding) {
  struct Case {
    PixelSize size, box, expected;
  };
  // The smaller of the two side ratios scales both sides: 4000x3000 takes 145/4000, not 135/3000,
  // and 3000 * 0.03625 is 108.75. For 10000x1 the height would round to 0 and is held at 1, but a
  // side that is 0 from the start makes the whole result 0x0.
  const Case cases[] = {
      {{4000, 3000}, {145, 135}, {145, 109}},  // 108.75 rounds up
      {{3000, 4000}, {145, 135}, {101, 135}},  // 101.25 rounds down
      {{290, 100}, {145, 135}, {145, 50}},
      {{580, 10}, {145, 135}, {145, 2}},   // 2.5 rounds to the even 2
      {{580, 14}, {145, 135}, {145, 4}},   // 3.5 rounds to the even 4
      {{100, 50}, {145, 135}, {100, 50}},  // never enlarged
      {{10000, 1}, {145, 135}, {145, 1}},  // a side never vanishes
      {{640, 640}, {320, 320}, {320, 320}},
      {{0, 10}, {145, 135}, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_within(c.size, c.box), c.expected) << c.size.width << "x" << c.size.height;
  }
}

TEST(ThumbnailTest, LargeJpegShrinksToTheFittedSize) {
  TempDir dir;
  const auto file = test_images::write_temp(
      dir.path(), "big.jpg",
      test_images::encode(test_images::solid(4000, 3000, {30, 120, 200}), ".jpg"));
  const PixelBuffer thumb = image_thumbnail(file, {145, 135});
  EXPECT_EQ(thumb.width, 145);
  EXPECT_EQ(thumb.height, 109);
  EXPECT_EQ(thumb.bands, 3);
  EXPECT_EQ(thumb.pixels.size(), 145u * 109u * 3u);
  const auto middle = rgb_at(thumb, 72, 54);
  // JPEG is lossy, so the colour may be a few steps off; the PNG test below compares exactly.
  EXPECT_NEAR(middle[0], 30, 4);
  EXPECT_NEAR(middle[2], 200, 4);
}

TEST(ThumbnailTest, AlphaIsDroppedAndTheStoredColourShows) {
  TempDir dir;
  const auto file = test_images::write_temp(
      dir.path(), "clear.png", test_images::png_of(test_images::solid(20, 10, {200, 10, 40, 0})));
  const PixelBuffer thumb = image_thumbnail(file, {145, 135});
  EXPECT_EQ(thumb.bands, 3);
  EXPECT_EQ(rgb_at(thumb, 5, 5), (std::array<int, 3>{200, 10, 40}));
  // Scaled down too, the stored colour shows: nothing is weighed by the alpha.
  const auto large = test_images::write_temp(
      dir.path(), "large.png", test_images::png_of(test_images::solid(400, 200, {200, 10, 40, 0})));
  // 400x200 shrinks by 145/400 to 145x72, as 72.5 goes to the even 72. Weighing by an alpha of 0
  // on the way would lose the colour.
  const PixelBuffer small = image_thumbnail(large, {145, 135});
  ASSERT_EQ(small.width, 145);
  EXPECT_EQ(rgb_at(small, 70, 30), (std::array<int, 3>{200, 10, 40}));
  // Asked to, the alpha band stays; a picture without one stays RGB.
  const PixelBuffer kept = image_thumbnail(large, {145, 135}, {.keep_alpha = true});
  ASSERT_EQ(kept.bands, 4);
  // The alpha byte of pixel 70, 30 is at (30 * 145 + 70) * 4 + 3 = 17683.
  EXPECT_EQ(kept.pixels[(30 * 145 + 70) * 4 + 3], 0);
  const auto opaque = test_images::write_temp(
      dir.path(), "opaque.png", test_images::png_of(test_images::solid(400, 200, {1, 2, 3})));
  EXPECT_EQ(image_thumbnail(opaque, {145, 135}, {.keep_alpha = true}).bands, 3);
}

TEST(ThumbnailTest, TheOrientationTagIsAppliedOnlyWhenAsked) {
  TempDir dir;
  // EXIF orientation 6 asks for a quarter turn on display, so upright swaps 80x40 to 40x80. The
  // box is larger than both, so no scaling mixes with the swap.
  const auto file = test_images::write_temp(
      dir.path(), "turned.jpg",
      test_images::jpeg_with_orientation(test_images::solid(80, 40, {90, 90, 90}), 6));
  const PixelBuffer as_stored = image_thumbnail(file, {320, 320});
  EXPECT_EQ(as_stored.width, 80);
  EXPECT_EQ(as_stored.height, 40);
  const PixelBuffer upright = image_thumbnail(file, {320, 320}, {.upright = true});
  EXPECT_EQ(upright.width, 40);
  EXPECT_EQ(upright.height, 80);
}

TEST(ThumbnailTest, UnreadableFilesThrowWithTheFileName) {
  TempDir dir;
  const auto broken = test_images::write_temp(dir.path(), "broken.png", "not a picture");
  // A well-formed SVG under a .png name: it has to be refused for its content.
  const auto svg = test_images::write_temp(
      dir.path(), "vector.png",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>");
  for (const auto& file : {broken, svg, dir.path() / "missing.jpg"}) {
    try {
      image_thumbnail(file, {145, 135});
      ADD_FAILURE() << file;
    } catch (const ImageError& error) {
      EXPECT_NE(std::string(error.what()).find(file.filename().string()), std::string::npos);
    }
  }
}

TEST(VideoTileTest, DrawsBackdropDiscTriangleAndCaption) {
  const PixelBuffer tile = video_tile();
  // Fatal on a mismatch, because the reads below go as far as 144, 134, the last pixel of this
  // size.
  ASSERT_EQ(tile.width, 145);
  ASSERT_EQ(tile.height, 135);
  using C = std::array<int, 3>;
  const C backdrop{0x20, 0x29, 0x38}, disc{0x16, 0x77, 0xff}, white{255, 255, 255},
      caption{0xdb, 0xea, 0xfe};
  EXPECT_EQ(rgb_at(tile, 0, 0), backdrop);
  EXPECT_EQ(rgb_at(tile, 144, 134), backdrop);
  EXPECT_EQ(rgb_at(tile, 42, 63), backdrop);  // left of the disc's box
  EXPECT_EQ(rgb_at(tile, 50, 63), disc);
  EXPECT_EQ(rgb_at(tile, 72, 36), disc);      // near the disc's top
  EXPECT_EQ(rgb_at(tile, 44, 35), backdrop);  // the box's corner is outside the disc
  EXPECT_EQ(rgb_at(tile, 67, 50), white);     // just inside the triangle's left edge
  EXPECT_EQ(rgb_at(tile, 89, 64), white);     // near its tip
  EXPECT_EQ(rgb_at(tile, 89, 50), disc);      // above the slanted edge
  EXPECT_EQ(rgb_at(tile, 42, 105), caption);  // the caption's top-left pixel
  EXPECT_EQ(rgb_at(tile, 43, 105), backdrop);
}

TEST(PixelBufferTest, CentreCropAndRgbaKeepThePixels) {
  // Each pixel's bytes give its place in the row, so the result shows which were kept: (4 - 2) / 2
  // skips one on the left and leaves 2 and 3. The wanted height of 5 is more than there is, so the
  // height stays 1.
  PixelBuffer strip{4, 1, 3, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}};
  const PixelBuffer middle = centre_crop(strip, {2, 5});
  EXPECT_EQ(middle.width, 2);
  EXPECT_EQ(middle.height, 1);
  EXPECT_EQ(middle.pixels, (std::vector<std::uint8_t>{2, 2, 2, 3, 3, 3}));
  const PixelBuffer rgba = rgba_of_buffer(middle);
  EXPECT_EQ(rgba.bands, 4);
  EXPECT_EQ(rgba.pixels, (std::vector<std::uint8_t>{2, 2, 2, 255, 3, 3, 3, 255}));
}

}  // namespace
}  // namespace velmar

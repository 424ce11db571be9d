/*
 * Checks both PNG entry points on pictures built in memory and written to a temporary directory,
 * so the expected pixels can be read off the bytes in the tables. The first test runs a file of
 * each listed kind through both functions and compares the results. The second separates the two
 * kinds of refusal: `nullopt` for what is not recognised and `ImageError` for what cannot be
 * decoded.
 */
#include "images/png_rgba.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "images/vips_image.h"
#include "testing/png_writer.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

// Needs 4 bands and a pixel inside the picture, as the index is not checked. In a picture 2 pixels
// wide, pixel (1, 0) starts at byte 4.
std::array<int, 4> at(const PixelBuffer& buffer, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * buffer.width + x) * 4;
  return {buffer.pixels[i], buffer.pixels[i + 1], buffer.pixels[i + 2], buffer.pixels[i + 3]};
}

TEST(PngRgba, EveryKindOfPngIsReadAsRgba) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::array<int, 4> first;
    std::array<int, 4> second;
  };
  // The third argument is the PNG colour type. Grey is repeated in three channels and a missing
  // alpha becomes 255, so the grey byte 0xc8 gives 200, 200, 200, 255.
  const Case cases[] = {
      {"rgba",
       stored_png_bytes(2, 1, 6, std::string{1, 2, 3, 4, 5, 6, 7, '\xff'}),
       {1, 2, 3, 4},
       {5, 6, 7, 255}},
      {"rgb",
       stored_png_bytes(2, 1, 2, std::string{10, 20, 30, 40, 50, 60}),
       {10, 20, 30, 255},
       {40, 50, 60, 255}},
      {"grey",
       stored_png_bytes(2, 1, 0, std::string{7, '\xc8'}),
       {7, 7, 7, 255},
       {200, 200, 200, 255}},
      {"grey and alpha",
       stored_png_bytes(2, 1, 4, std::string{9, 0, 9, '\x80'}),
       {9, 9, 9, 0},
       {9, 9, 9, 128}},
      {"palette with a transparent entry",
       stored_png_bytes(2, 1, 3, std::string{0, 1}, std::string{'\xff', 0, 0, 0, 0, '\xff'},
                        std::string{'\xff', '\0'}),
       {255, 0, 0, 255},
       {0, 0, 255, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.write(std::string(c.name) + ".png", c.bytes);
    const std::optional<PixelBuffer> recognised = read_if_png(file);
    ASSERT_TRUE(recognised.has_value());
    const PixelBuffer read = read_png_rgba(file);
    EXPECT_EQ(recognised->pixels, read.pixels);
    // Stops here on a wrong size, since `at` below would otherwise index outside the pixels.
    ASSERT_EQ(std::make_pair(read.width, read.height), std::make_pair(2, 1));
    EXPECT_EQ(read.bands, 4);
    EXPECT_EQ(at(read, 0, 0), c.first);
    EXPECT_EQ(at(read, 1, 0), c.second);
  }
}

TEST(PngRgba, WhatIsNoWholePngIsRefused) {
  TempDir dir;
  const std::string whole = stored_png_bytes(4, 4, 2, std::string(48, '\x10'));
  const auto text = dir.write("text.png", "plain text");
  // The signature at the front survives the cut, so `read_if_png` goes on to decode and throws
  // instead of returning `nullopt`.
  const auto cut = dir.write("cut.png", whole.substr(0, whole.size() - 30));
  // A header that claims more pixels than any picture may have: refused before decoding.
  const auto huge = dir.write(
      "huge.png", stored_png_bytes(4, 4, 2, std::string(48, '\x10'), "", {}, 20000, 20000));
  // Only a file with the signature is taken as a PNG; a damaged one is then refused.
  EXPECT_FALSE(read_if_png(text).has_value());
  EXPECT_FALSE(read_if_png(dir / "missing.png").has_value());
  EXPECT_THROW(read_if_png(cut), ImageError);
  for (const auto& file : {text, cut, huge, dir / "missing.png"}) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_THROW(read_png_rgba(file), ImageError);
  }
}

}  // namespace
}  // namespace velmar

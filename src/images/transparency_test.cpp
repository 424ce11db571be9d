#include "images/transparency.h"

#include <gtest/gtest.h>

#include "images/test_support.h"

namespace velmar {
namespace {

namespace ti = test_images;
using vips::VImage;

int alpha_at(const VImage& image, int x, int y) {
  return static_cast<int>(image.getpoint(x, y)[3]);
}

void expect_rgba_png(const VImage& image, const std::string& bytes) {
  EXPECT_EQ(ti::loader_of(bytes), "pngload_buffer");
  EXPECT_EQ(image.bands(), 4);
  EXPECT_EQ(image.format(), VIPS_FORMAT_UCHAR);
}

TEST(ImageTransparency, KeyLookupTable) {
  const std::vector<std::pair<int, int>> cases = {
      {0, 0}, {18, 0}, {19, 7}, {20, 14}, {36, 127}, {53, 247}, {54, 255}, {200, 255}, {255, 255}};
  for (const auto& [v, alpha] : cases) EXPECT_EQ(backdrop_key_alpha(v), alpha) << v;
}

TEST(ImageTransparency, KeyingThresholdsOnAWhiteBackdrop) {
  // A white 200 × 3 image whose middle row holds grey distances v from white.
  const std::vector<int> distances = {0, 18, 19, 36, 53, 54, 120};
  VImage image = ti::solid(200, 3, {255, 255, 255}).copy_memory();
  for (std::size_t i = 0; i < distances.size(); ++i) {
    const double level = 255 - distances[i];
    image.draw_rect({level, level, level}, 10 + static_cast<int>(i), 1, 1, 1);
  }
  // A coloured pixel: |(255,155,255) - white| = (0,100,0) gives grey round(0.587 * 100) = 59.
  image.draw_rect({255, 155, 255}, 30, 1, 1, 1);
  const std::string out = ensure_transparent_png_bytes(ti::png_of(image));
  const VImage result = ti::decode(out);
  expect_rgba_png(result, out);
  const std::vector<int> expected = {0, 0, 7, 127, 247, 255, 255};
  for (std::size_t i = 0; i < distances.size(); ++i) {
    EXPECT_EQ(alpha_at(result, 10 + static_cast<int>(i), 1), expected[i]) << distances[i];
    // Colours stay exactly as decoded.
    EXPECT_EQ(result.getpoint(10 + static_cast<int>(i), 1)[0], 255 - distances[i]);
  }
  EXPECT_EQ(alpha_at(result, 30, 1), 255);
  EXPECT_EQ(alpha_at(result, 0, 0), 0);
}

TEST(ImageTransparency, EveryPixelGetsTheKeyOfItsRoundedGreyDifference) {
  // A colourful image taller than one strip of rows, on a backdrop of (200, 180, 160):
  // every alpha is the table's value of round(0.299 R + 0.587 G + 0.114 B) of the
  // difference from the backdrop, here worked out in floating point by the library.
  VImage image = (ti::noise_rgb(150, 131, 110, 23) - 60)
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                     .copy_memory();
  for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {148, 1}, {1, 129}, {148, 129}}) {
    image.draw_rect({200, 180, 160}, x, y, 1, 1);
  }
  const VImage result = ti::decode(ensure_transparent_png_bytes(ti::png_of(image)));
  const VImage difference = (image - std::vector<double>{200, 180, 160}).abs();
  const VImage grey =
      ((difference[0] * 19595.0 + difference[1] * 38470.0 + difference[2] * 7471.0 + 32768.0) /
       65536.0)
          .floor()
          .cast(VIPS_FORMAT_UCHAR);
  std::vector<unsigned char> table(256);
  for (int v = 0; v < 256; ++v)
    table[static_cast<std::size_t>(v)] = static_cast<unsigned char>(backdrop_key_alpha(v));
  const VImage expected = grey.maplut(
      VImage::new_from_memory(table.data(), table.size(), 256, 1, 1, VIPS_FORMAT_UCHAR));
  EXPECT_EQ((result.extract_band(3) - expected).abs().max(), 0);
  EXPECT_EQ((result.extract_band(0, VImage::option()->set("n", 3)) - image).abs().max(), 0);
  // The image holds both keyed-out and kept pixels.
  EXPECT_EQ(expected.min(), 0);
  EXPECT_EQ(expected.max(), 255);
}

TEST(ImageTransparency, BackdropIsTheMeanOfTheInsetCorners) {
  // 300 × 300: samples lie 3 pixels inside each corner. Three corners black, one
  // (255, 255, 255): the mean is (63, 63, 63); the edge pixels themselves do not count.
  VImage image = ti::solid(300, 300, {63, 63, 63}).copy_memory();
  image.draw_rect({0, 0, 0}, 3, 3, 1, 1);
  image.draw_rect({0, 0, 0}, 296, 3, 1, 1);
  image.draw_rect({0, 0, 0}, 3, 296, 1, 1);
  image.draw_rect({255, 255, 255}, 296, 296, 1, 1);
  image.draw_rect({250, 0, 0}, 0, 0, 1, 1);
  const VImage result = ti::decode(ensure_transparent_png_bytes(ti::png_of(image)));
  EXPECT_EQ(alpha_at(result, 150, 150), 0);
  EXPECT_EQ(alpha_at(result, 3, 3), 255);  // distance 63 from the mean
  EXPECT_EQ(alpha_at(result, 0, 0), 255);
}

TEST(ImageTransparency, OpaqueJpegOnWhiteGetsItsBackdropRemoved) {
  VImage image = ti::solid(120, 100, {255, 255, 255}).copy_memory();
  image.draw_rect({20, 40, 160}, 40, 30, 40, 40, VImage::option()->set("fill", true));
  const std::string out =
      ensure_transparent_png_bytes(ti::encode(image, ".jpg", VImage::option()->set("Q", 95)));
  const VImage result = ti::decode(out);
  expect_rgba_png(result, out);
  EXPECT_EQ(alpha_at(result, 5, 5), 0);
  EXPECT_EQ(alpha_at(result, 60, 50), 255);
}

TEST(ImageTransparency, ExistingTransparencyIsKept) {
  VImage image = ti::solid(8, 8, {200, 10, 10, 255}).copy_memory();
  image.draw_rect({200, 10, 10, 254}, 7, 7, 1, 1);
  const VImage result = ti::decode(ensure_transparent_png_bytes(ti::png_of(image)));
  EXPECT_EQ(result.bands(), 4);
  EXPECT_EQ(alpha_at(result, 0, 0), 255);
  EXPECT_EQ(alpha_at(result, 7, 7), 254);

  const VImage clear =
      ti::decode(ensure_transparent_png_bytes(ti::png_of(ti::solid(5, 5, {1, 2, 3, 0}))));
  EXPECT_EQ(clear.extract_band(3).max(), 0);
}

TEST(ImageTransparency, PaletteImages) {
  // Transparent index used: no keying, the transparent pixel stays transparent, red stays.
  const VImage used = ti::decode(ensure_transparent_png_bytes(ti::palette_png(6, 6, 2)));
  EXPECT_EQ(alpha_at(used, 1, 1), 0);
  EXPECT_EQ(alpha_at(used, 3, 3), 255);
  // Index unused: opaque, so the red backdrop is keyed out and the green pixel stays.
  const VImage unused = ti::decode(ensure_transparent_png_bytes(ti::palette_png(6, 6, 1)));
  EXPECT_EQ(unused.getpoint(3, 3), (std::vector<double>{255, 0, 0, 0}));
  EXPECT_EQ(unused.getpoint(1, 1), (std::vector<double>{0, 255, 0, 255}));
}

TEST(ImageTransparency, ColourKeyBecomesAlpha) {
  const VImage result = ti::decode(ensure_transparent_png_bytes(ti::colour_key_png()));
  EXPECT_EQ(alpha_at(result, 1, 1), 0);
  EXPECT_EQ(alpha_at(result, 0, 0), 255);
}

TEST(ImageTransparency, TinyImages) {
  const VImage one =
      ti::decode(ensure_transparent_png_bytes(ti::png_of(ti::solid(1, 1, {9, 99, 199}))));
  EXPECT_EQ(one.width(), 1);
  EXPECT_EQ(alpha_at(one, 0, 0), 0);
  // Narrower than 100 pixels: the corner pixels themselves are the samples.
  VImage narrow = ti::solid(50, 50, {0, 0, 0}).copy_memory();
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {49, 0}, {0, 49}, {49, 49}}) {
    narrow.draw_rect({255, 255, 255}, x, y, 1, 1);
  }
  const VImage keyed = ti::decode(ensure_transparent_png_bytes(ti::png_of(narrow)));
  EXPECT_EQ(alpha_at(keyed, 0, 0), 0);
  EXPECT_EQ(alpha_at(keyed, 20, 20), 255);
}

TEST(ImageTransparency, UndecodableBytesComeBackUnchanged) {
  for (const std::string& bytes : {std::string(), std::string("<html>not an image</html>"),
                                   ti::png_of(ti::solid(9, 9, {1, 2, 3})).substr(0, 50)}) {
    EXPECT_EQ(ensure_transparent_png_bytes(bytes), bytes);
  }
}

TEST(ImageTransparency, RefusesImagesAboveTheDecodeLimit) {
  // A header that claims 20000 × 15000 pixels (300 megapixels) over a tiny body.
  const std::string bomb =
      ti::stored_png_bytes(1, 1, 2, std::string(3, '\0'), "", {}, 20000, 15000);
  EXPECT_EQ(ensure_transparent_png_bytes(bomb), bomb);
}

}  // namespace
}  // namespace velmar

#include "images/resize.h"

#include <gtest/gtest.h>

#include "images/test_support.h"
#include "images/vips_image.h"

namespace velmar {
namespace {

namespace ti = test_images;
using vips::VImage;

TEST(ImageResize, TargetSizes) {
  struct Case {
    std::string text;
    std::optional<PixelSize> target;
  };
  const std::vector<Case> cases = {
      {"2048x1152", PixelSize{2048, 1152}},
      {"1024 x 1536", PixelSize{1024, 1536}},
      {" 1024X1024 ", PixelSize{1024, 1024}},
      {"1024×1536", PixelSize{1024, 1536}},
      {"0x0", PixelSize{1, 1}},
      {"0x5", PixelSize{1, 5}},
      {"\uff11\uff10\uff12\uff14x\uff11\uff10\uff12\uff14", PixelSize{1024, 1024}},
      {"16:9", PixelSize{1536, 1024}},
      {"3:2", PixelSize{1536, 1024}},
      {"4/3", PixelSize{1536, 1024}},
      {"9:16", PixelSize{1024, 1536}},
      {"3/4", PixelSize{1024, 1536}},
      {"1:1", PixelSize{1024, 1024}},
      {"5:5", PixelSize{1024, 1024}},
      {"0:0", PixelSize{1024, 1024}},
      {"auto", std::nullopt},
      {"", std::nullopt},
      {"Auto", std::nullopt},
      {"1024*1024", std::nullopt},
      {"1024x", std::nullopt},
      {"99999999999999999999999x5", std::nullopt},
      {"99999999999999999999999:5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_output_resize_size(c.text), c.target) << c.text;
}

VImage result_of(const std::string& bytes, std::string_view size, std::string_view format) {
  return ti::decode(resize_generated_image_bytes(bytes, size, format));
}

TEST(ImageResize, ResizesToExactlyTheTargetAndReencodes) {
  const std::string png = ti::png_of(ti::noise_rgb(1536, 1024, 20).resize(0.25).resize(4.0));
  const std::string out = resize_generated_image_bytes(png, "2048x1152", "jpg");
  const VImage image = ti::decode(out);
  EXPECT_EQ(ti::loader_of(out), "jpegload_buffer");
  EXPECT_EQ(image.width(), 2048);
  EXPECT_EQ(image.height(), 1152);

  const VImage shrunk =
      result_of(ti::encode(ti::solid(2200, 3300, {30, 60, 90}), ".jpg"), "1024x1536", "webp");
  EXPECT_EQ(shrunk.get_string("vips-loader"), std::string("webpload_buffer"));
  EXPECT_EQ(shrunk.width(), 1024);
  EXPECT_EQ(shrunk.height(), 1536);
}

TEST(ImageResize, NoResizeWhenTheSizeMatchesOrNoTargetIsGiven) {
  const VImage source = ti::noise_rgb(64, 48, 30);
  const std::string png = ti::png_of(source);
  for (std::string_view size : {"64x48", "auto", "", "1024*1024"}) {
    const std::string out = resize_generated_image_bytes(png, size, "png");
    const VImage image = ti::decode(out);
    EXPECT_EQ(image.width(), 64);
    EXPECT_EQ((image - source).abs().max(), 0) << size;  // not resampled
  }
  EXPECT_EQ(result_of(png, "auto", "").get_string("vips-loader"), std::string("pngload_buffer"));
  // Same size, other format: still encoded anew.
  EXPECT_EQ(result_of(png, "64x48", "webp").get_string("vips-loader"),
            std::string("webpload_buffer"));
}

TEST(ImageResize, OrientationIsAppliedBeforeComparingSizes) {
  // Stored 1536 × 1024 with a quarter turn (orientation 6): upright 1024 × 1536.
  VImage stored = ti::solid(1536, 1024, {0, 0, 0}).copy_memory();
  stored.draw_rect({255, 255, 255}, 0, 0, 100, 100, VImage::option()->set("fill", true));
  const std::string jpeg = ti::jpeg_with_orientation(stored, 6);
  const VImage upright = result_of(jpeg, "1024x1536", "png");
  EXPECT_EQ(upright.width(), 1024);
  EXPECT_EQ(upright.height(), 1536);
  // The white top-left block turned clockwise lands at the top right.
  EXPECT_GT(upright.getpoint(1000, 20)[0], 200);
  EXPECT_LT(upright.getpoint(20, 20)[0], 50);
  const VImage stretched = result_of(jpeg, "2048x1152", "jpg");
  EXPECT_EQ(stretched.width(), 2048);
  EXPECT_EQ(stretched.height(), 1152);
}

TEST(ImageResize, ModesPerSaveFormat) {
  VImage rgba = ti::solid(40, 40, {0, 0, 200, 0}).copy_memory();
  rgba.draw_rect({0, 0, 200, 255}, 10, 10, 10, 10, VImage::option()->set("fill", true));
  rgba.draw_rect({0, 0, 200, 128}, 30, 30, 1, 1);
  const std::string rgba_png = ti::png_of(rgba);

  const VImage jpg = result_of(rgba_png, "", " JPG ");
  EXPECT_EQ(jpg.get_string("vips-loader"), std::string("jpegload_buffer"));
  EXPECT_EQ(jpg.bands(), 3);
  EXPECT_GT(jpg.getpoint(2, 2)[0], 245);          // transparent: white
  EXPECT_NEAR(jpg.getpoint(30, 30)[0], 127, 12);  // half transparent: blended with white
  EXPECT_LT(jpg.getpoint(15, 15)[0], 30);         // opaque blue stays

  const VImage webp = result_of(rgba_png, "", "webp");
  EXPECT_EQ(webp.bands(), 4);
  const VImage png = result_of(rgba_png, "", "png");
  EXPECT_EQ(png.bands(), 4);
  EXPECT_EQ(png.getpoint(30, 30)[3], 128);

  // Grey becomes RGB, grey with alpha RGBA.
  EXPECT_EQ(result_of(ti::png_of(ti::solid(8, 8, {90})), "", "png").bands(), 3);
  EXPECT_EQ(result_of(ti::png_of(ti::solid(8, 8, {90, 100})), "", "webp").bands(), 4);
  EXPECT_EQ(result_of(ti::png_of(ti::solid(8, 8, {90, 100})), "", "jpg").bands(), 3);
  // Other names: PNG without conversion (grey stays grey).
  const std::string other =
      resize_generated_image_bytes(ti::png_of(ti::solid(8, 8, {90})), "", "bmp");
  EXPECT_EQ(ti::loader_of(other), "pngload_buffer");
  EXPECT_EQ(ti::decode(other).bands(), 1);
}

TEST(ImageResize, PaletteAndColourKeyTransparencyIsKeptInPngAndWebp) {
  for (std::string_view format : {"png", "webp"}) {
    const VImage palette = result_of(ti::palette_png(6, 6, 2), "", format);
    ASSERT_EQ(palette.bands(), 4) << format;
    EXPECT_EQ(palette.getpoint(1, 1)[3], 0) << format;
    EXPECT_EQ(palette.getpoint(3, 3)[3], 255) << format;
    const VImage keyed = result_of(ti::colour_key_png(), "", format);
    ASSERT_EQ(keyed.bands(), 4) << format;
    EXPECT_EQ(keyed.getpoint(1, 1)[3], 0) << format;
  }
  // JPEG: the palette's transparent pixel is composited over white (its colour is
  // shared with its red neighbours at 4:2:0 chroma subsampling).
  const VImage jpg = result_of(ti::palette_png(6, 6, 2), "", "jpg");
  EXPECT_GT(jpg.getpoint(1, 1)[1], 150);
}

TEST(ImageResize, AlphaEdgesResizeWithoutDarkFringes) {
  // Transparent black around an opaque white square: after shrinking, no pixel with
  // some opacity may turn grey (the colour is resampled premultiplied).
  VImage rgba = ti::solid(64, 64, {0, 0, 0, 0}).copy_memory();
  rgba.draw_rect({255, 255, 255, 255}, 16, 16, 32, 32, VImage::option()->set("fill", true));
  const VImage out = result_of(ti::png_of(rgba), "23x23", "png");
  ASSERT_EQ(out.bands(), 4);
  const VImage visible = out.extract_band(3) > 40;
  const VImage colour_where_visible = (out.extract_band(0) < 240) & visible;
  EXPECT_EQ(colour_where_visible.max(), 0);
}

TEST(ImageResize, CmykKeepsItsColoursWhenResized) {
  // Pure cyan ink without black: the black band is no alpha and must not wipe the colour.
  const std::string cmyk =
      ti::encode(ti::solid(16, 16, {255, 0, 0, 0})
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK)),
                 ".jpg");
  const std::vector<double> unscaled = result_of(cmyk, "", "png").getpoint(4, 4);
  const VImage resized = result_of(cmyk, "8x8", "png");
  ASSERT_EQ(resized.width(), 8);
  const std::vector<double> pixel = resized.getpoint(4, 4);
  ASSERT_EQ(pixel.size(), 3u);
  EXPECT_LT(unscaled[0], 100);  // cyan: little red
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], unscaled[c], 3) << c;
}

TEST(ImageResize, ReadsAvifAndRefusesNonImageFormats) {
  const std::string avif = ti::encode(ti::solid(16, 16, {100, 100, 100}), ".avif");
  const VImage decoded = result_of(avif, "8x8", "png");
  EXPECT_EQ(decoded.width(), 8);
  // Vector drawings and documents are never decoded, though libvips could.
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' "
      "height='10'/></svg>";
  EXPECT_EQ(resize_generated_image_bytes(svg, "10x10", "png"), svg);
}

/// The sampling factors (horizontal × 16 + vertical) of each component of a baseline
/// JPEG's frame header, or nothing when the bytes hold no baseline frame header.
std::vector<int> baseline_sampling_factors(const std::string& jpeg) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (static_cast<unsigned char>(jpeg[i]) != 0xFF) continue;
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    if (marker == 0xC0) {
      const int components = static_cast<unsigned char>(jpeg[i + 9]);
      std::vector<int> factors;
      for (int c = 0; c < components; ++c) {
        factors.push_back(
            static_cast<unsigned char>(jpeg[i + 11 + 3 * static_cast<std::size_t>(c)]));
      }
      return factors;
    }
    if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      return {};  // progressive or another kind of frame
    }
  }
  return {};
}

TEST(ImageResize, JpegIsBaselineWithHalvedChromaAtQuality95) {
  // Quality 95 with the chroma planes at half size both ways (4:2:0), as at every
  // other quality, not full size: the file is a third smaller for the same picture.
  const std::string png = ti::png_of(ti::noise_rgb(300, 200, 40).resize(2.0));
  for (std::string_view size : {"300x200", "600x400", "auto"}) {
    const std::string out = resize_generated_image_bytes(png, size, "jpg");
    EXPECT_EQ(baseline_sampling_factors(out), (std::vector<int>{0x22, 0x11, 0x11})) << size;
  }
  // The upload copies' qualities use the same layout.
  EXPECT_EQ(baseline_sampling_factors(encode_jpeg(ti::noise_rgb(64, 64), 88)),
            (std::vector<int>{0x22, 0x11, 0x11}));
}

TEST(ImageResize, TinyTargetsAreReachedFromLargeImages) {
  // 0x5 asks for 1 × 5: far beyond one Lanczos pass of the library, with and without
  // alpha (the two ways of resizing).
  const VImage colour = ti::noise_rgb(1200, 900, 40);
  const VImage rgba = colour.bandjoin_const({200}).copy(
      VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  for (const VImage& source : {colour, rgba}) {
    const VImage out = result_of(ti::png_of(source), "0x5", "png");
    EXPECT_EQ(out.width(), 1) << source.bands();
    EXPECT_EQ(out.height(), 5) << source.bands();
    EXPECT_NEAR(out.getpoint(0, 2)[0], 128, 20) << source.bands();
  }
}

TEST(ImageResize, LargeJpegIsDecodedAtAFractionWithoutChangingThePicture) {
  // A 3200 × 2400 JPEG resized to 400 × 300 is decoded at an eighth of its size (still
  // twice the target) and resampled from there: the picture is the one a full decode
  // and resampling give, within the filters' rounding.
  const VImage smooth = ti::noise_rgb(80, 60, 100).resize(40.0).copy_memory();
  const std::string jpeg = ti::encode(smooth, ".jpg", VImage::option()->set("Q", 95));
  const VImage out = result_of(jpeg, "400x300", "png");
  ASSERT_EQ(out.width(), 400);
  ASSERT_EQ(out.height(), 300);
  const VImage full = resize_exact(ti::decode(jpeg), 400, 300);
  EXPECT_LT((out - full).abs().avg(), 1.5);
  EXPECT_LE((out - full).abs().max(), 24);
}

TEST(ImageResize, FailuresGiveTheInputBack) {
  const std::string garbage = "\x89PNG\r\n\x1a\n but broken";
  EXPECT_EQ(resize_generated_image_bytes(garbage, "1024x1024", "jpg"), garbage);
  EXPECT_EQ(resize_generated_image_bytes("", "1024x1024", "jpg"), "");
  // Above the decode limit: refused from the header alone.
  const std::string bomb =
      ti::stored_png_bytes(1, 1, 2, std::string(3, '\0'), "", {}, 30000, 10000);
  EXPECT_EQ(resize_generated_image_bytes(bomb, "1024x1024", "png"), bomb);
  // A target above the same limit is refused as well.
  const std::string small = ti::png_of(ti::solid(4, 4, {1, 2, 3}));
  EXPECT_EQ(resize_generated_image_bytes(small, "100000x100000", "png"), small);
  // CMYK cannot be written as a PNG without conversion.
  const std::string cmyk =
      ti::encode(ti::solid(8, 8, {10, 20, 30, 40})
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK)),
                 ".jpg");
  EXPECT_EQ(resize_generated_image_bytes(cmyk, "", "tiff"), cmyk);
  EXPECT_EQ(result_of(cmyk, "", "png").bands(), 3);
}

}  // namespace
}  // namespace velmar

namespace velmar {
namespace {

TEST(LanczosShrinker, MatchesTheLibraryResizeWithinRounding) {
  const VImage source = test_images::noise_rgb(301, 203, 60);
  LanczosShrinker shrinker(source);
  for (auto [w, h] :
       std::vector<std::pair<int, int>>{{255, 172}, {301, 100}, {120, 203}, {17, 11}, {1, 1}}) {
    const VImage ours = shrinker.resize(w, h);
    ASSERT_EQ(ours.width(), w);
    ASSERT_EQ(ours.height(), h);
    std::vector<std::vector<unsigned char>> churn(50, std::vector<unsigned char>(100000, 0xAB));
    const VImage library = resize_exact(source, w, h);
    EXPECT_LE((ours - library).abs().max(), 6) << w << "x" << h;
    EXPECT_LT((ours - library).abs().avg(), 0.6) << w << "x" << h;
  }
}

TEST(LanczosShrinker, TurnsAQuarterBothWays) {
  VImage image = test_images::solid(3, 2, {0, 0, 0}).copy_memory();
  image.draw_rect({255, 0, 0}, 0, 0, 1, 1);  // top left red
  TurnStorage a, b;
  const VImage clockwise = turn_quarter(image, true, a);
  EXPECT_EQ(clockwise.width(), 2);
  EXPECT_EQ(clockwise.height(), 3);
  EXPECT_EQ(clockwise.getpoint(1, 0)[0], 255);  // top left goes to top right
  EXPECT_EQ((turn_quarter(clockwise, false, b) - image).abs().max(), 0);
}

}  // namespace
}  // namespace velmar

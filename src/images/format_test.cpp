/*
 * Pins down how background labels, format names and image bytes decide the output format. The
 * label and name tests are plain lookups, while the transparency tests build small images in
 * memory and pass their encoded bytes through the real decoder. The saved-format test joins both
 * halves, since its "auto" mode depends on the pixel check.
 */
#include "images/format.h"

#include <gtest/gtest.h>

#include "images/test_support.h"

namespace velmar {
namespace {

namespace ti = test_images;

TEST(ImageFormat, BackgroundModes) {
  // The last entry is wrapped in an ideographic space and a no-break space, so trimming has to
  // know more than ASCII blanks.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"透明背景", "transparent"},
      {"透明", "transparent"},
      {" Transparent ", "transparent"},
      {"自动", "auto"},
      {"auto", "auto"},
      {"AUTO", "auto"},
      {"正常", "opaque"},
      {"opaque", "opaque"},
      {"", "opaque"},
      {"white", "opaque"},
      {"\u3000自动\u00a0", "auto"},
  };
  for (const auto& [label, mode] : cases)
    EXPECT_EQ(normalize_image_background(label), mode) << label;
  EXPECT_EQ(normalize_image_background_value(Json(nullptr)), "opaque");
  EXPECT_EQ(normalize_image_background_value(Json(false)), "opaque");
  EXPECT_EQ(normalize_image_background_value(Json("透明")), "transparent");
  // The number 1 is truthy, so its text form is looked up, matches no label and ends as "opaque".
  EXPECT_EQ(normalize_image_background_value(Json(1)), "opaque");
}

TEST(ImageFormat, RequestFormat) {
  EXPECT_EQ(image_request_output_format("webp", "透明背景"), "png");
  EXPECT_EQ(image_request_output_format("webp", "自动"), "png");
  EXPECT_EQ(image_request_output_format("webp", "正常"), "webp");
  EXPECT_EQ(image_request_output_format("", "正常"), "jpg");
  EXPECT_EQ(image_request_output_format("JPEG", "opaque"), "JPEG");
  // The unknown background "x" counts as opaque, and the format comes back with its spaces because
  // this function does not clean it.
  EXPECT_EQ(image_request_output_format(" jpg ", "x"), " jpg ");
}

// An opaque 8x8 image in which only the top left pixel gets the given alpha, so the lowest alpha
// equals `corner_alpha`. The copy in memory is needed because draw_rect changes the image in
// place.
std::string rgba_png_with_corner_alpha(int corner_alpha) {
  vips::VImage image = ti::solid(8, 8, {40, 80, 120, 255}).copy_memory();
  image.draw_rect({40, 80, 120, static_cast<double>(corner_alpha)}, 0, 0, 1, 1);
  return ti::png_of(image);
}

TEST(ImageFormat, SavedFormat) {
  const std::string alpha_254 = rgba_png_with_corner_alpha(254);
  const std::string alpha_255 = rgba_png_with_corner_alpha(255);
  const std::string jpeg = ti::encode(ti::solid(8, 8, {1, 2, 3}), ".jpg");
  // Undecodable bytes show that "transparent" settles on PNG without reading the image; the same
  // bytes under "auto" fall back to "jpg" below.
  EXPECT_EQ(effective_image_output_format("jpg", "透明背景", "no image"), "png");
  EXPECT_EQ(effective_image_output_format("jpg", "自动", alpha_254), "png");
  EXPECT_EQ(effective_image_output_format("jpg", "自动", alpha_255), "jpg");
  EXPECT_EQ(effective_image_output_format("jpg", "自动", jpeg), "jpg");
  EXPECT_EQ(effective_image_output_format("jpg", "自动", "no image"), "jpg");
  // Opaque mode ignores real transparency in the bytes, so the caller's format stands.
  EXPECT_EQ(effective_image_output_format("jpg", "正常", alpha_254), "jpg");
  EXPECT_EQ(effective_image_output_format("", "auto", alpha_255), "jpg");
  EXPECT_EQ(effective_image_output_format("WebP", "opaque", alpha_254), "WebP");
}

TEST(ImageFormat, TransparencyByPixelMode) {
  struct Case {
    std::string name;
    std::string bytes;
    bool transparent;
  };
  // The two palette images differ only in whether a pixel uses the transparent entry: having one
  // in the table is not enough. In the raw grey data each pixel is a value and its alpha, so the
  // second pixel has alpha 254. The PNG signature and header chunk take 33 bytes, so the cut at 60
  // leaves a complete header without the complete image.
  const std::vector<Case> cases = {
      {"palette, transparent index used", ti::palette_png(4, 4, 2), true},
      {"palette, transparent index unused", ti::palette_png(4, 4, 1), false},
      {"palette without transparency",
       ti::stored_png_bytes(2, 1, 3, std::string{0, 1}, std::string(6, '\x7f')), false},
      {"grey with alpha, all opaque", ti::png_of(ti::solid(4, 4, {9, 255})), false},
      {"grey with alpha, one below",
       ti::stored_png_bytes(2, 1, 4, std::string{9, '\xff', 9, '\xfe'}), true},
      {"RGB", ti::png_of(ti::solid(4, 4, {9, 9, 9})), false},
      {"RGBA alpha 0 everywhere", ti::png_of(ti::solid(4, 4, {9, 9, 9, 0})), true},
      {"RGBA alpha 254 at one pixel", rgba_png_with_corner_alpha(254), true},
      // A single transparent colour of a colour image is not counted.
      {"RGB colour key", ti::colour_key_png(), false},
      {"WEBP with alpha", ti::encode(ti::solid(4, 4, {9, 9, 9, 100}), ".webp"), true},
      {"empty bytes", "", false},
      {"garbage", "GIF89a but not really", false},
      {"truncated PNG", rgba_png_with_corner_alpha(254).substr(0, 60), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(image_bytes_has_transparency(c.bytes), c.transparent) << c.name;
}

TEST(ImageFormat, FormatPairs) {
  using Pair = std::pair<std::string, std::string>;
  // The encoder name becomes "jpeg" while the extension keeps the user's "jpg"; "jpeg" keeps its
  // own extension.
  EXPECT_EQ(ui_format_to_api_and_ext("JPG"), (Pair{"jpeg", "jpg"}));
  EXPECT_EQ(ui_format_to_api_and_ext(" jpeg "), (Pair{"jpeg", "jpeg"}));
  EXPECT_EQ(ui_format_to_api_and_ext("PNG"), (Pair{"png", "png"}));
  EXPECT_EQ(ui_format_to_api_and_ext("WebP"), (Pair{"webp", "webp"}));
  EXPECT_EQ(ui_format_to_api_and_ext("bmp"), (Pair{"bmp", "bmp"}));
  EXPECT_EQ(ui_format_to_api_and_ext(""), (Pair{"", ""}));
}

}  // namespace
}  // namespace velmar

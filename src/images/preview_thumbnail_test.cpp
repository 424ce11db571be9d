/*
 * Checks the preview thumbnail against sizes and colours worked out by hand, and then against
 * `decode_thumbnail`, whose `upright_fitted_rgba` treatment with a 190 x 190 box must give the
 * same bytes and fail with the same exception type. A change to the scaling, the rounding or the
 * alpha handling of one route therefore has to be made in the other too.
 */
#include "images/preview_thumbnail.h"

#include <gtest/gtest.h>

#include <array>

#include "images/test_support.h"
#include "images/thumbnail_decoder.h"
#include "images/vips_image.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

std::array<int, 4> rgba_at(const PixelBuffer& buffer, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * buffer.width + x) * buffer.bands;
  return {buffer.pixels[at], buffer.pixels[at + 1], buffer.pixels[at + 2], buffer.pixels[at + 3]};
}

// The expected sizes follow from the default box of 190. For 100 x 300 the scale is 190 / 300, so
// the width is 63.3, rounded to 63. The tagged JPEG is stored as 80 x 40 and only swaps its sides,
// as both already fit.
TEST(PreviewThumbnail, FitsWithinTheSquareTurnedUprightAndNeverEnlarged) {
  struct Case {
    const char* name;
    std::string bytes;
    PixelSize expected;
  };
  const Case cases[] = {
      {"wide", test_images::png_of(test_images::solid(400, 200, {20, 40, 60})), {190, 95}},
      {"tall", test_images::png_of(test_images::solid(100, 300, {20, 40, 60})), {63, 190}},
      {"small", test_images::png_of(test_images::solid(100, 80, {20, 40, 60})), {100, 80}},
      // 2.985 rounds to 3.
      {"a thin strip", test_images::png_of(test_images::solid(382, 6, {20, 40, 60})), {190, 3}},
      {"a quarter turn by its tag",
       test_images::jpeg_with_orientation(test_images::solid(80, 40, {90, 90, 90}), 6),
       {40, 80}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // PNG and JPEG bytes get the same `.img` ending, so the decoder has to tell them apart by
    // content.
    const auto file = test_images::write_temp(dir.path(), std::string(c.name) + ".img", c.bytes);
    const PixelBuffer thumb = preview_thumbnail(file);
    EXPECT_EQ((PixelSize{thumb.width, thumb.height}), c.expected) << c.name;
    EXPECT_EQ(thumb.bands, 4) << c.name;
    EXPECT_EQ(thumb.pixels.size(), static_cast<std::size_t>(thumb.width) * thumb.height * 4)
        << c.name;
  }
}

TEST(PreviewThumbnail, AlphaIsDroppedNotBlendedAndTheWorkerTreatmentIsTheSamePicture) {
  TempDir dir;
  const auto clear = test_images::write_temp(
      dir.path(), "clear.png", test_images::png_of(test_images::solid(400, 200, {200, 10, 40, 0})));
  const PixelBuffer thumb = preview_thumbnail(clear);
  // The source is fully transparent, so blending would have lost its colour; the thumbnail must
  // show 200, 10, 40 unchanged and opaque.
  EXPECT_EQ(rgba_at(thumb, 90, 40), (std::array<int, 4>{200, 10, 40, 255}));
  // 640 x 480 scales by 0.296875 to a height of exactly 142.5, so the two routes must also agree
  // on how a half is rounded.
  const auto noisy =
      test_images::write_temp(dir.path(), "noisy.jpg",
                              test_images::encode(test_images::noise_rgb(640, 480, 60, 7), ".jpg"));
  for (const auto& file : {clear, noisy}) {
    const PixelBuffer direct = preview_thumbnail(file);
    const PixelBuffer decoded =
        decode_thumbnail({file, ThumbnailTreatment::upright_fitted_rgba, {190, 190}});
    EXPECT_EQ(decoded.width, direct.width) << file;
    EXPECT_EQ(decoded.height, direct.height) << file;
    EXPECT_EQ(decoded.bands, 4) << file;
    EXPECT_TRUE(decoded.pixels == direct.pixels) << file;
  }
}

TEST(PreviewThumbnail, AFileThatIsNoPictureThrows) {
  TempDir dir;
  // One file exists but holds no image data, the other does not exist; both must end in
  // `ImageError`.
  const auto broken = test_images::write_temp(dir.path(), "broken.png", "not a picture");
  for (const auto& file : {broken, dir.path() / "missing.png"}) {
    EXPECT_THROW(preview_thumbnail(file), ImageError) << file;
    EXPECT_THROW(decode_thumbnail({file, ThumbnailTreatment::upright_fitted_rgba, {190, 190}}),
                 ImageError)
        << file;
  }
}

}  // namespace
}  // namespace velmar

/*
 * Checks the picture treatments on small PNG files written into a temporary folder, plus the fit
 * arithmetic on its own. The pictures are generated from colour functors, flat or in three
 * stripes, so the expected pixel at a chosen point follows from the geometry. Samples are taken
 * mid-picture to identify the area shown, and at edges and corners to pin down offsets and the
 * mask.
 */
#include "images/thumbnail_crop.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "images/thumbnail_decoder.h"
#include "images/vips_image.h"
#include "testing/png_writer.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

/// An RGBA PNG whose pixel colour comes from `colour(x, y)`.
template <typename Colour>
std::string rgba_png(int width, int height, Colour colour) {
  std::string samples;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      // `Colour` must be callable for the colour and also have an `alpha(x, y)` member.
      samples += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b),
                  static_cast<char>(colour.alpha(x, y))};
    }
  }
  return stored_png_bytes(width, height, 6, samples);
}

/// A picture of one colour, opaque or fully transparent.
struct Flat {
  Rgb c;
  int a = 255;
  Rgb operator()(int, int) const { return c; }
  int alpha(int, int) const { return a; }
};

/// A picture in three vertical thirds: blue, green, red.
struct Thirds {
  int width;
  Rgb operator()(int x, int) const {
    // With width 90 the stripes are columns 0–29, 30–59 and 60–89.
    if (x < width / 3) return {0, 0, 255};
    if (x < 2 * width / 3) return {0, 255, 0};
    return {255, 0, 0};
  }
  int alpha(int, int) const { return 255; }
};

/// The RGBA pixel at (x, y); the buffer must say it has four bands.
std::array<int, 4> at(const PixelBuffer& p, int x, int y) {
  // A fatal assertion needs a function returning void, so this one only records the failure and
  // carries on.
  EXPECT_EQ(p.bands, 4);
  const std::uint8_t* px = p.pixels.data() + (static_cast<std::size_t>(y) * p.width + x) * 4;
  return {px[0], px[1], px[2], px[3]};
}

TEST(ThumbnailCropTest, FitKeepsTheAspectAndRoundsHalvesToEven) {
  struct Case {
    int w, h, bw, bh, want_w, want_h;
  };
  // The 2 × 1 and 1 × 2 rows hit exact halves: 1.5 becomes 2, 2.5 becomes 2 and 3.5 becomes 4. For
  // 1000 × 1 the height would be 0.006 and for 0 × 10 the width would be 0; both are raised to 1.
  // The 50 × 50 row shows that small pictures are enlarged.
  const Case cases[] = {
      {400, 200, 100, 100, 100, 50},
      {300, 200, 100, 100, 100, 67},
      {200, 300, 100, 100, 67, 100},
      {50, 50, 100, 100, 100, 100},
      {376, 151, 376, 151, 376, 151},
      {2, 1, 3, 3, 3, 2},
      {2, 1, 5, 5, 5, 2},
      {1, 2, 7, 7, 4, 7},
      {524, 262, 262, 262, 262, 131},
      {1000, 1, 6, 6, 6, 1},
      {300, 120, 6, 6, 6, 2},
      {0, 10, 6, 6, 1, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_within({c.w, c.h}, {c.bw, c.bh}, FitRule::fill_box),
              (PixelSize{c.want_w, c.want_h}))
        << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
  }
}

TEST(ThumbnailCropTest, FittedPictureTrimsOnlyPicturesWiderAndTallerThanTwice) {
  TempDir dir;
  const auto file = dir.write("a.png", rgba_png(300, 120, Flat{{10, 20, 30}}));
  // 298 x 118 after the trim: in a 298-wide box the height stays 118.
  EXPECT_EQ(fitted_picture(file, 298, 500, 1).height, 118);
  EXPECT_EQ(fitted_picture(file, 300, 500, 0).height, 120);
  const auto thin = dir.write("thin.png", rgba_png(2, 40, Flat{{1, 2, 3}}));
  // A width of 2 is not more than twice the trim, so nothing is cut, although the height alone
  // would allow it.
  const PixelBuffer kept = fitted_picture(thin, 2, 40, 1);
  EXPECT_EQ(std::make_pair(kept.width, kept.height), std::make_pair(2, 40));
  // The exact height is 120 × 6 / 300 = 2.4, which rounds to 2.
  const PixelBuffer small = fitted_picture(file, 6, 6, 0);
  EXPECT_EQ(std::make_pair(small.width, small.height), std::make_pair(6, 2));
}

TEST(ThumbnailCropTest, CentreSquareShowsTheMiddleOfAWidePicture) {
  TempDir dir;
  const auto file = dir.write("wide.png", rgba_png(90, 30, Thirds{90}));
  const PixelBuffer square = centre_square(file, 180);
  ASSERT_EQ(std::make_pair(square.width, square.height), std::make_pair(180, 180));
  // The cut takes columns 30–59, exactly the green stripe, so points near both ends must be green
  // as well as the middle. A cut shifted to one side would bring in blue or red.
  for (auto [x, y] : {std::pair{10, 10}, std::pair{90, 90}, std::pair{170, 170}})
    EXPECT_EQ(at(square, x, y), (std::array<int, 4>{0, 255, 0, 255})) << x << "," << y;
  const auto tiny = dir.write("tiny.png", rgba_png(4, 4, Flat{{9, 9, 9}, 0}));
  EXPECT_EQ(at(centre_square(tiny, 180), 90, 90)[3], 255);
}

TEST(ThumbnailCropTest, ThePreviewSquareIsTheMiddleOfThePictureOpaqueWhateverItsAlpha) {
  TempDir dir;
  std::string rgb;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 90; ++x) {
      const Rgb c = Thirds{90}(x, y);
      rgb += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    }
  // Three samples per pixel and no alpha, so this picture takes the path that shrinks while
  // loading.
  const auto wide = dir.write("wide.png", stored_png_bytes(90, 30, 2, rgb));
  // Fully transparent with a visible stored colour: weighing by alpha would turn it black, while
  // the expected result keeps 9, 80, 9.
  const auto clear = dir.write("clear.png", rgba_png(40, 20, Flat{{9, 80, 9}, 0}));
  struct Case {
    const char* name;
    std::filesystem::path file;
    std::array<int, 4> middle;
  };
  for (const Case& c : {Case{"shrunk while loading", wide, {0, 255, 0, 255}},
                        Case{"alpha dropped", clear, {9, 80, 9, 255}}}) {
    // Going through `decode_thumbnail` also checks that the treatment leads to `preview_square`
    // with the box's width as the side.
    const PixelBuffer square =
        decode_thumbnail({c.file, ThumbnailTreatment::centre_square_rgba, {150, 150}});
    ASSERT_EQ(std::make_pair(square.width, square.height), std::make_pair(150, 150)) << c.name;
    EXPECT_EQ(at(square, 75, 75), c.middle) << c.name;
    EXPECT_EQ(at(square, 0, 149)[3], 255) << c.name;
  }
  EXPECT_THROW(preview_square(dir.write("not.png", "plain text"), 150), ImageError);
}

TEST(ThumbnailCropTest, RoundedThumbnailLetterboxesOverTheBackdropAndCutsTheCorners) {
  TempDir dir;
  const auto wide = dir.write("wide.png", rgba_png(400, 200, Flat{{200, 0, 0}}));
  const PixelBuffer thumb = rounded_thumbnail(wide, 100, {243, 243, 243}, 9);
  ASSERT_EQ(std::make_pair(thumb.width, thumb.height), std::make_pair(100, 100));
  // The picture is fitted to 100 × 50 at row 25, so rows 24 and 75 are backdrop while 25 and 74
  // are the picture's first and last rows.
  EXPECT_EQ(at(thumb, 50, 24), (std::array<int, 4>{243, 243, 243, 255}));
  EXPECT_EQ(at(thumb, 50, 25), (std::array<int, 4>{200, 0, 0, 255}));
  EXPECT_EQ(at(thumb, 50, 74), (std::array<int, 4>{200, 0, 0, 255}));
  EXPECT_EQ(at(thumb, 50, 75), (std::array<int, 4>{243, 243, 243, 255}));
  for (auto [x, y] :
       {std::pair{0, 0}, std::pair{99, 0}, std::pair{0, 99}, std::pair{99, 99}, std::pair{1, 2}})
    EXPECT_EQ(at(thumb, x, y)[3], 0) << x << "," << y;
  // (9, 0) lies exactly 9 from its corner centre and counts as inside; (3, 3) is inside too, since
  // 36 + 36 = 72 is below 81.
  for (auto [x, y] : {std::pair{9, 0}, std::pair{0, 9}, std::pair{90, 99}, std::pair{3, 3}})
    EXPECT_EQ(at(thumb, x, y)[3], 255) << x << "," << y;
  const auto clear = dir.write("clear.png", rgba_png(10, 10, Flat{{0, 0, 255}, 0}));
  // The 10 × 10 picture is enlarged to fill the whole square, so this pixel comes from the picture
  // and shows the backdrop only through zero alpha.
  EXPECT_EQ(at(rounded_thumbnail(clear, 262, {41, 41, 41}, 9), 131, 131),
            (std::array<int, 4>{41, 41, 41, 255}));
}

TEST(ThumbnailCropTest, AFileThatIsNoPictureThrows) {
  TempDir dir;
  const auto text = dir.write("not.png", "plain text");
  EXPECT_THROW(fitted_picture(text, 10, 10), ImageError);
  EXPECT_THROW(centre_square(text, 10), ImageError);
  EXPECT_THROW(rounded_thumbnail(dir / "missing.png", 10, {}, 2), ImageError);
}

}  // namespace
}  // namespace velmar

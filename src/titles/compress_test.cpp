/*
 * Checks the size arithmetic on its own, then whole compressions of generated images written to a
 * temporary folder. The results are decoded again, so size, bands, pixel values and metadata are
 * judged from the bytes a caller would receive.
 */
#include "titles/compress.h"

#include <gtest/gtest.h>

#include <vips/vips8>

#include "base/atomic_file.h"
#include "images/test_support.h"
#include "testing/temp_dir.h"

namespace velmar::titles {
namespace {

namespace fs = std::filesystem;
namespace ti = test_images;
using vips::VImage;

VImage decoded(const std::string& jpeg) {
  // new_from_buffer refers to the caller's bytes without copying them. Decoding into memory at
  // once lets the image outlive a temporary string argument.
  return VImage::new_from_buffer(jpeg.data(), jpeg.size(), "").copy_memory();
}

TEST(TitleImageCompression, ScaledSizesCutTowardZeroAndNeverBelowOne) {
  struct Case {
    int width, height, side, out_width, out_height;
  };
  // 1062 × 500 at 1000 has a factor of about 0.9416: the width lands just under 1000 and is cut to
  // 999, the height 470.8 becomes 470. 300 × 200 at 512 shows that nothing is enlarged.
  const Case cases[] = {{2156, 1000, 1600, 1599, 742}, {5000, 2, 1600, 1600, 1},
                        {1600, 900, 1600, 1600, 900},  {4000, 3000, 1600, 1600, 1200},
                        {1062, 500, 1000, 999, 470},   {300, 200, 512, 300, 200}};
  for (const Case& c : cases) {
    EXPECT_EQ(scaled_size(c.width, c.height, c.side), std::make_pair(c.out_width, c.out_height))
        << c.width << "x" << c.height << " at " << c.side;
  }
}

TEST(TitleImageCompression, ImagesComeOutCappedProgressiveAndWithinTheBudget) {
  TempDir dir;
  struct Case {
    const char* name;
    int width, height, out_width, out_height;
  };
  const Case cases[] = {{"2156 wide gives 1599", 2156, 1000, 1599, 742},
                        {"a strip keeps one row", 5000, 2, 1600, 1},
                        {"1600 is not scaled", 1600, 700, 1600, 700}};
  for (const Case& c : cases) {
    const fs::path file = dir / (std::string(c.name) + ".png");
    atomic_replace(file, ti::encode(ti::solid(c.width, c.height, {90, 140, 200}), ".png"));
    const auto [bytes, mime] = compress_image_for_model(file);
    EXPECT_EQ(mime, "image/jpeg") << c.name;
    EXPECT_LE(bytes.size(), TITLE_IMAGE_MAX_BYTES) << c.name;
    const VImage out = decoded(bytes);
    EXPECT_EQ(out.width(), c.out_width) << c.name;
    EXPECT_EQ(out.height(), c.out_height) << c.name;
    EXPECT_EQ(out.bands(), 3) << c.name;
    // The JPEG loader sets this field for progressive files.
    EXPECT_TRUE(out.get_int("interlaced") != 0) << c.name;
  }
}

TEST(TitleImageCompression, HalfTransparentBlackFlattensToMidGrey) {
  TempDir dir;
  const fs::path file = dir / "alpha.png";
  atomic_replace(file, ti::encode(ti::solid(32, 32, {0, 0, 0, 128}), ".png"));
  const VImage out = decoded(compress_image_for_model(file).first);
  const std::vector<double> pixel = out.getpoint(16, 16);
  ASSERT_EQ(pixel.size(), 3u);
  // Black at alpha 128 over white leaves 255 × (1 − 128/255) = 127; the tolerance of 3 allows for
  // JPEG loss. Ignored alpha would give 0.
  for (const double value : pixel) EXPECT_NEAR(value, 127, 3);
}

TEST(TitleImageCompression, ExifOrientationIsAppliedAndNoMetadataIsSent) {
  TempDir dir;
  const fs::path file = dir / "turned.jpg";
  VImage tall = ti::noise_rgb(60, 30, 20);
  // EXIF orientation 6 asks for a quarter turn, so 60 × 30 has to come out as 30 × 60.
  tall.set(VIPS_META_ORIENTATION, 6);
  atomic_replace(file, ti::encode(tall, ".jpg", VImage::option()->set("Q", 90)));
  const std::string bytes = compress_image_for_model(file).first;
  const VImage out = decoded(bytes);
  EXPECT_EQ(out.width(), 30);
  EXPECT_EQ(out.height(), 60);
  // get_typeof returns 0 for a field the image does not have.
  EXPECT_EQ(out.get_typeof(VIPS_META_EXIF_NAME), 0u);
  EXPECT_EQ(out.get_typeof(VIPS_META_ICC_NAME), 0u);
}

TEST(TitleImageCompression, TheBudgetIsInclusiveAndFortyNineMissesFail) {
  TempDir dir;
  const fs::path file = dir / "noise.png";
  atomic_replace(file, ti::encode(ti::noise_rgb(400, 300, 90, 7), ".png"));
  const std::string first = compress_image_for_model(file).first;  // q82 at full size
  // A budget of exactly the first result's size has to accept the same encoding again, which also
  // relies on equal input giving equal bytes.
  EXPECT_EQ(compress_image_for_model(file, first.size()).first, first);
  // One byte less rules that encoding out, so the search moves on to a later one.
  EXPECT_NE(compress_image_for_model(file, first.size() - 1).first, first);
  try {
    compress_image_for_model(file, 200);
    FAIL() << "no encoding fits 200 bytes";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "图片压缩到 100K 以内后清晰度仍不符合要求。");
  }
}

TEST(TitleImageCompression, PaletteGreyAndUnreadableInputs) {
  TempDir dir;
  atomic_replace(dir / "palette.png", ti::palette_png(10, 10, 2));
  atomic_replace(dir / "grey.png", ti::encode(ti::solid(10, 10, {77}), ".png"));
  // Both inputs have to leave as three-band RGB, whatever their own pixel layout.
  for (const char* name : {"palette.png", "grey.png"}) {
    EXPECT_EQ(decoded(compress_image_for_model(dir / name).first).bands(), 3) << name;
  }
  dir.write("broken.jpg", "not an image");
  // One file exists but is no image, the other does not exist; both have to end in Error or a type
  // derived from it.
  EXPECT_THROW(compress_image_for_model(dir / "broken.jpg"), Error);
  EXPECT_THROW(compress_image_for_model(dir / "missing.png"), Error);
}

}  // namespace
}  // namespace velmar::titles

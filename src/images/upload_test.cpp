/*
 * Checks upload copies end to end through real files: a fixture gives a test its own folder,
 * sources are written there, and copies are read back from its "out" subfolder. The shortened
 * search over sizes and qualities is compared byte for byte with a plain loop that encodes step
 * after step, which works because the same pixels and quality are expected to give the same JPEG
 * bytes. Further tests cover how pixels are prepared, what happens when a source cannot be read or
 * a copy cannot be written, and how a file is encoded into a request.
 */
#include "images/upload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "images/test_support.h"
#include "images/upload_limits.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
namespace ti = test_images;
using vips::VImage;

// Owns a folder for the length of one test; sources go into `dir_`, copies into `dir_`/out.
class ImageUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test programs that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() /
           ("vmst_upload_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was aborted before TearDown may have left a folder of the same name, and its old
    // copies could pass for new ones.
    fs::remove_all(dir_);
    // Creates `dir_` along with "out". The folder for the copies has to exist beforehand: with a
    // missing one the copy cannot be written and the source path comes back instead.
    fs::create_directories(dir_ / "out");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    return ti::write_temp(dir_, name, bytes);
  }
  fs::path out() const { return dir_ / "out"; }

  fs::path dir_;
};

/// The copy that trying every size step and quality in order gives (the linear
/// procedure), from the same codec primitives.
std::string linear_reference_copy(const fs::path& src, long long budget) {
  // Repeats the pixel preparation of `upload_source_image`, so that a difference in the result can
  // come from the search alone. The two must be changed together.
  const DecodedImage decoded = decode_image_file(src, ReadOrder::random);
  ColourAndAlpha parts = split_colour_alpha(upright(decoded));
  // A colour key has to be dropped here as well; otherwise the keyed pixels would be white in this
  // copy and coloured in the tested one.
  if (decoded.alpha == AlphaSource::colour_key) parts.alpha.reset();
  const VImage img = composite_on_white(parts).copy_memory();
  const int longest = std::max(img.width(), img.height());
  // Bound to the full-size image, so each step is resampled from the original pixels and not from
  // the previous, already reduced step.
  LanczosShrinker shrinker(img);
  int max_side = longest;
  while (true) {
    VImage work = img;
    if (max_side < longest) {
      // The same order of arithmetic as in `upload_copy_of`: scale first, then multiply and cut.
      // Another rounding could move a side by one pixel and change every byte of the comparison.
      const double scale = static_cast<double>(max_side) / longest;
      work = shrinker.resize(std::max(1, static_cast<int>(img.width() * scale)),
                             std::max(1, static_cast<int>(img.height() * scale)));
    }
    for (int quality : UPLOAD_QUALITY_LADDER) {
      const std::string copy = encode_jpeg(work, quality);
      if (static_cast<long long>(copy.size()) <= budget) return copy;
    }
    // Tested after the ladder, so the smallest step still gets all its qualities. An image of 512
    // or less ends here in the first round without being resized. Quality 35 is also the ladder's
    // last rung, so this repeats the encoding that has just missed the budget.
    if (max_side <= UPLOAD_IMAGE_MIN_SIDE) return encode_jpeg(work, UPLOAD_IMAGE_MIN_QUALITY);
    // The limit is cut to whole pixels and then raised to 512 if need be: 600 gives 510 and so
    // 512, which makes the next round the last.
    max_side = std::max(UPLOAD_IMAGE_MIN_SIDE, static_cast<int>(max_side * 0.85));
  }
}

TEST(ImageUploadNames, CopyPaths) {
  EXPECT_EQ(upload_copy_path("/t", 1), fs::path("/t/ref_01_upload.jpg"));
  EXPECT_EQ(upload_copy_path("/t", 12), fs::path("/t/ref_12_upload.jpg"));
  // Two digits are a minimum width, not a limit, so number 100 keeps all its digits.
  EXPECT_EQ(upload_copy_path("/t", 100), fs::path("/t/ref_100_upload.jpg"));
}

TEST_F(ImageUpload, NoisyPhotoMatchesTheLinearProcedureUnderTheRealBudget) {
  const fs::path src = write("noisy.jpg", ti::encode(ti::noise_rgb(1200, 900, 127), ".jpg",
                                                     VImage::option()->set("Q", 92)));
  const fs::path result = compress_image_to_jpg_under_200k(src, out(), 1);
  ASSERT_EQ(result, out() / "ref_01_upload.jpg");
  const std::string copy = read_file_bytes(result);
  EXPECT_LE(static_cast<long long>(copy.size()), UPLOAD_IMAGE_MAX_BYTES);
  // The budget alone would also be met by a smaller or poorer copy than necessary; equality with
  // the linear loop shows that the first fitting one was taken.
  EXPECT_EQ(copy, linear_reference_copy(src, UPLOAD_IMAGE_MAX_BYTES));
  const VImage image = ti::decode(copy);
  EXPECT_LT(image.width(), 1200);  // noise does not fit at full size
  // Compares the proportions without division. Cutting the height to whole pixels loses less than
  // one row, which shifts the difference by less than 1200: 867 × 650 gives 780300 - 780000 = 300.
  EXPECT_LE(std::abs(image.width() * 900 - image.height() * 1200), 1200);
}

TEST_F(ImageUpload, EveryBudgetGivesTheLinearProceduresCopy) {
  // Doubled to 600 × 400, the image is longer than 512 and so has two size steps, 600 and 512.
  const fs::path src = write("soft.png", ti::png_of(ti::noise_rgb(300, 200, 25).resize(2.0)));
  for (long long budget : {60000LL, 30000LL, 18000LL, 9000LL, 5000LL}) {
    // Without this, the copy of the previous budget would still lie at the same path and could be
    // read in place of a new one.
    fs::remove(out() / "ref_01_upload.jpg");
    const fs::path result = compress_image_to_jpg_within(src, out(), 1, budget);
    ASSERT_EQ(result, out() / "ref_01_upload.jpg") << budget;
    EXPECT_EQ(read_file_bytes(result), linear_reference_copy(src, budget)) << budget;
  }
}

TEST_F(ImageUpload, EveryRungBoundaryGivesTheLinearProceduresCopy) {
  // For images of different texture, every copy that trying the sizes and qualities in
  // order could end on is hit with a budget of exactly its size, one byte less and a
  // value between it and the next rung, and the search must land on the same copy.
  const std::vector<VImage> images = {
      ti::noise_rgb(600, 375, 90, 3),
      ti::noise_rgb(150, 94, 40, 5).resize(4.0).copy_memory(),
      ti::noise_rgb(600, 375, 12, 7),
  };
  for (std::size_t n = 0; n < images.size(); ++n) {
    const VImage& image = images[n];
    const fs::path src = write("rungs" + std::to_string(n) + ".png", ti::png_of(image));
    // The copies of the linear procedure, per size step (600, then 512) and rung.
    std::vector<std::vector<std::string>> steps;
    LanczosShrinker shrinker(image);
    // These are all the steps of a 600 pixel side, since 600 × 0.85 = 510 is raised to 512.
    for (int max_side : {600, UPLOAD_IMAGE_MIN_SIDE}) {
      const double scale = static_cast<double>(max_side) / image.width();
      // At full size the image is encoded as it is, without a pass through the shrinker, just as
      // `upload_copy_of` does with its first step.
      const VImage work = max_side == image.width()
                              ? image
                              : shrinker.resize(static_cast<int>(image.width() * scale),
                                                static_cast<int>(image.height() * scale));
      std::vector<std::string> rungs;
      for (int quality : UPLOAD_QUALITY_LADDER) rungs.push_back(encode_jpeg(work, quality));
      steps.push_back(std::move(rungs));
    }
    // Looks the answer up in the copies encoded above instead of encoding again for every budget.
    // The returned reference points into `steps`, which must not change while it is in use.
    const auto linear = [&](long long budget) -> const std::string& {
      for (const std::vector<std::string>& rungs : steps) {
        for (const std::string& copy : rungs) {
          if (static_cast<long long>(copy.size()) <= budget) return copy;
        }
      }
      return steps.back().back();  // the last resort
    };
    // Ten rungs give 20 budgets at and just below a size, plus 9 between neighbours, so 29 for a
    // size step and 58 for an image.
    std::vector<long long> budgets;
    for (const std::vector<std::string>& rungs : steps) {
      for (std::size_t r = 0; r < rungs.size(); ++r) {
        const auto size = static_cast<long long>(rungs[r].size());
        // The exact size still admits this rung; one byte less has to push the search on to a
        // later copy.
        budgets.insert(budgets.end(), {size, size - 1});
        // The lowest rung has no successor to take a middle value with. For sizes of 1000 and 800
        // the value is 900, which the first misses and the second meets.
        if (r + 1 < rungs.size())
          budgets.push_back((size + static_cast<long long>(rungs[r + 1].size())) / 2);
      }
    }
    for (long long budget : budgets) {
      fs::remove(out() / "ref_01_upload.jpg");
      const fs::path result = compress_image_to_jpg_within(src, out(), 1, budget);
      ASSERT_EQ(result, out() / "ref_01_upload.jpg") << n << " " << budget;
      EXPECT_EQ(read_file_bytes(result), linear(budget)) << "image " << n << ", budget " << budget;
    }
  }
}

TEST(ImageUploadSteps, LimitsOfTheSizeSteps) {
  // The cut is applied at each step, so its losses add up: 1024 gives 870.4, cut to 870, then
  // 739.5, cut to 739, then 628 and 533; 533 × 0.85 = 453 is raised to 512 and ends the list.
  // Sides of 512 and 100 never enter the loop.
  const std::vector<std::pair<int, std::vector<int>>> cases = {
      {4000, {4000, 3400, 2890, 2456, 2087, 1773, 1507, 1280, 1088, 924, 785, 667, 566, 512}},
      {1024, {1024, 870, 739, 628, 533, 512}},
      {600, {600, 512}},
      {513, {513, 512}},
      {512, {512}},
      {100, {100}},
  };
  for (const auto& [longest, limits] : cases)
    EXPECT_EQ(upload_size_limits(longest), limits) << longest;
}

TEST_F(ImageUpload, EveryStepBoundaryGivesTheLinearProceduresCopy) {
  // Budgets at the lowest quality's size of every size step, and one byte below it: the
  // search over the steps must land where trying them in order lands, for a fine and a
  // coarse texture.
  const std::vector<VImage> images = {
      ti::noise_rgb(1100, 800, 50, 11),
      ti::noise_rgb(110, 80, 90, 13).resize(10.0).copy_memory(),
  };
  for (std::size_t n = 0; n < images.size(); ++n) {
    const VImage& image = images[n];
    const fs::path src = write("steps" + std::to_string(n) + ".png", ti::png_of(image));
    // The copies of the linear procedure, per size step and rung.
    std::vector<std::vector<std::string>> steps;
    LanczosShrinker shrinker(image);
    // Takes the limits from the function under test, so a wrong list would go unnoticed here;
    // `LimitsOfTheSizeSteps` is what pins them.
    for (int max_side : upload_size_limits(image.width())) {
      const double scale = static_cast<double>(max_side) / image.width();
      const VImage work = max_side == image.width()
                              ? image
                              : shrinker.resize(static_cast<int>(image.width() * scale),
                                                static_cast<int>(image.height() * scale));
      std::vector<std::string> rungs;
      for (int quality : UPLOAD_QUALITY_LADDER) rungs.push_back(encode_jpeg(work, quality));
      steps.push_back(std::move(rungs));
    }
    // A side of 1100 gives 1100, 935, 794, 674, 572 and 512. With fewer steps the search would
    // hardly get past its predicted step and the neighbour to the halving.
    ASSERT_GE(steps.size(), 6u);
    const auto linear = [&](long long budget) -> const std::string& {
      for (const std::vector<std::string>& rungs : steps) {
        for (const std::string& copy : rungs) {
          if (static_cast<long long>(copy.size()) <= budget) return copy;
        }
      }
      return steps.back().back();  // the last resort
    };
    for (const std::vector<std::string>& rungs : steps) {
      const auto lowest = static_cast<long long>(rungs.back().size());
      // At `lowest` the step still has a fitting copy; one byte less rules it out and the next
      // step must be found. For the 512 step there is no next one, so the last resort returns the
      // very copy that missed by a byte.
      for (long long budget : {lowest, lowest - 1}) {
        fs::remove(out() / "ref_01_upload.jpg");
        const fs::path result = compress_image_to_jpg_within(src, out(), 1, budget);
        ASSERT_EQ(result, out() / "ref_01_upload.jpg") << n << " " << budget;
        EXPECT_EQ(read_file_bytes(result), linear(budget))
            << "image " << n << ", budget " << budget;
      }
    }
  }
}

TEST_F(ImageUpload, ALargeJpegIsResampledFromItsFullSizeDecodeAtEveryStep) {
  // A 3000 × 2250 photograph stored as JPEG: decoded at its full size (no decode at a
  // fraction of it), each size step resampled from that, and the copy the one that
  // trying every size and quality in order gives, at the size the limits give.
  const VImage photo =
      (ti::noise_rgb(300, 225, 90, 17).resize(10.0) + (ti::noise_rgb(3000, 2250, 12, 19) - 128))
          .cast(VIPS_FORMAT_UCHAR)
          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
          .copy_memory();
  const fs::path src =
      write("large.jpg", ti::encode(photo, ".jpg", VImage::option()->set("Q", 92)));
  const fs::path result = compress_image_to_jpg_under_200k(src, out(), 1);
  ASSERT_EQ(result, out() / "ref_01_upload.jpg");
  const std::string copy = read_file_bytes(result);
  EXPECT_LE(static_cast<long long>(copy.size()), UPLOAD_IMAGE_MAX_BYTES);
  EXPECT_EQ(copy, linear_reference_copy(src, UPLOAD_IMAGE_MAX_BYTES));
  const VImage image = ti::decode(copy);
  const std::vector<int> limits = upload_size_limits(3000);
  // The width must be one of the limits exactly, since a decode at a fraction of the size or a
  // resize of a resized image could end between them.
  const auto step = std::find(limits.begin(), limits.end(), image.width());
  // Has to stop the test on failure, because `step` is dereferenced below and the end iterator
  // must not be.
  ASSERT_NE(step, limits.end()) << image.width();
  EXPECT_NE(step, limits.begin());  // too large for the budget at full size
  // The height follows from the full size with one cut: at a width of 1329 it is 2250 × 1329 /
  // 3000 = 996.75, so 996.
  EXPECT_EQ(image.height(), static_cast<int>(2250 * (static_cast<double>(*step) / 3000)));
}

TEST_F(ImageUpload, ACopyOfExactlyTheBudgetIsAccepted) {
  const VImage photo = ti::noise_rgb(400, 300, 40);
  const fs::path src = write("photo.png", ti::png_of(photo));
  // PNG keeps the pixels exactly, so encoding `photo` directly gives the bytes expected of the
  // copy. At 400 pixels there is a single size step and just the quality can vary.
  const std::string at_88 = encode_jpeg(photo, 88);
  const long long exact = static_cast<long long>(at_88.size());
  EXPECT_EQ(read_file_bytes(compress_image_to_jpg_within(src, out(), 1, exact)), at_88);
  // One byte less than the copy at 88 needs, so the next rung, 82, is due. Number 2 writes to a
  // file of its own.
  const std::string next = read_file_bytes(compress_image_to_jpg_within(src, out(), 2, exact - 1));
  EXPECT_EQ(next, encode_jpeg(photo, 82));
}

TEST_F(ImageUpload, SmallPhotoIsReencodedOnceAtTheBestQuality) {
  const VImage photo = ti::solid(1200, 900, {120, 130, 140});
  const fs::path src = write("small.jpg", ti::encode(photo, ".jpg"));
  const fs::path result = compress_image_to_jpg_under_200k(src, out(), 3);
  ASSERT_EQ(result, out() / "ref_03_upload.jpg");
  const std::string copy = read_file_bytes(result);
  // The expected bytes start from the decoded JPEG and not from `photo`, because the source's own
  // encoding is lossy. Equality also shows that a small JPEG source is encoded anew and not copied
  // through.
  EXPECT_EQ(copy,
            encode_jpeg(
                composite_on_white(split_colour_alpha(ti::decode(ti::encode(photo, ".jpg")))), 88));
}

TEST_F(ImageUpload, CopyIsUpright) {
  VImage stored = ti::solid(400, 300, {0, 0, 0}).copy_memory();
  stored.draw_rect({255, 255, 255}, 0, 0, 40, 40, VImage::option()->set("fill", true));
  // Orientation 6 asks for a quarter turn clockwise, so the stored 400 × 300 becomes 300 × 400.
  const fs::path src = write("turned.jpg", ti::jpeg_with_orientation(stored, 6));
  const VImage copy = ti::decode(read_file_bytes(compress_image_to_jpg_under_200k(src, out())));
  EXPECT_EQ(copy.width(), 300);
  EXPECT_EQ(copy.height(), 400);
  // The turn takes a stored (x, y) to (299 - y, x), so the white square at the top left ends at
  // the top right: (10, 9) lands on (290, 10).
  EXPECT_GT(copy.getpoint(290, 10)[0], 200);
  // The tag may be absent or 1. Any other value would make a viewer turn the already upright
  // pixels a second time.
  EXPECT_FALSE(copy.get_typeof(VIPS_META_ORIENTATION) != 0 &&
               copy.get_int(VIPS_META_ORIENTATION) != 1);
}

TEST_F(ImageUpload, TransparencyBecomesWhite) {
  VImage rgba = ti::solid(64, 64, {0, 0, 255, 0}).copy_memory();
  rgba.draw_rect({0, 0, 255, 255}, 20, 20, 20, 20, VImage::option()->set("fill", true));
  rgba.draw_rect({0, 0, 255, 128}, 50, 50, 10, 10, VImage::option()->set("fill", true));
  const VImage copy = ti::decode(
      read_file_bytes(compress_image_to_jpg_under_200k(write("a.png", ti::png_of(rgba)), out())));
  EXPECT_EQ(copy.bands(), 3);
  // Red is the telling channel, as blue is 255 in both white and the drawn colour. Without
  // compositing, the hidden blue would show with a red of 0.
  EXPECT_GT(copy.getpoint(5, 5)[0], 245);
  // With alpha 128 the white behind contributes 255 × (1 - 128 / 255) = 127; the tolerance allows
  // for the JPEG loss.
  EXPECT_NEAR(copy.getpoint(55, 55)[0], 127, 10);
  EXPECT_LT(copy.getpoint(30, 30)[0], 20);

  // Grey with alpha and a palette's transparent entry are composited the same way.
  const VImage grey = ti::decode(read_file_bytes(compress_image_to_jpg_under_200k(
      write("la.png", ti::stored_png_bytes(2, 1, 4, std::string{0, 0, 0, '\xff'})), out(), 2)));
  // The two pixels are both black, the first with alpha 0 and the second with 255, so a bright
  // value can only come from the white behind.
  EXPECT_GT(grey.getpoint(0, 0)[0], 240);
  EXPECT_LT(grey.getpoint(1, 0)[0], 20);
  const VImage palette = ti::decode(read_file_bytes(
      compress_image_to_jpg_under_200k(write("p.png", ti::palette_png(8, 8, 2)), out(), 3)));
  // Green tells white (255) from red (0). The bounds are wide because lossy coding of so small an
  // image bleeds a pixel into its neighbours.
  EXPECT_GT(palette.getpoint(1, 1)[1], 150);  // the transparent pixel: white
  EXPECT_LT(palette.getpoint(5, 5)[1], 60);   // red
  // A colour key is no transparency here: the keyed pixel keeps its colour.
  const VImage keyed = ti::decode(read_file_bytes(
      compress_image_to_jpg_under_200k(write("k.png", ti::colour_key_png()), out(), 4)));
  // Treated as transparent, this pixel would have become white.
  EXPECT_LT(keyed.getpoint(1, 1)[0], 60);
}

TEST_F(ImageUpload, VeryWideImageEndsAt512By1) {
  const fs::path src = write("wide.png", ti::png_of(ti::noise_rgb(20000, 30, 60)));
  // A budget no copy can meet drives the size steps down to the lowest limit; the
  // last resort is kept whatever its size.
  const fs::path result = compress_image_to_jpg_within(src, out(), 1, 10);
  ASSERT_EQ(result, out() / "ref_01_upload.jpg");
  const VImage copy = ti::decode(read_file_bytes(result));
  EXPECT_EQ(copy.width(), 512);
  // 30 × 512 / 20000 = 0.768 would be cut to 0, and an image without rows cannot be encoded, so
  // the side is held at 1.
  EXPECT_EQ(copy.height(), 1);
}

TEST_F(ImageUpload, LongerSideOf513StepsDownTo512) {
  // The second size step's limit is 512, not 513 × 0.85 = 436, and it is the last.
  const fs::path src = write("513.png", ti::png_of(ti::noise_rgb(513, 300, 60)));
  const VImage copy = ti::decode(read_file_bytes(compress_image_to_jpg_within(src, out(), 1, 10)));
  EXPECT_EQ(copy.width(), 512);
  // 300 × 512 / 513 = 299.4, cut to 299.
  EXPECT_EQ(copy.height(), 299);
}

TEST_F(ImageUpload, SmallImageThatNeverFitsIsWrittenAtTheLowestQuality) {
  const VImage photo = ti::noise_rgb(500, 400, 60);
  const fs::path src = write("p.png", ti::png_of(photo));
  const std::string copy = read_file_bytes(compress_image_to_jpg_within(src, out(), 1, 1000));
  // With one size step and no fitting rung, the last resort is the full-size image at the ladder's
  // lowest quality, returned although it exceeds the budget.
  EXPECT_EQ(copy, encode_jpeg(photo, 35));
  EXPECT_EQ(ti::decode(copy).width(), 500);  // never resized at 512 or less
}

TEST_F(ImageUpload, ASourceThatIsNoReadableImageIsNeverSent) {
  struct Case {
    const char* name;
    fs::path src;
  };
  // The cases fail at different points: no bytes, no known format, no file, a real header with its
  // pixel data cut off at 3000 bytes, and a header claiming 256 megapixels over the data of one.
  const Case cases[] = {
      {"empty", write("空文件_1.jpg", "")},
      {"not an image", write("garbage.jpg", "this is not an image at all")},
      {"missing", dir_ / "missing.jpg"},
      {"truncated", write("cut.jpg", ti::encode(ti::noise_rgb(200, 200), ".jpg").substr(0, 3000))},
      {"too many pixels",
       write("bomb.png", ti::stored_png_bytes(1, 1, 2, std::string(3, '\0'), "", {}, 16000, 16000))},
  };
  for (const Case& c : cases) {
    // Caught by hand and not with EXPECT_THROW, because the text is checked too: the fixed opening
    // and the bare file name, without its folder.
    try {
      (void)compress_image_to_jpg_under_200k(c.src, out());
      ADD_FAILURE() << c.name << ": a path came back";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string(UNREADABLE_REFERENCE_TEXT) + c.src.filename().string())
          << c.name;
    }
    // The same file again, now with a folder the copy cannot be written into.
    EXPECT_THROW(compress_image_to_jpg_under_200k(c.src, dir_ / "no-folder"), Error) << c.name;
  }
  // Every case used the default number 1, so a copy left behind by any of them would lie at this
  // path.
  EXPECT_FALSE(fs::exists(out() / "ref_01_upload.jpg"));
}

TEST_F(ImageUpload, AReadableSourceStandsInOnlyWhenItsCopyCannotBeWritten) {
  const fs::path src = write("a.png", ti::png_of(ti::solid(50, 40, {1, 2, 3})));
  // The missing folder makes the write fail after the copy was encoded; the source then decodes
  // completely and is returned in its place.
  EXPECT_EQ(compress_image_to_jpg_under_200k(src, dir_ / "no-folder"), src);
  // The same source with a usable folder gives a copy, so the fallback above was due to the folder
  // and not to the image.
  EXPECT_EQ(compress_image_to_jpg_under_200k(src, out()), out() / "ref_01_upload.jpg");
}

TEST_F(ImageUpload, HeaderProbe) {
  EXPECT_TRUE(upload_header_readable(write("a.jpg", ti::encode(ti::solid(5, 4, {1, 2, 3}), ".jpg"))));
  EXPECT_TRUE(upload_header_readable(write("b.webp", ti::encode(ti::solid(5, 4, {1, 2, 3}), ".webp"))));
  EXPECT_FALSE(upload_header_readable(write("空文件_1.jpg", "")));
  // The suffix does not count; the content decides.
  EXPECT_FALSE(upload_header_readable(write("text.png", "not an image")));
  EXPECT_FALSE(upload_header_readable(dir_ / "missing.jpg"));
  EXPECT_FALSE(upload_header_readable(
      write("bomb.png", ti::stored_png_bytes(1, 1, 2, std::string(3, '\0'), "", {}, 16000, 16000))));
}

TEST_F(ImageUpload, PrepareNumbersCopiesAndStopsAtASourceThatIsNoImage) {
  const fs::path a = write("a.jpg", ti::encode(ti::solid(50, 40, {1, 2, 3}), ".jpg"));
  const fs::path broken = write("b.jpg", "broken");
  const fs::path c = write("c.webp", ti::encode(ti::solid(30, 60, {9, 8, 7}), ".webp"));
  // Numbers follow the position in the list, starting at 1, and the copies are JPEG files whatever
  // the source format.
  EXPECT_EQ(prepare_upload_reference_images({a, c}, out()),
            (std::vector<fs::path>{out() / "ref_01_upload.jpg", out() / "ref_02_upload.jpg"}));
  // One unreadable reference fails the whole list with an exception, so the caller gets no
  // shortened list whose entries no longer match the paths given.
  EXPECT_THROW(prepare_upload_reference_images({a, broken, c}, out()), Error);
  EXPECT_TRUE(prepare_upload_reference_images({}, dir_ / "never").empty());
  EXPECT_FALSE(fs::exists(dir_ / "never"));
}

TEST_F(ImageUpload, MimeTypesAndDataUrls) {
  EXPECT_EQ(get_mime_type("a.PNG"), "image/png");
  EXPECT_EQ(get_mime_type("a.webp"), "image/webp");
  EXPECT_EQ(get_mime_type("a.jpeg"), "image/jpeg");
  EXPECT_EQ(get_mime_type("a.gif"), "image/jpeg");
  EXPECT_EQ(get_mime_type("a"), "image/jpeg");
  // The suffix is taken from the last path component, so a dot in a folder's name has no effect.
  EXPECT_EQ(get_mime_type("dir.png/a"), "image/jpeg");
  // The length is given because the bytes include a zero, at which a plain literal would end.
  const fs::path png = write("x.png", std::string("\x89PNG\x00\xff", 6));
  // Six bytes make eight characters without padding, and the final "/" belongs to the standard
  // alphabet, not the URL one.
  EXPECT_EQ(image_to_base64(png), "iVBORwD/");
  // The type comes from the suffix alone; these bytes are no complete PNG and are never decoded.
  EXPECT_EQ(image_to_data_url(png), "data:image/png;base64,iVBORwD/");
  EXPECT_THROW(image_to_base64(dir_ / "missing.png"), Error);
}

}  // namespace
}  // namespace velmar

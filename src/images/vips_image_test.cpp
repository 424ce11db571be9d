#include "images/vips_image.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "images/test_support.h"

namespace velmar {
namespace {

namespace ti = test_images;
using vips::VImage;

/// The message of the ImageError that `call` throws, or "" when it throws none.
template <typename Call>
std::string image_error_of(Call call) {
  try {
    call();
  } catch (const ImageError& error) {
    return error.what();
  }
  return "";
}

TEST(ImageErrors, ConcurrentFailuresEachKeepTheirOwnMessage) {
  // Failures of different kinds on many threads at once: each message is the one of its
  // own call, never text that another thread's failure left behind or took away.
  const std::string jpeg = ti::encode(ti::noise_rgb(300, 200), ".jpg");
  const std::string cut_in_header = jpeg.substr(0, 120);
  const std::string cut_in_pixels = jpeg.substr(0, 2000);
  const std::string garbage = "this is no image at all";
  const VImage too_wide_for_webp = ti::solid(20000, 2, {1, 2, 3});
  const VImage too_wide_for_jpeg = ti::solid(70000, 1, {1, 2, 3});
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[&] { (void)decode_image_bytes(cut_in_header, ReadOrder::sequential); }, "图片解码失败"},
      {[&] {
         (void)computed_in_memory(decode_image_bytes(cut_in_pixels, ReadOrder::sequential).image);
       },
       "图片数据不可读"},
      {[&] { (void)decode_image_bytes(garbage, ReadOrder::sequential); }, "无法识别的图片格式"},
      {[&] { (void)encode_webp(too_wide_for_webp, 95, 0); }, "图片编码失败（webp）"},
      {[&] { (void)encode_jpeg(too_wide_for_jpeg, 80); }, "图片编码失败（jpg）"},
  };
  constexpr int kThreads = 10;
  constexpr int kRounds = 15;
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Case& c = cases[static_cast<std::size_t>(t) % cases.size()];
      for (int round = 0; round < kRounds; ++round) {
        const std::string message = image_error_of(c.call);
        if (message != c.message) wrong[static_cast<std::size_t>(t)].push_back(message);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(wrong[static_cast<std::size_t>(t)].empty())
        << "thread " << t << ": " << wrong[static_cast<std::size_t>(t)].front();
  }
  // Nothing is left in libvips' process-wide error text for another call to pick up.
  EXPECT_STREQ(vips_error_buffer(), "");
}

TEST(ImageWebp, AnyImageIsWrittenAsEightBitColourWithItsAlpha) {
  struct Case {
    VImage image;
    int bands;
    std::vector<double> colour;
  };
  const VImage rgb16 =
      (ti::solid(16, 16, {0, 0, 0}).cast(VIPS_FORMAT_USHORT) +
       std::vector<double>{25600, 51200, 12800})
          .cast(VIPS_FORMAT_USHORT)
          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
  const std::vector<Case> cases = {
      {ti::solid(16, 16, {100, 200, 50}), 3, {100, 200, 50}},
      {ti::solid(16, 16, {100, 200, 50, 128}), 4, {100, 200, 50}},
      {rgb16, 3, {100, 200, 50}},
      {ti::solid(16, 16, {90}), 3, {90, 90, 90}},
      {ti::solid(16, 16, {90, 128}), 4, {90, 90, 90}},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const VImage out = ti::decode(encode_webp(cases[n].image, 95, 4));
    ASSERT_EQ(out.bands(), cases[n].bands) << n;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(out.getpoint(8, 8)[static_cast<std::size_t>(c)],
                  cases[n].colour[static_cast<std::size_t>(c)], 4)
          << n << " " << c;
    }
    if (cases[n].bands == 4) {
      EXPECT_NEAR(out.getpoint(8, 8)[3], 128, 2) << n;
    }
  }
}

TEST(ImageTurns, AnyImageTurnsAQuarterInStrips) {
  // Lazy images of one to four bands, narrow, wide and taller than one strip of rows.
  // The buffers are kept from one image to the next, as a shrinker keeps them: a turn
  // into a buffer that held a larger image reads none of its old bytes.
  const std::vector<std::pair<int, int>> sizes = {{1, 1},    {3, 2},   {65, 3},
                                                  {70, 130}, {9, 200}, {33, 17}};
  TurnStorage a;
  TurnStorage b;
  for (int bands = 1; bands <= 4; ++bands) {
    for (const auto& [width, height] : sizes) {
      const VImage colour = ti::noise_rgb(width, height, 100, static_cast<std::uint32_t>(bands));
      const VImage lazy =
          bands <= 3 ? colour.extract_band(0, VImage::option()->set("n", bands))
                     : colour.bandjoin(colour.extract_band(1).invert()).cast(VIPS_FORMAT_UCHAR);
      const VImage clockwise = turn_quarter(lazy, true, a);
      const VImage anticlockwise = turn_quarter(lazy, false, b);
      ASSERT_EQ(clockwise.width(), height);
      ASSERT_EQ(clockwise.height(), width);
      EXPECT_EQ((clockwise - lazy.rot90()).abs().max(), 0)
          << bands << " " << width << "x" << height;
      EXPECT_EQ((anticlockwise - lazy.rot270()).abs().max(), 0)
          << bands << " " << width << "x" << height;
    }
  }
}

TEST(ImageShrink, StreamedDecodeShrinksLikeTheShrinkerAndTheLibrary) {
  const VImage source = ti::noise_rgb(301, 203, 60).resize(2.0).copy_memory();  // 602 × 406
  const std::string png = ti::png_of(source);
  LanczosShrinker shrinker(source);
  const std::vector<std::pair<int, int>> sizes = {{600, 406}, {602, 100}, {255, 172},
                                                  {120, 405}, {17, 11},   {1, 1}};
  for (const auto& [w, h] : sizes) {
    // Read once from top to bottom, straight from the decoder.
    const VImage streamed =
        lanczos_shrink(decode_image_bytes(png, ReadOrder::sequential).image, w, h);
    ASSERT_EQ(streamed.width(), w);
    ASSERT_EQ(streamed.height(), h);
    EXPECT_EQ((streamed - lanczos_shrink(source, w, h)).abs().max(), 0) << w << "x" << h;
    // The other order of the two passes differs only by the rounding between them.
    EXPECT_LE((streamed - shrinker.resize(w, h)).abs().max(), 1) << w << "x" << h;
  }
  const VImage noise = ti::noise_rgb(301, 203, 60);
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{255, 172}, {301, 100}, {120, 203}}) {
    const VImage library = resize_exact(noise, w, h);
    EXPECT_LE((lanczos_shrink(noise, w, h) - library).abs().max(), 6) << w << "x" << h;
    EXPECT_LT((lanczos_shrink(noise, w, h) - library).abs().avg(), 0.6) << w << "x" << h;
  }
  // Grey keeps its one band.
  const VImage grey = lanczos_shrink(noise.extract_band(1), 100, 50);
  EXPECT_EQ(grey.bands(), 1);
  EXPECT_LE((grey - resize_exact(noise.extract_band(1), 100, 50)).abs().max(), 6);
}

// A shrink factor above a side of the image used to reach libvips as it was, which
// aborted the whole process ("bad dimensions"); now each side keeps at least one pixel.
TEST(DecodeImageBytes, JpegShrinkNeverShrinksASideToNothing) {
  struct Case {
    const char* name;
    int width, height, shrink;
    int expected_width, expected_height;
  };
  const Case cases[] = {
      {"a shrink that fits is kept", 64, 32, 8, 8, 4},
      {"a shrink above both sides falls to one that fits", 2, 2, 8, 1, 1},
      {"the shorter side decides", 7, 3, 8, 3, 1},
      {"a one-pixel side decodes at full size", 40, 1, 4, 40, 1},
  };
  for (const Case& c : cases) {
    ensure_vips_started();
    const std::string jpeg = ti::encode(ti::solid(c.width, c.height, {90, 120, 150}), ".jpg");
    const DecodedImage decoded = decode_image_bytes(jpeg, ReadOrder::sequential, c.shrink);
    const vips::VImage pixels = decoded.image.copy_memory();
    EXPECT_EQ(pixels.width(), c.expected_width) << c.name;
    EXPECT_EQ(pixels.height(), c.expected_height) << c.name;
  }
}

}  // namespace
}  // namespace velmar

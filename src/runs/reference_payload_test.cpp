/*
 * Checks the packing of photographs by decoding the data URIs again and looking at their sizes and
 * at single pixels. The grid, bucket and board arithmetic is tested alone with tables, and the
 * image tests then rely on the same numbers for where cells and labels must lie. Source images are
 * generated into a temporary folder. Colours are compared with margins because JPEG does not keep
 * them exactly.
 */
#include "runs/reference_payload.h"

#include <gtest/gtest.h>

#include <vips/vips8>

#include "base/atomic_file.h"
#include "base/hash.h"
#include "images/test_support.h"
#include "testing/temp_dir.h"

namespace velmar::runs {
namespace {

namespace fs = std::filesystem;
namespace ti = velmar::test_images;

/// The image a data URI carries, decoded.
vips::VImage decode_uri(const std::string& uri) {
  // `rfind` from position 0 can match only at the start, so this tests the prefix. The loader
  // check further down looks at the bytes themselves, which the prefix alone does not prove to be
  // JPEG.
  EXPECT_EQ(uri.rfind(std::string(JPEG_DATA_URI_PREFIX), 0), 0u);
  const std::string base64 = uri.substr(JPEG_DATA_URI_PREFIX.size());
  EXPECT_EQ(base64.find('\n'), std::string::npos) << "one line";
  const std::string bytes = base64_decode(base64);
  EXPECT_EQ(ti::loader_of(bytes), "jpegload_buffer");
  return ti::decode(bytes);
}

TEST(ReferencePayload, SheetGeometryForTheBudgets) {
  struct Case {
    std::size_t count;
    int budget;
    int width;
    int height;
    int cell;
  };
  // The cases cover each bound. Ten images at 960 take 4 columns and 3 rows of 240; 17 at 1536
  // have 5 rows, and 1536 / 5 is cut to 307, giving 1228 × 1535; 3 at a budget of 100 would get
  // cells of 50, which are raised to 180.
  const Case cases[] = {
      {1, 960, 512, 512, 512},     {2, 960, 960, 480, 480},    {4, 960, 960, 960, 480},
      {5, 960, 960, 640, 320},     {6, 960, 960, 640, 320},    {9, 960, 960, 960, 320},
      {10, 960, 960, 720, 240},    {16, 960, 960, 960, 240},   {17, 960, 768, 960, 192},
      {20, 960, 768, 960, 192},    {30, 960, 720, 1440, 180},  {1, 1536, 512, 512, 512},
      {4, 1536, 1024, 1024, 512},  {9, 1536, 1536, 1536, 512}, {10, 1536, 1536, 1152, 384},
      {17, 1536, 1228, 1535, 307}, {3, 100, 360, 360, 180},
  };
  for (const Case& c : cases) {
    const ContactSheetGeometry grid = contact_sheet_geometry(c.count, c.budget);
    EXPECT_EQ(grid.width(), c.width) << c.count << " at " << c.budget;
    EXPECT_EQ(grid.height(), c.height) << c.count << " at " << c.budget;
    EXPECT_EQ(grid.cell, c.cell) << c.count << " at " << c.budget;
  }
}

TEST(ReferencePayload, BucketsAndAnalysisBoards) {
  EXPECT_EQ(reference_buckets(5, 4), (std::vector<std::vector<std::size_t>>{{0, 3}, {1, 4}, {2}}));
  // Each of these limits leaves at most one place beside the main image, and the floor of one
  // sheet takes all four images.
  for (const int limit : {2, 1, 0, -3}) {
    EXPECT_EQ(reference_buckets(4, limit), (std::vector<std::vector<std::size_t>>{{0, 1, 2, 3}}))
        << limit;
  }
  // Thirty images are dealt over three sheets, ten on each.
  EXPECT_EQ(reference_buckets(30, 4)[0].size(), 10u) << "a bucket sheet may hold more than nine";
  EXPECT_TRUE(reference_buckets(0, 4).empty());
  struct Case {
    std::size_t count;
    std::size_t boards;
    std::size_t last_size;
  };
  // `last_size` shows that the last board takes the remainder: 28 images make three boards of nine
  // and one of a single image.
  for (const Case& c :
       {Case{12, 0, 0}, Case{13, 2, 4}, Case{27, 3, 9}, Case{28, 4, 1}, Case{30, 4, 3}}) {
    const auto ranges = analysis_board_ranges(c.count);
    EXPECT_EQ(ranges.size(), c.boards) << c.count;
    if (!ranges.empty()) {
      EXPECT_EQ(ranges.back().second - ranges.back().first, c.last_size) << c.count;
    }
  }
}

TEST(ReferencePayload, DataUriDropsAlphaTurnsUprightAndNeverEnlarges) {
  TempDir dir;
  // Red stored under full transparency: the colour stays red, not white.
  const fs::path clear =
      ti::write_temp(dir.path(), "clear.png", ti::png_of(ti::solid(40, 20, {220, 0, 0, 0})));
  // The default budget is far larger than 40 × 20, so an unchanged size shows that nothing is
  // enlarged. Had the alpha been blended onto white, the green value checked below would be near
  // 255.
  const vips::VImage small = decode_uri(compressed_image_data_uri(clear));
  EXPECT_EQ(small.width(), 40);
  EXPECT_EQ(small.height(), 20);
  EXPECT_EQ(small.bands(), 3);
  EXPECT_GT(small.getpoint(20, 10)[0], 180);
  EXPECT_LT(small.getpoint(20, 10)[1], 60);

  // A wide photograph tagged "turn a quarter" stands upright, then fits the budget.
  const fs::path turned = ti::write_temp(dir.path(), "turned.jpg",
                                         ti::jpeg_with_orientation(ti::noise_rgb(400, 100), 6));
  // The order matters: 400 × 100 is turned to 100 × 400 first and then halved to 50 × 200. Without
  // the turn the result would be 200 × 50.
  const vips::VImage upright = decode_uri(compressed_image_data_uri(turned, 200, 80));
  EXPECT_EQ(upright.width(), 50);
  EXPECT_EQ(upright.height(), 200);

  EXPECT_THROW(compressed_image_data_uri(dir / "missing.jpg"), std::exception);
}

TEST(ReferencePayload, ASheetKeepsEveryCellInPlaceAndBlanksAnUnreadableImage) {
  TempDir dir;
  const fs::path blue =
      ti::write_temp(dir.path(), "蓝色杯子.png", ti::png_of(ti::solid(300, 300, {0, 0, 230})));
  const fs::path broken = dir.write("broken.png", "not an image");
  // Two images at 960 give two cells of 480 side by side. The broken file comes first, so the blue
  // image would shift to the left if a failed cell were skipped.
  const vips::VImage sheet = decode_uri(contact_sheet_data_uri({broken, blue}, 960, 90));
  ASSERT_EQ(sheet.width(), 960);
  ASSERT_EQ(sheet.height(), 480);
  // The broken image's cell stays white, without outline; the second cell holds the blue
  // image in its band and its outline.
  EXPECT_GT(sheet.getpoint(240, 260)[0], 240);
  EXPECT_GT(sheet.getpoint(0, 0)[0], 240);
  // The middle of the second cell's image area, which starts below the 24-pixel name band and is
  // 480 - 28 = 452 high.
  const std::vector<double> centre = sheet.getpoint(480 + 240, 24 + 226);
  EXPECT_LT(centre[0], 40);
  EXPECT_GT(centre[2], 180);
  // A point on the left outline of the second cell, well away from its corners and its label.
  const std::vector<double> outline = sheet.getpoint(480, 300);
  EXPECT_NEAR(outline[0], 0xbb, 24);
  // The file name is drawn in dark ink at the cell's top left.
  double darkest = 255;
  // The 300 × 300 image is not enlarged and starts at y = 100 in its cell, so dark pixels in this
  // band can only come from the file name.
  for (int x = 480 + 6; x < 480 + 60; ++x) {
    for (int y = 5; y < 22; ++y) darkest = std::min(darkest, sheet.getpoint(x, y)[0]);
  }
  EXPECT_LT(darkest, 100) << "the CJK file name is written";
  EXPECT_EQ(contact_sheet_data_uri({}), "");
}

TEST(ReferencePayload, TheMainImageComesFirstAndTheOthersFillTheSheets) {
  TempDir dir;
  const fs::path main =
      ti::write_temp(dir.path(), "main.png", ti::png_of(ti::solid(900, 600, {10, 200, 10})));
  std::vector<fs::path> all = {main};
  // Thirteen others is the smallest number that brings analysis boards.
  for (int i = 0; i < 13; ++i) {
    all.push_back(ti::write_temp(dir.path(), "a" + std::to_string(i) + ".png",
                                 ti::png_of(ti::solid(64, 64, {200, 200, 10}))));
  }
  all.push_back(main);  // listed twice: both entries are left out
  const ReferencePayload payload = build_product_reference_payload(main, all, 4);
  // The main image and three bucket sheets, which uses up the limit of 4.
  ASSERT_EQ(payload.video_uris.size(), 4u);
  const vips::VImage first = decode_uri(payload.video_uris[0]);
  EXPECT_EQ(first.width(), 768);
  EXPECT_EQ(first.height(), 512);
  // Bucket 0 holds a0, a3, a6, a9, a12: five images, 3 x 2 cells of 320.
  const vips::VImage bucket = decode_uri(payload.video_uris[1]);
  EXPECT_EQ(bucket.width(), 960);
  EXPECT_EQ(bucket.height(), 640);
  // The boards cover a0 to a8 and a9 to a12.
  ASSERT_EQ(payload.analysis_boards.size(), 2u);
  const vips::VImage last_board = decode_uri(payload.analysis_boards[1]);
  EXPECT_EQ(last_board.width(), 960) << "four images: 2 x 2 cells of 480";
  EXPECT_EQ(last_board.height(), 960);

  // With no other images there are no buckets, so no blank sheet is added after the main image.
  const ReferencePayload alone = build_product_reference_payload(main, {main});
  EXPECT_EQ(alone.video_uris.size(), 1u);
  EXPECT_TRUE(alone.analysis_boards.empty());
  // The readable images in `all` do not help: without the main image there is no payload at all.
  EXPECT_THROW(build_product_reference_payload(dir / "gone.png", all), std::exception);
}

TEST(ReferencePayload, Base64IsOneLineWithPadding) {
  EXPECT_EQ(base64_one_line(""), "");
  EXPECT_EQ(base64_one_line("a"), "YQ==");
  EXPECT_EQ(base64_one_line("ab"), "YWI=");
  // A thousand bytes become 1336 characters, well beyond the width at which line-wrapping encoders
  // break. They also leave one byte over, so the padding is covered on a long input.
  const std::string long_text(1000, 'x');
  EXPECT_EQ(base64_one_line(long_text), base64_encode(long_text));
}

}  // namespace
}  // namespace velmar::runs

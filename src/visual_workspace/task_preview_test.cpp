#include "visual_workspace/task_preview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "images/test_support.h"
#include "images/thumbnail_decoder.h"
#include "testing/temp_dir.h"
#include "tk/test_interp.h"

namespace velmar {
namespace {

/// A tile's photo as the page makes it: the kept square when `cache` holds the file unchanged,
/// else the tile's decode (what the worker runs), kept in `cache`. Throws Error for a file
/// that is no image.
tk::PhotoImage preview_thumbnail(tk::Interp& interp, const std::filesystem::path& file,
                                 ThumbnailCache* cache = nullptr) {
  const ThumbnailSpec spec = preview_tile_spec(file);
  std::shared_ptr<const PixelBuffer> square = kept_preview_square(cache, spec);
  if (!square) {
    square = std::make_shared<const PixelBuffer>(decode_thumbnail(spec));
    if (const std::optional<ThumbnailKey> key = cache ? thumbnail_key(spec) : std::nullopt)
      cache->put(*key, square);
  }
  return tk::PhotoImage::from_rgba(interp, square->width, square->height, square->pixels.data());
}

TEST(TaskPreview, ColumnsAndWidth) {
  struct Case {
    int frame_width, columns;
  };
  const Case cases[] = {{1, 1},   {361, 1}, {362, 2}, {527, 2},
                        {528, 3}, {694, 4}, {860, 5}, {1026, 6}};
  for (const Case& c : cases)
    EXPECT_EQ(preview_columns(preview_width(c.frame_width)), c.columns) << c.frame_width;
}

TEST(TaskPreview, SnapshotTakesTheLastThirtyAndTheBand) {
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 35; ++i) paths.emplace_back("/r/" + std::to_string(i) + ".png");
  const PreviewSnapshot snapshot = preview_snapshot(paths, 7, 439);
  ASSERT_EQ(snapshot.paths.size(), 30u);
  EXPECT_EQ(snapshot.paths.front(), "/r/5.png");
  EXPECT_EQ(snapshot.paths.back(), "/r/34.png");
  EXPECT_EQ(snapshot.width_band, 10);
  EXPECT_EQ(preview_snapshot(paths, 7, 400), snapshot);  // same band
  EXPECT_NE(preview_snapshot(paths, 7, 440), snapshot);
  EXPECT_NE(preview_snapshot(paths, 8, 439), snapshot);
}

TEST(TaskPreview, ThumbnailIsACentreCropWithoutAlpha) {
  tk::Interp& interp = tk::testing::shared_interp();
  TempDir dir;
  // 300 × 100: a red left third, green middle, blue right third, half transparent.
  vips::VImage left = test_images::solid(100, 100, {255, 0, 0, 128});
  vips::VImage middle = test_images::solid(100, 100, {0, 255, 0, 128});
  vips::VImage right = test_images::solid(100, 100, {0, 0, 255, 128});
  const vips::VImage wide =
      left.join(middle, VIPS_DIRECTION_HORIZONTAL).join(right, VIPS_DIRECTION_HORIZONTAL);
  const std::filesystem::path file = dir.write("wide.png", test_images::png_of(wide));
  const tk::PhotoImage photo = preview_thumbnail(interp, file);
  EXPECT_EQ(photo.width(), 150);
  EXPECT_EQ(photo.height(), 150);
  const auto corner = photo.pixel(2, 2);
  EXPECT_EQ(corner.a, 255);  // alpha dropped, not composited
  EXPECT_LT(corner.r, 40);
  EXPECT_GT(corner.g, 215);  // only the middle square is kept
  EXPECT_THROW(preview_thumbnail(interp, dir.write("bad.png", "not an image")), Error);
}

TEST(TaskPreview, AFileUnchangedOnDiskComesFromTheCacheInsteadOfBeingDecodedAgain) {
  tk::Interp& interp = tk::testing::shared_interp();
  TempDir dir;
  // Stored PNGs of one size have the same length whatever their colour.
  const auto solid_png = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::string samples;
    for (int i = 0; i < 40 * 30; ++i)
      samples += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    return stored_png_bytes(40, 30, 2, samples);
  };
  const std::filesystem::path file = dir.write("result.png", solid_png(200, 0, 0));
  const auto written = std::filesystem::last_write_time(file);
  ThumbnailCache cache(1 << 20);
  EXPECT_EQ(preview_thumbnail(interp, file, &cache).pixel(75, 75).r, 200);
  EXPECT_EQ(cache.size(), 1u);
  // Other pixels under the same size and time: the kept thumbnail is shown, nothing decoded.
  dir.write("result.png", solid_png(0, 0, 200));
  std::filesystem::last_write_time(file, written);
  EXPECT_EQ(preview_thumbnail(interp, file, &cache).pixel(75, 75).r, 200);
  // A newer time: decoded anew.
  std::filesystem::last_write_time(file, written + std::chrono::seconds(5));
  const tk::PhotoImage fresh = preview_thumbnail(interp, file, &cache);
  EXPECT_EQ(fresh.pixel(75, 75).r, 0);
  EXPECT_EQ(fresh.pixel(75, 75).b, 200);
  EXPECT_EQ(cache.size(), 2u);
}

TEST(TaskPreview, AFullyTransparentAreaShowsItsStoredColour) {
  tk::Interp& interp = tk::testing::shared_interp();
  TempDir dir;
  // An orange picture, invisible everywhere: the tile shows the orange, not black.
  const std::filesystem::path file =
      dir.write("clear.png", test_images::png_of(test_images::solid(400, 300, {230, 120, 30, 0})));
  const tk::PhotoImage photo = preview_thumbnail(interp, file);
  ASSERT_EQ(photo.width(), 150);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{75, 75}, std::pair{149, 149}}) {
    const auto pixel = photo.pixel(x, y);
    EXPECT_EQ(pixel.r, 230) << x;
    EXPECT_EQ(pixel.g, 120) << x;
    EXPECT_EQ(pixel.b, 30) << x;
    EXPECT_EQ(pixel.a, 255) << x;
  }
}

}  // namespace
}  // namespace velmar

/*
 * Works out what the result grid shows and turns an image file into a finished style card picture.
 * For the grid, a frame width passes through preview_width and then preview_columns, while
 * preview_snapshot condenses paths, revision and width into a value that can be compared.
 * preview_tile_spec describes one tile, and kept_preview_square looks that description up without
 * decoding. style_card_picture is separate: it decodes, scales and masks through libvips during
 * the call and caches nothing, so a caller that repaints often must keep the result.
 */
#include "visual_workspace/task_preview.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "base/errors.h"
#include "base/path_text.h"
#include "images/thumbnail_crop.h"
#include "images/thumbnail_decoder.h"
#include "images/vips_image.h"

namespace velmar {

PreviewSnapshot preview_snapshot(const std::vector<std::filesystem::path>& paths,
                                 std::int64_t revision, int width) {
  PreviewSnapshot snapshot;
  // The sizes are unsigned, so the comparison must come first: 20 - 30 would wrap to a huge index.
  // With 35 paths the copy starts at index 5.
  const std::size_t first = paths.size() > kPreviewLimit ? paths.size() - kPreviewLimit : 0;
  for (std::size_t i = first; i < paths.size(); ++i) snapshot.paths.push_back(path_text(paths[i]));
  snapshot.revision = revision;
  // Whole division, so 400 to 439 share band 10 and 440 starts band 11; small resizes inside a
  // band leave the snapshot equal.
  snapshot.width_band = width / 40;
  return snapshot;
}

int preview_width(int frame_width) { return std::max(300, frame_width); }

// For example, 527 gives 497 / 166 = 2 columns and 528 gives 498 / 166 = 3.
int preview_columns(int measured_width) { return std::max(1, (measured_width - 30) / 166); }

ThumbnailSpec preview_tile_spec(const std::filesystem::path& file) {
  return {file, ThumbnailTreatment::centre_square_rgba, {kPreviewTileSide, kPreviewTileSide}};
}

std::shared_ptr<const PixelBuffer> kept_preview_square(ThumbnailCache* cache,
                                                       const ThumbnailSpec& spec) {
  // Tested before the key is made, because making the key looks at the file on disk.
  if (cache == nullptr) return nullptr;
  const std::optional<ThumbnailKey> key = thumbnail_key(spec);
  return key ? cache->find(*key) : nullptr;
}

}  // namespace velmar

namespace velmar {

tk::PhotoImage style_card_picture(tk::Interp& interp, const std::filesystem::path& file) {
  constexpr int kSide = 192;
  constexpr int kRadius = 7;
  try {
    ensure_vips_started();
    // Turning an image upright can need its rows out of file order, which sequential reading would
    // not allow.
    DecodedImage decoded = decode_image_file(file, ReadOrder::random);
    vips::VImage rgba = rgba_of(split_colour_alpha(upright(decoded)));
    // Small images are enlarged too. 400 × 300 gives a scale of 0.48, so 192 × 144 with 24 rows of
    // white above and below. The lower clamp serves thin strips: 2000 × 3 would otherwise round to
    // a height of 0.
    const double scale = static_cast<double>(kSide) / std::max(rgba.width(), rgba.height());
    const int width = std::clamp(static_cast<int>(std::lround(rgba.width() * scale)), 1, kSide);
    const int height = std::clamp(static_cast<int>(std::lround(rgba.height() * scale)), 1, kSide);
    rgba = resize_exact(rgba, width, height);
    std::size_t length = 0;
    // libvips hands over memory from GLib's allocator, so it must go back through g_free, also
    // when something below throws.
    const std::unique_ptr<void, decltype(&g_free)> pixels(rgba.write_to_memory(&length), &g_free);
    // The loops below index four bytes a pixel; this check keeps them inside the buffer if the
    // bands or sample size differ.
    if (length != static_cast<std::size_t>(width) * height * 4) throw Error("图片像素数据不完整");
    const auto* src = static_cast<const std::uint8_t*>(pixels.get());
    // Filling with 255 makes the margins opaque white. It also sets the picture's alpha, as the
    // loop below writes only the three colours.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kSide) * kSide * 4, 255);
    const int left = (kSide - width) / 2;
    const int top = (kSide - height) / 2;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = src + (static_cast<std::size_t>(y) * width + x) * 4;
        std::uint8_t* q = out.data() + (static_cast<std::size_t>(y + top) * kSide + x + left) * 4;
        const int a = p[3];
        // Blends over white, with 127 added to round to nearest. Colour 200 at alpha 128 gives
        // (25600 + 32385 + 127) / 255 = 227; alpha 0 gives 255.
        for (int c = 0; c < 3; ++c)
          q[c] = static_cast<std::uint8_t>((p[c] * a + 255 * (255 - a) + 127) / 255);
      }
    }
    // The rounded mask: a pixel outside the corner circles is transparent.
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        // Moves the pixel to the nearest corner centre, so along the straight edges one distance
        // is 0 and the pixel stays. At (0, 0) the sum is 49 + 49 = 98, above 49, and the pixel is
        // cleared; at (3, 2) it is 16 + 25 = 41 and it is kept.
        const int cx = x < kRadius ? kRadius : (x > kSide - 1 - kRadius ? kSide - 1 - kRadius : x);
        const int cy = y < kRadius ? kRadius : (y > kSide - 1 - kRadius ? kSide - 1 - kRadius : y);
        const int dx = x - cx;
        const int dy = y - cy;
        if (dx * dx + dy * dy > kRadius * kRadius)
          out[(static_cast<std::size_t>(y) * kSide + x) * 4 + 3] = 0;
      }
    }
    return tk::PhotoImage::from_rgba(interp, kSide, kSide, out.data());
  } catch (const Error&) {
    throw;
  } catch (const std::exception& error) {
    // libvips errors become Error here, so callers such as style_picture need to catch only that
    // type.
    throw Error(std::string("无法读取图片：") + error.what());
  }
}

}  // namespace velmar
